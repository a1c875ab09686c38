// Stand-in for the image receiving server: a DICOM storage service that writes every object it
// receives into a folder, where the workstation picks it up.
//   tcpsrv [-v] [-d] -c FILE -p PORT -aet TITLE -dp FOLDER
// -c names a DCMTK association profile file whose profile "Default" gives the accepted
// presentation contexts; -v and -d make the log more detailed. An object goes through the
// program's one writer (a synced temporary beside it, renamed once whole), so that a reader of
// the folder never meets half a file; a failed write is answered with Out of Resources (A700).
// Several senders are served at once: worker processes share the listening port, each serving
// one association at a time; ending the server (SIGTERM) ends its workers.
// Exit code 0 at a normal end, 1 for a wrong call or when the service cannot be set up or listen.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmnet/dstorscp.h"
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
};

// Senders served at once; more wait in the port's backlog until a worker is free.
constexpr int kWorkers = 16;
volatile sig_atomic_t Stopping = 0;
pid_t Workers[kWorkers] = {};

void EndWorkers() {
    Stopping = 1;
    for (pid_t pid : Workers)
        if (pid > 0) ::kill(pid, SIGTERM);
}

// The port is free once the server has ended.
void OnEnd(int) {
    EndWorkers();
    for (pid_t pid : Workers)
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    ::_exit(0);
}

// A worker accepts associations on the port its parent opened, one after the other; it ends
// with its parent, however that ended.
pid_t StartWorker(ReceivingServer& server, pid_t parent) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    const OFCondition status = server.acceptAssociations();
    if (status.bad()) std::fprintf(stderr, "tcpsrv: %s\n", status.text());
    ::_exit(status.bad() ? 1 : 0);
}

long Seconds() {
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec);
}

// Keeps kWorkers workers running until the server is ended.
int Serve(ReceivingServer& server) {
    const pid_t parent = ::getpid();
    struct sigaction action = {};
    action.sa_handler = OnEnd;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    sigset_t blocked, previous;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGTERM);
    ::sigaddset(&blocked, SIGINT);
    long started[kWorkers] = {};
    for (int i = 0; i < kWorkers; ++i) {
        // Not ended between the fork and the slot's record, so that no worker is missed.
        ::sigprocmask(SIG_BLOCK, &blocked, &previous);
        started[i] = Seconds();
        Workers[i] = StartWorker(server, parent);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (Workers[i] < 0) {
            std::fprintf(stderr, "tcpsrv: no worker process (%s)\n", std::strerror(errno));
            EndWorkers();
            return 1;
        }
    }
    while (!Stopping) {
        int wstatus = 0;
        const pid_t ended = ::waitpid(-1, &wstatus, 0);
        if (ended < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int i = 0; i < kWorkers; ++i) {
            if (Workers[i] != ended) continue;
            // A worker that failed as soon as it started cannot serve at all and would fail again
            // at once: the server ends. One that failed after serving is replaced.
            if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 1 && Seconds() - started[i] < 2) {
                EndWorkers();
                return 1;
            }
            ::usleep(100 * 1000);
            ::sigprocmask(SIG_BLOCK, &blocked, &previous);
            started[i] = Seconds();
            Workers[i] = StartWorker(server, parent);
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
            if (Workers[i] < 0) {
                EndWorkers();
                return 1;
            }
        }
    }
    return 0;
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
    OFCondition status = server.setOutputDirectory(a.folder);
    if (status.good()) status = server.loadAssociationConfiguration(a.profileFile, "Default");
    if (status.bad()) {
        std::fprintf(stderr, "tcpsrv: %s\n", status.text());
        return 1;
    }
    status = server.openListenPort();
    if (status.bad()) {
        std::fprintf(stderr, "tcpsrv: %s\n", status.text());
        return 1;
    }
    return Serve(server);
}
