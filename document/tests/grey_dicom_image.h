#pragma once
// The small grey image the DICOM file tests write with DCMTK: 8 x 8 words, pixel i holding i * 60.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

namespace fixtures {

// Puts the image's attributes and pixel data into the data set, `bitsStored` bits of each word used.
inline void PutGreyImage8x8(DcmDataset* ds, Uint16 bitsStored) {
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 8);
    ds->putAndInsertUint16(DCM_Columns, 8);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, bitsStored);
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    Uint16 pixels[64];
    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<Uint16>(i * 60);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels, 64);
}

}  // namespace fixtures
