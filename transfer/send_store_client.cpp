#include "transfer/send_store_client.h"

#include <filesystem>
#include <system_error>

#include "shell/shell_state.h"
#include "base/protocol_log.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "platform/process.h"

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

// A value that storescu's parser would take for an option or that is not one word.
bool SendLooksLikeOption(const std::string& value) {
    if (value.empty() || value[0] == '-') return true;
    for (unsigned char ch : value)
        if (ch <= 0x20 || ch == 0x7F) return true;
    return false;
}

}  // namespace

std::vector<std::string> StoreClientArguments(const StoreClientCall& c) {
    std::vector<std::string> args = {"-aet", c.callingTitle, "-aec", c.calledTitle, c.host, c.port, c.file};
    if (c.verbose) {
        args.push_back("-v");
        args.push_back("-d");
    }
    return args;
}

int RunStoreClient(const StoreClientCall& call) {
    StoreClientLastArguments() = StoreClientArguments(call);
    if (SendLooksLikeOption(call.host) || SendLooksLikeOption(call.port)) {
        kv::WriteProtocol(("storescu: host or port not usable, nothing started for " + call.file).c_str());
        return 1;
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
        std::filesystem::create_directories(platform::NativePath(app::RootPath("proto")), ec);
        options.logFile = app::RootPath("proto/storescu.log");
    }
    platform::Process process;
    if (!process.Start(options)) {
        if (options.logFile.empty()) return kStoreClientNotStarted;
        // Without its log the client still runs, only hidden.
        options.logFile.clear();
        options.hidden = true;
        if (!process.Start(options)) return kStoreClientNotStarted;
    }
    int code = process.Wait(kStoreClientBoundMs);
    if (code == platform::Process::StillActive) {
        process.Terminate(2000);
        code = process.ExitCode();
        kv::WriteProtocol(("storescu: ended after its time bound, exit code " + std::to_string(code) + ", " +
                           call.file)
                              .c_str());
    }
    return code;
}

void SetStoreClientProgramForTest(const std::string& program) { StoreClientOverride() = program; }

const std::vector<std::string>& LastStoreClientArguments() { return StoreClientLastArguments(); }

}  // namespace transfer
