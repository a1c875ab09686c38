#pragma once
// DICOM test files written with DCMTK: images of the kinds the loader meets, in any transfer
// syntax DCMTK can encode, plus the attributes a test adds.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcxfer.h"

namespace dicomtest {

enum class Kind {
    kMono8,       // MONOCHROME2, 8 bits
    kMono1_8,     // MONOCHROME1, 8 bits
    kUnsigned12,  // MONOCHROME2, 12 of 16 bits
    kSigned12,
    kUnsigned16,
    kSigned16,
    kMono1_16,    // MONOCHROME1, 12 of 16 bits
    kPalette8,    // PALETTE COLOR, 8-bit table entries
    kPalette16,   // PALETTE COLOR, 16-bit table entries
    kRgb,         // interleaved
    kRgbPlanar,
    kYbrFull,
};
const char* KindName(Kind kind);
bool IsGrey16(Kind kind);
bool IsColourKind(Kind kind);  // colour, palette and YBR

// A file's transfer syntax; kAcrNema writes the data set alone (implicit little endian, no
// preamble, no meta header).
enum class Syntax { kImplicit, kExplicit, kBigEndian, kDeflated, kJpegBaseline, kJpegLossless, kJpegLs, kRle, kAcrNema };
const char* SyntaxName(Syntax syntax);

struct ImageSpec {
    Kind kind = Kind::kUnsigned12;
    int width = 40;
    int height = 30;
    int frames = 1;
};

// The stored sample of pixel (x, y, sample s) of frame f: a pattern that uses the kind's range.
int SourceSample(const ImageSpec& shape, int x, int y, int s, int f);

// Fills the image attributes and pixel data.
void FillImage(DcmDataset* ds, const ImageSpec& shape);

// Writes the data set (after extra changes) in the syntax; false when DCMTK cannot encode it.
bool WriteFile(DcmDataset* ds, Syntax syntax, const std::string& path);

// An image file of the kind; extra may add or change attributes before writing.
bool WriteImage(const ImageSpec& shape, Syntax syntax, const std::string& path,
                const std::function<void(DcmDataset*)>& extra = {});

// Registers the encoders (once) and the decoders the program registers at start-up.
void RegisterCodecs();

// The fragments of the data set's current compressed pixel data; null when it has none.
DcmPixelSequence* CompressedFragments(DcmDataset* ds);

// DCMTK's JPEG-LS encoders with stated coding parameters, encoder kind and fragment size (in
// kilobytes, 0 for one fragment a frame) while this lives; as the other test files have them after.
class JpegLsEncoding {
public:
    struct Options {
        Uint16 t1 = 0, t2 = 0, t3 = 0, reset = 0;  // 0: not stated
        bool cooked = true;
        Uint32 fragmentKb = 0;
    };
    explicit JpegLsEncoding(const Options& options);
    ~JpegLsEncoding();
    JpegLsEncoding(const JpegLsEncoding&) = delete;
    JpegLsEncoding& operator=(const JpegLsEncoding&) = delete;
};

// The SOP Instance UIDs of the DICOM files of a folder.
std::set<std::string> InstanceUids(const std::string& folder);
// What storescu's verbose report says the receiver acknowledged: the SOP Instance UIDs of the
// files (named as storescu was given them) whose store response was a success.
std::set<std::string> AcknowledgedUids(const std::string& report, const std::map<std::string, std::string>& uidOfFile);

}  // namespace dicomtest
