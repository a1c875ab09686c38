#pragma once
// The data overlay settings after start-up: the reload of command 33114 and the measurement
// overlay switch of command 32906.
#include <string>

namespace measure {

// Reads the [Overlay] keys again with the reload defaults; reports "Load kolvanto.ini Error!"
// and changes nothing when the file cannot be opened. Lays the image windows out again while
// the data overlay is on. 1 read, 0 not.
int ReloadOverlaySettings();

// Flips MeasurementOverlayActive, stores it under [messover] "active", tells the partner and
// redraws every open image.
void ToggleMeasurementOverlay();

}  // namespace measure
