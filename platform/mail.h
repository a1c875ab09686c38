#pragma once
// Mail with attachments, sent by SMTP (in place of the desktop mail program's hand-over).
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MailServer {
    std::string host;  // empty: no mail software
    int port = 25;
    std::string from;
    std::string user;      // empty: no login
    std::string password;  // never logged
    bool tls = false;      // STARTTLS required
};

struct MailMessage {
    std::vector<std::string> to;
    std::string subject;
    std::string text;
    std::vector<std::string> attachments;      // program paths
    std::vector<std::string> attachmentNames;  // the names the receiver sees, one per path
};

enum class MailResult { kSent, kNoServer, kLoginFailure, kAttachmentOpenFailure, kFailure };

// A header text of the program's 1252 as it may stand in a mail header: unchanged when it is
// plain ASCII, otherwise UTF-8 encoded words (base64), line breaks made blanks.
std::string EncodeHeaderText(std::string_view text);

// One MIME message with Date and Message-ID: the text, then each attachment as image/jpeg (base64).
MailResult SendMail(const MailServer& server, const MailMessage& message);

// The password from a file only its owner may read or write; false for a missing file or one
// that group or others can reach. The first line, without its line end.
bool ReadMailPassword(const std::string& path, std::string* password);

}  // namespace platform
