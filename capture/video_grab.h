#pragma once
// Taking the current video frame into an image series, and the live preview around it.
namespace capture {

// Appends the current frame of the live video as the next image of the series file.
// 0 on success, -1 when no frame could be taken.
int GrabSeriesImage(const char* seriesPath);

// The live preview: stopped and started again (0 done, -1 not), its window shown or hidden,
// and the window destroyed when the capture ends for good.
int StopVideoPreview();
int StartVideoPreview();
void ShowVideoPreviewWindow(bool show);
void DestroyVideoPreviewWindow();

}  // namespace capture
