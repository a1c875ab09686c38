#pragma once
// The DICOM commands on the command bus: "Send DICOM store (standard connection)" (32867) on
// the active image.
#include <functional>

class CKolvan32Doc;

namespace dicom_services {

// activeDocument: the main frame's active image document, null without one.
void RegisterDicomCommandArms(std::function<CKolvan32Doc*()> activeDocument);

}  // namespace dicom_services
