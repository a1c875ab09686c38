/*
 * Keeps one owned process per outside service in a table indexed by the slot number, which callers
 * reach by reference and EndKeptService empties.
 */
#include "app/service_processes.h"

namespace app {
namespace {

std::unique_ptr<platform::Process> ServiceSlots[kServiceSlotCount];

}  // namespace

std::unique_ptr<platform::Process>& ServiceProcess(ServiceSlot slot) { return ServiceSlots[static_cast<int>(slot)]; }

const char* ServiceTitle(ServiceSlot slot) {
    switch (slot) {
        case ServiceSlot::ImageServer: return "tcpsrv";
        case ServiceSlot::Worklist: return "wlmscpfs";
        case ServiceSlot::Store: return "storescp";
    }
    return "";
}

bool EndKeptService(ServiceSlot slot) {
    std::unique_ptr<platform::Process>& process = ServiceProcess(slot);
    if (!process) return false;
    // A process that has already ended is not terminated; the reset drops the handle in either
    // case, so a second call returns false.
    if (process->Started() && process->ExitCode() == platform::Process::StillActive) process->Terminate();
    process.reset();
    return true;
}

}  // namespace app
