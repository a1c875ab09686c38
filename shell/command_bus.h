#pragma once
// The program's command bus: every WM_COMMAND that reaches the main frame passes one table of
// arms first. Each subsystem registers the arms whose work it owns; an id without an arm
// continues along the framework's route.
#include <cstdint>
#include <functional>

#include "platform/win_types.h"

namespace shell {

struct CommandCall {
    unsigned id = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
};

// An arm's work. thenBase: the id goes on to the framework's route afterwards, so that
// message-map and view handlers of the same id run too.
using CommandArm = std::function<void(const CommandCall&)>;
struct CommandArmEntry {
    unsigned id = 0;
    CommandArm arm;
    bool thenBase = false;
};

// The number of images marked for the current series selection; reset by "Undo Selection".
extern int SelectionCount;

// Registers (or replaces) the arm of an id.
void RegisterCommandArm(unsigned id, CommandArm arm, bool thenBase = false);
void RemoveCommandArm(unsigned id);
// Empties the table (the main frame's destruction, tests).
void ClearCommandArms();
const CommandArmEntry* FindCommandArm(unsigned id);

// The dispatch: HIWORD(wParam) 6 or 7, or a view running an interactive mouse tool, passes
// every id to base; an arm runs (and then base when it says so); every other id goes to base.
// The result is base's, or true after an arm that ends the routing.
bool DispatchCommand(platform::WPARAM wParam, platform::LPARAM lParam, bool mouseToolActive,
                     const std::function<bool()>& base);

// ---- partner messages ------------------------------------------------------------------

// Index of the partner-link message in PartnerMessages (platform::kPartnerMessageNames).
enum PartnerMessage : int {
    kZQShutterEdit, kZQEscapeMessage, kZQAltEnterMessage, kZQActivateMessage, kZQControlMessage,
    kZQZoomMessage, kZQSMPTEfertig, kZQFlagMessage, kZQCloseImage,
};
// Posts (or sends) the partner message; nothing while PartnerWindow or its number is 0. True
// when it went out.
bool PostPartnerMessage(PartnerMessage message, std::uint64_t wParam, std::int64_t lParam);
bool SendPartnerMessage(PartnerMessage message, std::uint64_t wParam, std::int64_t lParam);

}  // namespace shell
