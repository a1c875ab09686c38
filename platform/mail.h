#pragma once
// Mail with attachments, sent by SMTP (in place of the desktop mail program's hand-over).
#include <atomic>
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
    // With a user, STARTTLS is required as well (the login and the images would otherwise
    // travel readable) unless this says otherwise explicitly.
    bool allowPlainLogin = false;
    // A file of trusted certificates (PEM) for the server's, e.g. of the practice's own
    // authority; empty: the system's store.
    std::string caFile;
    // Bounds in seconds (tests shorten them): the connection, each answer of the server, a
    // transfer below 1 byte per second for lowSpeedTime, and the whole send.
    int connectTimeout = 20;
    int responseTimeout = 60;
    int lowSpeedTime = 60;
    int totalTimeout = 900;
};

struct MailMessage {
    std::vector<std::string> to;
    std::string subject;
    std::string text;
    std::vector<std::string> attachments;      // program paths
    std::vector<std::string> attachmentNames;  // the names the receiver sees, one per path
    // Subject and text as typed, in UTF-8 (letters 1252 lacks arrive); else in 1252.
    bool utf8 = false;
};

enum class MailResult {
    kSent, kNoServer, kLoginFailure, kAttachmentOpenFailure, kFailure,
    kTimedOut,        // a bound ran out: the server stopped answering or reading
    kTlsUnavailable,  // TLS was required and the server did not offer it; nothing was sent
};

// True when the send has to use STARTTLS.
bool MailNeedsTls(const MailServer& server);
// "host:port", as boxes name the server.
std::string MailServerName(const MailServer& server);

// A header text of the program's 1252 as it may stand in a mail header: unchanged when it is
// plain ASCII, otherwise UTF-8 encoded words (base64), line breaks made blanks.
std::string EncodeHeaderText(std::string_view text);
// The same for a header text in UTF-8.
std::string EncodeHeaderTextUtf8(std::string_view utf8);

// One MIME message with Date and Message-ID: the text, then each attachment as image/jpeg (base64).
// Every phase is bounded by the server's time-outs. detail, when given, receives the library's
// text of a failure (never the password); sentPercent, when given, follows the upload (0 to 100)
// and may be read from another thread.
MailResult SendMail(const MailServer& server, const MailMessage& message, std::string* detail = nullptr,
                    std::atomic<int>* sentPercent = nullptr);

// The password from a file only its owner may read or write; false for a missing file or one
// that group or others can reach. The first line, without its line end.
bool ReadMailPassword(const std::string& path, std::string* password);

}  // namespace platform
