#pragma once
// DCMTK's JPEG-LS codec on both sides of the decoder of our own: pictures its encoder writes, and
// the answer its decoder gives on a frame, the answer ours must give where it answers at all
// (the decoder's tests and its fuzz harness).
#include <cstdint>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dicom/tests/dicom_test_files.h"

namespace dicomtest {

// The samples of one picture: (x, y, frame) within the stored range of `bits`.
using Samples = int (*)(int x, int y, int f, int bits);

// A ramp under a slow wave, with a little noise: small errors, small Golomb orders.
int SmoothSamples(int x, int y, int f, int bits);
// Every value equally likely: large orders.
int NoiseSamples(int x, int y, int f, int bits);
// A smooth picture with sudden extremes: codes whose unary part runs out, the escapes.
int SpikeSamples(int x, int y, int f, int bits);
// Flat stretches: runs that reach the line's end, runs broken by a sample equal to the one above
// and by one that differs from it, whole flat lines.
int FlatSamples(int x, int y, int f, int bits);

struct JpegLsPicture {
    const char* name;
    Kind kind;  // sign and allocation as the test files have them
    int bits;   // stored bits
    int width, height, frames;
    Samples samples;
    JpegLsEncoding::Options encoding;
};

bool IsSignedKind(Kind kind);

// The picture's words as the data set stores them, frame after frame (signed pictures in two's
// complement of the stored bits).
std::vector<int> SourceWords(const JpegLsPicture& p);

// The picture in a data set compressed by DCMTK's encoder, the compressed form alone.
bool EncodeJpegLs(const JpegLsPicture& p, DcmDataset* ds, E_TransferSyntax xfer = EXS_JPEGLSLossless,
                  Uint16 nearLossless = 0);

// The compressed fragments of the data set, the offset table left out.
std::vector<std::vector<std::uint8_t>> JpegLsFragments(DcmDataset* ds);

// Frame f's stream as the loader hands it to the decoder: its own fragment where each frame has
// one, all fragments joined for a single frame; empty where the fragments do not tell the frames
// apart (the loader then leaves the frame to the codec).
std::vector<std::uint8_t> JpegLsFrameStream(DcmDataset* ds, int f);

// The data set's compressed pixel data replaced by these fragments (after an empty offset table)
// in that transfer syntax.
void PutCompressedFragments(DcmDataset* ds, const std::vector<std::vector<std::uint8_t>>& fragments,
                            E_TransferSyntax xfer = EXS_JPEGLSLossless);

// The bytes a sample of the data set's frames takes, as DCMTK's codec counts them.
int JpegLsSampleBytes(DcmDataset* ds);

// DCMTK's codec on frame f, as the loader calls it: false where it refuses the frame, else its
// samples as words.
bool DcmtkJpegLsFrame(DcmDataset* ds, int f, std::vector<std::uint16_t>* words);

}  // namespace dicomtest
