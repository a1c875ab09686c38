/*
 * Prints a record's pages one at a time without a layout dialog, using the record's own display
 * image as the working image. PrintRecordPages saves the view state, brings the image to its
 * stored orientation, then shows, renders and places each page before passing it to the output
 * callback. Each page lives in PrintPageTable[0], a slot shared with other print code, and is
 * deleted once the callback returns. Restore puts the saved view back at the end.
 * WriteFastPrintSpool sends an already placed page to the print server.
 */
#include "print/fast_print.h"

#include "base/coded_message.h"
#include "document/own_formats.h"
#include "imaging/image_display.h"
#include "imaging/image_geometry.h"
#include "platform/message_box.h"
#include "print/print_page_render.h"
#include "print/print_pages.h"
#include "print/print_selection.h"
#include "processing/geometry.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "view/display_render.h"

namespace print {

int FastPrintActive = 0;
CKolvan32Doc* FastPrintDocument = nullptr;
int PartnerPrintRequest = 0;

FastPrintPlacement PlaceFastPrintPage(int w, int h, const PrintServerSettings& g, bool trueSize, double pixelSizeUm) {
    FastPrintPlacement p;
    // An empty image or a missing resolution gives the zero placement and avoids the divisions
    // below.
    if (w <= 0 || h <= 0 || g.DPX <= 0) return p;
    if (trueSize && pixelSizeUm != 0.0) {
        // Printer dots per image pixel: micrometres to centimetres, then to inches, times the
        // resolution. A pixel of 100 um at 300 dpi gives 1.181, so 1000 pixels become 1181 dots.
        // The height is corrected by DPY / DPX for printers with unequal resolutions.
        const double G = pixelSizeUm / 10000.0 * g.DPX / 2.54;
        p.width = static_cast<int>(w * G);
        p.height = static_cast<int>(h * G * g.DPY / g.DPX);
        return p;
    }
    p.x = g.GOX;
    p.y = g.GOY;
    // Tries the full width first and falls back to the full height if the image would be too tall.
    // An image of 1000 x 2000 in an area of 2000 x 3000 starts with s = 2, but 4000 exceeds 3000,
    // so s becomes 1.5; the width is then 1500 and x moves in by 250.
    double s = static_cast<double>(g.DDX) / w;
    if (static_cast<int>(h * s) > g.DDY) {
        s = static_cast<double>(g.DDY) / h;
        p.x = g.GOX + static_cast<int>((g.DDX - w * s) * 0.5);
    } else {
        p.y = g.GOY + static_cast<int>((g.DDY - h * s) * 0.5);
    }
    p.width = static_cast<int>(w * s);
    p.height = static_cast<int>(h * s);
    return p;
}

bool FastPrintTrueSize(const ImageRecord& r) {
    return r.opticalScanner && shell::Devices.scannerSkal != 1 && shell::Devices.scannerOrig == 1 && r.pixelSize != 0.0;
}

namespace {

constexpr char kLoadText[] = "Error when loading image, insufficient memory!";

// The view state a fast print changes and gives back.
struct ShownState {
    // Whatever the print loop changes in the record needs a field here and a line in both Remember
    // and Restore.
    imaging::Rect imageRect, deviceRect;
    double zoom = 1.0, zoomPerMille = 1000.0, pixelSize = 0.0;
    int currentPage = 0, rotation = 0, fitFlag = 0, verticalMirror = 0, horizontalMirror = 0;
};

// Has to run before the zoom is reset and the image is turned, or Restore would bring back the
// print state.
ShownState Remember(const ImageRecord& r) {
    ShownState s;
    imaging::GetImageRect(r.displayImage, &s.imageRect);
    imaging::GetDeviceRect(r.displayImage, &s.deviceRect);
    s.zoom = r.zoom, s.zoomPerMille = r.zoomPerMille, s.pixelSize = r.pixelSize;
    s.currentPage = r.currentPage, s.rotation = r.rotation, s.fitFlag = r.fitFlag;
    s.verticalMirror = r.verticalMirror, s.horizontalMirror = r.horizontalMirror;
    return s;
}

bool PagesInMemory(const ImageRecord& r) { return r.pixelPlane != nullptr || r.rawBuffer != nullptr; }

// Reads and writes 256 entries, so the chosen palette must have that many; both callers check for
// 8 bits per pixel first.
void CopyPalette(const ImageRecord& r, imaging::ImageHandle image) {
    const RgbEntry* pal = r.ownPalette ? r.currentPalette : r.loadedPalette;
    for (int k = 0; k < 256; ++k)
        imaging::SetPaletteEntry(image, k, imaging::PaletteEntry{pal[k].red, pal[k].green, pal[k].blue});
}

// Shows page p (0-based) of a multi-page record; false (box shown) when it cannot be.
bool ShowPage(ImageRecord* r, int p, const char* failedCode, const char* noFileCode) {
    // Set even if loading then fails; Restore puts the shown page's number back.
    r->currentPage = p;
    if (PagesInMemory(*r)) return view::UpdateDisplayImage(r) == view::kRenderOk;
    imaging::ImageHandle loaded = 0;
    // The result is a code on failure and null on success. File pages count from 1, so p = 0 loads
    // page 1.
    if (const char* code = LoadSourceFilePage(*r, p + 1, &loaded)) {
        kv::ShowCodedMessage(std::string(code) == "11989" ? noFileCode : failedCode, kLoadText);
        return false;
    }
    // The old image is deleted only once the new one is loaded, so a failed load leaves the record
    // with an image.
    if (imaging::IsValidImage(r->displayImage)) imaging::DeleteImage(r->displayImage);
    r->displayImage = loaded;
    return true;
}

void Restore(ImageRecord* r, const ShownState& s, const FastPrintCodes& codes) {
    r->zoom = s.zoom, r->zoomPerMille = s.zoomPerMille, r->fitFlag = s.fitFlag;
    if (r->pageCount > 1) ShowPage(r, s.currentPage, codes.reloadFailed, codes.reloadNoFile);
    r->currentPage = s.currentPage;
    int w = 0, h = 0, bits = 0;
    if (imaging::GetImageSize(r->displayImage, &w, &h, &bits) == imaging::kOk) {
        r->width = w, r->height = h, r->bitsPerPixel = bits;
        if (bits == 8) CopyPalette(*r, r->displayImage);
    }
    // Follows the reload and the size update, because it works on the image that the record
    // finally holds.
    processing::RestoreOrientation(r, s.rotation, s.verticalMirror != 0, s.horizontalMirror != 0, 1);
    r->pixelSize = s.pixelSize;
    // The rectangles belong to the display image, which ShowPage may have replaced; set any
    // earlier, they could be lost with the old one.
    imaging::SetImageRect(r->displayImage, s.imageRect);
    imaging::SetDeviceRect(r->displayImage, s.deviceRect);
}

// Renders the shown image as one print page in PrintPageTable[0]; false when it is skipped.
bool RenderFastPrintPage(ImageRecord* r, const PrintServerSettings& g, int gammaPercent) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(r->displayImage, &w, &h, &bits);
    if (bits < 8 && imaging::ConvertToGrey(r->displayImage) == imaging::kOk)
        imaging::GetImageSize(r->displayImage, &w, &h, &bits);
    int ow = 0, oh = 0;
    if (RenderPrintPage(r, &PrintPageTable[0], w, h, g.DPX, g.DPY, &ow, &oh, 0, 0) != 0) return false;
    imaging::ImageHandle page = PrintPageTable[0];
    int pw = 0, ph = 0, pb = 0;
    imaging::GetImageSize(page, &pw, &ph, &pb);
    // The palette first, so that the print gamma (held in an 8-bit page's palette) stays.
    if (r->bitsPerPixel == 8 && pb == 8) CopyPalette(*r, page);
    imaging::ApplyDisplayAdjustments(page, 1.0, 0, gammaPercent / 100.0);
    // Turns the page only when it and the printable area lie in opposite directions, such as a
    // page of 3000 x 2000 for an area of 2400 x 3500. PrintRecordPages measures the page
    // afterwards, so the placement uses the turned size.
    if ((pw > ph && g.DDX < g.DDY) || (pw < ph && g.DDX > g.DDY)) imaging::RotateImageQuarterTurns(page, 1);
    if (g.CLR == 0) imaging::ConvertToGrey(page);
    return true;
}

}  // namespace

void PrintRecordPages(ImageRecord* r, const PrintServerSettings& g, int gammaPercent, const FastPrintCodes& codes,
                      const FastPrintOutput& output, const FastPrintPageDone& pageDone) {
    if (imaging::IsValidImage(PrintPageTable[0])) imaging::DeleteImage(PrintPageTable[0]);
    PrintPageTable[0] = 0;
    const ShownState shown = Remember(*r);
    r->zoom = 1.0, r->zoomPerMille = 1000.0, r->fitFlag = 1;
    // Flipping a second time cancels a mirror. The flags come from the saved state, which the turn
    // and the flips cannot alter.
    processing::RotateImageTo0(r, 1);
    if (shown.verticalMirror) processing::FlipImageVertical(r, 1);
    if (shown.horizontalMirror) processing::FlipImageHorizontal(r, 1);
    const int pages = r->pageCount > 1 ? r->pageCount : 1;
    for (int p = 0; p < pages; ++p) {
        // A single page is printed from the display image as it is. A page that cannot be shown or
        // rendered is skipped without calling output or pageDone, so pageDone may run fewer times
        // than there are pages.
        if (pages > 1 && !ShowPage(r, p, codes.loadFailed, codes.noFile)) continue;
        if (!RenderFastPrintPage(r, g, gammaPercent)) continue;
        imaging::ImageHandle page = PrintPageTable[0];
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(page, &w, &h, &bits);
        // FastPrintTrueSize reads this field on the next line, so the rendered page's pixel size
        // must be stored first.
        r->pixelSize = document::GetImagePixelSizeUm(page);
        output(page, PlaceFastPrintPage(w, h, g, FastPrintTrueSize(*r), r->pixelSize));
        if (imaging::IsValidImage(PrintPageTable[0])) imaging::DeleteImage(PrintPageTable[0]);
        PrintPageTable[0] = 0;
        if (pageDone) pageDone(p, pages);
    }
    shell::ShowProgress(100);
    Restore(r, shown, codes);
}

int WriteFastPrintSpool(imaging::ImageHandle page, const FastPrintPlacement& placement, const char* serverPath,
                        std::string* lastName, bool selected) {
    // Carries the placement to WriteSpoolPage as if it were the printable area: x = 250 and width
    // = 1500 become GOX = 250 and DDX = 1500.
    PrintServerSettings placed;
    placed.GOX = placement.x, placed.GOY = placement.y, placed.DDX = placement.width, placed.DDY = placement.height;
    const int rc = WriteSpoolPage(page, placed, serverPath, lastName);
    const unsigned warning = platform::MB_OK | platform::MB_ICONWARNING;
    if (rc == kSpoolNoMemory) kv::ShowCodedMessage(selected ? "12063" : "11200", "Insufficient memory", "ERROR", warning);
    else if (rc != kSpoolWritten)
        kv::ShowCodedMessage(selected ? "12065" : "11201", "Server path does not exist or disc full!", "ERROR", warning);
    return rc;
}

}  // namespace print
