#include "platform/mail.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "platform/ftp_upload.h"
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
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string AngleAddress(const std::string& address) { return "<" + OneLine(address) + ">"; }

struct CurlSession {
    CURL* curl = curl_easy_init();
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ~CurlSession() {
        curl_slist_free_all(recipients);
        curl_slist_free_all(headers);
        curl_mime_free(mime);
        if (curl) curl_easy_cleanup(curl);
    }
};

bool BuildBody(CurlSession& s, const MailMessage& m) {
    s.mime = curl_mime_init(s.curl);
    curl_mimepart* text = curl_mime_addpart(s.mime);
    curl_mime_data(text, m.text.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(text, "text/plain; charset=windows-1252");
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
        curl_mimepart* part = curl_mime_addpart(s.mime);
        if (curl_mime_filedata(part, NativePath(m.attachments[i]).c_str()) != CURLE_OK) return false;
        if (i < m.attachmentNames.size()) curl_mime_filename(part, m.attachmentNames[i].c_str());
        curl_mime_type(part, "image/jpeg");
        curl_mime_encoder(part, "base64");
    }
    return curl_easy_setopt(s.curl, CURLOPT_MIMEPOST, s.mime) == CURLE_OK;
}

}  // namespace

MailResult SendMail(const MailServer& server, const MailMessage& m) {
    if (server.host.empty()) return MailResult::kNoServer;
    for (const std::string& a : m.attachments)
        if (!Readable(NativePath(a))) return MailResult::kAttachmentOpenFailure;
    InitCurlOnce();
    CurlSession s;
    if (!s.curl) return MailResult::kFailure;
    const std::string url = "smtp://" + server.host + ":" + std::to_string(server.port);
    curl_easy_setopt(s.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s.curl, CURLOPT_MAIL_FROM, AngleAddress(server.from).c_str());
    std::string toHeader = "To: ";
    for (std::size_t i = 0; i < m.to.size(); ++i) {
        s.recipients = curl_slist_append(s.recipients, AngleAddress(m.to[i]).c_str());
        toHeader += (i ? ", " : "") + OneLine(m.to[i]);
    }
    curl_easy_setopt(s.curl, CURLOPT_MAIL_RCPT, s.recipients);
    s.headers = curl_slist_append(s.headers, ("From: " + OneLine(server.from)).c_str());
    s.headers = curl_slist_append(s.headers, toHeader.c_str());
    s.headers = curl_slist_append(s.headers, ("Subject: " + OneLine(m.subject)).c_str());
    curl_easy_setopt(s.curl, CURLOPT_HTTPHEADER, s.headers);
    if (!server.user.empty()) {
        curl_easy_setopt(s.curl, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(s.curl, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(s.curl, CURLOPT_USE_SSL, static_cast<long>(server.tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(s.curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(s.curl, CURLOPT_NOSIGNAL, 1L);
    if (!BuildBody(s, m)) return MailResult::kAttachmentOpenFailure;
    switch (curl_easy_perform(s.curl)) {
        case CURLE_OK: return MailResult::kSent;
        case CURLE_LOGIN_DENIED: return MailResult::kLoginFailure;
        case CURLE_READ_ERROR: return MailResult::kAttachmentOpenFailure;
        default: return MailResult::kFailure;
    }
}

bool ReadMailPassword(const std::string& path, std::string* password) {
    const std::string native = NativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) return false;
    std::ifstream in(native);
    std::string line;
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *password = line;
    return true;
}

}  // namespace platform
