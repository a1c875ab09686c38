#include "dicom/decoded_copy.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "dicom/dicom_load.h"
#include "dicom/dicom_startup.h"
#include "dicom/dicom_text.h"
#include "document/dicom_file_save.h"
#include "platform/paths.h"

namespace dicom {

bool WriteDecodedDicomCopy(const std::string& source, const std::string& target, bool utf8Texts) {
    // A copy may be asked for before any image of the syntax was opened.
    RegisterDicomDecoders();
    RegisterJpegLsDecoder();
    DcmFileFormat file;
    if (file.loadFile(platform::NativePath(source).c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength,
                      ERM_autoDetect)
            .bad())
        return false;
    DcmDataset* ds = file.getDataset();
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() || !ds->canWriteXfer(EXS_LittleEndianExplicit))
        return false;
    if (utf8Texts) {
        if (!TextsToUtf8(ds)) return false;
        // After the set is UTF-8 (or the texts ASCII), where a '^' or '=' byte is that character.
        OFString name;
        if (ds->findAndGetOFStringArray(DCM_PatientName, name).good()) {
            const std::string trimmed = PersonNameTrimmed(name.c_str());
            if (trimmed != name.c_str() && ds->putAndInsertString(DCM_PatientName, trimmed.c_str()).bad()) return false;
        }
    }
    return document::SaveDicomFile(file, target, EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL,
                                   EPD_noChange, {.mode = 0666, .durable = true})
        .good();
}

}  // namespace dicom
