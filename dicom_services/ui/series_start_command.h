#pragma once
// Command 10032 with its dialogs: the further-images question, the X-ray wait, the X-ray work
// list, the patient entry and the organ group dialog, and the watcher on a thread of its own.
#include "dicom_services/series_start.h"

namespace platform::ui {
class CWnd;
}

namespace dicom_services::ui {

// The dialogs of a series start over the frame.
SeriesStartDialogs SeriesStartDialogsOf(platform::ui::CWnd* frame);
// Command 10032.
void RunSeriesStartCommand(platform::ui::CWnd* frame);

}  // namespace dicom_services::ui
