/*
 * Builds small synthetic DICOM images, writes them in a chosen transfer syntax, and reads back
 * which instances arrived in a folder or were acknowledged in a sender's log. Pixel values come
 * from a formula rather than stored data, so an expected sample can be recomputed from its
 * coordinates. Data flows from a shape description into a dataset, through an optional caller
 * hook, then through encoding into a file. Encoding depends on DCMTK's process-wide codec
 * registry, which is filled once on demand and can be temporarily altered for JPEG-LS.
 */
#include "dicom/tests/dicom_test_files.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmjpeg/djencode.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpeg/djrploss.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"
#include "dicom/dicom_load.h"
#include "dicom/dicom_startup.h"

namespace dicomtest {

// The enumerator's value is the index, so this table must keep the declaration order of Kind;
// inserting a kind in the middle means inserting its name at the same position.
const char* KindName(Kind kind) {
    static const char* const names[] = {"Mono8",  "Mono1_8",  "Unsigned12", "Signed12",  "Unsigned16", "Signed16",
                                        "Mono1_16", "Palette8", "Palette16", "Rgb", "RgbPlanar", "YbrFull"};
    return names[static_cast<int>(kind)];
}

const char* SyntaxName(Syntax syntax) {
    static const char* const names[] = {"Implicit", "Explicit", "BigEndian", "Deflated", "JpegBaseline",
                                        "JpegLossless", "JpegLs", "Rle", "AcrNema"};
    return names[static_cast<int>(syntax)];
}

bool IsGrey16(Kind k) {
    return k == Kind::kUnsigned12 || k == Kind::kSigned12 || k == Kind::kUnsigned16 || k == Kind::kSigned16 ||
           k == Kind::kMono1_16;
}

// Palette kinds count as colour here because they display as colour, although FillImage stores
// them with one sample per pixel and leaves them out of its own three-sample test.
bool IsColourKind(Kind k) {
    return k == Kind::kPalette8 || k == Kind::kPalette16 || k == Kind::kRgb || k == Kind::kRgbPlanar ||
           k == Kind::kYbrFull;
}

// Deterministic value of sample s at (x, y) in frame f. Each coordinate has its own multiplier, so
// swapped axes, channels or frames tend to show up as wrong values. For x=1, y=1, s=0, f=0, v is
// 138: kUnsigned12 gives 138*13 = 1794, kSigned12 gives 1794-2048 = -254, and kUnsigned16 gives
// 138*211 = 29118.
int SourceSample(const ImageSpec& shape, int x, int y, int s, int f) {
    const int v = x * 37 + y * 101 + s * 53 + f * 17;
    switch (shape.kind) {
    case Kind::kUnsigned12:
    case Kind::kMono1_16: return (v * 13) % 4096;
    case Kind::kSigned12: return (v * 13) % 4096 - 2048;
    case Kind::kUnsigned16: return (v * 211) % 65536;
    case Kind::kSigned16: return (v * 211) % 65536 - 32768;
    case Kind::kYbrFull: return s == 0 ? (v % 256) : 96 + (v % 64);  // chroma near the middle
    default: return v % 256;
    }
}

void FillImage(DcmDataset* ds, const ImageSpec& shape) {
    const Kind k = shape.kind;
    const bool colour = k == Kind::kRgb || k == Kind::kRgbPlanar || k == Kind::kYbrFull;
    const bool grey16 = IsGrey16(k);
    const int samples = colour ? 3 : 1;
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    // A fresh UID is generated on each call, so two images of the same shape have equal pixels but
    // remain distinct instances.
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(shape.height));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(shape.width));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(samples));
    const char* photometric = k == Kind::kMono1_8 || k == Kind::kMono1_16   ? "MONOCHROME1"
                              : k == Kind::kPalette8 || k == Kind::kPalette16 ? "PALETTE COLOR"
                              : k == Kind::kYbrFull                           ? "YBR_FULL"
                              : colour                                        ? "RGB"
                                                                              : "MONOCHROME2";
    ds->putAndInsertString(DCM_PhotometricInterpretation, photometric);
    // The 12-bit kinds still occupy 16 allocated bits, with the high bit at 11. Palette kinds fall
    // through to 8, since their pixels are table indexes whatever the width of the table entries.
    const int stored = k == Kind::kUnsigned12 || k == Kind::kSigned12 || k == Kind::kMono1_16 ? 12
                       : grey16                                                               ? 16
                                                                                              : 8;
    ds->putAndInsertUint16(DCM_BitsAllocated, grey16 ? 16 : 8);
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(stored));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(stored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, k == Kind::kSigned12 || k == Kind::kSigned16 ? 1 : 0);
    // Planar configuration is written only when there are three samples per pixel; for one sample
    // the attribute has no meaning.
    if (colour) ds->putAndInsertUint16(DCM_PlanarConfiguration, k == Kind::kRgbPlanar ? 1 : 0);
    if (shape.frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(shape.frames).c_str());
    if (k == Kind::kPalette8 || k == Kind::kPalette16) {
        const bool wide = k == Kind::kPalette16;
        // The descriptor holds the entry count, the first pixel value mapped, and the bits per
        // entry. With 256 entries starting at 0, every 8-bit index has its own entry.
        const Uint16 descriptor[3] = {256, 0, static_cast<Uint16>(wide ? 16 : 8)};
        const DcmTagKey descriptors[3] = {DCM_RedPaletteColorLookupTableDescriptor,
                                          DCM_GreenPaletteColorLookupTableDescriptor,
                                          DCM_BluePaletteColorLookupTableDescriptor};
        const DcmTagKey data[3] = {DCM_RedPaletteColorLookupTableData, DCM_GreenPaletteColorLookupTableData,
                                   DCM_BluePaletteColorLookupTableData};
        for (int c = 0; c < 3; ++c) {
            ds->putAndInsertUint16Array(descriptors[c], descriptor, 3);
            std::vector<Uint16> table(256);
            for (int i = 0; i < 256; ++i) {
                const int v = c == 0 ? i : c == 1 ? 255 - i : (i * 3) % 256;
                // Multiplying by 257 stretches 8 bits over the full 16-bit range: 255 becomes
                // 65535 and 1 becomes 0x0101, so the high byte of a wide entry equals the narrow
                // one.
                table[i] = static_cast<Uint16>(wide ? v * 257 : v);
            }
            ds->putAndInsertUint16Array(data[c], table.data(), 256);
        }
    }
    // The cast on the first factor makes the whole product evaluate as size_t instead of int.
    const std::size_t count = static_cast<std::size_t>(shape.width) * shape.height * samples * shape.frames;
    if (grey16) {
        std::vector<Uint16> pixels(count);
        std::size_t i = 0;
        for (int f = 0; f < shape.frames; ++f)
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x) {
                    const int v = SourceSample(shape, x, y, 0, f);
                    // Negative samples keep their two's complement pattern over the whole 16-bit
                    // cell, so -254 is stored as 0xFF02.
                    pixels[i++] = static_cast<Uint16>(v & (stored == 16 ? 0xFFFF : 0xFFFF));
                }
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count));
    } else {
        std::vector<Uint8> pixels(count);
        std::size_t i = 0;
        const std::size_t plane = static_cast<std::size_t>(shape.width) * shape.height;
        for (int f = 0; f < shape.frames; ++f)
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x)
                    for (int s = 0; s < samples; ++s) {
                        const Uint8 v = static_cast<Uint8>(SourceSample(shape, x, y, s, f));
                        if (k == Kind::kRgbPlanar)
                            pixels[f * plane * 3 + s * plane + static_cast<std::size_t>(y) * shape.width + x] = v;
                        else
                            pixels[i] = v;
                        ++i;
                    }
        ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count));
    }
}

void RegisterCodecs() {
    static bool done = false;
    if (done) return;
    done = true;
    DJEncoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    dicom::RegisterDicomDecoders();
    dicom::RegisterJpegLsDecoder();
}

// Returns the compressed fragments of the pixel data's current representation, or null when there
// is no pixel data or that representation is not encapsulated. The sequence still belongs to the
// dataset, so it must not be deleted or used after the dataset is gone.
DcmPixelSequence* CompressedFragments(DcmDataset* ds) {
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element) return nullptr;
    auto* pixels = static_cast<DcmPixelData*>(element);
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixels->getCurrentRepresentationKey(xfer, parameter);
    DcmPixelSequence* sequence = nullptr;
    return pixels->getEncapsulatedRepresentation(xfer, parameter, sequence).good() ? sequence : nullptr;
}

// Swaps the default JPEG-LS encoders for ones with the given options while this object lives.
// RegisterCodecs runs first to use up its one-time setup, and cleanup must precede the new
// registration because DCMTK ignores registerCodecs while its codecs are already registered.
JpegLsEncoding::JpegLsEncoding(const Options& o) {
    RegisterCodecs();
    DJLSEncoderRegistration::cleanup();
    DJLSEncoderRegistration::registerCodecs(o.t1, o.t2, o.t3, o.reset, o.cooked, o.fragmentKb);
}

// Restores the default settings, not those in force before construction, so overlapping lifetimes
// do not nest.
JpegLsEncoding::~JpegLsEncoding() {
    DJLSEncoderRegistration::cleanup();
    DJLSEncoderRegistration::registerCodecs();
}

bool WriteFile(DcmDataset* ds, Syntax syntax, const std::string& path) {
    RegisterCodecs();
    // Saving the bare dataset leaves out the preamble and meta header that DcmFileFormat would
    // add.
    if (syntax == Syntax::kAcrNema)
        return ds->saveFile(path.c_str(), EXS_LittleEndianImplicit).good();
    // DcmFileFormat deep-copies the dataset by default, so compression below leaves the caller's
    // pixel data as it was.
    DcmFileFormat file(ds);
    DcmDataset* copy = file.getDataset();
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    // These parameter objects sit outside the switch because params points at one of them until
    // encoding is finished. Lossless JPEG uses predictor 1, which the SV1 syntax requires, with no
    // point transform.
    DJ_RPLossy lossy(90);
    DJ_RPLossless lossless(1, 0);
    DJLSRepresentationParameter jpegLs(0, OFTrue);
    const DcmRepresentationParameter* params = nullptr;
    switch (syntax) {
    case Syntax::kImplicit: xfer = EXS_LittleEndianImplicit; break;
    case Syntax::kExplicit: xfer = EXS_LittleEndianExplicit; break;
    case Syntax::kBigEndian: xfer = EXS_BigEndianExplicit; break;
    case Syntax::kDeflated: xfer = EXS_DeflatedLittleEndianExplicit; break;
    case Syntax::kJpegBaseline: xfer = EXS_JPEGProcess1; params = &lossy; break;
    case Syntax::kJpegLossless: xfer = EXS_JPEGProcess14SV1; params = &lossless; break;
    case Syntax::kJpegLs: xfer = EXS_JPEGLSLossless; params = &jpegLs; break;
    case Syntax::kRle: xfer = EXS_RLELossless; break;
    case Syntax::kAcrNema: break;
    }
    // Encapsulated syntaxes need a compressed representation before saving, and an encoder failure
    // is returned as false. Deflated is not encapsulated: its compression covers the whole dataset
    // stream and happens during the save.
    if (DcmXfer(xfer).isEncapsulated()) {
        if (copy->chooseRepresentation(xfer, params).bad() || !copy->canWriteXfer(xfer)) return false;
    }
    return file.saveFile(path.c_str(), xfer).good();
}

bool WriteImage(const ImageSpec& shape, Syntax syntax, const std::string& path,
                const std::function<void(DcmDataset*)>& extra) {
    DcmDataset ds;
    FillImage(&ds, shape);
    // The hook runs after filling and before encoding, so it can override any generated attribute
    // and have the change reach the file.
    if (extra) extra(&ds);
    return WriteFile(&ds, syntax, path);
}

std::set<std::string> InstanceUids(const std::string& folder) {
    std::set<std::string> uids;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened yields an empty set instead of
    // an exception. Files that do not load as DICOM or lack an instance UID are skipped, and
    // repeated UIDs collapse into one.
    for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
        DcmFileFormat file;
        OFString uid;
        if (e.is_regular_file() && file.loadFile(e.path().c_str()).good() &&
            file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).good())
            uids.insert(uid.c_str());
    }
    return uids;
}

// Pairs each success line with the latest "Sending file: " line before it, whose path starts 14
// characters after the match. With a.dcm sent and successful, then b.dcm sent without a success
// line, only a.dcm's UID is returned. Paths must match the map keys exactly; unknown ones are
// ignored.
std::set<std::string> AcknowledgedUids(const std::string& report, const std::map<std::string, std::string>& uidOfFile) {
    std::set<std::string> uids;
    std::istringstream lines(report);
    std::string sending;
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t at = line.find("Sending file: "); at != std::string::npos) sending = line.substr(at + 14);
        if (line.find("Received Store Response (Success)") != std::string::npos && uidOfFile.count(sending))
            uids.insert(uidOfFile.at(sending));
    }
    return uids;
}

}  // namespace dicomtest
