#include "xray/exposure_dicom.h"

#include <string>

#include "base/protocol_log.h"

namespace xray {

// TODO(xray/exposure_dicom): stand-in until the acquisition module writes "KV_1", "MAS1",
// "DAP1", "DAPUNIT" and "PCM1" into the file through DCMTK; the copy stays as it was.
int WriteExposureToDicom(ImageRecord* record, const char* dicomPath) {
    (void)record;
    kv::WriteProtocol((std::string("Exposure values not written into ") + (dicomPath ? dicomPath : "")).c_str());
    return 0;
}

}  // namespace xray
