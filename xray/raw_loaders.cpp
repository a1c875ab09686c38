#include "xray/raw_loaders.h"

namespace xray {

DetectorHandOverRecord DetectorHandOver;

// ImportDetectorImage is in detector_import.cpp.

}  // namespace xray
