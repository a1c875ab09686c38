#pragma once
// Set by the "Service" buttons of the work list and waiting dialogs (an image is transmitted
// by hand from the server for service use), cleared when they open and by the acquisition
// steps. While it is set the DICOM loader takes no worklist order. The CR-database fetch
// thread reads it.
#include <atomic>

namespace context {

extern std::atomic<int> ServiceTransmission;

}  // namespace context
