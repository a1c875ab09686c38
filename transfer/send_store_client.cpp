#include "transfer/send_store_client.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dicom/decoded_copy.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/shell_state.h"

namespace transfer {
namespace {

std::string& StoreClientOverride() {
    static std::string program;
    return program;
}

std::vector<std::string>& StoreClientLastArguments() {
    static std::vector<std::string> args;
    return args;
}

// A host the client can only read as a host: name or address characters, beginning with a
// letter, a digit or the colon of an IPv6 address, so that no "-" or "+" makes it an option.
bool StoreHostUsable(const std::string& host) {
    if (host.empty() || !(std::isalnum(static_cast<unsigned char>(host[0])) || host[0] == ':')) return false;
    for (unsigned char ch : host)
        if (!std::isalnum(ch) && ch != '.' && ch != '-' && ch != '_' && ch != ':') return false;
    return true;
}

// The SOP class and transfer syntax of a file's meta header; empty when it has none.
struct FileSyntax {
    std::string sopClass, syntax;
};
FileSyntax FileSyntaxOf(const std::string& file) {
    FileSyntax f;
    DcmFileFormat format;
    if (format.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 0, ERM_metaOnly).bad()) return f;
    OFString sopClass, syntax;
    format.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    format.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax);
    f.sopClass = sopClass.c_str();
    f.syntax = syntax.c_str();
    return f;
}

// The client proposes the uncompressed syntaxes only, and cannot decompress a file for them: a
// compressed file goes out in its own syntax, which it proposes only when asked to. The option
// that asks for the syntax of the file, or null (uncompressed, unreadable, or none to ask for).
const char* ProposalForFileSyntax(const std::string& file) {
    static const struct {
        const char* uid;
        const char* option;
    } kProposals[] = {
        {UID_JPEGProcess1TransferSyntax, "-xy"},
        {UID_JPEGProcess2_4TransferSyntax, "-xx"},
        {UID_JPEGProcess14SV1TransferSyntax, "-xs"},
        {UID_JPEGLSLosslessTransferSyntax, "-xt"},
        {UID_JPEGLSLossyTransferSyntax, "-xu"},
        {UID_JPEG2000LosslessOnlyTransferSyntax, "-xv"},
        {UID_JPEG2000TransferSyntax, "-xw"},
        {UID_RLELosslessTransferSyntax, "-xr"},
        {UID_DeflatedExplicitVRLittleEndianTransferSyntax, "-xd"},
        {UID_MPEG2MainProfileAtMainLevelTransferSyntax, "-xm"},
        {UID_MPEG2MainProfileAtHighLevelTransferSyntax, "-xh"},
        {UID_MPEG4HighProfileLevel4_1TransferSyntax, "-xn"},
        {UID_MPEG4BDcompatibleHighProfileLevel4_1TransferSyntax, "-xl"},
        {UID_MPEG4HighProfileLevel4_2_For2DVideoTransferSyntax, "-x2"},
        {UID_MPEG4HighProfileLevel4_2_For3DVideoTransferSyntax, "-x3"},
        {UID_MPEG4StereoHighProfileLevel4_2TransferSyntax, "-xo"},
        {UID_HEVCMainProfileLevel5_1TransferSyntax, "-x4"},
        {UID_HEVCMain10ProfileLevel5_1TransferSyntax, "-x5"},
    };
    const std::string uid = FileSyntaxOf(file).syntax;
    for (const auto& p : kProposals)
        if (uid == p.uid) return p.option;
    return nullptr;
}

// Names a user can look up: "SecondaryCaptureImageStorage", "JPEG-LS Lossless".
std::string SopClassName(const std::string& uid) {
    if (uid.empty()) return "?";
    return dcmFindNameOfUID(uid.c_str(), uid.c_str());
}
std::string SyntaxName(const std::string& uid) {
    if (uid.empty()) return "?";
    const DcmXfer xfer(uid.c_str());
    return xfer.getXfer() == EXS_Unknown ? uid : xfer.getXferName();
}

// What the client wrote, line by line, without its level mark ("E: ", "D: ").
std::vector<std::string> ClientLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line[1] == ':' && line[2] == ' ') line.erase(0, 3);
        lines.push_back(line);
    }
    return lines;
}

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// The failure status of a C-STORE response as the client's debug output dumps it,
// "DIMSE Status                  : 0xa700: Refused: Out of resources": "0xA700 (Refused: Out of
// resources)", or empty when the response was a success or a warning.
std::string FailureStatus(const std::string& line) {
    if (!StartsWith(line, "DIMSE Status")) return {};
    const std::size_t at = line.find("0x");
    if (at == std::string::npos) return {};
    const unsigned long status = std::strtoul(line.c_str() + at + 2, nullptr, 16);
    // Success, and the warnings (0001, Bxxx), leave the file stored.
    if (status == 0x0000 || status == 0x0001 || (status & 0xF000) == 0xB000) return {};
    char code[24];
    std::snprintf(code, sizeof code, "0x%04lX", status & 0xFFFF);
    const std::size_t text = line.find(": ", at);
    return text == std::string::npos ? code : std::string(code) + " (" + line.substr(text + 2) + ")";
}

// "0006:0317 Peer aborted Association (or never connected)": the words without the condition's
// number.
std::string WithoutCondition(const std::string& line) {
    if (line.size() > 10 && line[4] == ':' && line[9] == ' ') return line.substr(10);
    return line;
}

// The client's reason for not sending a file, as it says it (with the file's name): "No SOP
// Class or Instance UID in file: /data/a.dcm"; empty for any other line.
std::string FileReason(const std::string& line) {
    static const char* const kReasons[] = {"No SOP Class or Instance UID in file",
                                           "missing SOP class (or instance) in file",
                                           "unknown storage SOP class in file", "Bad DICOM file", "cannot access file"};
    for (const char* reason : kReasons)
        if (StartsWith(line, reason)) return line;
    return {};
}

// The result of one run from its exit code and what the client wrote. convertRefused: the peer
// accepted the file's kind only in a syntax the client cannot convert the file to.
StoreClientResult JudgeClientRun(int exitCode, const std::string& output, const std::string& file,
                                 bool* convertRefused) {
    StoreClientResult r;
    r.exitCode = exitCode;
    *convertRefused = false;
    if (exitCode == 0) {
        r.outcome = StoreOutcome::kStored;
        return r;
    }
    r.outcome = exitCode == 1 ? StoreOutcome::kNoConnection : StoreOutcome::kClientError;
    bool rejected = false, storeFailed = false;
    for (const std::string& line : ClientLines(output)) {
        if (r.outcome == StoreOutcome::kPeerAborted) break;
        if (storeFailed) {
            // The line after "Store Failed, file: ...:" is the reason.
            storeFailed = false;
            const bool aborted = line.find("Peer aborted Association") != std::string::npos;
            r.outcome = aborted ? StoreOutcome::kPeerAborted : StoreOutcome::kTransferFailed;
            // The condition's "(or never connected)" means nothing once the store was under way.
            r.detail = aborted ? "Peer aborted Association" : WithoutCondition(line);
        } else if (StartsWith(line, "Store Failed")) {
            storeFailed = true;
        } else if (StartsWith(line, "Peer Aborted Association") ||
                   (StartsWith(line, "Association Request Failed") &&
                    line.find("Peer aborted Association") != std::string::npos)) {
            r.outcome = StoreOutcome::kPeerAborted;
            r.detail = "Peer aborted Association";
        } else if (const std::string reason = FileReason(line); !reason.empty()) {
            r.outcome = StoreOutcome::kFileRefused;
            r.detail = reason;
        } else if (StartsWith(line, "Association Rejected")) {
            rejected = true;
            r.outcome = StoreOutcome::kAssociationRejected;
        } else if (rejected && StartsWith(line, "Reason: ")) {
            r.detail = line.substr(8);
        } else if (StartsWith(line, "No Acceptable Presentation Contexts") ||
                   StartsWith(line, "No presentation context for")) {
            r.outcome = StoreOutcome::kNoPresentationContext;
        } else if (line.find("unable to convert dataset from") != std::string::npos) {
            *convertRefused = true;
        } else if (const std::string status = FailureStatus(line); !status.empty()) {
            r.outcome = StoreOutcome::kFailureStatus;
            r.detail = status;
        }
    }
    if (r.outcome == StoreOutcome::kNoPresentationContext) {
        const FileSyntax f = FileSyntaxOf(file);
        r.detail = SopClassName(f.sopClass) + "\n" + SyntaxName(f.syntax);
    }
    return r;
}

// A new empty file in the system's temporary folder (only the user may read it); empty when none
// can be made.
std::string TemporaryFile(const char* suffix) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "kolvanto-storescu-XXXXXX").string() + suffix;
    if (ec) return {};
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}

std::string ReadFrom(const std::string& nativePath, std::uintmax_t offset) {
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) return {};
    in.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of the client on the file (a program path), judged by what it wrote as well.
StoreClientResult RunClientOnce(const StoreClientCall& call, bool* convertRefused) {
    *convertRefused = false;
    // The program's own form of a path (backslashes, a mapped drive) means nothing to the client.
    StoreClientCall outside = call;
    outside.file = platform::NativePath(call.file);
    StoreClientLastArguments() = StoreClientArguments(outside);
    std::string program = StoreClientOverride();
    if (program.empty()) program = platform::FindProgram(platform::ProgramFolder(), "storescu.exe");
    if (program.empty()) return {};
    platform::ProcessOptions options;
    options.argv.push_back(program);
    for (const std::string& a : StoreClientLastArguments()) options.argv.push_back(a);
    options.workingFolder = platform::ProgramFolder();
    options.hidden = !call.verbose;
    // The client's output is read after the run: in the diagnostic mode it stays in the log under
    // "proto" (only this run's part is read), otherwise it goes through a temporary file.
    std::string nativeLog, temporaryLog;
    std::uintmax_t logStart = 0;
    if (call.verbose) {
        std::error_code ec;
        std::filesystem::create_directories(platform::NativePath(shell::RootPath("proto")), ec);
        options.logFile = shell::RootPath("proto/storescu.log");
        nativeLog = platform::NativePath(options.logFile);
        logStart = std::filesystem::file_size(nativeLog, ec);
        if (ec) logStart = 0;
    } else {
        temporaryLog = TemporaryFile(".log");
        if (!temporaryLog.empty()) {
            options.logFile = platform::FromNativePath(temporaryLog);
            nativeLog = temporaryLog;
        }
    }
    const platform::RunBound bound{kStoreClientBoundMs};
    platform::RunResult run = platform::RunProcess(options, bound);
    if (!run.Started() && !options.logFile.empty()) {
        // Without its log the client still runs, only hidden.
        options.logFile.clear();
        options.hidden = true;
        nativeLog.clear();
        run = platform::RunProcess(options, bound);
    }
    const std::string output = nativeLog.empty() ? std::string() : ReadFrom(nativeLog, logStart);
    if (!temporaryLog.empty()) std::remove(temporaryLog.c_str());
    if (!run.Started()) return {};
    if (run.TimedOut()) {
        kv::WriteProtocol(("storescu: ended after its time bound, exit code " + std::to_string(run.exitCode) + ", " +
                           call.file)
                              .c_str());
        StoreClientResult r;
        r.outcome = StoreOutcome::kClientError;
        r.exitCode = run.exitCode;
        return r;
    }
    return JudgeClientRun(run.exitCode, output, outside.file, convertRefused);
}

}  // namespace

bool StorePortUsable(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    for (unsigned char ch : port)
        if (!std::isdigit(ch)) return false;
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

std::vector<std::string> StoreClientArguments(const StoreClientCall& c) {
    std::vector<std::string> args = {"-aet", c.callingTitle, "-aec", c.calledTitle, c.host, c.port, c.file};
    if (c.verbose) args.push_back("-v");
    // The association's result and the peer's status are written at the debug level only.
    args.push_back("-d");
    if (const char* proposal = ProposalForFileSyntax(c.file)) args.push_back(proposal);
    return args;
}

StoreClientResult RunStoreClient(const StoreClientCall& call) {
    StoreClientResult refused;
    if (!StoreHostUsable(call.host) || !StorePortUsable(call.port)) {
        StoreClientLastArguments() = StoreClientArguments(call);
        kv::WriteProtocol(("storescu: host or port not usable, nothing started for " + call.file).c_str());
        refused.outcome = StoreOutcome::kNoConnection;
        refused.exitCode = 1;
        return refused;
    }
    if (!platform::FileReadable(call.file)) {
        StoreClientLastArguments() = StoreClientArguments(call);
        kv::WriteProtocol(("storescu: file cannot be read, nothing started: " + call.file).c_str());
        refused.outcome = StoreOutcome::kFileUnreadable;
        refused.exitCode = kStoreClientFileUnreadable;
        return refused;
    }
    bool convertRefused = false;
    StoreClientResult result = RunClientOnce(call, &convertRefused);
    if (!convertRefused) return result;
    // The peer takes the image only in a syntax the client cannot convert it to (a PACS that
    // accepts uncompressed images only): it goes again, decoded by DCMTK's codecs.
    const std::string syntax = SyntaxName(FileSyntaxOf(platform::NativePath(call.file)).syntax);
    const std::string decoded = TemporaryFile(".dcm");
    if (decoded.empty() || !dicom::WriteDecodedDicomCopy(call.file, platform::FromNativePath(decoded))) {
        if (!decoded.empty()) std::remove(decoded.c_str());
        kv::WriteProtocol(("storescu: the peer does not take " + syntax + ", and no decoded copy could be made of " +
                           call.file)
                              .c_str());
        result.outcome = StoreOutcome::kNoPresentationContext;
        const FileSyntax f = FileSyntaxOf(platform::NativePath(call.file));
        result.detail = SopClassName(f.sopClass) + "\n" + syntax;
        return result;
    }
    kv::WriteProtocol(("storescu: the peer does not take " + syntax + ", " + call.file + " goes decoded").c_str());
    StoreClientCall plain = call;
    plain.file = platform::FromNativePath(decoded);
    result = RunClientOnce(plain, &convertRefused);
    std::remove(decoded.c_str());
    return result;
}

bool ShowStoreRefusal(const StoreClientResult& r, const char* code) {
    std::string text;
    switch (r.outcome) {
        case StoreOutcome::kAssociationRejected:
            text = kv::FormatText(kv::Translate("The DICOM store refused the association!\nReason: %s"),
                                  r.detail.empty() ? "?" : r.detail.c_str());
            break;
        case StoreOutcome::kNoPresentationContext: {
            const std::size_t cut = r.detail.find('\n');
            const std::string kind = r.detail.substr(0, cut);
            const std::string syntax = cut == std::string::npos ? "?" : r.detail.substr(cut + 1);
            text = kv::FormatText(kv::Translate("The DICOM store accepts no presentation context for the image!\n"
                                                "Image type: %s\nTransfer syntax: %s"),
                                  kind.c_str(), syntax.c_str());
            break;
        }
        case StoreOutcome::kFailureStatus:
            text = kv::FormatText(kv::Translate("The DICOM store refused the image!\nStatus: %s"), r.detail.c_str());
            break;
        case StoreOutcome::kPeerAborted:
            text = kv::FormatText(kv::Translate("The DICOM store ended the association during the transfer!\n"
                                                "Reason: %s"),
                                  r.detail.empty() ? "?" : r.detail.c_str());
            break;
        case StoreOutcome::kTransferFailed:
            text = kv::FormatText(kv::Translate("The transfer to the DICOM store failed!\nReason: %s"),
                                  r.detail.empty() ? "?" : r.detail.c_str());
            break;
        case StoreOutcome::kFileRefused:
            text = kv::FormatText(kv::Translate("The DICOM store client did not send the image!\nReason: %s"),
                                  r.detail.c_str());
            break;
        default: return false;
    }
    // A file the client would not send is the file's fault, not the network's.
    const char* caption = r.outcome == StoreOutcome::kFileRefused ? "ERROR" : kv::N_("Network/server error");
    kv::LogCodedText(code, text, caption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return true;
}

bool ReportStoreClientFileUnreadable(int exitCode) {
    if (exitCode != kStoreClientFileUnreadable) return false;
    kv::ShowCodedMessage("11655", "Error when loading image!\nFile cannot be opened!",
                         kv::ShownCaption{shell::ProgramDisplayName});
    return true;
}

void SetStoreClientProgramForTest(const std::string& program) { StoreClientOverride() = program; }

const std::vector<std::string>& LastStoreClientArguments() { return StoreClientLastArguments(); }

}  // namespace transfer
