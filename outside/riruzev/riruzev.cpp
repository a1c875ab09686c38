// riruzev: hands the registration file of the next exposure to the CR reader.
//
//   riruzev [-v] [-d] -aet <own title> -aec <called title> <host> <port> <registration file>
//
// The file must be a registration file ("[[KOLVANTO]]" on its first line). The tool opens a
// DICOM association from the own title to the called title at host:port and asks the reader
// for a verification (C-ECHO). Exit code 0 when the reader answered, 1 otherwise (bad
// arguments, unreadable file, no association, no answer).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/scu.h"
#include "dcmtk/oflog/oflog.h"

namespace {

struct Arguments {
    bool verbose = false;
    std::string ownTitle, calledTitle, host, file;
    long port = 0;
};

bool Parse(int argc, char** argv, Arguments* a) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string w = argv[i];
        if (w == "-v" || w == "-d") a->verbose = true;
        else if (w == "-aet" && i + 1 < argc) a->ownTitle = argv[++i];
        else if (w == "-aec" && i + 1 < argc) a->calledTitle = argv[++i];
        else break;
    }
    if (argc - i != 3) return false;
    a->host = argv[i];
    char* end = nullptr;
    a->port = std::strtol(argv[i + 1], &end, 10);
    a->file = argv[i + 2];
    return end && !*end && a->port > 0 && a->port < 65536 && !a->ownTitle.empty() && !a->calledTitle.empty();
}

bool IsRegistrationFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first;
    if (!in || !std::getline(in, first)) return false;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return first == "[[KOLVANTO]]";
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    if (!Parse(argc, argv, &a)) {
        std::fprintf(stderr, "usage: riruzev [-v] [-d] -aet <title> -aec <title> <host> <port> <file>\n");
        return 1;
    }
    OFLog::configure(a.verbose ? OFLogger::INFO_LOG_LEVEL : OFLogger::FATAL_LOG_LEVEL);
    if (!IsRegistrationFile(a.file)) {
        std::fprintf(stderr, "riruzev: %s is no registration file\n", a.file.c_str());
        return 1;
    }
    DcmSCU scu;
    scu.setAETitle(a.ownTitle.c_str());
    scu.setPeerAETitle(a.calledTitle.c_str());
    scu.setPeerHostName(a.host.c_str());
    scu.setPeerPort(static_cast<Uint16>(a.port));
    scu.setACSETimeout(30);
    scu.setConnectionTimeout(30);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    scu.addPresentationContext(UID_VerificationSOPClass, syntaxes);
    if (scu.initNetwork().bad() || scu.negotiateAssociation().bad()) {
        std::fprintf(stderr, "riruzev: no association with %s at %s:%ld\n", a.calledTitle.c_str(), a.host.c_str(), a.port);
        return 1;
    }
    const bool answered = scu.sendECHORequest(0).good();
    scu.releaseAssociation();
    if (a.verbose) std::fprintf(stderr, "riruzev: %s\n", answered ? "registered" : "no answer");
    return answered ? 0 : 1;
}
