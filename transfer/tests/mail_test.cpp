// The mail of the shown images against a loopback SMTP server with a login: one message with
// the JPEG copies, the copies gone afterwards, and the refusals; against a server of plain
// sockets, a send that stalls and a login that would go out unencrypted.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/ipc_endpoint.h"
#include "platform/mail.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "print/tests/print_test_fixture.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "transfer/image_export.h"
#include "transfer/tests/transfer_peers.h"
#include "transfer/ui/mail_command.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(env.folder / "parts");
        ASSERT_TRUE(transfer_test::StartSmtpServer(smtp, env.folder.Path(), env.folder / "maildir", env.folder / "parts",
                                              "kvuser", "secret"));
        server.host = "127.0.0.1";
        server.port = smtp.port;
        server.from = "station@example.org";
        server.user = "kvuser";
        server.allowPlainLogin = true;  // the test server offers no TLS
    }
    int Messages() {
        int n = 0;
        for (const char* box : {"new", "cur"})
            if (const fs::path d = fs::path(env.folder / "maildir") / box; fs::exists(d))
                n += static_cast<int>(std::distance(fs::directory_iterator(d), {}));
        return n;
    }
    printtest::PrintEnvironment env;
    transfer_test::Peer smtp;
    platform::MailServer server;
};

TEST_F(MailTest, ThreeShownImagesGoOutInOneMessage) {
    for (int size : {200, 300, 400}) {
        imaging::ImageHandle image = 0;
        imaging::CreateImage(size, size, 8, &image);
        env.OpenDocument(image);
    }
    const transfer::MailExport files = transfer::ExportImagesForMail();
    ASSERT_EQ(files.names, (std::vector<std::string>{"img1.jpg", "img2.jpg", "img3.jpg"}));
    std::vector<std::string> sent;
    for (const std::string& p : files.paths) sent.push_back(Bytes(p));
    // The password file is the owner's alone; a readable-by-all one is refused.
    const std::string passFile = env.folder / "smtp.pass";
    std::ofstream(passFile) << "secret\n";
    ::chmod(passFile.c_str(), 0644);
    EXPECT_FALSE(platform::ReadMailPassword(passFile, &server.password));
    ::chmod(passFile.c_str(), 0600);
    ASSERT_TRUE(platform::ReadMailPassword(passFile, &server.password));
    platform::MailMessage message{{"doctor@example.org"}, "Bilder", "Anbei", files.paths, files.names};
    EXPECT_EQ(platform::SendMail(server, message), platform::MailResult::kSent);
    EXPECT_EQ(Messages(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Bytes(env.folder / ("parts/" + files.names[i])), sent[i]) << files.names[i];
    transfer::DeleteMailExport();
    for (const std::string& p : files.paths) EXPECT_FALSE(fs::exists(p)) << p;
}

// Many attachments keep the compose dialog on the workstation's screen: the fields, Send and
// Cancel lie on it, and every attachment's name is there to read.
TEST(MailComposeDialog, ManyAttachmentsKeepItOnTheScreen) {
    printtest::PrintEnvironment env;
    std::vector<std::string> names;
    for (int i = 1; i <= 43; ++i) names.push_back("img" + std::to_string(i) + ".jpg");
    transfer::ui::CMailComposeDlg dialog(nullptr, names);
    ASSERT_TRUE(dialog.Create(dialog.GetTemplateId()));
    QWidget* w = dialog.GetWidget();
    w->adjustSize();
    w->show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(w->frameGeometry().width(), screen.width());
    EXPECT_LE(w->frameGeometry().height(), screen.height());
    using Dlg = transfer::ui::CMailComposeDlg;
    const int ids[] = {Dlg::IDC_TO, Dlg::IDC_SUBJECT, Dlg::IDC_TEXT, Dlg::IDC_NAMES, platform::IDOK, platform::IDCANCEL};
    for (int id : ids) {
        platform::ui::CWnd* c = dialog.GetDlgItem(id);
        ASSERT_NE(c, nullptr) << id;
        const QRect r(c->GetWidget()->mapToGlobal(QPoint(0, 0)), c->GetWidget()->size());
        EXPECT_TRUE(screen.contains(r)) << "control " << id << " at " << r.x() << "," << r.y() << " " << r.width()
                                        << "x" << r.height();
    }
    const std::string shown = dialog.GetDlgItemText(Dlg::IDC_NAMES);
    for (const std::string& n : names) EXPECT_NE(shown.find(n), std::string::npos) << n;
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
        w->grab().save(QString::fromStdString(std::string(dir) + "/mail-compose-43.png"));
    dialog.DestroyWindow();
}

// The part sent follows the bytes that went out: every image sent, the whole message was counted
// (the status bar showed "... 0%" until the end).
TEST_F(MailTest, ThePartSentFollowsTheBytesSent) {
    const std::string attachment = env.folder / "img1.jpg";
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    kvtest::WriteFileBytes(attachment, bytes);
    platform::MailMessage message{{"doctor@example.org"}, "Bilder", "Anbei", {attachment}, {"img1.jpg"}};
    server.password = "secret";
    std::atomic<int> percent{-1};
    ASSERT_EQ(platform::SendMail(server, message, nullptr, &percent), platform::MailResult::kSent);
    EXPECT_EQ(percent.load(), 100);
    EXPECT_EQ(Bytes(env.folder / "parts/img1.jpg"), bytes);
}

// What Python's mail package reads from the one message in the Maildir: the decoded subject,
// whether Date and Message-ID are there and sound, whether every header line is ASCII, and the
// decoded text; one field a line.
constexpr const char kReadMessage[] = R"(import sys, os, email, email.policy, email.utils
box = os.path.join(sys.argv[1], "new")
raw = open(os.path.join(box, os.listdir(box)[0]), "rb").read()
m = email.message_from_bytes(raw, policy=email.policy.default)
head = raw.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0]
date = email.utils.parsedate_to_datetime(m["Date"]) if m["Date"] else None
mid = m["Message-ID"] or ""
text = m.get_body(("plain",)).get_content()
print(str(m["Subject"]))
print("date" if date and date.tzinfo else "no date")
print("id" if mid.startswith("<") and mid.endswith("@example.org>") else "no id: " + mid)
print("ascii" if all(b < 128 for b in head) else "8-bit header")
print(text.strip())
)";

TEST_F(MailTest, HeadersCarryDateMessageIdAndSubjectsInEncodedWords) {
    const std::string attachment = env.folder / "a.jpg";
    std::ofstream(attachment) << "jpeg";
    server.password = "secret";
    kvtest::WriteFileBytes(env.folder / "read.py", kReadMessage);
    const struct {
        const char* subject;  // 1252
        const char* shown;    // UTF-8
    } cases[] = {
        {"R\xF6ntgenbild M\xFCller", "R\u00f6ntgenbild M\u00fcller"},
        {"Bilder", "Bilder"},
        {"\xC4rzte: \xE4\xF6\xFC\xDF \xE4\xF6\xFC\xDF \xE4\xF6\xFC\xDF \xE4\xF6\xFC\xDF \xE4\xF6\xFC\xDF "
         "\xE4\xF6\xFC\xDF \xE4\xF6\xFC\xDF \xE4\xF6\xFC\xDF \xE4\xF6\xFC\xDF Ende",
         "\u00c4rzte: \u00e4\u00f6\u00fc\u00df \u00e4\u00f6\u00fc\u00df \u00e4\u00f6\u00fc\u00df "
         "\u00e4\u00f6\u00fc\u00df \u00e4\u00f6\u00fc\u00df \u00e4\u00f6\u00fc\u00df \u00e4\u00f6\u00fc\u00df "
         "\u00e4\u00f6\u00fc\u00df \u00e4\u00f6\u00fc\u00df Ende"},
    };
    for (const auto& c : cases) {
        // The server keeps its Maildir: only the messages of the case before go.
        for (const char* box : {"new", "cur"})
            if (const fs::path d = fs::path(env.folder / "maildir") / box; fs::exists(d))
                for (const auto& e : fs::directory_iterator(d)) fs::remove(e.path());
        fs::remove(env.folder / "read.txt");
        platform::MailMessage message{{"doctor@example.org"}, c.subject, "Gr\xFC\xDF" "e", {attachment}, {"img1.jpg"}};
        ASSERT_EQ(platform::SendMail(server, message), platform::MailResult::kSent) << c.shown;
        platform::ProcessOptions o;
        o.argv = {"/usr/bin/python3", env.folder / "read.py", env.folder / "maildir"};
        o.logFile = env.folder / "read.txt";
        ASSERT_EQ(platform::RunProcess(o, 60000), 0) << Bytes(env.folder / "read.txt");
        EXPECT_EQ(Bytes(env.folder / "read.txt"),
                  std::string(c.shown) + "\ndate\nid\nascii\nGr\u00fc\u00dfe\n");
    }
    EXPECT_EQ(platform::EncodeHeaderText("a\nb"), "a b");
}

// Subject and text typed with letters outside 1252 (Czech, Polish, Russian, Japanese), the text
// on two lines, arrive as typed: "Send all shown images as mail" with the user's keys in its
// dialog, the mail read back from the server.
TEST_F(MailTest, SubjectAndTextTypedArriveWithEveryLetter) {
    const QString subject = QString::fromUtf8("Dvo\u0159\u00e1k, \u0141ukasiewicz, \u0418\u0432\u0430\u043d\u043e\u0432");
    const QString first = QString::fromUtf8("Befund Dvo\u0159\u00e1k \u0141ucja"),
                  second = QString::fromUtf8("\u0418\u0432\u0430\u043d\u043e\u0432 \u5c71\u7530\u592a\u90ce");
    imaging::ImageHandle image = 0;
    imaging::CreateImage(64, 64, 8, &image);
    env.OpenDocument(image);
    const shell::ModeSettings modes = shell::Modes;
    const std::string passFile = env.folder / "smtp.pass";
    std::ofstream(passFile) << "secret\n";
    ::chmod(passFile.c_str(), 0600);
    std::snprintf(shell::Modes.smtpHost, sizeof shell::Modes.smtpHost, "%s", "127.0.0.1");
    shell::Modes.smtpPort = smtp.port;
    std::snprintf(shell::Modes.smtpFrom, sizeof shell::Modes.smtpFrom, "%s", "station@example.org");
    std::snprintf(shell::Modes.smtpUser, sizeof shell::Modes.smtpUser, "%s", "kvuser");
    std::snprintf(shell::Modes.smtpPassFile, sizeof shell::Modes.smtpPassFile, "%s", passFile.c_str());
    shell::Modes.smtpAllowPlain = 1;
    using Dlg = transfer::ui::CMailComposeDlg;
    bool typed = false;
    kvtest::WhenModal([&](QWidget*) {
        Dlg* dialog = nullptr;
        for (const platform::ipc::WindowInfo& w : platform::ipc::ListWindows())
            if (platform::ipc::IsOwnHandle(w.handle))
                if (auto* d = dynamic_cast<Dlg*>(platform::ui::CWnd::FromHandle(w.handle))) dialog = d;
        if (!dialog) return;
        QTest::keyClicks(dialog->GetDlgItem(Dlg::IDC_TO)->GetWidget(), "doctor@example.org");
        kvtest::TypeText(dialog->GetDlgItem(Dlg::IDC_SUBJECT)->GetWidget(), subject);
        QWidget* text = dialog->GetDlgItem(Dlg::IDC_TEXT)->GetWidget();
        kvtest::TypeText(text, first);
        QTest::keyClick(text, Qt::Key_Return);
        kvtest::TypeText(text, second);
        typed = true;
        dialog->SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
    });
    platform::MessageBoxRecorder boxes;
    transfer::ui::RunMailShownImages(nullptr);
    shell::Modes = modes;
    ASSERT_TRUE(typed);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
    ASSERT_EQ(Messages(), 1);
    kvtest::WriteFileBytes(env.folder / "read.py", kReadMessage);
    platform::ProcessOptions o;
    o.argv = {"/usr/bin/python3", env.folder / "read.py", env.folder / "maildir"};
    o.logFile = env.folder / "read.txt";
    ASSERT_EQ(platform::RunProcess(o, 60000), 0) << Bytes(env.folder / "read.txt");
    EXPECT_EQ(Bytes(env.folder / "read.txt"),
              subject.toStdString() + "\ndate\nid\nascii\n" + first.toStdString() + "\n" + second.toStdString() + "\n");
}

TEST_F(MailTest, RefusalsAreReportedAsTheirOwnKinds) {
    const std::string attachment = env.folder / "a.jpg";
    std::ofstream(attachment) << "jpeg";
    platform::MailMessage message{{"doctor@example.org"}, "s", "t", {attachment}, {"img1.jpg"}};
    server.password = "wrong";
    EXPECT_EQ(platform::SendMail(server, message), platform::MailResult::kLoginFailure);
    server.password = "secret";
    message.attachments = {env.folder / "missing.jpg"};
    EXPECT_EQ(platform::SendMail(server, message), platform::MailResult::kAttachmentOpenFailure);
    server.host.clear();
    EXPECT_EQ(platform::SendMail(server, message), platform::MailResult::kNoServer);
    EXPECT_EQ(Messages(), 0);
}

// One connection's SMTP on loopback: the greeting and answers to EHLO, MAIL, RCPT and DATA.
// Stalling, it stops reading once it answered DATA; otherwise it answers every further line. It
// keeps what it received and ends by itself after `lifeMs`.
class ScriptedSmtpServer {
public:
    ScriptedSmtpServer(bool stallInData, std::string ehloAnswer, int lifeMs)
        : stall_(stallInData), ehlo_(std::move(ehloAnswer)), lifeMs_(lifeMs) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // A small receive buffer from the handshake on (the window a connection starts with is
        // the listener's): a stalled server's kernel takes little of the sender's data.
        const int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a = transfer_test::LoopbackAddress(0);  // any free port
        socklen_t length = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedSmtpServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::string Received() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return received_;
    }
    int port = 0;

private:
    bool Wait(int fd) {
        const auto end = start_ + std::chrono::milliseconds(lifeMs_);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    void Say(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }
    void Serve() {
        start_ = std::chrono::steady_clock::now();
        if (!Wait(listener_)) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // A small receive buffer: the stalled sender's data cannot all vanish into it.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        Say(fd, "220 kv ESMTP\r\n");
        std::string pending;
        bool inData = false, inLogin = false;
        while (Wait(fd)) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (inData) {
                    if (line == ".") {
                        inData = false;
                        Say(fd, "250 taken\r\n");
                    }
                } else if (line.rfind("EHLO", 0) == 0) {
                    Say(fd, ehlo_);
                } else if (line == "DATA") {
                    Say(fd, "354 go on\r\n");
                    if (stall_) {
                        // Reads nothing more until its life ends.
                        while (!stop_ && std::chrono::steady_clock::now() < start_ + std::chrono::milliseconds(lifeMs_))
                            std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        ::close(fd);
                        return;
                    }
                    inData = true;
                } else if (line == "AUTH PLAIN") {
                    Say(fd, "334 \r\n");
                    inLogin = true;
                } else if (inLogin || line.rfind("AUTH PLAIN ", 0) == 0) {
                    Say(fd, "235 welcome\r\n");
                    inLogin = false;
                } else if (line == "QUIT") {
                    Say(fd, "221 bye\r\n");
                } else {
                    Say(fd, "250 ok\r\n");
                }
            }
        }
        ::close(fd);
    }
    bool stall_;
    std::string ehlo_;
    int lifeMs_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point start_;
    std::string received_;
    std::thread thread_;
};

class MailPeerFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        attachment = env.folder / "big.jpg";
        // Far more than the socket buffers take: the send blocks once the server stops reading.
        std::string bytes(8 << 20, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        kvtest::WriteFileBytes(attachment, bytes);
        server.host = "127.0.0.1";
        server.from = "station@example.org";
        server.connectTimeout = 2;
        server.responseTimeout = 2;
        server.lowSpeedTime = 2;
        // Far above the stall's own end (curl's speed window of about 5 s, then lowSpeedTime),
        // which comes after the 8 MB were encoded and sent: on two cores shared by six
        // sanitizer tests that alone took 13 s. Which bound ended a send its text says.
        server.totalTimeout = 600;
    }
    printtest::PrintEnvironment env;
    std::string attachment;
    platform::MailServer server;
};

TEST_F(MailPeerFaultTest, AServerThatStopsReadingInDataEndsTheSendWithinItsBoundAndTheWindowLives) {
    ScriptedSmtpServer smtp(true, "250 kv\r\n", 600000);
    ASSERT_NE(smtp.port, 0);
    server.port = smtp.port;
    platform::MailMessage message{{"doctor@example.org"}, "s", "t", {attachment}, {"img1.jpg"}};
    // The window's timers keep running while the send waits.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    platform::MessageBoxRecorder boxes;
    std::string detail;
    const platform::MailResult result = transfer::ui::SendMailKeepingWindowAlive(server, message, &detail);
    timer.stop();
    EXPECT_EQ(result, platform::MailResult::kTimedOut) << detail;
    // Ended by the stall's own bound, before the whole send's.
    EXPECT_NE(detail.find("too slow"), std::string::npos) << detail;
    EXPECT_GE(ticks, 10) << "the window was not served while the mail was sent";
    transfer::ui::ShowMailResult(result, server, detail);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("127.0.0.1:" + std::to_string(smtp.port)), std::string::npos)
        << boxes.Boxes()[0].text;
}

// The part sent counts what the server took, not what the mail library handed to the system's
// buffers: a message of 300 KB to a server that stops reading at its start (as a slow link takes
// it) stays near the start, where it jumped to 99 % at once.
TEST_F(MailPeerFaultTest, ThePartSentCountsWhatTheServerTookNotWhatWasBuffered) {
    const std::string mail = env.folder / "img1.jpg";
    std::string bytes(300 << 10, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    kvtest::WriteFileBytes(mail, bytes);
    ScriptedSmtpServer smtp(true, "250 kv\r\n", 60000);
    ASSERT_NE(smtp.port, 0);
    server.port = smtp.port;
    platform::MailMessage message{{"doctor@example.org"}, "s", "t", {mail}, {"img1.jpg"}};
    std::atomic<int> percent{-1};
    std::string detail;
    EXPECT_EQ(platform::SendMail(server, message, &detail, &percent), platform::MailResult::kTimedOut) << detail;
    EXPECT_GE(percent.load(), 0);
    EXPECT_LT(percent.load(), 25) << "the part sent ran ahead of what the server took";
}

TEST_F(MailPeerFaultTest, ALoginGoesOutOnlyEncryptedUnlessPlainIsAllowedExplicitly) {
    kvtest::WriteFileBytes(attachment, "jpeg");
    server.user = "kvuser";
    server.password = "secret-word";
    platform::MailMessage message{{"doctor@example.org"}, "s", "t", {attachment}, {"img1.jpg"}};
    const std::string ehlo = "250-kv\r\n250 AUTH PLAIN LOGIN\r\n";
    {
        ScriptedSmtpServer smtp(false, ehlo, 20000);
        server.port = smtp.port;
        EXPECT_EQ(platform::SendMail(server, message), platform::MailResult::kTlsUnavailable);
        const std::string received = smtp.Received();
        EXPECT_EQ(received.find("AUTH"), std::string::npos) << received;
        EXPECT_EQ(received.find("MAIL FROM"), std::string::npos) << received;
        platform::MessageBoxRecorder boxes;
        transfer::ui::ShowMailResult(platform::MailResult::kTlsUnavailable, server, "");
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("SmtpAllowPlain=1"), std::string::npos) << boxes.Boxes()[0].text;
        EXPECT_NE(boxes.Boxes()[0].text.find("127.0.0.1"), std::string::npos) << boxes.Boxes()[0].text;
    }
    {
        // Without a user nothing secret goes out: the mail is sent as before.
        ScriptedSmtpServer smtp(false, ehlo, 20000);
        server.port = smtp.port;
        platform::MailServer anonymous = server;
        anonymous.user.clear();
        anonymous.password.clear();
        EXPECT_EQ(platform::SendMail(anonymous, message), platform::MailResult::kSent);
    }
    {
        // The explicit opt-out logs in unencrypted.
        ScriptedSmtpServer smtp(false, ehlo, 20000);
        server.port = smtp.port;
        server.allowPlainLogin = true;
        EXPECT_EQ(platform::SendMail(server, message), platform::MailResult::kSent);
        EXPECT_NE(smtp.Received().find("AUTH"), std::string::npos);
    }
}

// A practice's mail server whose certificate comes from its own authority: refused against the
// system's store, sent when the named file of trusted certificates holds it; the status bar says
// what the send does while it runs.
TEST_F(MailTest, OwnAuthorityIsTrustedOnlyWhenNamed) {
    const std::string certificate = env.folder / "server.pem", key = env.folder / "server.key";
    platform::ProcessOptions o;
    o.argv = {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"};
    o.logFile = env.folder / "openssl.log";
    ASSERT_EQ(platform::RunProcess(o, 60000), 0) << Bytes(env.folder / "openssl.log");
    transfer_test::Peer tlsSmtp;
    ASSERT_TRUE(transfer_test::StartSmtpServer(tlsSmtp, env.folder.Path(), env.folder / "maildir", env.folder / "parts",
                                               "kvuser", "secret", certificate, key));
    server.port = tlsSmtp.port;
    server.password = "secret";
    server.allowPlainLogin = false;
    const std::string attachment = env.folder / "a.jpg";
    std::ofstream(attachment) << "jpeg";
    platform::MailMessage message{{"doctor@example.org"}, "s", "t", {attachment}, {"img1.jpg"}};
    std::string detail;
    EXPECT_EQ(platform::SendMail(server, message, &detail), platform::MailResult::kFailure);
    EXPECT_NE(detail.find("certificate"), std::string::npos) << detail;
    EXPECT_EQ(Messages(), 0);

    std::vector<std::string> status;
    shell::ProgressStatusSink sink;
    sink.statusBarExists = [] { return true; };
    sink.setStatusText = [&](const char* text) {
        status.emplace_back(text);
        return 1;
    };
    shell::BindProgressStatusSink(sink);
    server.caFile = certificate;
    EXPECT_EQ(transfer::ui::SendMailKeepingWindowAlive(server, message, &detail), platform::MailResult::kSent) << detail;
    shell::BindProgressStatusSink({});
    EXPECT_EQ(Messages(), 1);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front().rfind("Sending the mail to 127.0.0.1:" + std::to_string(tlsSmtp.port) + " ...", 0), 0u)
        << status.front();
}

}  // namespace
