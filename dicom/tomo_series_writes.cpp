#include "dicom/tomo_series_writes.h"

#include <string>

#include "base/protocol_log.h"
#include "document/image_record.h"

namespace dicom {

// TODO(dicom/tomo_series): the series writers replace these stand-ins, which write nothing and
// report failure, so that callers fall back to the plain file.
int WriteTomoSeriesPatient(ImageRecord* record) {
    kv::WriteProtocol(("TODO(dicom/tomo_series): series patient not written, " +
                       std::string(record ? record->fileName : ""))
                          .c_str());
    return 0;
}

// TODO(dicom/tomo_series): see above.
int WriteTomoCollectFile(const char* pattern, const char* folder) {
    kv::WriteProtocol(("TODO(dicom/tomo_series): collection file not rebuilt, " + std::string(pattern ? pattern : "") +
                       " " + (folder ? folder : ""))
                          .c_str());
    return 0;
}

}  // namespace dicom
