/*
 * Supplies the dialogs and the watcher thread that StartTomoSeries needs to start a series. Each
 * step is handed over as a function in SeriesStartDialogs, so the sequence itself stays free of
 * window code.
 */
#include "dicom_services/ui/series_start_command.h"

#include "base/protocol_log.h"
#include "dicom_services/tomo_watch.h"
#include "orders/ui/order_wait_dialogs.h"
#include "orders/ui/worklist_dialog.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "platform/threads.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "xray/ui/organ_dialogs.h"

namespace dicom_services::ui {
namespace {

// Fits the watcher to the thread function's signature. The cast is unchecked, so the argument must
// point to a std::atomic<int> that outlives the thread.
unsigned WatchTomoIn(void* stopFlag) {
    TomoInWatchThread(static_cast<std::atomic<int>*>(stopFlag));
    return 0;
}

}  // namespace

// The functions keep the frame pointer and use it as the dialogs' parent when called, so the frame
// must still exist then.
SeriesStartDialogs SeriesStartDialogsOf(platform::ui::CWnd* frame) {
    SeriesStartDialogs d;
    d.furtherImages = [frame](const std::string& question) { return orders::ui::RunFurtherImagesDialogUtf8(frame, question); };
    d.orderWait = [frame] { return orders::ui::RunOrderWaitDialog(frame); };
    d.workList = [frame] {
        orders::ui::CRntAuftr list(frame);
        list.filter.showAll = true;
        return static_cast<int>(list.DoModal());
    };
    d.patientEntry = [frame] {
        return patient::ui::RunPatientEntry(frame, nullptr, shell::VeterinaryVersion != 0, false);
    };
    d.organGroup = [] { return xray::ui::RunOrganGroupDialog(); };
    // A thread that fails to start leaves only a protocol line; the caller gets no result.
    d.startWatcher = [] {
        if (!platform::StartThread(&WatchTomoIn, &shell::ThreadStopFlag, &shell::ThreadStopFlag))
            kv::WriteProtocol("Series start: the watcher of tomoin could not be started");
    };
    return d;
}

void RunSeriesStartCommand(platform::ui::CWnd* frame) { StartTomoSeries(SeriesStartDialogsOf(frame)); }

}  // namespace dicom_services::ui
