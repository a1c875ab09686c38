// Stand-in for the image receiving server: a DICOM storage service that writes every object it
// receives into a folder, where the workstation picks it up.
//   tcpsrv [-v] [-d] -c FILE -p PORT -aet TITLE -dp FOLDER
// -c names a DCMTK association profile file whose profile "Default" gives the accepted
// presentation contexts; -v and -d make the log more detailed. An object goes through the
// program's one writer (a synced temporary beside it, renamed once whole), so that a reader of
// the folder never meets half a file; a failed write is answered with Out of Resources (A700).
// The server accepts every connection itself and hands it to a process of its own, so that a
// peer that connects and then idles holds only that process, never the port: any number of
// senders are served at once up to a cap, with a lower cap for each peer address. A connection
// over either cap is closed at once. Ending the server (SIGTERM) ends those processes.
// Exit code 0 at a normal end, 1 for a wrong call or when the service cannot be set up or listen.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmnet/dstorscp.h"
#include "dcmtk/dcmnet/dul.h"
#include "dcmtk/oflog/oflog.h"
#include "document/dicom_file_save.h"
#include "platform/paths.h"

namespace {

class ReceivingServer : public DcmStorageSCP {
protected:
    // An object is only answered with success once it lies whole under its final name; a write
    // that fails (a full disk) leaves nothing there and the sender keeps its image.
    Uint16 checkAndProcessSTORERequest(const T_DIMSE_C_StoreRQ& request, DcmFileFormat& fileformat) override {
        DcmDataset* dataset = fileformat.getDataset();
        if (!dataset || dataset->isEmpty()) return STATUS_STORE_Error_CannotUnderstand;
        OFString filename, folder;
        OFString sopClass = request.AffectedSOPClassUID, sopInstance = request.AffectedSOPInstanceUID;
        if (generateDirAndFilename(filename, folder, sopClass, sopInstance, dataset).bad())
            return STATUS_STORE_Error_CannotUnderstand;
        // The writer takes program paths: DCMTK's name is the file system's.
        const std::string target = platform::FromNativePath(filename.c_str());
        const OFCondition saved = document::SaveDicomFile(fileformat, target, EXS_Unknown, EET_UndefinedLength,
                                                          EGL_recalcGL, EPD_noChange, {.mode = 0666, .durable = true},
                                                          EWM_fileformat);
        if (saved.bad()) {
            std::fprintf(stderr, "tcpsrv: %s cannot be written (%s)\n", filename.c_str(), std::strerror(errno));
            return STATUS_STORE_Refused_OutOfResources;
        }
        notifyInstanceStored(filename, sopClass, sopInstance, dataset);
        return STATUS_Success;
    }
    // Each process serves the one association it was handed.
    OFBool stopAfterCurrentAssociation() override { return OFTrue; }
};

// Associations served at once, and from one peer address: generous for the modalities of a
// site, and one peer can hold no more than half.
constexpr std::size_t kMaxAssociations = 64;
constexpr long kMaxAssociationsPerPeer = 32;
// The store service's usual timeouts: 30 s for the association request and its answer, no DIMSE
// timeout of its own (messages are read blocking), and 60 s for each read and write on the
// connection, which also ends an association whose peer falls silent.
constexpr Uint32 kAssociationTimeout = 30;
constexpr Sint32 kSocketTimeout = 60;

volatile sig_atomic_t Stopping = 0;
void OnEnd(int) { Stopping = 1; }
// Only interrupts the wait for connections, so that ended associations are counted out.
void OnChildEnded(int) {}

struct Association {
    pid_t pid;
    in_addr_t peer;
};

// Serves the association on the connection in this process, then ends it. It also ends with
// the server, however that ended.
[[noreturn]] void ServeAssociation(ReceivingServer& server, int listener, int connection, pid_t parent) {
    ::close(listener);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD}) ::signal(sig, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    // The network layer takes the accepted connection in place of one it would accept itself.
    dcmExternalSocketHandle.set(connection);
    OFCondition status = server.openListenPort();
    if (status.good()) status = server.acceptAssociations();
    if (status.bad() && status != NET_EC_StopAfterAssociation) {
        std::fprintf(stderr, "tcpsrv: %s\n", status.text());
        ::_exit(1);
    }
    ::_exit(0);
}

void CountOutEnded(std::vector<Association>& running) {
    pid_t pid;
    while ((pid = ::waitpid(-1, nullptr, WNOHANG)) > 0)
        std::erase_if(running, [pid](const Association& a) { return a.pid == pid; });
}

// Accepts connections until the server is ended; each goes to a process of its own.
int Serve(ReceivingServer& server, int listener) {
    struct sigaction action = {};
    ::sigemptyset(&action.sa_mask);
    action.sa_handler = OnEnd;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnChildEnded;
    ::sigaction(SIGCHLD, &action, nullptr);
    // The signals are taken only while waiting, so that none falls between a check and the wait.
    sigset_t blocked, waiting;
    ::sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD}) ::sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD}) ::sigdelset(&waiting, sig);

    const pid_t parent = ::getpid();
    std::vector<Association> running;
    int status = 0;
    while (!Stopping) {
        CountOutEnded(running);
        pollfd ready = {listener, POLLIN, 0};
        if (::ppoll(&ready, 1, nullptr, &waiting) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "tcpsrv: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        sockaddr_in from = {};
        socklen_t length = sizeof from;
        const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (connection < 0) {
            // Out of descriptors or memory: a pause instead of a busy loop until some are back.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::fprintf(stderr, "tcpsrv: no connection taken (%s)\n", std::strerror(errno));
                const timespec pause = {0, 100 * 1000 * 1000};
                ::ppoll(nullptr, 0, &pause, &waiting);
            }
            continue;
        }
        CountOutEnded(running);
        const in_addr_t peer = from.sin_addr.s_addr;
        const long fromPeer = std::count_if(running.begin(), running.end(), [peer](const Association& a) { return a.peer == peer; });
        if (running.size() >= kMaxAssociations || fromPeer >= kMaxAssociationsPerPeer) {
            char address[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            std::fprintf(stderr, "tcpsrv: connection from %s closed: %s\n", address,
                         fromPeer >= kMaxAssociationsPerPeer ? "too many associations from that address"
                                                             : "too many associations");
            ::close(connection);
            continue;
        }
        const pid_t pid = ::fork();
        if (pid == 0) ServeAssociation(server, listener, connection, parent);
        ::close(connection);
        if (pid < 0) {
            std::fprintf(stderr, "tcpsrv: no process for an association (%s)\n", std::strerror(errno));
            continue;
        }
        running.push_back({pid, peer});
    }
    // The port is free once the server has ended.
    ::close(listener);
    for (const Association& a : running) ::kill(a.pid, SIGTERM);
    for (const Association& a : running) ::waitpid(a.pid, nullptr, 0);
    return status;
}

// The listening port on every address, as DCMTK's network layer opens it; -1 on failure.
int Listen(long port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    const int reuse = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(s);
        errno = error;
        return -1;
    }
    return s;
}

struct Arguments {
    const char* profileFile = nullptr;
    const char* title = nullptr;
    const char* folder = nullptr;
    long port = -1;
    bool verbose = false, debug = false;
};

bool Parse(int argc, char** argv, Arguments* a) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "-v") a->verbose = true;
        else if (option == "-d") a->debug = true;
        else if (!value) return false;
        else if (option == "-c") a->profileFile = argv[++i];
        else if (option == "-aet") a->title = argv[++i];
        else if (option == "-dp") a->folder = argv[++i];
        else if (option == "-p") {
            char* end = nullptr;
            a->port = std::strtol(argv[++i], &end, 10);
            if (*end || a->port < 1 || a->port > 65535) return false;
        } else return false;
    }
    return a->profileFile && a->title && a->folder && a->port > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    if (!Parse(argc, argv, &a)) {
        std::fprintf(stderr, "usage: tcpsrv [-v] [-d] -c FILE -p PORT -aet TITLE -dp FOLDER\n");
        return 1;
    }
    OFLog::configure(a.debug ? OFLogger::DEBUG_LOG_LEVEL : a.verbose ? OFLogger::INFO_LOG_LEVEL
                                                                      : OFLogger::WARN_LOG_LEVEL);
    ReceivingServer server;
    server.setPort(static_cast<Uint16>(a.port));
    server.setAETitle(a.title);
    server.setVerbosePCMode(a.verbose || a.debug);
    server.setACSETimeout(kAssociationTimeout);
    server.setDIMSEBlockingMode(DIMSE_BLOCKING);
    server.setDIMSETimeout(0);
    dcmSocketReceiveTimeout.set(kSocketTimeout);
    dcmSocketSendTimeout.set(kSocketTimeout);
    // DCMTK's network layer refuses a port below 1024 to any user but root: so does the server, at
    // once, not in each association's process.
    if (a.port < 1024 && ::geteuid() != 0) {
        std::fprintf(stderr, "tcpsrv: port %ld needs root\n", a.port);
        return 1;
    }
    OFCondition status = server.setOutputDirectory(a.folder);
    if (status.good()) status = server.loadAssociationConfiguration(a.profileFile, "Default");
    if (status.bad()) {
        std::fprintf(stderr, "tcpsrv: %s\n", status.text());
        return 1;
    }
    // Loaded once here rather than in every association's process.
    if (!dcmDataDict.isDictionaryLoaded()) std::fprintf(stderr, "tcpsrv: no DICOM data dictionary loaded\n");
    const int listener = Listen(a.port);
    if (listener < 0) {
        std::fprintf(stderr, "tcpsrv: port %ld cannot be opened (%s)\n", a.port, std::strerror(errno));
        return 1;
    }
    return Serve(server, listener);
}
