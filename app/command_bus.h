#pragma once
// The program's command bus: every WM_COMMAND that reaches the main frame passes one table of
// arms first. Each subsystem registers the arms whose work it owns; an id without an arm
// continues along the framework's route. The enabling rules of the main frame's update
// handlers are plain predicates over a snapshot of the state, so that they hold without a
// window.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win_types.h"

namespace app {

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
// The module that will wire an id the bus handles but whose work is not built yet; null for
// an id that is wired or not the bus's.
const char* PendingCommandModule(unsigned id);

// The dispatch: HIWORD(wParam) 6 or 7, or a view running an interactive mouse tool, passes
// every id to base; an arm runs (and then base when it says so); a pending id writes a
// protocol line naming its module and goes to base; every other id goes to base. The result
// is base's, or true after an arm that ends the routing.
bool DispatchCommand(platform::WPARAM wParam, platform::LPARAM lParam, bool mouseToolActive,
                     const std::function<bool()>& base);

// The arms whose work is core only: 33092/33093 (measurement overlay), 33114 (data-overlay
// settings again).
void RegisterShellCommandArms();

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

// ---- enabling rules -------------------------------------------------------------------

// What the rules look at, taken when a menu or bar is about to show.
struct CommandState {
    int operatingMode = 0, subMode = 0, viewerMode = 0, controlled = 0;
    // The active image (all 0 without one).
    bool activeImage = false;
    int xray = 0, stillVideo = 0, opticalScanner = 0, tomography = 0, dermatology = 0, dicomSeries = 0,
        seriesDocument = 0, rraw = 0, tiff = 0, gzip = 0;
    bool befundJa = false;  // suffix key "BEFU" begins "ja"
    bool rawBuffer = false, processedBuffer = false;
    int openImages = 0;
    int seriesImageCount = 0, threadStopFlag = 0, selectionCount = 0;
    bool xrayLayout = false;           // the X-ray layout of the left bar
    int dermaSeriesImages = 0;         // images in the dermatology series
    bool dermaSeriesGathered = false;  // set by 11035 once it gathered its images
    bool arrivedXrayPending = false;
    bool captureRunning = false, dermaCameraReady = false, dermaSeriesFlag = false;
    bool gradationShown = false, parameterShown = false, comparisonShown = false, fastPrintShown = false,
         deviationShown = false;
    bool orderFolderConfigured = false;
    int multiAuf = 0, crStationCount = 0;
    int programVersion = 0;  // [kolvanto] "version"
    int fullScreen = 0, semiScreenDivisor = 1;
};

// Steps 1-4 of the archiving rule; forDiagnosis: the variant of 10008.
bool ArchivingRuleEnabled(const CommandState& s, bool forDiagnosis);
// The main frame's rule for an id: false when the id has no rule; else *enable and *check.
bool CommandEnabling(unsigned id, const CommandState& s, bool* enable, bool* check);
// The ids that have a rule, for the frame's update table.
const std::vector<unsigned>& EnablingRuleIds();

}  // namespace app
