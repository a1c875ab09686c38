#include "dicom_services/stop_tomo.h"

#include "context/patient_context.h"
#include "dicom/tomo_series_files.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_start.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "opening/document_lifecycle.h"
#include "orders/worklist_files.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"
#include "view/window_title.h"

namespace dicom_services {

bool StopTomoEnabled() {
    return shell::OperatingMode == shell::kModeTomography && shell::SeriesImageCount.load() > 0 && shell::ThreadStopFlag.load() == 0;
}

int RunStopTomo(const StopTomoHooks& hooks) {
    if (hooks.showNotice) hooks.showNotice();
    EndReceivingServices();
    shell::ThreadStopFlag = 1;
    platform::Sleep(1000);
    view::RebuildWindowTitle();
    platform::Sleep(1000);
    context::RestorePatientContext();
    const auto removeNotice = [&] {
        if (hooks.removeNotice) hooks.removeNotice();
    };
    if (shell::SeriesImageCount.load() == 0) {
        removeNotice();
        dicom::ResetSeriesTaking();
        return 0;
    }
    ImageRecord* series = shell::pVData;
    // What arrived after the watcher's last look is judged too: no other patient's image is compiled.
    dicom::JudgeSeriesImages(shell::RootPath("tomoin"));
    if (shell::RemoteNodes.ctPrintStack == 1 && dicom::WriteTomoCollectFile("", "") < 0 && series)
        NoteFailedCompilation(series->fileName);
    removeNotice();
    if (const std::string others = dicom::ImagesNotTakenText(); !others.empty())
        platform::MessageBox(others, "KOLVANTO", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    dicom::ResetSeriesTaking();
    platform::Sleep(100);
    const bool open = series && series->filePath[0];
    if (open && hooks.imageWindowActive) shell::CloseAllImages();
    if (open && hooks.open) hooks.open(series->filePath);
    context::RestorePatientContext();
    if (shell::OperatingSubMode == shell::kSubModeFluoroscopy) document::TomographyStateFlag = 0;
    // A fluoroscopy offered its patient through the worklist service: the order goes with the series.
    const bool offered = shell::WorklistOperation || shell::OperatingSubMode == shell::kSubModeFluoroscopy;
    if (shell::WorklistSettings.ownTitle[0] && offered) orders::EmptyWorklistFolder();
    return open ? 1 : 0;
}

}  // namespace dicom_services
