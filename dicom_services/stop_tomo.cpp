#include "dicom_services/stop_tomo.h"

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "dicom/tomo_series_files.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_order.h"
#include "dicom_services/series_start.h"
#include "document/collection_file.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "document/work_folders.h"
#include "opening/document_lifecycle.h"
#include "orders/worklist_files.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"
#include "view/window_title.h"

namespace dicom_services {

namespace {

// Received images the series does not hold (the receiving server's, which the watcher had not
// shown yet; the store service's that were still arriving, or that a full series file could not
// take): the user learns how many before the series is opened, archived or closed. They stay in
// the inbox for the next start's keeping.
void TellImagesNotInSeries(bool seriesFileFull) {
    const std::string inbox = shell::RootPath("tomoin");
    int waiting = 0;
    for (const platform::FileEntry& e : platform::ListFolder(inbox, "*")) {
        if (e.folder || !platform::IsPlainName(e.name)) continue;
        const std::string path = platform::JoinPath(inbox, e.name);
        // Another patient's or series' images were named in a box of their own.
        if (!document::IsInboxFileHeld(path) && !document::IsEarlierInboxImage(path) && !dicom::ImageOfAnotherSeries(path))
            ++waiting;
    }
    if (!waiting) return;
    kv::WriteProtocol(
        kv::FormatText("Stop-Tomo: %d received files are not in the series; they stay in %s", waiting, inbox.c_str())
            .c_str());
    const std::string text =
        seriesFileFull ? kv::FormatText(kv::Translate("%d received image(s) are not in this series: a series file holds "
                                                      "at most %d images.\nThey stay in %s; the next series start keeps "
                                                      "them aside and names the folder."),
                                        waiting, dicom::kTomoCollectMembers, inbox.c_str())
                       : kv::FormatText(kv::Translate("%d received image(s) are not in this series: they had not been "
                                                      "shown yet or were still arriving.\nThey stay in %s; the next "
                                                      "series start keeps them aside and names the folder."),
                                        waiting, inbox.c_str());
    platform::MessageBox(text, "KOLVANTO", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The images of another patient or series, which the series did not take, by patient.
void TellImagesKeptAside() {
    if (const std::string others = dicom::ImagesNotTakenText(); !others.empty())
        platform::MessageBox(others, "KOLVANTO", platform::MB_OK | platform::MB_ICONEXCLAMATION | platform::MB_UTF8);
}

}  // namespace

bool StopTomoEnabled() {
    // A series whose every image was set aside has received images too: Stop-Tomo names them.
    const bool received = shell::SeriesImageCount.load() > 0 || dicom::ImagesNotTakenUntold();
    return shell::OperatingMode == shell::kModeTomography && received && shell::ThreadStopFlag.load() == 0;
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
        TellImagesKeptAside();
        ReturnUndoneOrder();
        EndSeriesOrder();
        dicom::ResetSeriesTaking();
        return 0;
    }
    ImageRecord* series = shell::pVData;
    // What arrived after the watcher's last look is judged too: no other patient's image is compiled.
    dicom::JudgeSeriesImages(shell::RootPath("tomoin"));
    bool failed = false;
    int compiled = 0;
    if (shell::RemoteNodes.ctPrintStack == 1) {
        compiled = dicom::WriteTomoCollectFile("", "");
        failed = compiled < 0;
        if (failed && series) NoteFailedCompilation(series->fileName);
        // Images that arrived after the watcher's last report are pages too: the title counts the series.
        if (compiled > 0 && compiled != shell::SeriesImageCount.load()) {
            shell::SeriesImageCount = compiled;
            view::RebuildWindowTitle();
        }
    } else if (series && series->filePath[0]) {
        // The receiving server's series is the file each shown image was added to: the title counts
        // its pages, not the watcher's reports (an image that could not be added is no page).
        const int pages = document::CountFilePages(series->filePath);
        if (pages > 0 && pages != shell::SeriesImageCount.load()) {
            shell::SeriesImageCount = pages;
            view::RebuildWindowTitle();
        }
    }
    removeNotice();
    TellImagesKeptAside();
    if (!failed) TellImagesNotInSeries(compiled >= dicom::kTomoCollectMembers);
    ReturnUndoneOrder();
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
    EndSeriesOrder();
    return open ? 1 : 0;
}

}  // namespace dicom_services
