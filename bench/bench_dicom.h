#pragma once
// Shared by the benchmarks that open a 12-bit grey image: the image of AnatomyPixels12 in a data
// set, and as a CR DICOM file, plain or compressed JPEG-LS lossless, written through DCMTK.
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"

namespace kvbench {

// The image of AnatomyPixels12, size x size, 12 of 16 bits, window centre 2048 and width 3000,
// into the data set, uncompressed.
inline void PutAnatomyImage(DcmDataset* ds, int size) {
    const std::vector<std::uint16_t> pixels = AnatomyPixels12(size);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(size));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(size));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_WindowCenter, "2048");
    ds->putAndInsertString(DCM_WindowWidth, "3000");
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
}

// A size x size CR image, window centre 2048 and width 3000; false when it cannot be written.
inline bool WriteCrFile(const std::string& path, int size, bool jpegLs) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_PatientName, "Open^Bench");
    ds->putAndInsertString(DCM_PatientID, "4711");
    PutAnatomyImage(ds, size);
    if (!jpegLs) return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
    DJLSEncoderRegistration::registerCodecs();
    DJLSRepresentationParameter lossless(2, OFTrue);
    const bool ok = ds->chooseRepresentation(EXS_JPEGLSLossless, &lossless).good() &&
                    file.saveFile(path.c_str(), EXS_JPEGLSLossless).good();
    DJLSEncoderRegistration::cleanup();
    return ok;
}

}  // namespace kvbench
