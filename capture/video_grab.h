#pragma once
// Taking the current video frame into an image series, and the live window around the
// preview (the preview itself is the capture module's: capture_driver.h).
#include "capture/capture_driver.h"

namespace capture {

// Appends the current frame of the live video as the next page of the series file. Nothing
// when the path is empty or the live video is not running. 0 on success, -1 when no image was
// added (series full, no frame, not written).
int GrabSeriesImage(const char* seriesPath);

// The live window shown or hidden (on top when shown), and destroyed when the capture ends
// for good.
void ShowVideoPreviewWindow(bool show);
void DestroyVideoPreviewWindow();

// The images taken of the current dermatology series; 0 while there is none.
int DermatologyImageCount();

}  // namespace capture
