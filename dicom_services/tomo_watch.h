#pragma once
// The watcher of a tomography series: reports each file the receiving program finished in
// "tomoin" of the work root to the main frame (command 11034, lParam the path's address, sent
// so that the file is open before the watcher goes on) and stops the series (command 32848)
// at 990 images.
#include <atomic>

namespace dicom {

inline constexpr unsigned kTomoImageCommand = 11034;
inline constexpr unsigned kStopTomoCommand = 32848;
inline constexpr int kTomoSeriesLimit = 990;
inline constexpr unsigned kTomoWatchPauseMs = 500;

// The thread procedure: runs until *stopFlag is non-zero or the limit is reached. A file is
// reported once, when its size has not changed since the previous pass and DCMTK reads it to
// its end (on Linux a file being written can already be opened).
void TomoInWatchThread(std::atomic<int>* stopFlag);

}  // namespace dicom
