#include "context/exposure_context.h"

#include <cstdio>
#include <cstring>

#include "shell/settings_startup.h"

namespace xray {

ExposureContextRecord ExposureContext;

void ClearExposureContext() { std::memset(&ExposureContext, 0, sizeof ExposureContext); }

void ClearExposureAfterJournal() {
    ExposureContextRecord& e = ExposureContext;
    std::memset(e.kv, 0, sizeof e.kv);
    std::memset(e.mas, 0, sizeof e.mas);
    std::memset(e.dap, 0, sizeof e.dap);
    std::memset(e.thickness, 0, sizeof e.thickness);
    e.remark[0] = e.manufacturer[0] = e.exposureIndex[0] = 0;
    std::snprintf(app::DoseAreaUnitText, sizeof app::DoseAreaUnitText, "%s", app::DoseAreaUnitDefault);
}

}  // namespace xray
