#include "transfer/send_store_client.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/translatable.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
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
    DcmFileFormat f;
    if (f.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 0, ERM_metaOnly).bad()) return nullptr;
    OFString uid;
    if (f.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid).bad()) return nullptr;
    for (const auto& p : kProposals)
        if (uid == p.uid) return p.option;
    return nullptr;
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
    if (c.verbose) {
        args.push_back("-v");
        args.push_back("-d");
    }
    if (const char* proposal = ProposalForFileSyntax(c.file)) args.push_back(proposal);
    return args;
}

int RunStoreClient(const StoreClientCall& call) {
    // The program's own form of a path (backslashes, a mapped drive) means nothing to the client.
    StoreClientCall outside = call;
    outside.file = platform::NativePath(call.file);
    StoreClientLastArguments() = StoreClientArguments(outside);
    if (!StoreHostUsable(call.host) || !StorePortUsable(call.port)) {
        kv::WriteProtocol(("storescu: host or port not usable, nothing started for " + call.file).c_str());
        return 1;
    }
    if (!platform::FileReadable(call.file)) {
        kv::WriteProtocol(("storescu: file cannot be read, nothing started: " + call.file).c_str());
        return kStoreClientFileUnreadable;
    }
    std::string program = StoreClientOverride();
    if (program.empty()) program = platform::FindProgram(platform::ProgramFolder(), "storescu.exe");
    if (program.empty()) return kStoreClientNotStarted;
    platform::ProcessOptions options;
    options.argv.push_back(program);
    for (const std::string& a : StoreClientLastArguments()) options.argv.push_back(a);
    options.workingFolder = platform::ProgramFolder();
    options.hidden = !call.verbose;
    if (call.verbose) {
        std::error_code ec;
        std::filesystem::create_directories(platform::NativePath(shell::RootPath("proto")), ec);
        options.logFile = shell::RootPath("proto/storescu.log");
    }
    const platform::RunBound bound{kStoreClientBoundMs};
    platform::RunResult result = platform::RunProcess(options, bound);
    if (!result.Started() && !options.logFile.empty()) {
        // Without its log the client still runs, only hidden.
        options.logFile.clear();
        options.hidden = true;
        result = platform::RunProcess(options, bound);
    }
    if (!result.Started()) return kStoreClientNotStarted;
    if (result.TimedOut())
        kv::WriteProtocol(("storescu: ended after its time bound, exit code " + std::to_string(result.exitCode) + ", " +
                           call.file)
                              .c_str());
    return result.exitCode;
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
