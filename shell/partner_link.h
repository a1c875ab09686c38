#pragma once
// The link to a partner program that runs this program as its image window: the hand-over of
// the partner's window (33085), the flag word of the shared display state, the Esc key
// (33113), the report of the modal mouse tools ("ZQShutterEdit") and the report of an
// activation by the mouse. Every message goes through the partner helpers of the command bus,
// which send nothing before the hand-over.
#include <cstdint>

namespace shell {

// Flag word bits.
enum : std::uint16_t {
    kFlagLockMaximize = 1, kFlagTomographyLayout = 2, kFlagDataOverlay = 4, kFlagMeasurementOverlay = 8,
    kFlagShutterDisplay = 16, kFlagGradationWindow = 32, kFlagParameterWindow = 64,
};

// The flag word as last built.
extern std::uint16_t PartnerFlagWord;
// Builds the flag word from the settings and the tool windows (and keeps it).
std::uint16_t BuildFlagWord();
// Rebuilds the flag word and posts it as "ZQFlagMessage"; true when it went out.
bool PostFlagWord();

// 33085: the partner's window (0 switches every message off); the flag word goes to a new one.
void HandOverPartnerWindow(std::int64_t window);
// 33113: "ZQEscapeMessage" under ControlledOperation; nothing outside it.
bool SendEscapeToPartner();
// A view's modal mouse loop starts (true) or ends (false): "ZQShutterEdit" 1 or 0.
bool ReportModalTool(bool running);

// Set by an activation through the mouse; the MDI client's next paint reports it again and
// clears it, the front commands 33096 and 33115 clear it.
extern int MouseActivationPending;
// The activation report: raises the partner's window above everything, posts it
// "ZQActivateMessage" and lets it back into the normal order; false when there is no partner
// (the caller raises its own window afterwards in either case).
bool ReportMouseActivation();
// At the MDI client's paint: while an activation is pending, the partner comes to the front
// and gets "ZQActivateMessage" again; the pending mark is cleared.
void ReportActivationAtPaint();

// The arms 33085 and 33113.
void RegisterPartnerArms();

}  // namespace shell
