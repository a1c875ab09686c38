#include "app/command_rules.h"

#include <algorithm>

#include "orders/xray_journal.h"
#include "capture/live_video.h"
#include "processing/deviation_selection.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace app {

// ---- enabling rules ---------------------------------------------------------------------

bool ArchivingRuleEnabled(const CommandState& s, bool forDiagnosis) {
    if (s.subMode == kSubModeCalibration || s.viewerMode || !s.archivingAllowed) return false;
    const int mode = s.operatingMode;
    if (forDiagnosis && s.dermaSeriesGathered) return false;
    if (s.activeImage) {
        if (mode == kModeXrayService) return s.xray != 0;
        // X-ray series work takes the series record whatever the image; the raw mode (sub-mode
        // 10) opens single exposures, which count like any other image.
        if ((mode == kModeXray || mode == kModeManualXray) && s.subMode > kSubModeCrStations && s.subMode != kSubModeRawExposure) return true;
        bool counts = s.xray || s.stillVideo || s.opticalScanner || s.tomography || s.dicomSeries ||
                      s.seriesDocument || (s.dermatology && !forDiagnosis) ||
                      (mode == kModeSetAside && (s.rraw || s.tiff));
        if (forDiagnosis && (s.befundJa || s.dermatology)) counts = false;
        if (s.gzip && mode != kModeSetAside) counts = false;
        if (counts) return true;
    }
    switch (mode) {
        case kModeVideo: case kModeScanner: case kModeFileSeries: case kModeDocumentScanner: case kModeFileAssignment:
            if (!s.activeImage && (mode == kModeDocumentScanner || mode == kModeFileAssignment)) return s.seriesImageCount > 0 && s.arrivedXrayPending;
            return s.seriesImageCount > 0;
        case kModeDermatology: return s.dermaSeriesImages > 0;
        case kModeTomography: return s.seriesImageCount > 0 && s.threadStopFlag == 1;
        default: return false;
    }
}

namespace {

constexpr unsigned kNotViewerIds[] = {kRemoteSettingsCommand, kRemotePrinterSettingsCommand,
                                      kOrganSettingsCommand, kUnsharpMaskSettingsCommand,
                                      kLaserImagerSettingsCommand, kRoiSettingsCommand,
                                      kLocalEnhanceSettingsCommand, kVideoSettingsCommand,
                                      kSeriesSettingsCommand, kCopyToCollectCommand, kEmptyCollectCommand,
                                      kSendTargetsCommand, kEmptyExportCommand, kEmptyImportCommand,
                                      kXrayScannerCommand, kMultiScriborCommand, kListBufferCommand,
                                      kDataOverlaySettingsCommand, kOrganFilterSettingsCommand,
                                      kWorklistSettingsCommand, kLaserFormatSettingsCommand,
                                      kCtPresetEditorCommand, kSerialSettingsCommand, kServiceCmdCommand,
                                      kListOutboxCommand, kListInboxCommand, kListFallbackCommand,
                                      kListArchiveWaitCommand, kListSearchPathCommand,
                                      kListWaitDiagnosisCommand};

}  // namespace

const std::vector<unsigned>& EnablingRuleIds() {
    static const std::vector<unsigned> ids = [] {
        std::vector<unsigned> v = {kFinalArchivingCommand, kDiagnosisArchivingCommand, kArchiveAllCommand,
                                   kGradationCommand, kImageParameterCommand, kWorklistInfoCommand,
                                   kScannerStatusCommand, kNextXrayOrderCommand, kRecordVideoImageCommand,
                                   kShowRecordedSeriesCommand, kStopTomoCommand, kOpenReportCommand, 32790,
                                   kDermaCoordinatesCommand, kSoftwareUpdateCommand, kCloseAllCommand, kFullScreenCommand,
                                   kSemiScreenCommand, kUndoSelectionCommand, kVoiLutCommand,
                                   kComparisonCommand, 32974, 32975, 32976, 32977, 32979,
                                   kMailShownImagesCommand, kTeqBoxCommand, kDeviationImageCommand,
                                   kPlateIdsCommand, kPrintXrayJournalCommand, kVideoRotateLeftCommand,
                                   kVideoRotateRightCommand, kVideoRotate180Command, kVideoRotateNoneCommand};
        v.insert(v.end(), std::begin(kNotViewerIds), std::end(kNotViewerIds));
        return v;
    }();
    return ids;
}

bool CommandEnabling(unsigned id, const CommandState& s, bool* enable, bool* check) {
    bool e = false, c = false;
    const int mode = s.operatingMode;
    switch (id) {
        case kFinalArchivingCommand: e = ArchivingRuleEnabled(s, false) && !s.xrayLayout; break;
        case kDiagnosisArchivingCommand: e = ArchivingRuleEnabled(s, true); break;
        case kArchiveAllCommand:
            if (s.activeImage && !s.xrayLayout && s.subMode != kSubModeCalibration && !s.gzip && !s.dermatology && s.archivingAllowed) {
                if (mode == kModeXrayService) e = s.xray != 0;
                else if (mode <= kModeImageEditing)
                    e = s.xray || s.stillVideo || s.opticalScanner || s.tomography || s.dicomSeries || s.seriesDocument;
            }
            break;
        case kGradationCommand:
            e = (mode != kModeTomography && s.activeImage && (s.rawBuffer || s.processedBuffer)) || s.gradationShown;
            c = s.gradationShown;
            break;
        case kImageParameterCommand: e = s.activeImage || s.parameterShown; c = s.parameterShown; break;
        case kWorklistInfoCommand:
            e = !s.viewerMode && (s.orderFolderConfigured || ((mode == kModeXray || mode == kModeManualXray) && s.subMode > kSubModeCrStations && s.multiAuf == 1));
            break;
        case kScannerStatusCommand: e = !s.viewerMode && (mode == kModeXray || mode == kModeManualXray) && s.subMode == kSubModeCrStations && s.crStationCount > 1; break;
        case kPlateIdsCommand: e = !s.viewerMode && (mode == kModeNormal || mode == kModeXray); break;
        case kNextXrayOrderCommand: e = !s.viewerMode && (mode == kModeXray || mode == kModeManualXray) && s.subMode >= kSubModeRegistrationTool && s.multiAuf == 1; break;
        case kRecordVideoImageCommand:
            e = (mode == kModeDermatology && s.dermaCameraReady && s.captureRunning) || (mode == kModeVideo && s.captureRunning) ||
                ModeIn(mode, {kModeFileSeries, kModeDocumentScanner, kModeFileAssignment});
            break;
        case kShowRecordedSeriesCommand:
            e = s.seriesImageCount > 0 && ((mode == kModeVideo && s.captureRunning) || mode == kModeScanner ||
                                           (mode == kModeTomography && s.threadStopFlag != 0 && s.subMode != kSubModeFluoroscopy));
            break;
        case kStopTomoCommand: e = mode == kModeTomography && s.seriesImageCount > 0 && s.threadStopFlag == 0; break;
        case kVideoRotateLeftCommand: case kVideoRotateRightCommand: case kVideoRotate180Command: case kVideoRotateNoneCommand:
            capture::VideoRotationEnabling(id, &e, &c);
            break;
        case kOpenReportCommand: e = s.viewerMode != 0; break;
        case 32790: e = !s.viewerMode; break;
        case kDermaCoordinatesCommand: e = true; c = s.dermaSeriesFlag; break;
        case kSoftwareUpdateCommand: e = !s.viewerMode && s.programVersion != 9999; break;
        case kCloseAllCommand: e = s.activeImage; break;
        case kFullScreenCommand: e = mode <= kModeImageEditing && mode >= kModeNormal; c = s.fullScreen != 0; break;
        case kSemiScreenCommand: e = ModeIn(mode, {kModeNormal, kModeDiagnosis, kModeImageEditing, kModeViewer}); c = s.semiScreenDivisor == 2; break;
        case kUndoSelectionCommand: e = ModeIn(mode, {kModeFileSeries, kModeDocumentScanner, kModeFileAssignment}) && s.selectionCount > 0; break;
        case kVoiLutCommand: e = s.activeImage && s.rawBuffer; break;
        case kComparisonCommand: e = s.openImages >= 2 && !s.comparisonShown && !s.fastPrintShown && !s.deviationShown; break;
        case kDeviationImageCommand: e = processing::DeviationImageEnabled(s.deviationShown, s.comparisonShown, s.fastPrintShown); break;
        case 32974: case 32975: case 32976: case 32977: case 32979: e = s.openImages >= 1; break;
        case kMailShownImagesCommand: case kTeqBoxCommand: e = s.openImages >= 1 && !s.viewerMode; break;
        case kPrintXrayJournalCommand: e = orders::PrintXrayJournalEnabled(s.viewerMode); break;
        default:
            if (std::find(std::begin(kNotViewerIds), std::end(kNotViewerIds), id) == std::end(kNotViewerIds))
                return false;
            e = !s.viewerMode;
            break;
    }
    if (enable) *enable = e;
    if (check) *check = c;
    return true;
}

}  // namespace app
