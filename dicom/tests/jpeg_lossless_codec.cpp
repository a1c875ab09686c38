/*
 * Fills a data set with a generated picture and has DCMTK compress it to lossless JPEG. The
 * uncompressed pixels and their bit depth must be in place before the representation is chosen,
 * since the encoder works from them.
 */
#include "dicom/tests/jpeg_lossless_codec.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpeg/djencode.h"
#include "dcmtk/dcmjpeg/djrplol.h"

namespace dicomtest {

bool EncodeJpegLossless(const JpegLsPicture& p, DcmDataset* ds, int predictor, int pointTransform) {
    DJEncoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    FillImage(ds, {p.kind, p.width, p.height, p.frames});
    // Replaces the depth that goes with the kind, so a 10-bit picture can use kUnsigned12.
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(p.bits));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(p.bits - 1));
    const std::vector<int> words = SourceWords(p);
    if (p.kind == Kind::kMono8) {
        std::vector<Uint8> bytes(words.begin(), words.end());
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else if (p.kind != Kind::kRgb) {
        std::vector<Uint16> pixels(words.begin(), words.end());
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    }
    // Only predictor 1 with transform 0 fits the first-order syntax; predictor 1 with transform 2
    // takes the general one.
    const E_TransferSyntax xfer = predictor == 1 && pointTransform == 0 ? EXS_JPEGProcess14SV1 : EXS_JPEGProcess14;
    DJ_RPLossless parameter(predictor, pointTransform);
    if (ds->chooseRepresentation(xfer, &parameter).bad()) return false;
    ds->removeAllButCurrentRepresentations();
    return ds->getCurrentXfer() == xfer;
}

}  // namespace dicomtest
