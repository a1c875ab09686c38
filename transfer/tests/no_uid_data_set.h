#pragma once
// A data set without meta header that begins with the patient's name and carries no SOP class or
// instance UID (nothing of group 0008): DCMTK reads it as an image, a store client sends it not.
#include <cstdio>
#include <functional>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/tests/dicom_test_files.h"

namespace transfer_test {

// Of the shape given, with what extra adds.
inline bool WriteDataSetWithoutUids(const std::string& path, const char* patient,
                                    const dicomtest::ImageSpec& shape = {dicomtest::Kind::kUnsigned12},
                                    const std::function<void(DcmDataset*)>& extra = {}) {
    const std::string source = path + ".part10";
    if (!dicomtest::WriteImage(shape, dicomtest::Syntax::kExplicit, source, extra)) return false;
    DcmFileFormat file;
    // Whole into memory: long values would else be read from the file removed below.
    const bool loaded = file.loadFile(source.c_str()).good() && file.loadAllDataIntoMemory().good();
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
