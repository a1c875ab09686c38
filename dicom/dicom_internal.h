#pragma once
// What the DICOM loaders and readers share inside the module: the attributes of one file,
// the tag readers, the palette and lookup-table reader, the attribute takeover and the steps
// of loading that the single-image and the series loader both run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/translatable.h"
#include "dicom/dicom_file_read.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "shell/progress_status.h"

namespace view {
class ShownByteMapper;
}

class DcmItem;
class DcmDataset;
class DcmElement;
class DcmTagKey;
class DcmFileFormat;
class DicomImage;

namespace dicom {

inline constexpr int kTextSize = 256;
inline constexpr int kShortTextSize = 64;
inline constexpr int kPrivateTextSize = 4096;

// The attributes of one file that the loading needs (texts cut and blanked by
// CopyDicomString; OEM ones converted to the OEM code page).
struct DicomAttributes {
    char kindText[16] = {};  // "DICOM: " or "ACR-NEMA: "
    // image
    char photometric[kTextSize] = {};
    char numberOfFrames[kTextSize] = {};
    std::uint16_t frameIncrementGroup = 0, frameIncrementElement = 0;
    bool hasFrameIncrement = false;
    char frameTime[kTextSize] = {}, cineRate[kTextSize] = {}, frameDelay[kTextSize] = {},
         actualFrameDuration[kTextSize] = {};
    std::uint16_t rows = 0, columns = 0, bitsAllocated = 0, bitsStored = 0, highBit = 0, pixelRepresentation = 0;
    char windowCenter[kTextSize] = {}, windowWidth[kTextSize] = {};
    bool hasWindowCenter = false, hasWindowWidth = false;
    char rescaleIntercept[kTextSize] = {}, rescaleSlope[kTextSize] = {};
    // patient, study, exposure
    char imageType[kTextSize] = {};                 // OEM
    char acquisitionDate[kShortTextSize] = {};
    char contentDate[kTextSize] = {}, contentTime[kTextSize] = {};
    char accessionNumber[kTextSize] = {};
    char modalityOem[kTextSize] = {};               // OEM
    char manufacturer[kTextSize] = {};              // OEM
    char studyDescription[kTextSize] = {};          // OEM
    char seriesDescription[kTextSize] = {};         // OEM
    char patientName[kTextSize] = {};               // OEM
    char responsiblePerson[kTextSize] = {};         // OEM
    std::string responsiblePersonUtf8;              // the whole value, UTF-8
    std::string patientNameUtf8;                    // the whole value, UTF-8
    char patientId[kTextSize] = {};                 // OEM
    char birthDate[kTextSize] = {};
    char sex[kShortTextSize] = {};
    std::uint16_t pregnancy = 4;
    char patientComments[kTextSize] = {};           // OEM
    char bodyPart[kTextSize] = {};                  // OEM
    char kvp[kShortTextSize] = {};
    char spatialResolution[kTextSize] = {}, imagerPixelSpacing[kTextSize] = {}, pixelSpacing[kTextSize] = {};
    char exposure[kShortTextSize] = {}, exposureMicroAs[kShortTextSize] = {};
    char doseAreaProduct[kTextSize] = {};
    char bodyPartThickness[kTextSize] = {};
    char processingDescription[kTextSize] = {};     // OEM
    char cassetteSize[kTextSize] = {};
    char relativeExposure[kTextSize] = {};
    char sensitivity[kTextSize] = {};               // reformatted
    char lgmValue[kTextSize] = {};                  // (0019,1015) decoded
    char prae[kPrivateTextSize] = {};               // (0019,4001)
    char filter0[kPrivateTextSize] = {};            // (0019,4002)
    char studyInstanceUid[kTextSize] = {};
    char seriesInstanceUid[kTextSize] = {};
};

// Reads the attributes from the top level of the data set; the record's modality, patient
// orientation and acquisition date are copied straight in when present.
void ReadDicomAttributes(DcmItem* dataset, DicomAttributes* a, ImageRecord* record);

// The palette of the shown 8-bit image from the palette colour tables (a grey ramp without).
struct DicomPalette {
    std::uint16_t red[256], green[256], blue[256];
    int divisor = 1;
    bool large = false;  // red entries came from (0028,1211)
};

// The palette, then the modality LUT (else the VOI LUT) into the record's VOI table, always
// inverted (the display table inverts back). With onlyNonXray (the page-step re-read) the
// curve type becomes 2 only for non-X-ray records. 0, or -2061 when a table cannot be had
// (the tables allocated so far freed).
int ReadDicomTables(DcmItem* dataset, ImageRecord* record, bool onlyNonXray, DicomPalette* palette);

// The attribute takeover of LoadDicomImage: record texts and suffix keys, the current patient
// and the running exposure, by operating mode.
void TakeOverDicomAttributes(DicomAttributes* a, ImageRecord* record);

// Record texts of the takeover that the series loader uses too (Names: "T-FName" and
// "T-VName"; BirthDate: "T-GJhr", "T-GMon", "T-GTag"; TimeStamp: "T-BTime"; PixelSize: the
// pixel size from the spacing texts, else "T-Abs"; PatientId: "PKZL").
void TakeOverPatientNames(const DicomAttributes& a, ImageRecord* r);
void TakeOverPatientId(const DicomAttributes& a, ImageRecord* r);
void TakeOverBirthDate(const DicomAttributes& a, ImageRecord* r);
void TakeOverImageTimeStamp(const DicomAttributes& a, ImageRecord* r);
void TakeOverPixelSize(const DicomAttributes& a, ImageRecord* r);

// Sensitivity as the suffix carries it: "%d" when whole, else "%0.3f"; empty stays empty.
void ReformatSensitivity(const char* text, char* out, int size);
// (0019,1015): components read as hexadecimal character codes, ended by the first one below
// 33 or above 127.
void DecodeLgmValue(const char* text, char* out, int size);

bool DicomStartsWithNoCase(const char* text, const char* prefix);

// The message box of the loaders: the text as it stands, the program's title, OK.
void ShowDicomMessage(const char* text);

// The file's window and rescale as the record holds them. The window arithmetic adds 16-bit
// offsets to centre and intercept, so both stay within ±2^30; the width is 16-bit. A centre or
// width that is no finite number is none; an intercept that is none or beyond the bound is 0.
std::optional<std::int32_t> DicomWindowCentre(const char* text);
std::optional<std::uint16_t> DicomWindowWidth(const char* text);
double DicomRescaleIntercept(const char* text);

// What the loaders derive from the image attributes of one file.
struct DicomImageValues {
    bool palette = false;      // PALETTE COLOR
    bool colour = false;       // not MONOCHROME (palette included)
    bool monochrome1 = false;
    bool isSigned = false;     // Pixel Representation 1
    bool grey16 = false;       // more than 8 bits allocated and not colour
    std::int32_t offset = 0;   // 32768 for signed data
    std::int64_t fullRange = 0;
    std::int32_t centre = 0;   // window, stored-value units
    std::uint16_t width = 0;
    int windowCount = 0;       // 2: centre and width present
    std::uint8_t displayXor = 0;
};
DicomImageValues FormDicomImageValues(const DicomAttributes& a);

// Plain 16-bit grey files: uncompressed little endian, MONOCHROME1 or MONOCHROME2 as DCMTK spells
// them, one sample of 16 bits with the high bit on top of the stored ones, no rescale but slope
// 1 and intercept 0, no modality LUT, no overlay, the frames DCMTK would count, and their pixel
// data really there. DicomImage only copies such words (the stored bits; signed ones moved to
// 32768), so the loader reads them straight into the raw buffer instead.
// Whether the loader reads the file as plain: a plain file, or one that would be plain but for
// its lossless compression (JPEG lossless, JPEG-LS lossless, RLE), whose pixel data is then
// decoded in the data set by the codec a DicomImage would use (*decoded set; the compressed form
// is gone even when the decoded file turns out not plain). Given frames, a JPEG-LS file's frames
// are decoded by that codec straight into a buffer of their own instead (*frames, the raw
// buffer to be; std::free), and the data set keeps its compressed form.
bool TakesPlainGrey16(DcmDataset* ds, const DicomAttributes& a, const DicomImageValues& v, bool* decoded,
                      std::uint16_t** frames = nullptr);
// Off: every file goes through DicomImage (to compare both ways on the same file).
void SetPlainGrey16Reading(bool on);
bool PlainGrey16Reading();

// One pass over the rows of a 16-bit grey image whose pages lie back to back in raw, on worker
// threads: the words are read from the pixel data element, or taken from memory, or are already
// in raw; page 0 is counted into the histogram (added to what it holds) and, with a table,
// mapped into the shown rows; the value range of every page is kept. The calling thread makes
// the progress calls ForEachTenth(width x height, 0, 10) makes.
struct Grey16Words {
    // value = ((word & mask) ^ flip) + shift; levels = mask + 1
    std::uint16_t mask = 0xFFFF, flip = 0, shift = 0;
};
struct Grey16Pass {
    DcmElement* element = nullptr;         // read from here into raw,
    const std::uint16_t* words = nullptr;  // or mapped from here into raw,
    bool transform = false;                // else raw holds the values already
    Grey16Words map;
    std::uint16_t* raw = nullptr;
    int width = 0, height = 0, pages = 1;
    std::uint32_t* histogram = nullptr;
    const view::ShownByteMapper* high = nullptr;  // display byte by value; none: no shown rows
    std::uint8_t* shown = nullptr;
    std::size_t shownStride = 0;
    // out: the values' range over every page
    std::uint16_t minimum = 0, maximum = 0;
};
// False when the element cannot be read.
bool RunGrey16Pass(Grey16Pass* pass);

// Native pixel data shorter than Rows x Columns x samples x frames: DCMTK would pad it with
// black and show a damaged file as if it were whole.
bool NativePixelDataTooShort(DcmDataset* ds, const DicomAttributes& a);

// Number of Frames, at least 1.
int DicomFrameCount(const DicomAttributes& a);

// Compressed pixel data are decoded at the size the header declares, before any check of
// ours: refused beforehand when the frames to decode would not fit the record (the imaging
// layer's cap), for RLE when the image is more than the format's largest ratio (64 : 1) above
// its fragments' bytes, for JPEG and JPEG-LS when the first frame's stream declares fewer
// samples than the header. Shows kDicomTooLargeText when it refuses.
inline constexpr const char* kDicomTooLargeText =
    kv::N_("The image's compressed pixel data declare a size that cannot be loaded!");
bool EncapsulatedPixelDataTooLarge(DcmDataset* ds, const DicomAttributes& a, std::uint64_t frames);

// The first of the first `frames` frames (from 1) of a JPEG-LS file whose stream does not end
// with its end marker, 0 when each does or the file is not JPEG-LS. DCMTK's codec reads such a
// stream past the end of its buffer, and what it makes of it hangs on what lies there.
std::uint64_t JpegLsFrameWithoutEnd(DcmDataset* ds, std::uint64_t frames);

// Pixel data no image can be made of: fewer than two rows or columns, native data too short,
// compressed data too large for the frames to decode (kDicomLoadError), a JPEG-LS frame of the
// first `frames` cut before its end marker (kDicomDamaged). Says so, ends the progress, and gives
// the code; 0 for usable data.
int PixelDataUnusable(DcmDataset* ds, const DicomAttributes& a, std::uint64_t frames);

// The rendering's status as a message, unless ShowStatusAndOverlays showed it already, and the
// code of the failure: kDicomLoadError where memory ran out, else kDicomDamaged.
int ShowDicomRenderFailure(DicomImage* di, bool statusShown);

// Everything one loader call holds; released on every way out.
struct DicomLoadState {
    DcmFileFormat* file = nullptr;  // owned until the DicomImage takes it over
    DicomImage* image = nullptr;
    std::uint8_t* display = nullptr;
    DicomLoadState() = default;
    DicomLoadState(const DicomLoadState&) = delete;
    DicomLoadState& operator=(const DicomLoadState&) = delete;
    ~DicomLoadState();
};

// The start of a load: the earlier image goes, the pending gradation is consumed, the DICOM
// date and the VOI flag are cleared.
void ClearRecordForDicomLoad(ImageRecord* r);

// A new DicomImage: its status shown when it is not normal (true then), its overlays on.
bool ShowStatusAndOverlays(DicomImage* di);

// The kind of file into a->kindText and the parsed file into s->file: 0, kDicomCannotOpen
// (no file), or kDicomLoadError after the message box (not DICOM).
int OpenDicomFile(const std::string& nativePath, DicomAttributes* a, DicomLoadState* s);
// The kind of file by its Part-10 marker (ReadPart10Marker) into a->kindText.
void TakeDicomFileKind(int part10Marker, DicomAttributes* a);

// The DicomImage flags by kind and palette (CIF_TakeOverExternalDataset always).
unsigned long DicomImageFlags(const DicomImageValues& v, bool largePalette);
// The rendering object of s->file's frames from the first (all for 0), which takes the file format
// over (s->image holds it); null after the message when there is no room for it. A decoded file's
// pixel data is native, its compressed form gone.
DicomImage* MakeRenderingObject(DicomLoadState* s, const DicomImageValues& v, const DicomPalette& pal, bool decoded,
                                unsigned long frames);

// The shown image, its pixel buffers and histogram released; the tables stay.
void ReleaseRecordImage(ImageRecord* r);
void FreeRecordTables(ImageRecord* r);

// The pending gradation into the record (or the defaults), consumed either way.
void TakePendingGradation(ImageRecord* r);

// Pixel range, inversion word, bit layout, the file's window and rescale into the record
// (everything of the first page but the page count and frame time).
void StoreDicomPixelRange(ImageRecord* r, const DicomImageValues& v, const DicomAttributes& a, double minimum,
                          double maximum);

// The pixel range alone (part of the above): the stored minimum and maximum, clipped to the
// full range; equal ones give the full range.
void StoreDicomPixelMinMax(ImageRecord* r, const DicomImageValues& v, double minimum, double maximum);

// Exactly one kind flag, the DICOM-source flag, the display size and bits per pixel.
void SetDicomImageKind(ImageRecord* r, const DicomImageValues& v, int width, int height);

// The palette of the shown 8-bit image from the palette tables.
void SetShownPalette(imaging::ImageHandle shown, const DicomPalette& palette);

// One frame of a 16-bit grey image into out (samples values): stored values, plus 32768 for
// signed data. bits is the depth to render at (16 when the image is deeper); at 8 bits or
// less narrow (samples bytes) takes the rendering first. False when DCMTK cannot render it.
int Grey16RenderDepth(DicomImage* di);
bool RenderGrey16Frame(DicomImage* di, int bits, unsigned long frame, std::uint16_t* out, std::uint64_t samples,
                       bool isSigned, std::uint8_t* narrow);

// Page 0 of the filled raw or pixel buffer onto the shown image: histogram, window and
// display table (16-bit grey), the 8-bit display frame (display: frameSize bytes of scratch),
// progress 0 to 100. False when the display table cannot be made.
[[nodiscard]] bool ShowFirstDicomPage(ImageRecord* r, imaging::ImageHandle shown, const DicomImageValues& v,
                                      std::uint64_t frameSize, int width, int height, std::uint8_t* display);

// The stored rotation and mirroring of X-ray records ("DCM_GRD", "DCM_SPX", "DCM_SPY"); true
// when it turned or mirrored the image.
bool ApplyStoredOrientation(ImageRecord* r);

// A pass over count items in tenths, reporting base + scale x the tenth before each (no
// reports for counts too small to have a tenth). fn(begin, end) does the work of a stretch.
template <typename Fn>
void ForEachTenth(std::uint64_t count, int base, int scale, Fn fn) {
    const std::uint64_t step = count / 10;
    if (step == 0) {
        fn(std::uint64_t{0}, count);
        return;
    }
    for (std::uint64_t begin = 0, k = 0; begin < count; begin += step, ++k) {
        shell::ShowProgress(base + scale * static_cast<int>(k));
        fn(begin, std::min(count, begin + step));
    }
}

}  // namespace dicom
