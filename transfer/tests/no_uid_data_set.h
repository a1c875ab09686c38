#pragma once
// A data set without meta header that begins with the patient's name and carries no SOP class or
// instance UID (nothing of group 0008): DCMTK reads it as an image, a store client sends it not.
#include <cstdio>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/tests/dicom_test_files.h"

namespace transfer_test {

inline bool WriteDataSetWithoutUids(const std::string& path, const char* patient) {
    const std::string source = path + ".part10";
    if (!dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, source)) return false;
    DcmFileFormat file;
    const bool loaded = file.loadFile(source.c_str()).good();
    std::remove(source.c_str());
    if (!loaded) return false;
    DcmDataset* ds = file.getDataset();
    for (unsigned long i = ds->card(); i-- > 0;)
        if (ds->getElement(i)->getGTag() < 0x0010) delete ds->remove(i);
    ds->putAndInsertString(DCM_PatientName, patient);
    ds->putAndInsertString(DCM_PatientID, "NOUID1");
    return ds->saveFile(path.c_str(), EXS_LittleEndianImplicit).good();
}

}  // namespace transfer_test
