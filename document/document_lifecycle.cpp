/*
 * Saves a record's displayed image, with its overlays drawn in, under a chosen path and format,
 * and defines variables shared with other code. SaveRecordAs does its work on a duplicate: it
 * applies the display adjustments, enlarges small images, draws the overlays, sets the resolution,
 * then writes a temporary file and renames it to the target. One scale factor runs through
 * resizing, overlays and resolution, so these steps must keep their order.
 */
#include "document/document_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "app/progress_status.h"
#include "app/settings_startup.h"
#include "app/shell_state.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "imaging/image.h"
#include "imaging/image_display.h"
#include "imaging/image_file.h"
#include "measure/overlays.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/message_box.h"

namespace document {

int ClipboardImageCounter = 1;
int DeviationImageCounter = 1;
int RequestedPage = 0;
CKolvan32Doc* DeviationSourceFirst = nullptr;
CKolvan32Doc* DeviationSourceSecond = nullptr;
int SkipCloseCheck = 0;
int PendingArchiving = 0;
char RawExposureFolder[kRecordPathSize] = {};
int RawStoreValue = 0;
int TomographyStateFlag = 0;

// The nine filters stand in the order of kSaveFilters, and a filter index means the same position
// in both. An entry added or moved in only one of them would save under the wrong format.
const char* const kSaveAsFilter =
    "JPEG (*.jpg)|*.jpg|BMP Uncompressed (*.bmp)|*.bmp|BMP RLE (*.bmp)|*.bmp|EPS (*.eps)|*.eps|"
    "PBM (*.pbm)|*.pbm|PCX (*.pcx)|*.pcx|PNG (*.png)|*.png|Tiff Uncompressed (*.tif)|*.tif|"
    "From File Extension|*.*||";

namespace {

struct SaveFilterEntry {
    int formatCode;
    const char* extension;
};
// EPS saves by its extension: the library's code 40 would append a TIFF page instead.
constexpr SaveFilterEntry kSaveFilters[] = {
    {imaging::kSaveJpeg, ".jpg"}, {imaging::kSaveBmp, ".bmp"}, {imaging::kSaveBmpRle8, ".bmp"},
    {imaging::kSaveByExtension, ".eps"}, {imaging::kSaveByExtension, ".pbm"}, {imaging::kSaveByExtension, ".pcx"},
    {imaging::kSaveByExtension, ".png"}, {imaging::kSaveByExtension, ".tif"}, {imaging::kSaveByExtension, ""},
};
constexpr int kSaveFilterCount = static_cast<int>(sizeof kSaveFilters / sizeof kSaveFilters[0]);

const SaveFilterEntry& SaveFilterAt(int filterIndex) {
    // Filter indexes count from 1. One out of range is clamped: 0 gives JPEG, 12 the last entry,
    // which adds no extension.
    return kSaveFilters[std::clamp(filterIndex, 1, kSaveFilterCount) - 1];
}

void SaveFailedBox() {
    platform::MessageBox(kv::FormatMessageCode("11189", kv::Translate("File format incorrect or not supported in this resolution\n\n")),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONWARNING);
}

// The name part of a path ('/' or '\\').
std::string NamePartOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    const std::string name = NamePartOf(path);
    // The last dot counts and stays in the result: "a.b.png" gives ".png".
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

int SaveFormatCode(int filterIndex) { return SaveFilterAt(filterIndex).formatCode; }
const char* SaveExtension(int filterIndex) { return SaveFilterAt(filterIndex).extension; }

// Returns 0 when the file is in place, else -1. A missing record, an invalid image or an empty
// path fails silently; later failures show the message box.
int SaveRecordAs(ImageRecord* record, const std::string& chosenPath, int filterIndex, std::string* savedPath) {
    if (!record || !imaging::IsValidImage(record->displayImage) || chosenPath.empty()) return -1;
    std::string path = chosenPath;
    // Only the file name decides: a '.' in a folder name is no extension.
    if (NamePartOf(path).find('.') == std::string::npos) path += SaveExtension(filterIndex);
    // Set before any work on the image, so it holds the completed path even when the save then
    // fails.
    if (savedPath) *savedPath = path;

    imaging::ImageHandle copy = 0;
    // Adjustments and overlays are burnt into the pixels, so they go into a copy and the record's
    // own display image stays as it is.
    if (imaging::DuplicateImage(record->displayImage, &copy) != 0) {
        SaveFailedBox();
        return -1;
    }
    // Contrast and gamma are stored in hundredths, 150 meaning 1.5; brightness is passed unscaled.
    imaging::ApplyDisplayAdjustments(copy, record->contrast / 100.0, record->brightness, record->gamma / 100.0);
    int width = 0, height = 0, bits = 0;
    imaging::GetImageSize(copy, &width, &height, &bits);
    double scale = 1.0;
    bool ok = true;
    if (width < 256 || height < 256) {
        // The shorter side is brought to 256: 128 x 200 gives scale 2 and, without a tile size in
        // the record, 256 x 400. A tile size, where set, replaces the image's own size as the
        // base.
        scale = 256.0 / std::max(1, std::min(width, height));
        const int tileW = record->tileWidth > 0 ? record->tileWidth : width;
        const int tileH = record->tileHeight > 0 ? record->tileHeight : height;
        ok = imaging::ResizeImage(copy, static_cast<int>(scale * tileW), static_cast<int>(scale * tileH)) == 0;
    }
    if (ok) {
        int x0 = 0, y0 = 0;
        const std::int32_t* c = record->collimation;
        // A single -1 among the values leaves the origin at 0, 0. Otherwise it is the smallest x
        // and the smallest y of the first three points: (40,10), (20,90), (60,50) give 20, 10.
        if (std::all_of(c, c + kCollimationValues, [](std::int32_t v) { return v != -1; })) {
            x0 = std::min({c[0], c[2], c[4]});
            y0 = std::min({c[1], c[3], c[5]});
        }
        measure::DrawDataOverlay(record, copy, 0, 0, scale, nullptr, 1.0, 0, 0);
        // Measurements take the collimation origin only while the polygon shutter is on;
        // annotations below take it either way.
        if (app::ToolWindows.polygonShutter)
            measure::DrawMeasurementOverlay(record, copy, x0, y0, scale, nullptr);
        else
            measure::DrawMeasurementOverlay(record, copy, 0, 0, scale, nullptr);
        measure::DrawAnnotationOverlay(record, copy, x0, y0, scale, nullptr);
        // Enlarging puts more pixels on the same length, so the resolution grows with the scale: a
        // pixel size of 100 at scale 2 gives 20000. Without a pixel size none is set.
        if (record->pixelSize > 0) {
            // Clamped before the cast: a tiny pixel size must not overflow the resolution.
            const double dpm = std::min(1000000.0 / record->pixelSize * scale, 2147483647.0);
            imaging::Resolution r;
            r.xNumerator = r.yNumerator = static_cast<std::int32_t>(dpm);
            r.unit = 2;
            imaging::SetResolution(copy, r);
        }
        // Written beside the target under the same extension, which the library saves by.
        const std::string temporary = path + ".kvtmp" + std::to_string(::getpid()) + ExtensionOf(path);
        const int code = SaveFilterAt(filterIndex).formatCode;
        ok = imaging::SaveImage(copy, temporary, code) == 0;
        std::error_code ec;
        // The target is replaced only after the temporary file has been written successfully, so a
        // failed write leaves an existing file of that name untouched. Lying in the same folder,
        // the temporary file can be renamed without crossing file systems.
        if (ok) {
            std::filesystem::rename(platform::NativePath(temporary), platform::NativePath(path), ec);
            ok = !ec;
        }
        // Reuses ec, which is harmless because ok already holds the outcome.
        if (!ok) std::filesystem::remove(platform::NativePath(temporary), ec);
    }
    // Reached on success and failure alike, so the copy is released before the message box or the
    // return.
    imaging::DeleteImage(copy);
    if (!ok) {
        SaveFailedBox();
        return -1;
    }
    app::ShowProgress(100);
    const std::string folder = kv::GetDirPart(path);
    // The folder is remembered, in memory and in the ini file, only after a successful save and
    // only when it differs from the last one.
    if (folder != app::Folders.picExPath) {
        std::snprintf(app::Folders.picExPath, sizeof app::Folders.picExPath, "%s", folder.c_str());
        kv::IniWriteString("nuropath", "picexpath", app::Folders.picExPath, app::RootPath("kolvanto.ini").c_str());
    }
    return 0;
}

}  // namespace document
