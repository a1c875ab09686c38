/*
 * Logs in to an FTP server and uploads files one at a time through a single libcurl easy handle,
 * called by way of the table Curl() returns. Open makes the handle, Connect tries the login
 * without a transfer, and PutFile works only after both; Close goes back to the unopened state.
 * The base URL, login and last error stay in Impl between calls. The handle keeps its options from
 * one request to the next, so Connect and PutFile set them again and take back their own.
 */
#include "platform/ftp_upload.h"

#include <cctype>
#include <cstdio>

#include "platform/curl_functions.h"
#include "platform/paths.h"

namespace platform {

struct FtpUpload::Impl {
    CURL* curl = nullptr;
    // Says that the last Connect succeeded, not that the link is still up: a failed PutFile leaves
    // it true, so the next file can be tried.
    bool connected = false;
    std::string base;  // "ftp://host:port/"
    std::string user, password;
    // Written on failure only. A later success leaves the old text, so it means something only
    // right after a call returned false.
    std::string error;
};

namespace {

// The options every request carries.
void SetCommonOptions(CURL* c, const FtpUpload& u) {
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    Curl().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Curl().curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // An empty string, unlike nullptr, also overrides proxies named in environment variables.
    Curl().curl_easy_setopt(c, CURLOPT_PROXY, "");
    Curl().curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    Curl().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(u.connectTimeout));
    Curl().curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(u.responseTimeout));
    Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(u.lowSpeedTime));
    Curl().curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    Curl().curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);  // passive
    Curl().curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
}

void SetLogin(CURL* c, const std::string& user, const std::string& password) {
    Curl().curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    Curl().curl_easy_setopt(c, CURLOPT_PASSWORD, password.empty() ? nullptr : password.c_str());
}

}  // namespace

FtpUpload::FtpUpload() : impl_(std::make_unique<Impl>()) {}
FtpUpload::~FtpUpload() { Close(); }

bool FtpUpload::Open(const std::string& agent) {
    // Opening again starts afresh: the old handle and login are gone even when the new handle
    // cannot be made.
    Close();
    if (!InitCurlOnce()) {
        impl_->error = Curl().error;
        return false;
    }
    impl_->curl = Curl().curl_easy_init();
    if (!impl_->curl) {
        impl_->error = "no root handle";
        return false;
    }
    Curl().curl_easy_setopt(impl_->curl, CURLOPT_USERAGENT, agent.c_str());
    return true;
}

bool FtpUpload::Connect(const std::string& host, int port, const std::string& user, const std::string& password) {
    // Cleared before any check, so a failed reconnect leaves PutFile refusing instead of using the
    // earlier login.
    impl_->connected = false;
    if (!impl_->curl) {
        impl_->error = "no root handle";
        return false;
    }
    if (!IsPlainHostName(host) || port < 1 || port > 65535) {
        impl_->error = "host or port not usable";
        return false;
    }
    impl_->base = "ftp://" + host + ":" + std::to_string(port) + "/";
    impl_->user = user;
    impl_->password = password;
    CURL* c = impl_->curl;
    // The time-outs are read from the object here and in PutFile, so a changed bound counts from
    // the next request.
    SetCommonOptions(c, *this);
    SetLogin(c, impl_->user, impl_->password);
    Curl().curl_easy_setopt(c, CURLOPT_URL, impl_->base.c_str());
    Curl().curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    Curl().curl_easy_setopt(c, CURLOPT_NOBODY, 1L);  // log in and stop: no listing, no transfer
    const CURLcode rc = Curl().curl_easy_perform(c);
    Curl().curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    if (rc != CURLE_OK) {
        impl_->error = Curl().curl_easy_strerror(rc);
        return false;
    }
    impl_->connected = true;
    return true;
}

bool FtpUpload::PutFile(const std::string& localPath, const std::string& remotePath) {
    if (!impl_->curl || !impl_->connected) {
        impl_->error = "not connected";
        return false;
    }
    std::FILE* f = std::fopen(NativePath(localPath).c_str(), "rb");
    if (!f) {
        impl_->error = "local file cannot be read";
        return false;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    // libcurl reads from the current position, so without this rewind it would find the end of the
    // file at once.
    std::fseek(f, 0, SEEK_SET);
    CURL* c = impl_->curl;
    const std::string url = impl_->base + FtpUrlPath(remotePath);
    SetCommonOptions(c, *this);
    SetLogin(c, impl_->user, impl_->password);
    Curl().curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    Curl().curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    Curl().curl_easy_setopt(c, CURLOPT_READDATA, f);
    Curl().curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);  // fread on READDATA
    Curl().curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size < 0 ? 0 : size));
    const CURLcode rc = Curl().curl_easy_perform(c);
    Curl().curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    // The handle outlives this call and must not keep a pointer to the file closed next.
    Curl().curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    std::fclose(f);
    if (rc != CURLE_OK) {
        impl_->error = Curl().curl_easy_strerror(rc);
        return false;
    }
    return true;
}

void FtpUpload::Close() {
    if (impl_->curl) Curl().curl_easy_cleanup(impl_->curl);
    impl_->curl = nullptr;
    impl_->connected = false;
    // Overwrites the characters at their present length first, as clear() alone only resets the
    // length.
    impl_->password.assign(impl_->password.size(), '\0');
    impl_->password.clear();
}

bool FtpUpload::IsOpen() const { return impl_->curl != nullptr; }
bool FtpUpload::IsConnected() const { return impl_->connected; }
const std::string& FtpUpload::LastError() const { return impl_->error; }

std::string FtpUrlPath(const std::string& remotePath) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t start = 0;
    if (!remotePath.empty() && remotePath[0] == '/') {
        // Example: "/in/a b.txt" becomes "%2Fin/a%20b.txt"; after the base's own '/', a plain
        // slash would not mark the path as absolute.
        out = "%2F";
        start = 1;
    }
    for (std::size_t i = start; i < remotePath.size(); ++i) {
        // Unsigned, because a byte above 127 could be negative as char, which isalnum does not
        // allow and which would index kHex out of range.
        const unsigned char ch = static_cast<unsigned char>(remotePath[i]);
        if (ch == '/') {
            out += '/';
        } else if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
    return out;
}

bool IsPlainHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        // Looks only between the brackets: for "[::1]", i runs from 1 to 3.
        for (std::size_t i = 1; i + 1 < host.size(); ++i) {
            const unsigned char ch = static_cast<unsigned char>(host[i]);
            if (!std::isxdigit(ch) && ch != ':' && ch != '.') return false;
        }
        return true;
    }
    if (host.front() == '-' || host.front() == '.') return false;
    for (unsigned char ch : host)
        if (!std::isalnum(ch) && ch != '.' && ch != '-' && ch != '_') return false;
    return true;
}

}  // namespace platform
