/*
 * Sends a mail with text and attachments over SMTP through libcurl, and reads the login password
 * from a private file. SendMail is the path through the code: it checks the input, fills a
 * CurlSession with envelope, headers, options and MIME body, runs one blocking transfer and turns
 * curl's code into a MailResult. Curl functions are reached through the table Curl() returns, so
 * InitCurlOnce must succeed before a session is built. While the transfer runs, curl calls back
 * with an UploadProgress that both callbacks share, and the percentage goes out through the
 * caller's atomic.
 */
#include "platform/mail.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/curl_functions.h"
#include "platform/paths.h"

namespace platform {
namespace {

bool Readable(const std::string& native) {
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Header texts come from the user: a line break would start a header of its own.
std::string OneLine(std::string text) {
    // Each break becomes one space and the length stays the same, so a CR LF pair turns into two
    // spaces.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string AngleAddress(const std::string& address) { return "<" + OneLine(address) + ">"; }

// Packs three bytes into 24 bits and writes them as four digits of six bits. Missing bytes at the
// end count as zero and their digits become '=': the single byte "M" (0x4D) gives "TQ==". Empty
// input gives an empty string.
std::string Base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// The day and month names come from fixed tables because a mail header needs the English ones
// whatever the locale.
std::string DateHeader(std::time_t now) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = LocalTime(now);
    // tm_gmtoff is in seconds east of UTC. The sign is taken off before the split into hours and
    // minutes: -12600 gives -210 minutes, magnitude 210, printed as -0330.
    const long offset = t.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday % 7],
                  t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                  offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

// Unique on this station: the time in milliseconds and 64 random bits, under the sender's domain.
std::string MessageIdHeader(const std::string& from) {
    // The last '@' counts, and the loop below drops a closing '>' or blanks, so a sender written
    // with a display name and angle brackets still yields a bare domain. A sender without '@'
    // falls back to "localhost".
    const std::size_t at = from.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : OneLine(from.substr(at + 1));
    while (!domain.empty() && (domain.back() == '>' || domain.back() == ' ')) domain.pop_back();
    if (domain.empty()) domain = "localhost";
    std::random_device seed;
    const std::uint64_t nonce = (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%016llx", static_cast<long long>(NowMilliseconds()),
                  static_cast<unsigned long long>(nonce));
    return "Message-ID: <" + std::string(text) + "@" + domain + ">";
}

}  // namespace

std::string EncodeHeaderText(std::string_view text) { return EncodeHeaderTextUtf8(Cp1252ToUtf8(text)); }

std::string EncodeHeaderTextUtf8(std::string_view text) {
    const std::string utf8 = OneLine(std::string(text));
    bool plain = true;
    // Both bounds are needed: a byte of 0x80 or more is negative where char is signed and fails
    // the first test, and fails the second where char is unsigned. Empty text counts as plain.
    for (const char c : utf8) plain = plain && c >= 0x20 && c < 0x7F;
    if (plain) return utf8;
    // Whole UTF-8 characters per encoded word, each word at most 75 characters long.
    constexpr std::size_t kWordBytes = 45;
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        // 45 bytes make 60 Base64 digits; with the 10 characters before and 2 after, a word is 72
        // long. If the cut would fall on a continuation byte (10xxxxxx), the end moves back to the
        // start of that character, which then opens the next word.
        std::size_t end = std::min(utf8.size(), i + kWordBytes);
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        // Mail readers drop the space between two neighbouring encoded words, so the joined text
        // shows no extra blank.
        out += (out.empty() ? "" : " ") + std::string("=?UTF-8?B?") + Base64(std::string_view(utf8).substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

namespace {

// Owns everything one transfer allocates, so each early return in SendMail releases what exists so
// far. curl keeps only pointers to the two lists and the MIME tree, which therefore have to live
// until the transfer is over. The free functions accept null for members never filled.
struct CurlSession {
    CURL* curl = Curl().curl_easy_init();
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ~CurlSession() {
        Curl().curl_slist_free_all(recipients);
        Curl().curl_slist_free_all(headers);
        Curl().curl_mime_free(mime);
        if (curl) Curl().curl_easy_cleanup(curl);
    }
};

// The text part is added first and the attachments follow in their given order. False means that a
// file could not be attached or that curl refused the body; SendMail reports both as an attachment
// failure.
bool BuildBody(CurlSession& s, const MailMessage& m) {
    s.mime = Curl().curl_mime_init(s.curl);
    curl_mimepart* text = Curl().curl_mime_addpart(s.mime);
    Curl().curl_mime_data(text, m.text.c_str(), CURL_ZERO_TERMINATED);
    Curl().curl_mime_type(text, m.utf8 ? "text/plain; charset=utf-8" : "text/plain; charset=windows-1252");
    // Eight-bit text would need a server that takes it: quoted-printable passes any.
    Curl().curl_mime_encoder(text, "quoted-printable");
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
        curl_mimepart* part = Curl().curl_mime_addpart(s.mime);
        if (Curl().curl_mime_filedata(part, NativePath(m.attachments[i]).c_str()) != CURLE_OK) return false;
        // curl_mime_filedata has already set the file's own base name as the name shown; a given
        // name replaces it. attachmentNames may be shorter than attachments.
        if (i < m.attachmentNames.size()) Curl().curl_mime_filename(part, m.attachmentNames[i].c_str());
        Curl().curl_mime_type(part, "image/jpeg");
        Curl().curl_mime_encoder(part, "base64");
    }
    return Curl().curl_easy_setopt(s.curl, CURLOPT_MIMEPOST, s.mime) == CURLE_OK;
}

}  // namespace

// A login forces TLS even when the server entry does not ask for it, unless allowPlainLogin is
// set. Without a user name, only the tls flag decides.
bool MailNeedsTls(const MailServer& server) {
    return server.tls || (!server.user.empty() && !server.allowPlainLogin);
}

std::string MailServerName(const MailServer& server) { return server.host + ":" + std::to_string(server.port); }

namespace {

// The upload's part sent. curl does not know the size of an encoded MIME message (its total
// stays 0), so the bytes sent are set against the size the message will have once encoded;
// 100 only when the server has taken it. curl counts what it handed to the system, whose
// buffers take a mail of some hundred kilobytes at once: what still waits in the connection's
// queue (not sent, or sent and not acknowledged) has not reached the server.
struct UploadProgress {
    std::atomic<int>* percent;
    curl_off_t expectedBytes;
    curl_socket_t socket = CURL_SOCKET_BAD;
};

// curl calls this for a socket it has just created, before connecting. A later socket replaces the
// earlier one, so the queue is read from the newest.
int KeepSocket(void* progress, curl_socket_t socket, curlsocktype) {
    static_cast<UploadProgress*>(progress)->socket = socket;
    return CURL_SOCKOPT_OK;
}

// Bytes handed to the connection that its peer has not acknowledged yet; 0 where the system
// does not tell.
curl_off_t QueuedBytes(curl_socket_t socket) {
#ifdef TIOCOUTQ
    int queued = 0;
    if (socket != CURL_SOCKET_BAD && ::ioctl(socket, TIOCOUTQ, &queued) == 0 && queued > 0) return queued;
#else
    (void)socket;
#endif
    return 0;
}

// The two unnamed sizes belong to the download direction. With 200000 bytes expected, 150000
// handed over and 50000 still queued, 100000 are taken and 50 is stored. The queue can exceed the
// count, for instance while the first SMTP commands wait, hence the floor of 0. Returning anything
// but 0 would abort the transfer.
int FollowUpload(void* progress, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now) {
    const UploadProgress* p = static_cast<const UploadProgress*>(progress);
    if (total <= 0) total = p->expectedBytes;
    const curl_off_t taken = std::max<curl_off_t>(0, now - QueuedBytes(p->socket));
    if (total > 0) p->percent->store(static_cast<int>(std::min<curl_off_t>(99, taken * 100 / total)));
    return 0;
}

// The size of the message as it goes out: the text quoted-printable, every attachment in base64
// lines of 76 characters, and room for the headers and the part boundaries.
curl_off_t EncodedMailBytes(const MailMessage& m) {
    // A quarter is added for characters that quoted-printable writes as three. The result is an
    // estimate that only feeds the percentage, so a file whose size cannot be read is simply left
    // out.
    curl_off_t bytes = 2048 + static_cast<curl_off_t>(m.text.size() + m.text.size() / 4);
    for (const std::string& a : m.attachments) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(NativePath(a), ec);
        if (ec) continue;
        // Rounds up to whole groups of three: 3000 bytes give 4000 digits, 52 line breaks of two
        // bytes add 104, and with 256 for the part's headers the attachment counts 4360.
        const curl_off_t encoded = static_cast<curl_off_t>((size + 2) / 3 * 4);
        bytes += encoded + encoded / 76 * 2 + 256;
    }
    return bytes;
}

}  // namespace

// Blocks until the transfer ends. detail and sentPercent may be null; detail is written when curl
// cannot be initialised and after a transfer, successful or not, while the other early returns
// leave it alone.
MailResult SendMail(const MailServer& server, const MailMessage& m, std::string* detail, std::atomic<int>* sentPercent) {
    if (server.host.empty()) return MailResult::kNoServer;
    // Checked before any connection is made, so an unreadable file costs no exchange with the
    // server.
    for (const std::string& a : m.attachments)
        if (!Readable(NativePath(a))) return MailResult::kAttachmentOpenFailure;
    if (!InitCurlOnce()) {
        if (detail) *detail = Curl().error;
        return MailResult::kFailure;
    }
    CurlSession s;
    if (!s.curl) return MailResult::kFailure;
    const std::string url = "smtp://" + server.host + ":" + std::to_string(server.port);
    // curl copies string options and list entries, so the temporaries here may end with their
    // statement.
    Curl().curl_easy_setopt(s.curl, CURLOPT_URL, url.c_str());
    Curl().curl_easy_setopt(s.curl, CURLOPT_MAIL_FROM, AngleAddress(server.from).c_str());
    // The recipient list steers delivery, while this header is only what the reader sees; one loop
    // fills both so that they name the same people.
    std::string toHeader = "To: ";
    for (std::size_t i = 0; i < m.to.size(); ++i) {
        s.recipients = Curl().curl_slist_append(s.recipients, AngleAddress(m.to[i]).c_str());
        toHeader += (i ? ", " : "") + OneLine(m.to[i]);
    }
    Curl().curl_easy_setopt(s.curl, CURLOPT_MAIL_RCPT, s.recipients);
    s.headers = Curl().curl_slist_append(s.headers, ("From: " + OneLine(server.from)).c_str());
    s.headers = Curl().curl_slist_append(s.headers, toHeader.c_str());
    s.headers = Curl().curl_slist_append(s.headers, ("Subject: " + (m.utf8 ? EncodeHeaderTextUtf8(m.subject) : EncodeHeaderText(m.subject))).c_str());
    s.headers = Curl().curl_slist_append(s.headers, DateHeader(Now()).c_str());
    s.headers = Curl().curl_slist_append(s.headers, MessageIdHeader(server.from).c_str());
    Curl().curl_easy_setopt(s.curl, CURLOPT_HTTPHEADER, s.headers);
    if (!server.user.empty()) {
        Curl().curl_easy_setopt(s.curl, CURLOPT_USERNAME, server.user.c_str());
        Curl().curl_easy_setopt(s.curl, CURLOPT_PASSWORD, server.password.c_str());
    }
    // The URL scheme is plain smtp, so TLS starts by an upgrade on the open connection.
    // CURLUSESSL_ALL makes the transfer fail before the login if the server does not offer it,
    // which comes back as kTlsUnavailable.
    Curl().curl_easy_setopt(s.curl, CURLOPT_USE_SSL, static_cast<long>(MailNeedsTls(server) ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    if (!server.caFile.empty()) Curl().curl_easy_setopt(s.curl, CURLOPT_CAINFO, NativePath(server.caFile).c_str());
    Curl().curl_easy_setopt(s.curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // An empty proxy string also overrides proxy settings from the environment, and "*" exempts
    // every host.
    Curl().curl_easy_setopt(s.curl, CURLOPT_PROXY, "");
    Curl().curl_easy_setopt(s.curl, CURLOPT_NOPROXY, "*");
    Curl().curl_easy_setopt(s.curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(server.connectTimeout));
    Curl().curl_easy_setopt(s.curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(server.responseTimeout));
    // Together with the next option: a transfer averaging below one byte per second for
    // lowSpeedTime seconds is ended as timed out.
    Curl().curl_easy_setopt(s.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().curl_easy_setopt(s.curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(server.lowSpeedTime));
    Curl().curl_easy_setopt(s.curl, CURLOPT_TIMEOUT, static_cast<long>(server.totalTimeout));
    // Keeps curl from using signals for its timeouts, which would disturb other threads of the
    // process.
    Curl().curl_easy_setopt(s.curl, CURLOPT_NOSIGNAL, 1L);
    UploadProgress progress{sentPercent, EncodedMailBytes(m)};
    if (sentPercent) {
        Curl().curl_easy_setopt(s.curl, CURLOPT_XFERINFOFUNCTION, FollowUpload);
        Curl().curl_easy_setopt(s.curl, CURLOPT_XFERINFODATA, &progress);
        Curl().curl_easy_setopt(s.curl, CURLOPT_SOCKOPTFUNCTION, KeepSocket);
        Curl().curl_easy_setopt(s.curl, CURLOPT_SOCKOPTDATA, &progress);
        Curl().curl_easy_setopt(s.curl, CURLOPT_NOPROGRESS, 0L);
    }
    char error[CURL_ERROR_SIZE] = {};
    Curl().curl_easy_setopt(s.curl, CURLOPT_ERRORBUFFER, error);
    if (!BuildBody(s, m)) return MailResult::kAttachmentOpenFailure;
    const CURLcode rc = Curl().curl_easy_perform(s.curl);
    Curl().curl_easy_setopt(s.curl, CURLOPT_ERRORBUFFER, nullptr);  // the buffer ends before the handle
    // The buffer holds the more specific text but stays empty when curl wrote none; then the
    // general text for the code is used.
    if (detail) *detail = error[0] ? error : Curl().curl_easy_strerror(rc);
    if (rc == CURLE_OK && sentPercent) sentPercent->store(100);
    switch (rc) {
        case CURLE_OK: return MailResult::kSent;
        case CURLE_LOGIN_DENIED: return MailResult::kLoginFailure;
        // Reached when an attachment passed the earlier checks but could not be read during the
        // upload.
        case CURLE_READ_ERROR: return MailResult::kAttachmentOpenFailure;
        case CURLE_OPERATION_TIMEDOUT: return MailResult::kTimedOut;
        case CURLE_USE_SSL_FAILED: return MailResult::kTlsUnavailable;
        default: return MailResult::kFailure;
    }
}

// Takes the first line as the password; *password is untouched on failure. An empty file fails,
// whereas an empty first line succeeds with an empty password.
bool ReadMailPassword(const std::string& path, std::string* password) {
    const std::string native = NativePath(path);
    struct stat st {};
    // Only a regular file without any permission for group or others is accepted: mode 0600
    // passes, 0640 leaves 040 after the mask and is refused.
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) return false;
    std::ifstream in(native);
    std::string line;
    if (!std::getline(in, line)) return false;
    // getline removes only the line feed, so a file with CR LF endings would otherwise add a
    // carriage return to the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *password = line;
    return true;
}

}  // namespace platform
