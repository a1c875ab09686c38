#pragma once
// Taking the current video frame into an image series, and the live window around the
// preview (the preview itself is the capture module's: capture_driver.h).
#include "capture/capture_driver.h"
#include "imaging/image.h"

namespace capture {

// Appends the current frame of the live video as the next page of the series file. Nothing
// when the path is empty or the live video is not running. 0 on success, -1 when no image was
// added (series full, no frame, not written).
int GrabSeriesImage(const char* seriesPath);

// The series' shared steps, for the grab and for adding open images.
// The series holds its maximum of pages: three beeps and "Maximum amount of images in the image
// series reached!" under the code; true. False (nothing shown) while there is room.
bool RefuseFullSeries(const char* code);
// Appends the image as the next page of the series file. On failure "Grabbed image cannot be
// written!" under the code and false; the image stays the caller's either way.
bool AppendSeriesPage(imaging::ImageHandle image, const char* seriesPath, const char* failureCode);

// The live window shown or hidden (on top when shown), and destroyed when the capture ends
// for good.
void ShowVideoPreviewWindow(bool show);
void DestroyVideoPreviewWindow();

// The sites of the current dermatology series that hold images (archived, photographed, or the
// current one with pages); 0 while there is none. Kept by the dermatology series.
int DermatologyImageCount();

}  // namespace capture
