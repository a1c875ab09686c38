/*
 * Covers what an FTP upload does before any data flow: encoding the remote path, judging the host
 * name and refusing calls made out of order. No server is needed.
 */
#include "platform/ftp_upload.h"

#include <gtest/gtest.h>

namespace {

TEST(FtpUploadTest, RemotePathSegmentsAreEncodedAndAbsolutePathsStayAbsolute) {
    // A leading slash becomes %2F because an FTP URL path is otherwise relative to the login
    // folder. The percent sign is encoded too, so "%2e%2e" arrives literally and does not turn
    // into "..".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"up/IMG 1.TIF", "up/IMG%201.TIF"},
        {"/srv/in/a.dcm", "%2Fsrv/in/a.dcm"},
        {"in/a?b#c;type=a", "in/a%3Fb%23c%3Btype%3Da"},
        {"x/%2e%2e", "x/%252e%252e"},
        {"d\\e", "d%5Ce"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::FtpUrlPath(c.in), c.out) << c.in;
}

TEST(FtpUploadTest, OnlyPlainHostsGoIntoTheUrl) {
    for (const char* good : {"127.0.0.1", "pacs-1.example", "[::1]", "srv_2"}) EXPECT_TRUE(platform::IsPlainHostName(good)) << good;
    // Characters such as '@', '/' and ':' would shift the borders between user, host, port and
    // path in the URL.
    for (const char* bad : {"", "user@host", "host/x", "host:21", "-x", "a b", "[zz]"})
        EXPECT_FALSE(platform::IsPlainHostName(bad)) << bad;
}

TEST(FtpUploadTest, ConnectWithoutRootHandleOrWithAnUnusableHostFails) {
    platform::FtpUpload ftp;
    EXPECT_FALSE(ftp.Connect("127.0.0.1", 21, "u", "p"));
    // Open has to succeed first, so that the next failure is due to the host name alone.
    ASSERT_TRUE(ftp.Open("Velmora GmbH"));
    EXPECT_FALSE(ftp.Connect("evil@127.0.0.1", 21, "u", "p"));
    EXPECT_FALSE(ftp.PutFile("/etc/hostname", "x"));
    EXPECT_EQ(ftp.LastError(), "not connected");
}

}  // namespace
