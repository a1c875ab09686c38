// The mail of the shown images against a loopback SMTP server with a login: one message with
// the JPEG copies, the copies gone afterwards, and the refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/mail.h"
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
