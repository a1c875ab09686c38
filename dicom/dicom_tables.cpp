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
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_load.h"
#include "document/file_type.h"
#include "document/kept_dicom_headers.h"
#include "imaging/image.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "view/display_lut.h"

namespace dicom {
namespace {

constexpr int kEntries = kDisplayTableEntries;

bool GetU16(DcmItem* item, const DcmTagKey& tag, unsigned long pos, std::uint16_t* v) {
    Uint16 u = 0;
    if (item->findAndGetUint16(tag, u, pos).good()) {
        *v = u;
        return true;
    }
    Sint16 s = 0;
    if (item->findAndGetSint16(tag, s, pos).good()) {
        *v = static_cast<std::uint16_t>(s);
        return true;
    }
    return false;
}

void ReadPaletteColour(DcmItem* ds, const DcmTagKey& largeTag, const DcmTagKey& tag, std::uint16_t* out,
                       bool* largeFound) {
    const Uint16* large = nullptr;
    unsigned long largeCount = 0;
    if (ds->findAndGetUint16Array(largeTag, large, &largeCount).bad() || !large) largeCount = 0;
    const Uint16* data = nullptr;
    unsigned long count = 0;
    if (ds->findAndGetUint16Array(tag, data, &count).bad() || !data) count = 0;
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

void ReadPalette(DcmItem* ds, DicomPalette* p) {
    p->large = false;
    ReadPaletteColour(ds, DCM_RETIRED_LargeRedPaletteColorLookupTableData, DCM_RedPaletteColorLookupTableData,
                      p->red, &p->large);
    ReadPaletteColour(ds, DCM_RETIRED_LargeGreenPaletteColorLookupTableData, DCM_GreenPaletteColorLookupTableData,
                      p->green, nullptr);
    ReadPaletteColour(ds, DCM_RETIRED_LargeBluePaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData,
                      p->blue, nullptr);
    std::uint16_t bits = 0;
    p->divisor = GetU16(ds, DCM_RedPaletteColorLookupTableDescriptor, 2, &bits) && bits == 16 ? 256 : 1;
}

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
    if (bits == 8 && (item->findAndGetUint8Array(DCM_LUTData, bytes, &byteCount).bad() || !bytes)) byteCount = 0;
    const unsigned long available = bits == 8 && byteCount > 0 ? byteCount : wordCount;
    const bool valid = described && ((count >= 2 && first + count <= 65535) || (count == 65536 && first == 0)) &&
                       static_cast<long>(available) >= count;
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
    std::fill(voi, voi + first, voi[first]);
    std::fill(voi + first + count, voi + kEntries, voi[first + count - 1]);
    const auto [lo, hiIt] = std::minmax_element(voi, voi + kEntries);
    int hi = *hiIt;
    if (hi <= *lo) hi = *lo + 1;
    // Always inverted: the display table XORs the inversion word of a MONOCHROME2 image back.
    for (int i = 0; i < kEntries; ++i) voi[i] = static_cast<std::uint16_t>(hi - voi[i]);

    r->voiTableFlag = 1;
    if (!onlyNonXray || !r->xray) {
        r->curveType = 2;
        r->savedCurveType = 2;
    }
    return TableResult::kBuilt;
}

TableResult SequenceTable(DcmItem* ds, const DcmTagKey& sequence, ImageRecord* r, bool onlyNonXray) {
    DcmItem* item = nullptr;
    if (ds->findAndGetSequenceItem(sequence, item, 0).bad() || !item) return TableResult::kNone;
    return BuildTable(item, r, onlyNonXray);
}

}  // namespace

int ReadDicomTables(DcmItem* dataset, ImageRecord* record, bool onlyNonXray, DicomPalette* palette) {
    ReadPalette(dataset, palette);
    TableResult result = SequenceTable(dataset, DCM_ModalityLUTSequence, record, onlyNonXray);
    if (result == TableResult::kNone || result == TableResult::kInvalid)
        result = SequenceTable(dataset, DCM_VOILUTSequence, record, onlyNonXray);
    return result == TableResult::kNoMemory ? kDicomNoTableMemory : 0;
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
        const std::optional<platform::FileIdentity> identity = platform::IdentifyFile(path);
        if (!platform::FileReadable(path)) return kDicomLoadError;
        if (document::DetectImageFileType(path) != document::kFileTypeDicom) return kDicomNotApplicable;
        RegisterJpegLsDecoder();
        file = std::make_shared<DcmFileFormat>();
        if (!LoadDicomFileFormat(file.get(), platform::NativePath(path))) {
            platform::MessageBox(kv::Translate("File load error!"), shell::ProgramDisplayName, platform::MB_OK);
            shell::ShowProgress(100);
            return kDicomLoadError;
        }
        if (identity) document::KeepDicomHeader(path, *identity, file);
    }
    DcmDataset* ds = file->getDataset();
    record->voiTableFlag = 0;
    // The file's window only replaces the record's while a CT preset is shown.
    OFString centreText, widthText;
    const bool bothWindowValues = ds->findAndGetOFString(DCM_WindowCenter, centreText).good() &&
                                  ds->findAndGetOFString(DCM_WindowWidth, widthText).good();
    DicomPalette palette;
    if (ReadDicomTables(ds, record, true, &palette) != 0) return kDicomNoTableMemory;
    const std::optional<std::int32_t> centre = DicomWindowCentre(centreText.c_str());
    const std::optional<std::uint16_t> width = DicomWindowWidth(widthText.c_str());
    if (bothWindowValues && record->ctPreset && centre && width) {
        record->windowCentre = *centre;
        record->windowWidth = *width;
    }

    if (record->has8BitPlane) SetShownPalette(record->displayImage, palette);
    if (record->has16BitPlane && !view::BuildDisplayLut(record)) return kDicomNoTableMemory;
    return kDicomOk;
}

}  // namespace dicom
