/*
 * Takes the exposure values from the record before the file is touched, then puts them into the
 * data set as strings inside the callback of RewriteDicomFile, whose result decides the return
 * value.
 */
#include "dicom/exposure_dicom.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/dicom_write.h"

namespace dicom {

int WriteExposureToDicom(ImageRecord* record, const char* dicomPath) {
    if (!record || !dicomPath || !record->suffixList || !record->rawXray || !record->xray) return 0;
    // The same values, units and cuts as the program's own DICOM writer gives these elements.
    const auto values = dicom::ExposureElementValues(record);
    const auto result = dicom::RewriteDicomFile(
        dicomPath,
        [&values](DcmFileFormat& file) {
            DcmDataset* ds = file.getDataset();
            // DCMTK may leave large values in the file until they are asked for; loading them
            // first frees the data set from later reads.
            if (ds->loadAllDataIntoMemory().bad()) return false;
            for (const auto& [element, value] : values) {
                if (ds->putAndInsertString(DcmTagKey(0x0018, element), value.c_str()).bad()) return false;
            }
            return true;
        },
        true);
    // Any result but Done counts as failure.
    return result == dicom::DicomRewrite::Done ? 1 : 0;
}

}  // namespace dicom
