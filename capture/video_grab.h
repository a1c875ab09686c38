#pragma once
// Taking the current video frame into an image series.
namespace capture {

// Appends the current frame of the live video as the next image of the series file.
// 0 on success, -1 when no frame could be taken.
int GrabSeriesImage(const char* seriesPath);

}  // namespace capture
