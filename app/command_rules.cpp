/*
 * Decides from a snapshot of the program's state whether a menu or bar command is enabled and
 * checked. One switch holds the rule of each command; the archiving commands share a longer
 * predicate that looks first at the active image and then at the running series. A list of ids
 * whose sole condition is that the program is not in viewer mode serves both the switch's default
 * branch and the table of ids that have a rule. Nothing here changes state, so the answers are as
 * fresh as the snapshot passed in.
 */
#include "app/command_rules.h"

#include <algorithm>

#include "capture/live_video.h"
#include "orders/xray_journal.h"
#include "processing/deviation_selection.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace app {

// ---- enabling rules ---------------------------------------------------------------------

bool ArchivingRuleEnabled(const CommandState& s, bool forDiagnosis) {
    // These conditions veto before any image is looked at, so no later branch can enable archiving
    // again.
    if (s.subMode == shell::kSubModeCalibration || s.viewerMode || !s.archivingAllowed) return false;
    const int mode = s.operatingMode;
    // Once the dermatology series has gathered its images, the diagnosis variant is off in every
    // mode, while ordinary archiving goes on to the checks below.
    if (forDiagnosis && s.dermaSeriesGathered) return false;
    if (s.activeImage) {
        // Service mode is decided by the image alone and never reaches the series counts below.
        if (mode == shell::kModeXrayService) return s.xray != 0;
        // X-ray series work takes the series record whatever the image; the raw mode ("RNTROH")
        // opens single exposures, which count like any other image.
        if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) && s.subMode > shell::kSubModeCrStations &&
            s.subMode != shell::kSubModeRawExposure)
            return true;
        // An image that does not count is no refusal: control falls through to the mode switch,
        // where the series can still enable the command. A gzip image in video mode with 3 series
        // images thus ends in true.
        bool counts = s.xray || s.stillVideo || s.opticalScanner || s.tomography || s.dicomSeries ||
                      s.seriesDocument || (s.dermatology && !forDiagnosis) ||
                      (mode == shell::kModeSetAside && (s.rraw || s.tiff));
        // Diagnosis takes back images that counted above, those already marked by befundJa and
        // dermatology ones. The dermatology test here is needed because such an image could also
        // have counted through another flag.
        if (forDiagnosis && (s.befundJa || s.dermatology)) counts = false;
        // A gzip image counts in set-aside mode only, and even there one of the flags above must
        // have made it count.
        if (s.gzip && mode != shell::kModeSetAside) counts = false;
        if (counts) return true;
    }
    switch (mode) {
        case shell::kModeVideo: case shell::kModeScanner: case shell::kModeFileSeries: case shell::kModeDocumentScanner: case shell::kModeFileAssignment:
            // Without an active image these two modes need a pending X-ray as well as series
            // images; with one open, the series count alone decides.
            if (!s.activeImage && shell::ModeIn(mode, {shell::kModeDocumentScanner, shell::kModeFileAssignment}))
                return s.seriesImageCount > 0 && s.arrivedXrayPending;
            return s.seriesImageCount > 0;
        case shell::kModeDermatology: return s.dermaSeriesImages > 0;
        // The flag must be exactly 1, so a series that is still running (flag 0) cannot be
        // archived, however many images it holds.
        case shell::kModeTomography: return s.seriesImageCount > 0 && s.threadStopFlag == 1;
        default: return false;
    }
}

namespace {

// Ids whose whole rule is "not in viewer mode". An entry here is enough, since both the rule table
// and the default branch of CommandEnabling read this array; an id with its own case must be added
// to the list in EnablingRuleIds instead.
constexpr unsigned kNotViewerIds[] = {shell::kRemoteSettingsCommand, shell::kRemotePrinterSettingsCommand,
                                      shell::kOrganSettingsCommand, shell::kUnsharpMaskSettingsCommand,
                                      shell::kLaserImagerSettingsCommand, shell::kRoiSettingsCommand,
                                      shell::kLocalEnhanceSettingsCommand, shell::kVideoSettingsCommand,
                                      shell::kSeriesSettingsCommand, shell::kCopyToCollectCommand, shell::kEmptyCollectCommand,
                                      shell::kSendTargetsCommand, shell::kEmptyExportCommand, shell::kEmptyImportCommand,
                                      shell::kXrayScannerCommand, shell::kMultiScriborCommand, shell::kListBufferCommand,
                                      shell::kDataOverlaySettingsCommand, shell::kOrganFilterSettingsCommand,
                                      shell::kWorklistSettingsCommand, shell::kLaserFormatSettingsCommand,
                                      shell::kCtPresetEditorCommand, shell::kSerialSettingsCommand, shell::kServiceCmdCommand,
                                      shell::kListOutboxCommand, shell::kListInboxCommand, shell::kListFallbackCommand,
                                      shell::kListArchiveWaitCommand, shell::kListSearchPathCommand,
                                      shell::kListWaitDiagnosisCommand};

}  // namespace

const std::vector<unsigned>& EnablingRuleIds() {
    // Built once on the first call and then shared, so the returned reference stays valid for the
    // rest of the program.
    static const std::vector<unsigned> ids = [] {
        std::vector<unsigned> v = {shell::kFinalArchivingCommand, shell::kDiagnosisArchivingCommand, shell::kArchiveAllCommand,
                                   shell::kGradationCommand, shell::kImageParameterCommand, shell::kWorklistInfoCommand,
                                   shell::kScannerStatusCommand, shell::kNextXrayOrderCommand, shell::kRecordVideoImageCommand,
                                   shell::kShowRecordedSeriesCommand, shell::kStopTomoCommand, shell::kOpenReportCommand,
                                   shell::kPathSettingsCommand,
                                   shell::kDermaCoordinatesCommand, shell::kSoftwareUpdateCommand, shell::kCloseAllCommand, shell::kFullScreenCommand,
                                   shell::kSemiScreenCommand, shell::kUndoSelectionCommand, shell::kVoiLutCommand,
                                   shell::kComparisonCommand, shell::kEditMenuTitleCommand, shell::kMeasuringMenuTitleCommand,
                                   shell::kFilterMenuTitleCommand, shell::kImageMenuTitleCommand, shell::kWindowMenuTitleCommand,
                                   shell::kMailShownImagesCommand, shell::kTeqBoxCommand, shell::kDeviationImageCommand,
                                   shell::kPlateIdsCommand, shell::kPrintXrayJournalCommand, shell::kVideoRotateLeftCommand,
                                   shell::kVideoRotateRightCommand, shell::kVideoRotate180Command, shell::kVideoRotateNoneCommand};
        v.insert(v.end(), std::begin(kNotViewerIds), std::end(kNotViewerIds));
        return v;
    }();
    return ids;
}

// Works out both answers in locals and writes them only at the end. For an id without a rule it
// returns false and leaves *enable and *check as they were, so the caller must test the result
// before using them.
bool CommandEnabling(unsigned id, const CommandState& s, bool* enable, bool* check) {
    bool e = false, c = false;
    const int mode = s.operatingMode;
    switch (id) {
        case shell::kFinalArchivingCommand: e = ArchivingRuleEnabled(s, false) && !s.xrayLayout; break;
        case shell::kDiagnosisArchivingCommand: e = ArchivingRuleEnabled(s, true); break;
        case shell::kArchiveAllCommand:
            // Stricter than ArchivingRuleEnabled: it needs an active image and has no fallback to
            // the series counts, and gzip and dermatology images are out in every mode.
            if (s.activeImage && !s.xrayLayout && s.subMode != shell::kSubModeCalibration && !s.gzip && !s.dermatology && s.archivingAllowed) {
                if (mode == shell::kModeXrayService) e = s.xray != 0;
                else if (mode <= shell::kModeImageEditing)
                    e = s.xray || s.stillVideo || s.opticalScanner || s.tomography || s.dicomSeries || s.seriesDocument;
            }
            break;
        case shell::kGradationCommand:
            // While the gradation is shown the command stays enabled even without an image or in
            // tomography, so that it can still be reached to act on what is shown.
            e = (mode != shell::kModeTomography && s.activeImage && (s.rawBuffer || s.processedBuffer)) || s.gradationShown;
            c = s.gradationShown;
            break;
        case shell::kImageParameterCommand: e = s.activeImage || s.parameterShown; c = s.parameterShown; break;
        case shell::kWorklistInfoCommand:
            // A configured order folder is enough in any mode. Without it, X-ray work beyond the
            // CR stations sub-mode and a multiAuf of exactly 1 are needed.
            e = !s.viewerMode &&
                (s.orderFolderConfigured || (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
                                             s.subMode > shell::kSubModeCrStations && s.multiAuf == 1));
            break;
        case shell::kScannerStatusCommand:
            // With a single station the command stays off; it takes at least two.
            e = !s.viewerMode && shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
                s.subMode == shell::kSubModeCrStations && s.crStationCount > 1;
            break;
        case shell::kPlateIdsCommand: e = !s.viewerMode && (mode == shell::kModeNormal || mode == shell::kModeXray); break;
        case shell::kNextXrayOrderCommand:
            e = !s.viewerMode && shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
                s.subMode >= shell::kSubModeRegistrationTool && s.multiAuf == 1;
            break;
        case shell::kRecordVideoImageCommand:
            // Dermatology needs the camera ready as well as the capture running, video just the
            // capture; the three file and document modes need neither.
            e = (mode == shell::kModeDermatology && s.dermaCameraReady && s.captureRunning) || (mode == shell::kModeVideo && s.captureRunning) ||
                shell::ModeIn(mode, {shell::kModeFileSeries, shell::kModeDocumentScanner, shell::kModeFileAssignment});
            break;
        case shell::kShowRecordedSeriesCommand:
            // Any non-zero stop flag will do in tomography here, whereas archiving asks for
            // exactly 1.
            e = s.seriesImageCount > 0 && ((mode == shell::kModeVideo && s.captureRunning) || mode == shell::kModeScanner ||
                                           (mode == shell::kModeTomography && s.threadStopFlag != 0 && s.subMode != shell::kSubModeFluoroscopy));
            break;
        case shell::kStopTomoCommand:
            // Images set aside but not yet named count too, so a series can be stopped before
            // seriesImageCount leaves 0. Once the flag is set the command goes off, and the two
            // series rules that wait for the flag can come on.
            e = mode == shell::kModeTomography && (s.seriesImageCount > 0 || s.seriesImagesSetAside) && s.threadStopFlag == 0;
            break;
        case shell::kVideoRotateLeftCommand: case shell::kVideoRotateRightCommand: case shell::kVideoRotate180Command: case shell::kVideoRotateNoneCommand:
            capture::VideoRotationEnabling(id, &e, &c);
            break;
        case shell::kOpenReportCommand: e = s.viewerMode != 0; break;
        case shell::kPathSettingsCommand: e = !s.viewerMode; break;
        case shell::kDermaCoordinatesCommand: e = true; c = s.dermaSeriesFlag; break;
        case shell::kSoftwareUpdateCommand: e = !s.viewerMode && s.programVersion != 9999; break;
        case shell::kCloseAllCommand: e = s.activeImage; break;
        case shell::kFullScreenCommand: e = mode <= shell::kModeImageEditing && mode >= shell::kModeNormal; c = s.fullScreen != 0; break;
        case shell::kSemiScreenCommand:
            e = shell::ModeIn(
                mode, {shell::kModeNormal, shell::kModeDiagnosis, shell::kModeImageEditing, shell::kModeViewer});
            c = s.semiScreenDivisor == 2;
            break;
        case shell::kUndoSelectionCommand:
            e = shell::ModeIn(mode,
                              {shell::kModeFileSeries, shell::kModeDocumentScanner, shell::kModeFileAssignment}) &&
                s.selectionCount > 0;
            break;
        case shell::kVoiLutCommand: e = s.activeImage && s.rawBuffer; break;
        // Two open images are the least a comparison can use, and none of the three other displays
        // may be showing.
        case shell::kComparisonCommand: e = s.openImages >= 2 && !s.comparisonShown && !s.fastPrintShown && !s.deviationShown; break;
        case shell::kDeviationImageCommand: e = processing::DeviationImageEnabled(s.deviationShown, s.comparisonShown, s.fastPrintShown); break;
        case shell::kEditMenuTitleCommand: case shell::kMeasuringMenuTitleCommand: case shell::kFilterMenuTitleCommand:
        case shell::kImageMenuTitleCommand: case shell::kWindowMenuTitleCommand: e = s.openImages >= 1; break;
        case shell::kMailShownImagesCommand: case shell::kTeqBoxCommand: e = s.openImages >= 1 && !s.viewerMode; break;
        case shell::kPrintXrayJournalCommand: e = orders::PrintXrayJournalEnabled(s.viewerMode); break;
        default:
            // Reached by the plain "not viewer" ids and by unknown ones; the search tells them
            // apart, and an unknown id leaves here without touching the outputs.
            if (std::find(std::begin(kNotViewerIds), std::end(kNotViewerIds), id) == std::end(kNotViewerIds))
                return false;
            e = !s.viewerMode;
            break;
    }
    // Either pointer may be null when the caller wants just one of the answers.
    if (enable) *enable = e;
    if (check) *check = c;
    return true;
}

}  // namespace app
