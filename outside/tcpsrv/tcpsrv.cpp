// Stand-in for the image receiving server: a DICOM storage service that writes every object it
// receives into a folder, where the workstation picks it up.
//   tcpsrv [-v] [-d] -c FILE -p PORT -aet TITLE -dp FOLDER
// -c names a DCMTK association profile file whose profile "Default" gives the accepted
// presentation contexts; -v and -d make the log more detailed. An object goes through the
// program's one writer (a synced temporary beside it, renamed once whole), so that a reader of
// the folder never meets half a file; a failed write is answered with Out of Resources (A700).
// Exit code 0 at a normal end, 1 for a wrong call or when the service cannot be set up or listen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <string>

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
    status = server.listen();
    if (status.bad()) {
        std::fprintf(stderr, "tcpsrv: %s\n", status.text());
        return 1;
    }
    return 0;
}
