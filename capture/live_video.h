#pragma once
// The video operating mode: the start of live video (command 10028), the grab commands and
// timer 100's grab, the rotation choice of the series (32901 to 32904), showing the recorded
// series (32838) and resuming live video (32837). The windows are reached through
// LiveVideoShell, which the GUI binds; the main frame's timers through shell::FrameTimerHost.
#include <functional>

#include "shell/frame_timers.h"

class CKolvan32Doc;
struct ImageRecord;

namespace capture {

class VideoPreviewHost;

inline constexpr int kMaxSeriesImages = 990;

// What the video commands need of the windows; an empty entry does nothing.
struct LiveVideoShell {
    // The live window (template 224) at the rectangle, created when missing, on top and shown;
    // it is the preview host. Null when it cannot be made.
    std::function<VideoPreviewHost*(int x, int y, int width, int height)> createLiveWindow;
    std::function<VideoPreviewHost*()> liveWindow;  // null while there is none
    std::function<void(bool show)> showLiveWindow;
    std::function<bool()> liveWindowVisible;
    std::function<void()> destroyLiveWindow;
    std::function<int()> frameClientWidth;  // the main frame's client width
    std::function<void(const char* path)> openDocument;
    std::function<CKolvan32Doc*()> activeDocument;  // the active image, null without one
    std::function<void(CKolvan32Doc* doc)> activateDocument;
    std::function<void()> beep;
};
void BindLiveVideoShell(LiveVideoShell shell);
const LiveVideoShell& BoundLiveVideoShell();

// Series state of the run (the page count is shell::SeriesImageCount).
extern int RotationChoice;  // 0 none, 1 90° left, 2 90° right, 3 180°
extern int VideoStarted;    // the driver and device of this run are open
// Acquired images not yet archived.
extern int UnarchivedImageCount;

// Command 10028.
void StartVideoMode(shell::FrameTimerHost& host);
// Command 10029.
void RecordVideoImage(shell::FrameTimerHost& host);
// Commands 32901 to 32904, and their update rule (false: not one of them).
void ChooseVideoRotation(unsigned command);
bool VideoRotationEnabling(unsigned command, bool* enable, bool* check);
// Command 32838 and command 32837.
void ShowRecordedSeries(shell::FrameTimerHost& host);
void ResumeLiveVideo(shell::FrameTimerHost& host);

// Reads the first "[PATDAT]" block of the order file into the current patient and keeps the
// further blocks in the file (rewritten without the first through a temporary file); the
// file goes when no block is left.
void TakeFirstOrder(const char* orderFile);

// Opens the video driver and device once per run (settings, live window, driver, device) and
// shows "Ready..."; a missing driver or device ends the program under the given codes.
void OpenVideoOnce(const char* noDriverCode, const char* noDeviceCode);
// The series record afresh: texts and pages cleared, suffix list emptied.
void ResetSeriesRecord(ImageRecord* record);

// Three beeps 300 ms apart (the series is full).
void SeriesFullBeeps();
void VideoBeep();

// Everything back to the start (tests).
void ResetLiveVideo();

}  // namespace capture
