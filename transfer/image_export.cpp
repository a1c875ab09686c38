/*
 * Writes images of the open documents to folders where other programs pick them up. The JPEG, mail
 * and image-box exports share ExportCopy, which renders a duplicate of the display image with its
 * adjustments and overlays; the TIFF export makes its own duplicate without overlays, the dental
 * export reads the 16-bit buffers, and the stick copy takes the stored file. Rendering works on
 * duplicates, so the image on screen stays as it is, and each duplicate must be deleted on each
 * way out. The multi-image exports walk the shared OpenDocumentTable, and the mail names depend on
 * positions in it, so DeleteMailExport has to run while the table is still as it was during the
 * export.
 */
#include "transfer/image_export.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_display.h"
#include "imaging/image_file.h"
#include "measure/overlays.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace transfer {
namespace {

constexpr int kMinimumExportSide = 256;
constexpr int kTiffMargin = 32;

// Null for a position without a document. The record belongs to the document, so the pointer must
// not outlive it.
ImageRecord* TableRecord(int index) {
    CKolvan32Doc* doc = shell::OpenDocumentTable.docs[index];
    return doc ? &doc->record : nullptr;
}

bool HasShownImage(const ImageRecord* r) { return r && imaging::IsValidImage(r->displayImage); }

std::string ExportFolder() { return platform::JoinPath(platform::ProgramFolder(), "export"); }

// The record's own file name joined to a folder; false for a name that would leave it.
bool NamedInFolder(const std::string& folder, const std::string& name, std::string* out) {
    return platform::IsPlainName(name) && platform::ConfinedPath(folder, name, out);
}

// The error code overload keeps a missing file or a failed removal from throwing; the result is
// dropped on purpose, since callers use this for cleaning up.
void RemoveFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(platform::NativePath(path), ec);
}

// The pixel size is in micrometres, as 1000000 divided by it gives pixels per metre. An enlarged
// image has factor times as many pixels over the same distance: size 100 with factor 2 gives 20000
// per metre. Without a positive size the image keeps the resolution it has.
void SetResolutionFromPixelSize(imaging::ImageHandle image, double pixelSize, double factor) {
    if (pixelSize <= 0) return;
    // Clamped before the cast: a tiny pixel size must not overflow the resolution.
    const double perMetre = std::min(1000000.0 / pixelSize * factor, 2147483647.0);
    imaging::Resolution r;
    r.xNumerator = r.yNumerator = static_cast<std::int32_t>(perMetre);
    r.unit = 2;
    imaging::SetResolution(image, r);
}

void BurnOverlays(ImageRecord* r, imaging::ImageHandle copy, double factor) {
    measure::DrawDataOverlay(r, copy, 0, 0, 1.0, nullptr, 1.0, 0, 0);
    int x = 0, y = 0;
    const std::int32_t* c = r->collimation;
    // With the polygon shutter on, measurements and annotations are drawn relative to the upper
    // left corner of the box around the first three collimation points, stored as x, y pairs:
    // (40,30), (500,30), (270,400) give x 40 and y 30. A single -1 among the values means no
    // usable shutter, and the offset stays 0,0.
    if (shell::ToolWindows.polygonShutter && std::none_of(c, c + kCollimationValues, [](std::int32_t v) { return v == -1; })) {
        x = std::min({c[0], c[2], c[4]});
        y = std::min({c[1], c[3], c[5]});
    }
    measure::DrawMeasurementOverlay(r, copy, x, y, factor, nullptr);
    measure::DrawAnnotationOverlay(r, copy, x, y, factor, nullptr);
}

// JPEG has no samples below 8 bits, so shallower copies are raised: grey ones stay grey, others
// become 24-bit colour. Images of 8 bits or more pass unchanged.
void PromoteToEightBits(imaging::ImageHandle copy) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(copy, &w, &h, &bits);
    if (bits >= 8) return;
    if (imaging::IsGreyImage(copy))
        imaging::ConvertToGrey(copy);
    else
        imaging::PromoteTo24(copy);
}

}  // namespace

// The steps build on each other. Adjustments come before the overlays, so contrast and gamma do
// not alter the drawn lines and texts; enlarging also comes first, so the overlays are drawn at
// the final size instead of being stretched. The handle is handed out only at the end, so after
// any -1 the caller holds 0 and has nothing to delete.
int ExportCopy(ImageRecord* r, imaging::ImageHandle* out) {
    *out = 0;
    if (!HasShownImage(r)) return -1;
    int width = 0, height = 0, bits = 0;
    imaging::GetImageSize(r->displayImage, &width, &height, &bits);
    // This also keeps the divisor of the enlargement factor below above zero.
    if (width < 1 || height < 1) return -1;
    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(r->displayImage, &copy) != 0) return -1;
    // Contrast and gamma are stored in hundredths, so 100 becomes the factor 1.0 and 95 becomes
    // 0.95; brightness is passed on as stored.
    imaging::ApplyDisplayAdjustments(copy, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
    double factor = 1.0;
    if (width < kMinimumExportSide || height < kMinimumExportSide) {
        // The factor comes from the smaller side of the display image and applies to both sides,
        // which keeps the proportions: 200 x 128 gets factor 2 and becomes 400 x 256. The tile
        // size, where set, is what gets multiplied.
        factor = static_cast<double>(kMinimumExportSide) / std::min(width, height);
        const int tileW = r->tileWidth > 0 ? r->tileWidth : width;
        const int tileH = r->tileHeight > 0 ? r->tileHeight : height;
        if (imaging::ResizeImage(copy, static_cast<int>(factor * tileW), static_cast<int>(factor * tileH)) != 0) {
            imaging::DeleteImage(copy);
            return -1;
        }
    }
    BurnOverlays(r, copy, factor);
    SetResolutionFromPixelSize(copy, r->pixelSize, factor);
    PromoteToEightBits(copy);
    *out = copy;
    return 0;
}

void ExportShownImagesJpeg() {
    const std::string folder = ExportFolder();
    platform::CreateFolders(folder);
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        ImageRecord* r = TableRecord(i);
        std::string path;
        imaging::ImageHandle copy = 0;
        // The name is checked before ExportCopy runs, so no copy exists yet when an entry is
        // passed over here.
        if (!HasShownImage(r) || !NamedInFolder(folder, std::string(r->fileName) + ".jpg", &path)) continue;
        if (ExportCopy(r, &copy) != 0) continue;
        imaging::SaveImage(copy, path, imaging::kSaveJpeg);  // whole or not at all
        imaging::DeleteImage(copy);
    }
}

void ExportShownImagesTiff() {
    const std::string folder = shell::Folders.medicadPic;
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        ImageRecord* r = TableRecord(i);
        // Unlike in the JPEG export, an empty position ends the whole run: files written before it
        // stay, later images are not exported.
        if (!HasShownImage(r)) return;
        std::string path;
        if (!NamedInFolder(folder, std::string(r->fileName) + ".tif", &path)) continue;
        imaging::ImageHandle copy = 0;
        if (imaging::DuplicateImage(r->displayImage, &copy) != 0) continue;
        // For a width of 1000 the crop below runs from 32 to 967. At a width of 64 the right edge
        // would be 31, left of the left edge 32, hence the strict comparison with twice the
        // margin.
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(copy, &w, &h, &bits);
        // A small image keeps its margin: cutting it would leave nothing.
        if (w > 2 * kTiffMargin && h > 2 * kTiffMargin)
            imaging::CropImage(copy, imaging::Rect{kTiffMargin, kTiffMargin, w - kTiffMargin - 1, h - kTiffMargin - 1});
        imaging::ApplyDisplayAdjustments(copy, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
        // Factor 1.0, because cropping removes pixels without changing their spacing.
        SetResolutionFromPixelSize(copy, r->pixelSize, 1.0);
        // A new file of one page replaces an old copy whole; a failure keeps the old copy.
        imaging::SaveImage(copy, path, imaging::kSaveByExtension);
        imaging::DeleteImage(copy);
    }
}

MailExport ExportImagesForMail() {
    MailExport result;
    const std::string folder = ExportFolder();
    platform::CreateFolders(folder);
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        ImageRecord* r = TableRecord(i);
        imaging::ImageHandle copy = 0;
        if (!HasShownImage(r) || ExportCopy(r, &copy) != 0) continue;
        // Numbered by table position, not by files written: with position 2 empty the names are
        // img1.jpg and img3.jpg.
        const std::string name = "img" + std::to_string(i + 1) + ".jpg";
        const std::string path = platform::JoinPath(folder, name);
        if (imaging::SaveImage(copy, path, imaging::kSaveJpeg) == 0) {
            // Both lists grow together, so the same index in paths and names means the same file.
            result.paths.push_back(path);
            result.names.push_back(name);
        } else {
            // Clears this name after a failed save, so that no older file under it is taken for
            // the current image.
            RemoveFile(path);
        }
        imaging::DeleteImage(copy);
    }
    return result;
}

// Rebuilds the names from the table instead of taking the MailExport result. Positions whose image
// was never written are tried too, which does no harm because RemoveFile ignores a missing file.
void DeleteMailExport() {
    const std::string folder = ExportFolder();
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
        if (shell::OpenDocumentTable.docs[i]) RemoveFile(platform::JoinPath(folder, "img" + std::to_string(i + 1) + ".jpg"));
}

std::string PatDatOrder(const ImageRecord& r, const std::string& imageName) {
    // Matched by index with animalTexts, as kOwnerKeys is with ownerTexts, so the order must
    // follow the record. Raising a count without adding a key would leave a null pointer, from
    // which line cannot build a string.
    static const char* const kAnimalKeys[kAnimalTextCount] = {
        "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts",
        "Tier.Zuchtbuchnummer", "Tier.Transponder", "Tier.Ring", "Tier.ZuchtTier",
        "Tier.Nummer", "Tier.Zusatz1", "Mitgliedsnummer"};
    static const char* const kOwnerKeys[kOwnerTextCount] = {"H-FName", "H-VName", "H-Titel", "H-PLZ",
                                                             "H-Ort",   "H-Strasse", "H-Tel"};
    std::string s = "[PATDAT]\n";
    // An empty value still gets its line, as "KEY=", so the block has the same keys for each
    // patient.
    auto line = [&s](const char* key, const std::string& value) { s += std::string(key) + "=" + value + "\n"; };
    line("KURZ", r.patientShortCode);
    line("NACHNAME", r.surname);
    line("VORNAME", r.firstName);
    line("GEBURTSDATUM", std::string(r.birthDay) + "." + r.birthMonth + "." + r.birthYear);
    line("SEX", r.sex);
    line("AUFTRAG", r.exposureName);
    line("ZUSNAME", r.nameAddition);
    line("TITEL", r.title);
    line("ORT", r.place);
    for (int i = 0; i < kAnimalTextCount; ++i) line(kAnimalKeys[i], r.animalTexts[i]);
    line("KIS-ID", r.hospitalId);
    for (int i = 0; i < kOwnerTextCount; ++i) line(kOwnerKeys[i], r.ownerTexts[i]);
    line("Study-ID", r.studyId);
    line("Accession-No", r.accessionNumber);
    line("BILD", imageName);
    return s;
}

// The return value speaks only for "patdat.ini". Without a shown image, or when the JPEG fails,
// that file is written empty and the result is still true, so the caller has to look at *written
// as well. *jpegName can be filled even though no JPEG was written.
bool PrepareTeqBoxExport(ImageRecord* r, int newImageIndex, std::string* jpegName, bool* written) {
    const std::string folder = shell::Modes.teqPath;
    *written = false;
    jpegName->clear();
    // Must come before both files are written, as it would otherwise delete them.
    kv::ClearDir(folder.c_str());
    std::string block, path;
    imaging::ImageHandle copy = 0;
    if (HasShownImage(r)) {
        *jpegName = std::string(r->fileName) + "." + std::to_string(newImageIndex) + ".jpg";
        if (NamedInFolder(folder, *jpegName, &path) && ExportCopy(r, &copy) == 0) {
            *written = imaging::SaveImage(copy, path, imaging::kSaveJpeg) == 0;
            if (*written) block = PatDatOrder(*r, *jpegName);
            imaging::DeleteImage(copy);
        }
    }
    // The sender is started only with both files whole.
    if (!platform::WriteWholeFile(platform::JoinPath(folder, "patdat.ini"), block, {0666, true})) {
        // A JPEG without its patient block must not stay behind; path is valid here because
        // *written is set only after NamedInFolder filled it.
        if (*written) RemoveFile(path);
        *written = false;
        return false;
    }
    return true;
}

std::vector<std::string> TeqBoxSenderArguments(const std::string& jpegName, int x, int y, int width, int height) {
    return {platform::JoinPath(platform::ProgramFolder(), "teqbox_send"), jpegName, std::to_string(x),
            std::to_string(y), std::to_string(width), std::to_string(height)};
}

// Raw data is required even though ExportDental prefers the processed buffer when there is one.
// The null check matters, since ExportDental uses the record without one.
bool DentalExportPossible(const ImageRecord* r) { return r && r->pageCount == 1 && r->rawBuffer; }

namespace {

void DentalSettings(const ImageRecord* r, const std::string& ini) {
    const auto value = [](long v) { return std::to_string(static_cast<unsigned>(v)); };
    kv::IniWriteString("SCANNER STATUS", "Image Width", value(r->tileWidth).c_str(), ini.c_str());
    kv::IniWriteString("SCANNER STATUS", "Image Height", value(r->tileHeight).c_str(), ini.c_str());
    // Without a pixel size the keys hold 0, which the dental program reads as "not known".
    const long perMetre = r->pixelSize > 0 ? static_cast<long>(std::min(1000000.0 / r->pixelSize, 4294967295.0)) : 0;
    // Both axes get the same value, as the record has one pixel size: 50 gives 20000.
    kv::IniWriteString("SCANNER STATUS", "biXPelsPerMeter", value(perMetre).c_str(), ini.c_str());
    kv::IniWriteString("SCANNER STATUS", "biYPelsPerMeter", value(perMetre).c_str(), ini.c_str());
    kv::IniWriteString("SCAN INIT", "Image Path", "c:\\kolvanto\\roentin\\zevo.raw", ini.c_str());
}

}  // namespace

// The settings go out before the pixel data is looked at, so "digident.ini" can be new although
// the result is -1. A missing pixel size only brings a message and the export goes on.
int ExportDental(const ImageRecord* r) {
    const std::string folder = ExportFolder();
    platform::CreateFolders(folder);
    const std::string ini = platform::JoinPath(folder, "digident.ini");
    const std::string raw = platform::JoinPath(folder, "zevo.raw");
    const std::string caption = shell::ProgramDisplayName;
    if (r->pixelSize == 0)
        platform::MessageBox("Bild enthaelt keine Angaben zur Pixelgroesse!!!!!!\nManuell in Digident.INI eintragen!", caption);
    DentalSettings(r, ini);
    // Whichever buffer is chosen must hold tileWidth times tileHeight values, as the loop below
    // reads that many.
    const std::uint16_t* source = r->processedBuffer ? r->processedBuffer : r->rawBuffer;
    if (!source) {
        platform::MessageBox("No Pixeldata found!\n", caption);
        return -1;
    }
    platform::WholeFileWriter out;
    if (!out.Open(raw, {0666, true})) {
        platform::MessageBox("Output file coult not be opened!\n", caption);
        return -1;
    }
    // 4095 is the largest 12-bit value. Brighter images are scaled down to it, smaller ranges are
    // not stretched: a largest value of 8190 gives 0.5.
    const double scale = r->largestPixelValue > 4095 ? 4095.0 / r->largestPixelValue : 1.0;
    // Negative sides count as 0, and the product is formed in size_t so that large images do not
    // overflow int.
    const std::size_t count = static_cast<std::size_t>(std::max(0, r->tileWidth)) * std::max(0, r->tileHeight);
    std::string bytes;
    bytes.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // An inversionWord of 0 turns the greys round within 12 bits: at scale 0.5 a value of 2000
        // becomes 4095 - 1000 = 3095, and 8190 becomes 0. The lower bound keeps a value above the
        // recorded largest one from wrapping round to a bright pixel.
        const std::uint16_t v = r->inversionWord == 0 ? static_cast<std::uint16_t>(std::max(0, 4095 - static_cast<int>(source[i] * scale)))
                                                      : source[i];
        // Low byte first, whatever the byte order of the machine: 0x0ABC goes out as BC 0A.
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    // Commit is reached only after a complete Write, and 0 needs both.
    return out.Write(bytes) && out.Commit() ? 0 : -1;
}

// Copies the file at filePath, so the display adjustments and overlays are not in it. A file name
// that is not a plain name ends in the same message as a failed copy.
bool SendToStick(const ImageRecord* r) {
    std::string target;
    if (NamedInFolder(shell::Folders.stickPath, r->fileName, &target) &&
        kv::CopyFileRobust(r->filePath, target.c_str(), 0))
        return true;
    // The box names the folder it copied to and where that folder is set.
    const std::string text =
        std::string(kv::Translate("Error when copying file!")) + "\n\n" +
        kv::FormatText(kv::Translate("Target folder: \"%s\" (Settings, Path settings, \"Path to local memory stick\")."),
                       shell::Folders.stickPath);
    kv::ShowCodedText("12286", text, "TRANSMISSION ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

}  // namespace transfer
