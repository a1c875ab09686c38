/*
 * One global exposure record and its reset to all zero bytes.
 */
#include "xray/exposure_context.h"

#include <cstring>

namespace xray {

ExposureContextRecord ExposureContext;

void ClearExposureContext() { std::memset(&ExposureContext, 0, sizeof ExposureContext); }

}  // namespace xray
