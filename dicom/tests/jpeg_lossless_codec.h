#pragma once
// DCMTK's lossless JPEG codec on both sides of the decoder of our own: pictures its encoder
// writes with each predictor, and the frames handed back to it for its answer (the decoder's
// tests and its fuzz harness). The pictures and the codec's answer on a frame are the JPEG-LS
// helpers' (jpeg_ls_codec.h): both codecs take frames the same way.
#include <cstdint>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dicom/tests/jpeg_ls_codec.h"

namespace dicomtest {

// The picture in a data set compressed by DCMTK's lossless JPEG encoder with the predictor and
// point transform, the compressed form alone; predictor 1 without point transform is written as
// the first-order syntax, every other as the general one.
bool EncodeJpegLossless(const JpegLsPicture& p, DcmDataset* ds, int predictor, int pointTransform = 0);

}  // namespace dicomtest
