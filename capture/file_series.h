#pragma once
// The state of the file series of the live video and still capture: the last selected image
// and whether the series holds medical and non-medical images.
namespace capture {

// Forgets the last selected image and both kinds of image in the series. 1 done, 0 failed.
int ResetFileSeriesState();

}  // namespace capture
