#include "app/command_rules.h"

#include <algorithm>

#include "orders/xray_journal.h"
#include "capture/live_video.h"
#include "processing/deviation_selection.h"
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

constexpr unsigned kNotViewerIds[] = {32791, 32792, 32793, 32814, 32824, 32827, 32828, 32835, 32849, 32850,
                                      32852, 32853, 32865, 32866, 32886, 32892, 32912, 32927, 32934, 32944,
                                      32951, 32954, 33002, 33008, 10012, 10013, 10014, 10015, 10016, 32945};

bool ModeIn(int mode, std::initializer_list<int> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

}  // namespace

const std::vector<unsigned>& EnablingRuleIds() {
    static const std::vector<unsigned> ids = [] {
        std::vector<unsigned> v = {10007, 10008, 10009, 10010, 10027, 1580, 1581, 32999, 10029, 32838, 32848,
                                   32846, 32790, 32857, 32847, 32888, 32957, 32968, 33013, 33026, 33079,
                                   32974, 32975, 32976, 32977, 32979, 32992, 33061, 33003, 32950,
                                   orders::kPrintXrayJournalCommand, 32901, 32902, 32903, 32904};
        v.insert(v.end(), std::begin(kNotViewerIds), std::end(kNotViewerIds));
        return v;
    }();
    return ids;
}

bool CommandEnabling(unsigned id, const CommandState& s, bool* enable, bool* check) {
    bool e = false, c = false;
    const int mode = s.operatingMode;
    switch (id) {
        case 10007: e = ArchivingRuleEnabled(s, false) && !s.xrayLayout; break;
        case 10008: e = ArchivingRuleEnabled(s, true); break;
        case 10009:
            if (s.activeImage && !s.xrayLayout && s.subMode != kSubModeCalibration && !s.gzip && !s.dermatology && s.archivingAllowed) {
                if (mode == kModeXrayService) e = s.xray != 0;
                else if (mode <= kModeImageEditing)
                    e = s.xray || s.stillVideo || s.opticalScanner || s.tomography || s.dicomSeries || s.seriesDocument;
            }
            break;
        case 10010:
            e = (mode != kModeTomography && s.activeImage && (s.rawBuffer || s.processedBuffer)) || s.gradationShown;
            c = s.gradationShown;
            break;
        case 10027: e = s.activeImage || s.parameterShown; c = s.parameterShown; break;
        case 1580:
            e = !s.viewerMode && (s.orderFolderConfigured || ((mode == kModeXray || mode == kModeManualXray) && s.subMode > kSubModeCrStations && s.multiAuf == 1));
            break;
        case 1581: e = !s.viewerMode && (mode == kModeXray || mode == kModeManualXray) && s.subMode == kSubModeCrStations && s.crStationCount > 1; break;
        case 32950: e = !s.viewerMode && (mode == kModeNormal || mode == kModeXray); break;
        case 32999: e = !s.viewerMode && (mode == kModeXray || mode == kModeManualXray) && s.subMode >= kSubModeRegistrationTool && s.multiAuf == 1; break;
        case 10029:
            e = (mode == kModeDermatology && s.dermaCameraReady && s.captureRunning) || (mode == kModeVideo && s.captureRunning) ||
                ModeIn(mode, {kModeFileSeries, kModeDocumentScanner, kModeFileAssignment});
            break;
        case 32838:
            e = s.seriesImageCount > 0 && ((mode == kModeVideo && s.captureRunning) || mode == kModeScanner ||
                                           (mode == kModeTomography && s.threadStopFlag != 0 && s.subMode != kSubModeFluoroscopy));
            break;
        case 32848: e = mode == kModeTomography && s.seriesImageCount > 0 && s.threadStopFlag == 0; break;
        case 32901: case 32902: case 32903: case 32904:
            capture::VideoRotationEnabling(id, &e, &c);
            break;
        case 32846: e = s.viewerMode != 0; break;
        case 32790: e = !s.viewerMode; break;
        case 32857: e = true; c = s.dermaSeriesFlag; break;
        case 32847: e = !s.viewerMode && s.programVersion != 9999; break;
        case 32888: e = s.activeImage; break;
        case 32957: e = mode <= kModeImageEditing && mode >= kModeNormal; c = s.fullScreen != 0; break;
        case 32968: e = ModeIn(mode, {kModeNormal, kModeDiagnosis, kModeImageEditing, kModeViewer}); c = s.semiScreenDivisor == 2; break;
        case 33013: e = ModeIn(mode, {kModeFileSeries, kModeDocumentScanner, kModeFileAssignment}) && s.selectionCount > 0; break;
        case 33026: e = s.activeImage && s.rawBuffer; break;
        case 33079: e = s.openImages >= 2 && !s.comparisonShown && !s.fastPrintShown && !s.deviationShown; break;
        case 33003: e = processing::DeviationImageEnabled(s.deviationShown, s.comparisonShown, s.fastPrintShown); break;
        case 32974: case 32975: case 32976: case 32977: case 32979: e = s.openImages >= 1; break;
        case 32992: case 33061: e = s.openImages >= 1 && !s.viewerMode; break;
        case orders::kPrintXrayJournalCommand: e = orders::PrintXrayJournalEnabled(s.viewerMode); break;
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
