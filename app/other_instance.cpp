#include "app/other_instance.h"

#include <utility>

#include "base/protocol_log.h"
#include "platform/ipc_endpoint.h"

namespace app {
namespace {

ProcessTableBinding& Table() {
    static ProcessTableBinding table;
    return table;
}

}  // namespace

void BindProcessTable(ProcessTableBinding binding) { Table() = std::move(binding); }

bool ProcessTableBound() {
    const ProcessTableBinding& t = Table();
    return t.listProcesses && t.programFileOf && t.terminateProcess;
}

int FindOtherModuleProcess(long pid, long ownPid, const std::string& path) {
    if (pid == ownPid || path.empty() || !Table().programFileOf) return 0;
    // The same file, byte for byte: a name that differs only in case is another program here.
    return Table().programFileOf(pid) == path ? 1 : 0;
}

int TerminateOtherInstanceOf(const std::string& programFile, long ownPid) {
    if (!ProcessTableBound()) {
        // The program binds the platform's walk over the user's processes; a test or tool
        // that does not cannot find another instance and says so.
        kv::WriteProtocol("TerminateOtherInstance: no process table bound, no other instance ended");
        return 0;
    }
    if (programFile.empty()) return 0;
    for (long pid : Table().listProcesses()) {
        if (!FindOtherModuleProcess(pid, ownPid, programFile)) continue;
        // The first match only, whether or not it ends.
        return Table().terminateProcess(pid, kTerminateGraceMs) ? 1 : 0;
    }
    return 0;
}

int TerminateOtherInstance(platform::WindowHandle window) {
    const long pid = platform::ipc::HandleProcessId(window);
    if (pid <= 0) return 0;
    const std::string path = Table().programFileOf ? Table().programFileOf(pid) : std::string();
    return TerminateOtherInstanceOf(path, pid);
}

}  // namespace app
