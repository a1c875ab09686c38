#pragma once
// Peers of the transfer tests on loopback: a free port, an FTP server (pyftpdlib), an SMTP
// server (aiosmtpd) and DCMTK's storescp, each started by the test and ended when its object goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "imaging/image.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"

namespace transfer_test {

// An 8-bit still that carries the program's keys, as the video grab leaves it.
inline void MakeStill(ImageRecord* r, const char* stamp) {
    r->width = 16;
    r->height = 12;
    r->bitsPerPixel = 8;
    r->stillVideo = 1;
    r->keysRead = 1;
    std::strcpy(r->device, "ENDO");
    std::strcpy(r->imageTimeStamp, stamp);
    std::strcpy(r->fileName, "V0001.TIF");
    imaging::CreateImage(16, 12, 8, &r->displayImage);
    std::vector<std::uint8_t> pixels(16 * 12);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    imaging::WritePixelRect(r->displayImage, imaging::Rect{0, 0, 15, 11}, pixels.data());
}

// Practice row n: FTP (ftp 1) to the loopback server as "kvuser" with the password, or a copy
// into the folder.
inline void PutPracticeRow(int n, const char* id, int ftp, int archive, const std::string& folder, const char* password) {
    shell::PracticeEntry& r = shell::PracticeTable[n];
    std::snprintf(r.id, sizeof r.id, "%s", id);
    r.ftp = ftp;
    r.archive = archive;
    std::snprintf(r.targetFolder, sizeof r.targetFolder, "%s", folder.c_str());
    std::snprintf(r.ftpUser, sizeof r.ftpUser, "kvuser");
    std::snprintf(r.ftpPassword, sizeof r.ftpPassword, "%s", password);
    std::snprintf(r.ftpHost, sizeof r.ftpHost, "127.0.0.1");
}

// A free port below the kernel's range for outgoing connections (32768 and up): a port of that
// range, free when asked, can be taken as the local end of any connection made before the peer
// binds it, and with many tests at once that happened. Each process starts at its own point.
inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

inline int FreePort() {
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
    for (int tries = 0; tries < 4000; ++tries) {
        const int port = 20000 + static_cast<int>(next.fetch_add(1) % 12000u);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = LoopbackAddress(port);
        const bool free = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (free) return port;
    }
    return 0;
}

inline bool PortListening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = LoopbackAddress(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A peer process on a loopback port, ended when the object goes.
struct Peer {
    platform::Process process;
    int port = FreePort();
    bool Start(std::vector<std::string> argv, std::vector<std::string> environment = {}) {
        platform::ProcessOptions o;
        o.argv = std::move(argv);
        o.extraEnvironment = std::move(environment);
        if (!process.Start(o)) return false;
        // Judged by what the peer did: listening, or ended because it could not listen (then
        // whatever listens there is not this peer). The bound only ends a wait for a peer that
        // hangs, however slowly a busy machine starts it.
        const auto ended = [this] { return process.Wait(0) != platform::Process::StillActive; };
        return kvtest::PollUntil([&] { return ended() || PortListening(port); }, 120000) && !ended();
    }
    ~Peer() { process.Terminate(2000); }
};

inline constexpr const char kFtpServerScript[] = R"(import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
port, home, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
auth = DummyAuthorizer()
auth.add_user(user, password, home, perm="elradfmw")
FTPHandler.authorizer = auth
FTPHandler.auth_failed_timeout = 0.01
FTPServer(("127.0.0.1", port), FTPHandler).serve_forever()
)";

// The FTP server with one user whose home is `home`; the script is written into `scriptFolder`.
inline bool StartFtpServer(Peer& peer, const std::string& scriptFolder, const std::string& home, const std::string& user,
                           const std::string& password) {
    const std::string script = scriptFolder + "/ftpd.py";
    kvtest::WriteFileBytes(script, kFtpServerScript);
    // Debian's interpreter, which has the server library, before any other on PATH.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    return peer.Start({python, script, std::to_string(peer.port), home, user, password});
}

inline constexpr const char kSmtpServerScript[] = R"(import sys, time, os, email, ssl
from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword
port, maildir, parts, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
class Keep(Mailbox):
    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content)
        for part in message.walk():
            name = part.get_filename()
            if name:
                with open(os.path.join(parts, os.path.basename(name)), "wb") as f:
                    f.write(part.get_payload(decode=True))
        return await super().handle_DATA(server, session, envelope)
def check(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    return AuthResult(success=ok, handled=False)
tls = {}
if len(sys.argv) > 7:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(sys.argv[6], sys.argv[7])
    tls = dict(tls_context=context, require_starttls=True)
Controller(Keep(maildir), hostname="127.0.0.1", port=port, authenticator=check, auth_required=True,
           auth_require_tls=bool(tls), **tls).start()
while True:
    time.sleep(3600)
)";

// The SMTP server with one login: each message goes into the Maildir `maildir`, each
// attachment decoded into `parts` under its name. With a certificate and its key (PEM), it
// requires STARTTLS before anything else.
inline bool StartSmtpServer(Peer& peer, const std::string& scriptFolder, const std::string& maildir,
                            const std::string& parts, const std::string& user, const std::string& password,
                            const std::string& certificate = {}, const std::string& key = {}) {
    const std::string script = scriptFolder + "/smtpd.py";
    kvtest::WriteFileBytes(script, kSmtpServerScript);
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python, script, std::to_string(peer.port), maildir, parts, user, password};
    if (!certificate.empty()) argv.insert(argv.end(), {certificate, key});
    return peer.Start(argv);
}

// storescp with the called title "KVSCP", writing what it receives into `out`.
inline bool StartStoreServer(Peer& peer, const std::string& out) {
    return peer.Start({"storescp", "-aet", "KVSCP", "-od", out, std::to_string(peer.port)});
}

// storescp with the called title "KVSCP" that takes the usual image kinds only in the transfer
// syntaxes named (as DCMTK's association profiles name them: "JPEGLSLossless",
// "LocalEndianExplicit", ...); its profile is written into `configFolder`.
inline bool StartRestrictedStoreServer(Peer& peer, const std::string& out, const std::string& configFolder,
                                       const std::vector<std::string>& syntaxes) {
    std::string config = "[[TransferSyntaxes]]\n[Taken]\n";
    for (std::size_t i = 0; i < syntaxes.size(); ++i)
        config += "TransferSyntax" + std::to_string(i + 1) + " = " + syntaxes[i] + "\n";
    config += "[[PresentationContexts]]\n[Images]\n";
    int n = 0;
    for (const char* sopClass : {"SecondaryCaptureImageStorage", "ComputedRadiographyImageStorage",
                                 "DigitalXRayImageStorageForPresentation", "DigitalXRayImageStorageForProcessing",
                                 "VLEndoscopicImageStorage", "VLPhotographicImageStorage", "XRayAngiographicImageStorage",
                                 "XRayRadiofluoroscopicImageStorage", "UltrasoundImageStorage", "CTImageStorage",
                                 "MRImageStorage"})
        config += "PresentationContext" + std::to_string(++n) + " = " + sopClass + "\\Taken\n";
    config += "[[Profiles]]\n[Restricted]\nPresentationContexts = Images\n";
    const std::string file = configFolder + "/restricted.cfg";
    kvtest::WriteFileBytes(file, config);
    return peer.Start({"storescp", "-aet", "KVSCP", "-xf", file, "Restricted", "-od", out, std::to_string(peer.port)});
}

// DCMTK's archive (dcmqrscp) under the title "ARCHIVE", storing into `folder`: it refuses an
// association called by any other title.
inline bool StartArchiveServer(Peer& peer, const std::string& folder, const std::string& configFolder) {
    const std::string file = configFolder + "/archive.cfg";
    kvtest::WriteFileBytes(file, "NetworkTCPPort = " + std::to_string(peer.port) +
                                     "\nMaxPDUSize = 16384\nMaxAssociations = 4\nHostTable BEGIN\nHostTable END\n"
                                     "VendorTable BEGIN\nVendorTable END\nAETable BEGIN\nARCHIVE " +
                                     folder + " RW (10, 1024mb) ANY\nAETable END\n");
    return peer.Start({"dcmqrscp", "-c", file, std::to_string(peer.port)});
}

}  // namespace transfer_test
