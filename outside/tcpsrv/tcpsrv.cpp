// Stand-in for the image receiving server: a DICOM storage service that writes every object it
// receives into a folder, where the workstation picks it up.
//   tcpsrv [-v] [-d] -c FILE -p PORT -aet TITLE -dp FOLDER
// -c names a DCMTK association profile file whose profile "Default" gives the accepted
// presentation contexts; -v and -d make the log more detailed. An object is written under a
// temporary name in a subfolder first and renamed into the folder once complete, so that a
// reader of the folder never meets half a file. Exit code 0 at a normal end, 1 for a wrong
// call or when the service cannot be set up or listen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmnet/dstorscp.h"
#include "dcmtk/oflog/oflog.h"

namespace {

namespace fs = std::filesystem;

// Beside the received objects, a folder the folder's readers skip.
constexpr const char* kPartFolder = ".part";

class ReceivingServer : public DcmStorageSCP {
protected:
    Uint16 checkAndProcessSTORERequest(const T_DIMSE_C_StoreRQ& request, DcmFileFormat& fileformat) override {
        DcmDataset* dataset = fileformat.getDataset();
        if (!dataset || dataset->isEmpty()) return STATUS_STORE_Error_CannotUnderstand;
        OFString filename, folder;
        OFString sopClass = request.AffectedSOPClassUID, sopInstance = request.AffectedSOPInstanceUID;
        if (generateDirAndFilename(filename, folder, sopClass, sopInstance, dataset).bad())
            return STATUS_STORE_Error_CannotUnderstand;
        std::error_code ec;
        const fs::path target(filename.c_str());
        const fs::path partFolder = fs::path(folder.c_str()) / kPartFolder;
        fs::create_directories(partFolder, ec);
        const fs::path part = partFolder / target.filename();
        if (ec || fileformat.saveFile(part.c_str()).bad()) {
            fs::remove(part, ec);
            std::fprintf(stderr, "tcpsrv: %s cannot be written\n", part.c_str());
            return STATUS_STORE_Refused_OutOfResources;
        }
        fs::rename(part, target, ec);
        if (ec) {
            fs::remove(part, ec);
            std::fprintf(stderr, "tcpsrv: %s cannot be put in place\n", target.c_str());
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
