/*
 * Keeps a partner window informed of this program's state: display flags packed into one word,
 * Esc, modal tools and activation. RegisterPartnerArms hooks the handover and Esc into the command
 * bus, and a non-zero window handed over is answered at once with the current flag word. Mouse
 * activation is reported in two steps, at the click and at the next paint, joined by
 * MouseActivationPending.
 */
#include "shell/partner_link.h"

#include "platform/window_lookup.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"

namespace shell {

std::uint16_t PartnerFlagWord = 0;
int MouseActivationPending = 0;

std::uint16_t BuildFlagWord() {
    std::uint16_t word = 0;
    if (LockMaximize) word |= kFlagLockMaximize;
    if (TomographyLayout) word |= kFlagTomographyLayout;
    if (DataOverlayActive) word |= kFlagDataOverlay;
    if (MeasurementOverlayActive) word |= kFlagMeasurementOverlay;
    if (ToolWindows.rectangleShutter || ToolWindows.polygonShutter) word |= kFlagShutterDisplay;
    if (ToolWindowShown("CRntGrad")) word |= kFlagGradationWindow;
    if (ToolWindowShown("CBildPara")) word |= kFlagParameterWindow;
    PartnerFlagWord = word;
    return word;
}

bool PostFlagWord() { return PostPartnerMessage(kZQFlagMessage, BuildFlagWord(), 0); }

void HandOverPartnerWindow(std::int64_t window) {
    PartnerWindow = static_cast<std::uint64_t>(window);
    if (PartnerWindow) PostFlagWord();
}

bool SendEscapeToPartner() { return ControlledOperation && SendPartnerMessage(kZQEscapeMessage, 0, 0); }

bool ReportModalTool(bool running) { return SendPartnerMessage(kZQShutterEdit, running ? 1 : 0, 0); }

namespace {

bool ActivationReportable() { return PartnerWindow && PartnerMessages[kZQActivateMessage]; }

}  // namespace

bool ReportMouseActivation() {
    // Set before the check, so the paint step can still report if a partner has become reachable
    // by then.
    MouseActivationPending = 1;
    if (!ActivationReportable()) return false;
    // The partner's endpoint applies the order requests to its own window.
    platform::RequestWindowOrder(PartnerWindow, platform::kOrderForeground | platform::kOrderTopMost);
    PostPartnerMessage(kZQActivateMessage, 0, 0);
    // Withdraws the top-most request made above, so the partner is raised without being kept over
    // other windows.
    platform::RequestWindowOrder(PartnerWindow, platform::kOrderNoTopMost);
    return true;
}

void ReportActivationAtPaint() {
    if (!MouseActivationPending) return;
    // Cleared before the check, so a click without a reachable partner is not reported at some
    // later paint.
    MouseActivationPending = 0;
    if (!ActivationReportable()) return;
    platform::RequestWindowOrder(PartnerWindow, platform::kOrderForeground);
    PostPartnerMessage(kZQActivateMessage, 0, 0);
}

void RegisterPartnerArms() {
    RegisterCommandArm(kPartnerWindowCommand, [](const CommandCall& c) { HandOverPartnerWindow(c.lParam); });
    // The image view in front stops its cine on Esc as well.
    RegisterCommandArm(shell::kEscapeCommand, [](const CommandCall&) { SendEscapeToPartner(); }, true);
}

}  // namespace shell
