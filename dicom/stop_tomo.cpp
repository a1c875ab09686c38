/*
 * Ends the receiving of a tomo series and opens what has arrived. StopTomoEnabled wants
 * ThreadStopFlag at 0 and RunStopTomo sets it, so the command stays disabled until the flag is
 * cleared elsewhere.
 */
#include "dicom/stop_tomo.h"

#include "dicom/network_services.h"
#include "dicom/tomo_series_files.h"
#include "document/image_record.h"
#include "patient/patient_context.h"
#include "platform/clock.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace dicom {

bool StopTomoEnabled() {
    return app::OperatingMode == 10 && app::SeriesImageCount.load() > 0 && app::ThreadStopFlag.load() == 0;
}

int RunStopTomo(const StopTomoHooks& hooks) {
    if (hooks.showNotice) hooks.showNotice();
    EndReceivingServices();
    app::ThreadStopFlag = 1;
    platform::Sleep(1000);
    platform::Sleep(1000);
    patient::RestorePatientContext();
    const auto removeNotice = [&] {
        if (hooks.removeNotice) hooks.removeNotice();
    };
    // The count is read after the two-second wait, so images counted meanwhile still matter; with
    // none, nothing is opened and the result is 0.
    if (app::SeriesImageCount.load() == 0) {
        removeNotice();
        return 0;
    }
    if (app::RemoteNodes.ctPrintStack == 1) WriteTomoCollectFile("", "");
    removeNotice();
    platform::Sleep(100);
    ImageRecord* series = app::pVData;
    if (!series || !series->filePath[0]) return 0;
    if (hooks.imageWindowActive) app::CloseAllImages();
    if (hooks.open) hooks.open(series->filePath);
    patient::RestorePatientContext();
    return 1;
}

}  // namespace dicom
