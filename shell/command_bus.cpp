/*
 * Routes command ids through a table of registered functions before the framework sees them, and
 * passes numbered messages to the partner window. Registration fills the table; dispatch looks the
 * id up, runs the arm and falls back to the caller's base route when there is none or the arm asks
 * for it. The partner functions depend on the window and message numbers in the shell state.
 */
#include "shell/command_bus.h"

#include <map>

#include "platform/ipc_endpoint.h"
#include "platform/window_lookup.h"
#include "shell/shell_state.h"

namespace shell {
namespace {

// Built on first use, so arms can be registered even during static initialisation.
std::map<unsigned, CommandArmEntry>& ArmTable() {
    static std::map<unsigned, CommandArmEntry> table;
    return table;
}

}  // namespace

int SelectionCount = 0;

void RegisterCommandArm(unsigned id, CommandArm arm, bool thenBase) {
    ArmTable()[id] = CommandArmEntry{id, std::move(arm), thenBase};
}

void RemoveCommandArm(unsigned id) { ArmTable().erase(id); }

void ClearCommandArms() { ArmTable().clear(); }

// The pointer holds only until the entry is removed or the table cleared.
const CommandArmEntry* FindCommandArm(unsigned id) {
    const auto it = ArmTable().find(id);
    return it == ArmTable().end() ? nullptr : &it->second;
}

bool DispatchCommand(platform::WPARAM wParam, platform::LPARAM lParam, bool mouseToolActive,
                     const std::function<bool()>& base) {
    const unsigned code = platform::HIWORD(wParam);
    if (code == 6 || code == 7 || mouseToolActive) return base();
    const unsigned id = platform::LOWORD(wParam);
    if (const CommandArmEntry* entry = FindCommandArm(id)) {
        // The arm may replace its own entry (registration from inside an arm): copy first.
        const CommandArm arm = entry->arm;
        // Read before the call for the same reason: afterwards the entry may be gone.
        const bool thenBase = entry->thenBase;
        arm(CommandCall{id, wParam, lParam});
        return thenBase ? base() : true;
    }
    return base();
}

// ---- partner messages ------------------------------------------------------------------

namespace {

// An index outside the table yields 0, which both callers treat as nothing to transmit.
platform::UINT PartnerNumber(PartnerMessage message) {
    return message >= 0 && message < kPartnerMessageCount ? PartnerMessages[message] : 0;
}

}  // namespace

bool PostPartnerMessage(PartnerMessage message, std::uint64_t wParam, std::int64_t lParam) {
    const platform::UINT number = PartnerNumber(message);
    if (!PartnerWindow || !number) return false;
    return platform::PostMessageToWindow(PartnerWindow, number, wParam, lParam);
}

bool SendPartnerMessage(PartnerMessage message, std::uint64_t wParam, std::int64_t lParam) {
    const platform::UINT number = PartnerNumber(message);
    if (!PartnerWindow || !number) return false;
    // The partner's answer is dropped; callers learn only whether the call succeeded.
    platform::LRESULT result = 0;
    return platform::ipc::SendMessage(PartnerWindow, number, wParam, lParam, &result);
}

}  // namespace shell
