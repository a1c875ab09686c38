// The mail of the shown images against a loopback SMTP server with a login: one message with
// the JPEG copies, the copies gone afterwards, and the refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/mail.h"
#include "platform/process.h"
#include "print/tests/print_test_fixture.h"
#include "transfer/image_export.h"
#include "transfer/tests/transfer_peers.h"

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

}  // namespace
