#pragma once
// The input formats of the plate readers and detectors whose images the detector import reads:
// four raw kinds (plain little-endian 16-bit pixel arrays, with or without a header) and four
// file kinds that go through the DICOM or the 16-bit TIFF loader. The import (detector_import)
// picks the kind once per run and does everything around the reading.
#include <cstddef>
#include <cstdint>

#include "document/image_record.h"

namespace xray {

enum class DetectorKind { Thales, Icr, Xcan, Kodak, DrTech, Trixell, QuiltoAgfa, Zevo };

// The first condition that holds: start words "TROENT", "CROENT", "XROENT", then the Kodak reader
// setting, then "DRTRNT", "TRXRNT", "AGFRNT"; ZEVO otherwise.
DetectorKind ChooseDetectorKind(const char* startWord, bool kodakReader);

// THALES, ICR, XCAN and Kodak go through a file loader; the others are read here as raw pixels.
bool IsFileKind(DetectorKind kind);

// Record text MANU and modality (T-Geraet) of a kind.
const char* DetectorManufacturer(DetectorKind kind, bool zevoHeaderFile, bool readerExposureIndex);
const char* DetectorModality(DetectorKind kind);

// Where a raw kind's pixels are and what they hold.
struct RawDetectorLayout {
    std::int32_t fullWidth = 0, fullHeight = 0;  // as stored in the file
    std::int32_t border = 0;                      // cut from each side
    std::int32_t width = 0, height = 0;           // after the cut
    std::int32_t pixelSize = 0;                   // µm, 0 unknown
    std::int64_t dataOffset = 0;                  // byte of the first pixel
    int bitsAllocated = 16, highBit = 11, bitsStored = 12;
    bool sixteenBit = false;  // the value convention's "16-bit data"
};

// Reads the header of a raw kind (ZEVO with header, Trixell) and fixes its layout from the header
// and the hand-over width, height and pixel size. 0; -2030 the file cannot be opened or a ZEVO
// header length is not 728 ("Error in file header!", 11326, shown); -2100 sizes not positive, a
// border of half a dimension or more, a gap that is negative or beyond the file; -2110 the file
// is shorter than the pixels it announces.
int ReadRawDetectorLayout(DetectorKind kind, const char* path, std::int32_t width, std::int32_t height,
                          std::int32_t pixelSize, bool zevoHeaderFile, RawDetectorLayout* layout);

// Reads layout.width x layout.height pixels into raw with the border cut; DRTech's saturated
// pixels are scattered below maxpix. 0; -2030 cannot open, -2110 short, -3020 no read buffer.
int ReadRawDetectorPixels(DetectorKind kind, const char* path, const RawDetectorLayout& layout, std::uint16_t* raw);

// A file kind: its loader fills the record, then the Kodak reader's border cut, the first grid
// suppression (Raster 1), bit depths and the kind's texts (TYPE, DVNR, SNNR emptied, SENSITIVITY,
// the Kodak exposure index). The record keeps what the loader made beside the raw buffer (its
// display image of the size before the cut, its histogram, display table and suffix keys); the
// import makes its own. sixteenBit receives the value convention's flag. ei360 is the
// hand-over's exposure index of the Kodak reader (nullptr or empty: none); with
// ReaderExposureIndex it becomes SWERT when the file's SWERT is empty or 0. 0; -2030 the loader
// failed or gave no 16-bit grey image; -2100 a ZevoBorder of half a dimension or more (or
// negative); -3020 no buffer for the cut.
int LoadDetectorFile(DetectorKind kind, const char* path, ImageRecord* record, std::int32_t pixelSize,
                     const char* sensitivity, bool* sixteenBit, const char* ei360 = nullptr);

// The kind's value convention over count values (inversions, the 12-bit check with its one
// warning 11669), reporting progress.
void ApplyDetectorValueConvention(DetectorKind kind, bool sixteenBit, std::uint16_t* raw, std::size_t count);

}  // namespace xray
