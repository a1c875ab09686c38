#pragma once
// The enabling rules of the main frame's update handlers as plain predicates over a snapshot of
// the state, so that they hold without a window.
#include <vector>

#include "shell/command_bus.h"

namespace app {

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
    bool seriesImagesSetAside = false;  // the running series set received images aside, not yet named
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
    bool archivingAllowed = true;  // the archiving commands' own condition (an assignment in kModeFileAssignment)
};

// The archiving commands' rule on the active image and the mode; forDiagnosis: the variant of
// 10008.
bool ArchivingRuleEnabled(const CommandState& s, bool forDiagnosis);
// The main frame's rule for an id: false when the id has no rule; else *enable and *check.
bool CommandEnabling(unsigned id, const CommandState& s, bool* enable, bool* check);
// The ids that have a rule, for the frame's update table.
const std::vector<unsigned>& EnablingRuleIds();

}  // namespace app
