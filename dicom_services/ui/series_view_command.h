#pragma once
// The image view's "Load DICOM image series" (32844): the shown DICOM image replaced by the
// series it belongs to.
#include "platform/cmd_target.h"

namespace dicom_services::ui {

// The view's command and update entries.
platform::MessageMapEntry ReloadDicomSeriesEntry();
platform::MessageMapEntry ReloadDicomSeriesUpdate();

}  // namespace dicom_services::ui
