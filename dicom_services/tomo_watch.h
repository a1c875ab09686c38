#pragma once
// The watcher of a tomography series: reports each file the receiving program finished in
// "tomoin" of the work root to the main frame (command 11034, lParam the path's address, sent
// so that the file is open before the watcher goes on) and stops the series (command 32848)
// at 990 images.
#include <atomic>
#include <string>

namespace dicom_services {

inline constexpr int kTomoSeriesLimit = 990;
inline constexpr unsigned kTomoWatchPauseMs = 500;

// The thread procedure: runs until *stopFlag is non-zero or the limit is reached. A file is
// reported once, when its size has not changed since the previous pass and it is whole
// (IsDicomFileWhole; on Linux a file being written can already be opened). One that stays not
// whole beyond the settling time was cut (a receiver reporting success on a full disk): it is
// set aside with a protocol line and a box instead (SetCutFilesAside), and so is a whole object
// that holds no image (a dose report: SetNoImageFilesAside), which the series cannot show.
// Another file that comes under the name of one set aside (the sender sends it again) is judged
// as any new one.
void TomoInWatchThread(std::atomic<int>* stopFlag);

}  // namespace dicom_services
