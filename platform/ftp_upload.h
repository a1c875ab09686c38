#pragma once
// FTP uploads in the place of WinINet's root handle, connection handle and FtpPutFile: passive
// mode, binary, no proxy. User and password travel as options, never in the URL, and never
// reach a log or the library's debug output. Every call is bounded by a connect time-out, a
// server-response time-out and a low-speed limit.
#include <memory>
#include <string>

namespace platform {

class FtpUpload {
public:
    FtpUpload();
    ~FtpUpload();  // closes whatever is open
    FtpUpload(const FtpUpload&) = delete;
    FtpUpload& operator=(const FtpUpload&) = delete;

    // The root handle; false when it cannot be made.
    bool Open(const std::string& agent);
    // Logs in on the host; the password is sent only when it is not empty. false when the
    // root handle is missing, the host is not a plain host name or address, or the server
    // cannot be reached or refuses the login.
    bool Connect(const std::string& host, int port, const std::string& user, const std::string& password);
    // Uploads the local file in binary to the remote path ('/'-separated, relative to the
    // login folder unless it starts with '/'); every segment is percent-encoded.
    bool PutFile(const std::string& localPath, const std::string& remotePath);
    // Closes the connection and the root handle.
    void Close();
    bool IsOpen() const;
    bool IsConnected() const;
    // The library's text of the last failure (never holds the password).
    const std::string& LastError() const;

    // Bounds in seconds (tests shorten them).
    int connectTimeout = 20;
    int responseTimeout = 60;
    int lowSpeedTime = 60;  // below 1 byte per second for this long ends a transfer

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The remote path as a URL path: segments percent-encoded, a leading '/' kept as "%2F" so that
// the path stays absolute on the server.
std::string FtpUrlPath(const std::string& remotePath);
// A host that can go into a URL as it is: letters, digits, '.', '-', '_' (not first), or a
// bracketed IPv6 address.
bool IsPlainHostName(const std::string& host);

}  // namespace platform
