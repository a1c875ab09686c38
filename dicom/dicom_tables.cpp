/*
 * Reads the palette, a modality or VOI lookup table and the window from a DICOM header into the
 * image record. ReadDicomTables serves a dataset the caller holds, LoadDicomLuts a file whose
 * shown image already exists; both go through ReadTables, which tries the modality table before
 * the VOI one. BuildTable turns the chosen item into the record's inverted VOI table and leaves a
 * zeroed display table beside it. LoadDicomLuts therefore ends by rebuilding the display table of
 * a 16-bit image, and gives an 8-bit one its palette.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dicom_strings.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_load.h"
#include "document/file_type.h"
#include "document/kept_dicom_headers.h"
#include "imaging/image.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "view/display_lut.h"

namespace dicom {
namespace {

// BuildTable writes up to index 65,535 and so needs at least 65,536 entries here.
constexpr int kEntries = kDisplayTableEntries;

// A descriptor's word, written unsigned or signed.
bool ElementU16(DcmElement* e, unsigned long pos, std::uint16_t* v) {
    Uint16 u = 0;
    if (e->getUint16(u, pos).good()) {
        *v = u;
        return true;
    }
    // A signed word keeps its bit pattern: -1024 arrives as 64512. If both readings fail, v is
    // left untouched.
    Sint16 s = 0;
    if (e->getSint16(s, pos).good()) {
        *v = static_cast<std::uint16_t>(s);
        return true;
    }
    return false;
}

bool GetU16(DcmItem* item, const DcmTagKey& tag, unsigned long pos, std::uint16_t* v) {
    DcmElement* e = nullptr;
    return item->findAndGetElement(tag, e).good() && e && ElementU16(e, pos, v);
}

// Every top-level attribute the tables and the file's window take, ascending.
const DcmTagKey kTableTags[] = {DCM_WindowCenter,
                                DCM_WindowWidth,
                                DCM_RedPaletteColorLookupTableDescriptor,
                                DCM_RedPaletteColorLookupTableData,
                                DCM_GreenPaletteColorLookupTableData,
                                DCM_BluePaletteColorLookupTableData,
                                DCM_RETIRED_LargeRedPaletteColorLookupTableData,
                                DCM_RETIRED_LargeGreenPaletteColorLookupTableData,
                                DCM_RETIRED_LargeBluePaletteColorLookupTableData,
                                DCM_ModalityLUTSequence,
                                DCM_VOILUTSequence};

// The 16-bit words of an element, as findAndGetUint16Array counts them; 0 without.
unsigned long Words(DcmElement* e, const Uint16** words) {
    // The array belongs to the element, so words is valid only as long as the header is.
    Uint16* array = nullptr;
    *words = nullptr;
    if (!e || e->getUint16Array(array).bad() || !array) return 0;
    *words = array;
    return e->getLength() / sizeof(Uint16);
}

// Chooses per entry: the large table as far as it reaches, then the ordinary one, then the index
// itself. With no large table and 200 ordinary words, entries 0 to 199 come from the file and 200
// to 255 hold their own number.
void ReadPaletteColour(const document::HeaderElements& h, const DcmTagKey& largeTag, const DcmTagKey& tag,
                       std::uint16_t* out, bool* largeFound) {
    const Uint16* large = nullptr;
    const unsigned long largeCount = Words(h.At(largeTag), &large);
    const Uint16* data = nullptr;
    const unsigned long count = Words(h.At(tag), &data);
    for (unsigned long i = 0; i < 256; ++i) {
        if (i < largeCount) {
            out[i] = large[i];
            if (largeFound) *largeFound = true;
        } else if (i < count) {
            out[i] = data[i];
        } else {
            out[i] = static_cast<std::uint16_t>(i);
        }
    }
}

void ReadPalette(const document::HeaderElements& h, DicomPalette* p) {
    p->large = false;
    ReadPaletteColour(h, DCM_RETIRED_LargeRedPaletteColorLookupTableData, DCM_RedPaletteColorLookupTableData,
                      p->red, &p->large);
    ReadPaletteColour(h, DCM_RETIRED_LargeGreenPaletteColorLookupTableData, DCM_GreenPaletteColorLookupTableData,
                      p->green, nullptr);
    ReadPaletteColour(h, DCM_RETIRED_LargeBluePaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData,
                      p->blue, nullptr);
    std::uint16_t bits = 0;
    DcmElement* descriptor = h.At(DCM_RedPaletteColorLookupTableDescriptor);
    // The third descriptor word is the number of bits per entry. A divisor of 256 brings 16-bit
    // entries down to 8 bits, 65535 giving 255; the red descriptor speaks for all three colours.
    p->divisor = descriptor && ElementU16(descriptor, 2, &bits) && bits == 16 ? 256 : 1;
}

// kNone means there was no item to read, kInvalid an item whose descriptor or data did not fit;
// ReadTables reports neither as an error, only kNoMemory.
enum class TableResult { kNone, kInvalid, kBuilt, kNoMemory };

// One LUT item (modality or VOI) into the record's VOI table.
TableResult BuildTable(DcmItem* item, ImageRecord* r, bool onlyNonXray) {
    std::uint16_t n = 0, first = 0, bits = 0;
    const bool described = GetU16(item, DCM_LUTDescriptor, 0, &n) && GetU16(item, DCM_LUTDescriptor, 1, &first) &&
                           GetU16(item, DCM_LUTDescriptor, 2, &bits);
    // A count of 0 stands for 65,536 entries.
    const long count = n == 0 ? 65536 : n;
    const Uint16* words = nullptr;
    unsigned long wordCount = 0;
    if (item->findAndGetUint16Array(DCM_LUTData, words, &wordCount).bad() || !words) wordCount = 0;
    const Uint8* bytes = nullptr;
    unsigned long byteCount = 0;
    // 8-bit entries may be stored as bytes or as words; if the bytes cannot be had, the low byte
    // of each word serves.
    if (bits == 8 && (item->findAndGetUint8Array(DCM_LUTData, bytes, &byteCount).bad() || !bytes)) byteCount = 0;
    const unsigned long available = bits == 8 && byteCount > 0 ? byteCount : wordCount;
    // These bounds keep voi[first + i] inside the table: first 1000 with 4096 entries ends at
    // index 5095. A full table of 65,536 must start at 0, and a single entry is refused.
    const bool valid = described && ((count >= 2 && first + count <= 65535) || (count == 65536 && first == 0)) &&
                       static_cast<long>(available) >= count;
    // Checked before anything is freed, so an unusable item leaves the record's tables in place
    // and only resets the curve types.
    if (!valid) {
        r->curveType = 0;
        r->savedCurveType = 0;
        return TableResult::kInvalid;
    }

    FreeRecordTables(r);
    r->displayTable = static_cast<std::uint16_t*>(std::calloc(kEntries, sizeof(std::uint16_t)));
    r->voiTable = static_cast<std::uint16_t*>(std::malloc(kEntries * sizeof(std::uint16_t)));
    if (!r->displayTable || !r->voiTable) {
        FreeRecordTables(r);
        return TableResult::kNoMemory;
    }
    std::uint16_t* voi = r->voiTable;
    std::fill(voi, voi + kEntries, 0xFFFF);
    for (long i = 0; i < count; ++i) {
        std::uint16_t v;
        if (bits == 8) v = byteCount > 0 ? bytes[i] : static_cast<std::uint16_t>(words[i] & 0xFF);
        else v = words[i];
        voi[first + i] = v;
    }
    // Inputs outside the file's range take the nearest end value: with first 100 and 50 entries, 0
    // to 99 copy entry 100, and 150 upwards copy entry 149.
    std::fill(voi, voi + first, voi[first]);
    std::fill(voi + first + count, voi + kEntries, voi[first + count - 1]);
    const auto [lo, hiIt] = std::minmax_element(voi, voi + kEntries);
    // Copied out as int because the iterator points into the table that is about to change, and
    // because a flat table of 65535 needs a hi of 65536; its entries then become 1. A table
    // running from 0 to 4095 comes out as 4095 to 0.
    int hi = *hiIt;
    if (hi <= *lo) hi = *lo + 1;
    // Always inverted: the display table XORs the inversion word of a MONOCHROME2 image back.
    for (int i = 0; i < kEntries; ++i) voi[i] = static_cast<std::uint16_t>(hi - voi[i]);

    r->voiTableFlag = 1;
    // LoadDicomLuts sets onlyNonXray, so that a table it builds does not change the curve type of
    // an X-ray record.
    if (!onlyNonXray || !r->xray) {
        r->curveType = 2;
        r->savedCurveType = 2;
    }
    return TableResult::kBuilt;
}

// The first item of a sequence, as findAndGetSequenceItem gives it.
TableResult SequenceTable(const document::HeaderElements& h, const DcmTagKey& tag, ImageRecord* r,
                          bool onlyNonXray) {
    DcmElement* e = h.At(tag);
    if (!e || (e->ident() != EVR_SQ && e->ident() != EVR_pixelSQ)) return TableResult::kNone;
    auto* sequence = static_cast<DcmSequenceOfItems*>(e);
    DcmItem* item = sequence->card() > 0 ? sequence->getItem(0) : nullptr;
    if (!item) return TableResult::kNone;
    return BuildTable(item, r, onlyNonXray);
}

// The VOI sequence is tried only if the modality sequence gave no table; running out of memory
// ends the search. A file without a usable table returns 0, and the palette is read in each case.
int ReadTables(const document::HeaderElements& h, ImageRecord* record, bool onlyNonXray, DicomPalette* palette) {
    ReadPalette(h, palette);
    TableResult result = SequenceTable(h, DCM_ModalityLUTSequence, record, onlyNonXray);
    if (result == TableResult::kNone || result == TableResult::kInvalid)
        result = SequenceTable(h, DCM_VOILUTSequence, record, onlyNonXray);
    return result == TableResult::kNoMemory ? kDicomNoTableMemory : 0;
}

}  // namespace

int ReadDicomTables(DcmItem* dataset, ImageRecord* record, bool onlyNonXray, DicomPalette* palette) {
    return ReadTables(document::HeaderElements(dataset, kTableTags), record, onlyNonXray, palette);
}

int LoadDicomLuts(const char* path, ImageRecord* record) {
    if (!path || !*path || !record || !imaging::IsValidImage(record->displayImage)) return kDicomNotApplicable;
    if (!record->has8BitPlane && !record->has16BitPlane) return kDicomNotApplicable;
    // While the series gradation is in use, the series' own tables stay.
    if (shell::Series.useGradation && record->has16BitPlane && record->seriesDocument && !record->dicomSeries)
        return kDicomNotApplicable;
    // A 16-bit TIFF, a raw exposure or any other loaded image has no DICOM tables; DCMTK would
    // read its pixel bytes as elements and call the image unloadable. Only a file that cannot be
    // read at all counts as a load failure; a file of no known kind, like a station's raw
    // image, is simply not DICOM.
    // A page step takes the header the series' opening or the overlay kept of an unchanged file.
    std::shared_ptr<DcmFileFormat> file = document::KeptDicomHeader(path);
    if (!file) {
        if (!platform::FileReadable(path)) return kDicomLoadError;
        if (document::DetectImageFileType(path) != document::kFileTypeDicom) return kDicomNotApplicable;
        RegisterJpegLsDecoder();
        file = document::ReadAndKeepDicomHeader(path);
        if (!file) {
            platform::MessageBox(kv::Translate("File load error!"), shell::ProgramDisplayName, platform::MB_OK);
            shell::ShowProgress(100);
            return kDicomLoadError;
        }
    }
    const document::HeaderElements header(file->getDataset(), kTableTags);
    // Cleared first, so that a page without a usable table does not inherit the flag of the one
    // before; BuildTable sets it again.
    record->voiTableFlag = 0;
    // The file's window only replaces the record's while a CT preset is shown.
    OFString centreText, widthText;
    const bool bothWindowValues =
        header.FirstText(DCM_WindowCenter, &centreText) && header.FirstText(DCM_WindowWidth, &widthText);
    DicomPalette palette;
    if (ReadTables(header, record, true, &palette) != 0) return kDicomNoTableMemory;
    const std::optional<std::int32_t> centre = DicomWindowCentre(centreText.c_str());
    const std::optional<std::uint16_t> width = DicomWindowWidth(widthText.c_str());
    // Centre and width change together or not at all, and before BuildDisplayLut, which is then
    // given the record with its new window.
    if (bothWindowValues && record->ctPreset && centre && width) {
        record->windowCentre = *centre;
        record->windowWidth = *width;
    }

    if (record->has8BitPlane) SetShownPalette(record->displayImage, palette);
    // A table built above left the display table zeroed, so it has to be filled again before the
    // page is shown.
    if (record->has16BitPlane && !view::BuildDisplayLut(record)) return kDicomNoTableMemory;
    return kDicomOk;
}

}  // namespace dicom
