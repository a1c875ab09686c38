#include "dicom/tomo_series_files.h"

#include <string>

#include "base/protocol_log.h"
#include "document/image_record.h"

namespace dicom {

// TODO(dicom/tomography_series): the tomography series files replace this stand-in, which
// writes nothing.
int WriteTomoSeriesFiles(ImageRecord* record, const char* collectPath) {
    kv::WriteProtocol(("TODO(dicom/tomography_series): series files not built yet, " +
                       std::string(record ? record->filePath : "") + " not written to " + (collectPath ? collectPath : ""))
                          .c_str());
    return -1;
}

}  // namespace dicom
