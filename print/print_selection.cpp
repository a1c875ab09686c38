/*
 * Turns the open documents into print entries and composes them on page images. Open collects an
 * entry per document page, settles grey mode, page size and text bands, and creates page 0. Place
 * then renders an entry into the next usable cell, or onto a page of its own in the
 * separate-images mode. FinishPrint completes the last page, and Close frees the entries and turns
 * the documents back. Entries and pages lie in global tables, so two open selections would
 * overwrite each other. Entries read their document's suffix list, which must outlive them.
 */
#include "print/print_selection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "document/own_formats.h"
#include "imaging/image_display.h"
#include "imaging/image_file.h"
#include "imaging/image_geometry.h"
#include "measure/cairo_canvas.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "print/print_page_render.h"
#include "print/print_pages.h"
#include "processing/geometry.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_render.h"

namespace print {

// Entries 0 to PrintSourceCount - 1 are in use. Single entries are dropped from the end and the
// rest all at once, so no gaps arise.
PrintSource PrintSourceTable[kPrintSourceCapacity];
int PrintSourceCount = 0;

namespace {

// 16 bytes below 16 * 1024 * 1024; a double, so that the ratio in LimitTo16MB keeps its fraction.
constexpr double kPageByteLimit = 16777200.0;

// Taking the arrays by reference keeps their length in the type: sizes that differ do not compile,
// and sizeof gives the whole array rather than a pointer.
template <typename T, std::size_t N>
void CopyArray(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof to);
}

void FreeSuffixListOf(ImageRecord* record) {
    if (!record->suffixList) return;
    kv::SuffixFree(record->suffixList);
    std::free(record->suffixList);
    record->suffixList = nullptr;
}

// A new entry; null when the table is full or memory is short.
PrintSource* AddPrintSource() {
    if (PrintSourceCount >= kPrintSourceCapacity) return nullptr;
    auto* record = new (std::nothrow) ImageRecord;
    if (!record) return nullptr;
    document::InitImageRecord(record);
    // CopyRecordForPrint silently skips a block that is null, so a record without these two is
    // given up here instead of printing with data left out.
    if (!record->imageNames || !record->sliceGeometry) {
        document::ReleaseImageRecord(record);
        delete record;
        return nullptr;
    }
    PrintSource& s = PrintSourceTable[PrintSourceCount++];
    s = PrintSource{};
    s.record = record;
    return &s;
}

// Tells whether an image must be fitted whatever zoom its document shows. The kind of the image
// decides by itself; the device switches add to it only in their own operating mode, and the
// tomography switch leaves X-ray images out.
bool ForcedFit(const ImageRecord& r) {
    const int mode = shell::OperatingMode;
    if (r.dermatology || r.stillVideo || (mode == shell::kModeVideo && shell::Devices.videoSkal == 1)) return true;
    if (r.tomography || r.dicomSeries || r.seriesDocument || (mode == shell::kModeTomography && shell::Devices.tomoSkal == 1 && !r.xray))
        return true;
    return r.opticalScanner || (mode == shell::kModeScanner && shell::Devices.scannerSkal == 1);
}

// Scales a copy so that the longer side fills the box less 8 pixels: a 3000 x 2000 image in a 72 x
// 72 box becomes 64 x 42. The lower clamp keeps a very narrow image at least 1 pixel wide or high.
// On failure the thumbnail stays 0 and the entry remains usable.
void MakeThumbnail(PrintSource* s, int boxWidth, int boxHeight) {
    int w = 0, h = 0, bits = 0;
    if (imaging::GetImageSize(s->record->displayImage, &w, &h, &bits) != imaging::kOk || w <= 0 || h <= 0) return;
    const int bw = std::max(1, boxWidth - 8), bh = std::max(1, boxHeight - 8);
    int tw, th;
    if (w >= h) {
        tw = bw;
        th = std::clamp(static_cast<int>(static_cast<double>(bw) * h / w), 1, bh);
    } else {
        th = bh;
        tw = std::clamp(static_cast<int>(static_cast<double>(bh) * w / h), 1, bw);
    }
    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(s->record->displayImage, &copy) != imaging::kOk) return;
    if (imaging::ResizeImage(copy, tw, th) != imaging::kOk) {
        imaging::DeleteImage(copy);
        return;
    }
    s->thumbnail = copy;
}

// The part of rect inside a page of w x h; false when nothing is left.
bool ClipToPage(imaging::Rect* r, int w, int h) {
    // Rect edges are inclusive, so the last column is w - 1 and a rectangle with left equal to
    // right is still one pixel wide.
    r->left = std::max(r->left, 0);
    r->top = std::max(r->top, 0);
    r->right = std::min(r->right, w - 1);
    r->bottom = std::min(r->bottom, h - 1);
    return r->left <= r->right && r->top <= r->bottom;
}

}  // namespace

// Data held by the record takes precedence over the file, and a page that fails to load from it is
// not tried again from disk.
const char* LoadSourceFilePage(const ImageRecord& doc, int page, imaging::ImageHandle* out) {
    if (doc.fileData && doc.fileDataSize > 0)
        return imaging::LoadPage(doc.fileData, static_cast<std::size_t>(doc.fileDataSize), page, out) == imaging::kOk
                   ? nullptr
                   : "11988";
    if (!doc.filePath[0] || doc.dataLength <= 0) return "11989";
    std::FILE* f = std::fopen(platform::NativePath(doc.filePath).c_str(), "rb");
    if (!f) return "11988";
    std::vector<unsigned char> data(static_cast<std::size_t>(doc.dataLength));
    // A file shorter than the recorded data length counts as unreadable; bytes beyond that length
    // are not read.
    const bool read = std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    if (!read) return "11988";
    return imaging::LoadPage(data.data(), data.size(), page, out) == imaging::kOk ? nullptr : "11988";
}

// The image is duplicated before anything in the target changes, so a return of 0 leaves the
// target as it was. Calling it again on the same target is allowed: the old image is deleted, and
// a suffix list already shared is recognised by its equal pointer and not freed.
int CopyRecordForPrint(ImageRecord* t, const ImageRecord* s) {
    if (!t || !s) return 0;
    imaging::ImageHandle shown = 0;
    if (imaging::DuplicateImage(s->displayImage, &shown) != imaging::kOk) return 0;
    if (imaging::IsValidImage(t->displayImage)) imaging::DeleteImage(t->displayImage);
    t->displayImage = shown;
    t->bitsPerPixel = s->bitsPerPixel;
    t->rawWidth = s->rawWidth;
    t->rawHeight = s->rawHeight;
    t->width = s->width;
    t->height = s->height;
    t->pageCount = s->pageCount;
    t->currentPage = s->currentPage;
    t->fitFlag = s->fitFlag;
    t->zoom = s->zoom;
    t->zoomPerMille = s->zoomPerMille;
    // The overlays read the turn and the mirrors: a Cobb angle of a turned image would print
    // as its supplement without them.
    t->rotation = s->rotation;
    t->verticalMirror = s->verticalMirror;
    t->horizontalMirror = s->horizontalMirror;
    t->brightness = s->brightness;
    t->contrast = s->contrast;
    t->gamma = s->gamma;
    CopyArray(t->collimation, s->collimation);
    t->collimationValid = s->collimationValid;
    t->pixelSize = s->pixelSize;
    t->tileCount = s->tileCount;
    t->tomography = s->tomography;
    t->xray = s->xray;
    t->rawXray = s->rawXray;
    t->rraw = s->rraw;
    t->stoe = s->stoe;
    t->opticalScanner = s->opticalScanner;
    t->stillVideo = s->stillVideo;
    t->dermatology = s->dermatology;
    t->dicomSeries = s->dicomSeries;
    t->seriesDocument = s->seriesDocument;
    t->scriborHidden = s->scriborHidden;
    t->keysRead = s->keysRead;
    CopyArray(t->parallelograms, s->parallelograms);
    t->parallelogramCount = s->parallelogramCount;
    t->maskApplied = s->maskApplied;
    // The suffix is shared: the entry reads the document's keys and never owns them.
    if (t->suffixList != s->suffixList) FreeSuffixListOf(t);
    t->suffixList = s->suffixList;
    // The blocks are copied by content, so each record can free its own; sharing the pointers as
    // with the suffix list would free them twice.
    if (t->sliceGeometry && s->sliceGeometry)
        std::memcpy(t->sliceGeometry, s->sliceGeometry, sizeof(double[kSliceGeometryValues]) * kSliceCount);
    CopyArray(t->firstOrderingNumbers, s->firstOrderingNumbers);
    CopyArray(t->secondOrderingNumbers, s->secondOrderingNumbers);
    if (t->imageNames && s->imageNames)
        std::memcpy(t->imageNames, s->imageNames, sizeof(char[kRecordPathSize]) * kImageNameCount);
    if (t->documentedMeasurements && s->documentedMeasurements)
        std::memcpy(t->documentedMeasurements, s->documentedMeasurements,
                    sizeof(char[kMeasurementTextSize]) * kMeasurementCount);
    CopyArray(t->filePath, s->filePath);
    CopyArray(t->fileName, s->fileName);
    CopyArray(t->imageTimeStamp, s->imageTimeStamp);
    CopyArray(t->surname, s->surname);
    CopyArray(t->birthYear, s->birthYear);
    CopyArray(t->birthMonth, s->birthMonth);
    CopyArray(t->birthDay, s->birthDay);
    CopyArray(t->firstName, s->firstName);
    CopyArray(t->practiceName, s->practiceName);
    CopyArray(t->title, s->title);
    CopyArray(t->nameAddition, s->nameAddition);
    CopyArray(t->place, s->place);
    CopyArray(t->modality, s->modality);
    CopyArray(t->exposureName, s->exposureName);
    CopyArray(t->pageAnnotation, s->pageAnnotation);
    CopyArray(t->loadedPalette, s->loadedPalette);
    CopyArray(t->currentPalette, s->currentPalette);
    CopyArray(t->pageDataText, s->pageDataText);
    // Dermatology keeps a data text per page under a key with the page index from 0: currentPage 4
    // reads "DATA004". It replaces the text copied above, so the caller sets currentPage before
    // copying.
    if (s->dermatology && s->suffixList) {
        char key[16];
        std::snprintf(key, sizeof key, "DATA%03d", s->currentPage);
        kv::SuffixGet(s->suffixList, key, t->pageDataText, sizeof t->pageDataText);
    }
    return 1;
}

// The shared list is detached first so that releasing the record cannot reach the document's keys.
// The ImageRecord itself is not deleted; callers do that afterwards.
void ReleasePrintRecord(ImageRecord* record) {
    if (!record) return;
    record->suffixList = nullptr;
    document::ReleaseImageRecord(record);
}

PrintSelection::PrintSelection() = default;

// Close works on the global entry table, so an object that was not opened must leave it alone.
PrintSelection::~PrintSelection() {
    if (opened_) Close();
}

// Belongs before Open, which scales the cells and bands for the size limit and then widens the
// bands; a layout taken later would miss both.
void PrintSelection::TakeLayout(const CollageLayout& layout) {
    std::copy(std::begin(layout.cells), std::end(layout.cells), cells);
    cellCount = layout.cellCount;
    warningBand = layout.W;
    textBand = layout.T;
    portrait = layout.portrait;
    rotated = layout.rotated;
}

// Divides page, resolution, bands and cells by the same ratio, so the layout and the printed size
// in inches stay about the same. A colour page of 2481 x 3508 has rows of 7443 bytes, padded to
// 7444, and 26,113,552 bytes in all; the ratio 1.5565 makes it 1593 x 2253 and turns 300 dpi into
// 192. Fractions are cut off.
bool PrintSelection::LimitTo16MB() {
    if (!limit16MB) return false;
    // Rows are rounded up to a multiple of 4 bytes. The depth depends on greyPages, which
    // therefore has to be settled before the call.
    const long long row = ((greyPages ? pageWidth : 3LL * pageWidth) + 3) / 4 * 4;
    const long long bytes = static_cast<long long>(pageHeight) * row;
    if (bytes <= static_cast<long long>(kPageByteLimit)) return false;
    const double f = bytes / kPageByteLimit;
    auto cut = [f](int v) { return static_cast<int>(v / f); };
    pageWidth = cut(pageWidth);
    pageHeight = cut(pageHeight);
    resX = cut(resX);
    resY = cut(resY);
    warningBand = cut(warningBand);
    textBand = cut(textBand);
    for (CollageCell& c : cells) c = CollageCell{cut(c.x), cut(c.y), cut(c.width), cut(c.height)};
    return true;
}

// On failure no image is left behind and *page is 0. A failed grey conversion is reported as
// -1000, while creating and inverting pass on their imaging code.
int PrintSelection::CreatePage(imaging::ImageHandle* page) const {
    *page = 0;
    if (const int rc = imaging::CreateImage(pageImageWidth, pageImageHeight, greyPages ? 8 : 24, page); rc != imaging::kOk)
        return rc;
    if (greyPages && imaging::ConvertToGrey(*page) != imaging::kOk) {
        imaging::DeleteImage(*page);
        *page = 0;
        return -1000;
    }
    if (whiteBackground)
        if (const int rc = imaging::InvertImage(*page); rc != imaging::kOk) {
            imaging::DeleteImage(*page);
            *page = 0;
            return rc;
        }
    return 0;
}

int PrintSelection::Open() {
    paperWarningText =
        kv::Translate("Paper images only for information - Diagnosis is limited to diagnostic workstations");
    selectRoi = allFit = all100 = 0;
    separateImages = 0;
    pageIndex = 0;
    currentCell = 0;
    firstShown = 0;
    // Set before the first step that can fail, so that the destructor cleans up after the early
    // returns below as well.
    opened_ = true;
    shell::SetStatusBarText(kv::Translate("Load image..."));
    platform::WaitCursorScope wait;
    DeletePrintPages();
    allGrey = 1;
    warningAllowed = 1;
    CollectPrintSources();
    if (PrintSourceCount == 0) {
        shell::SetStatusBarText(kv::Translate("Ready..."));
        return -1;
    }
    // Grey entries throughout switch grey pages on; a colour entry does not switch off what the
    // caller asked for. This comes before the size limit because a grey page needs a third of the
    // bytes.
    if (allGrey) greyPages = 1;
    LimitTo16MB();
    // The unwidened heights are kept as font heights; the 4 extra pixels only space the lines. A
    // band of 30 gives a 30 pixel font and the next line at 34.
    bandWarningBase_ = warningBand;
    bandTextBase_ = textBand;
    warningBand += 4;
    textBand += 4;
    // A rotated page is composed lying on its side and turned at the end, so width and height
    // change places together with their resolutions.
    renderResX = rotated ? resY : resX;
    renderResY = rotated ? resX : resY;
    pageImageWidth = rotated ? pageHeight : pageWidth;
    pageImageHeight = rotated ? pageWidth : pageHeight;
    if (const int rc = CreatePage(&PrintPageTable[0]); rc != 0) return rc;
    SkipEmptyCells();
    shell::SetStatusBarText(kv::Translate("Ready..."));
    return 0;
}

// Fills the table in document order, then page order. Multi-page documents are themselves changed
// here, and Close undoes it. A full table or a failed copy ends the collecting with the entries
// gathered so far.
void PrintSelection::CollectPrintSources() {
    PrintSourceCount = 0;
    turnedCount_ = 0;
    std::vector<const CKolvan32Doc*> collected;
    const shell::DocumentTable& table = shell::OpenDocumentTable;
    for (int i = 0; i < table.count; ++i) {
        CKolvan32Doc* doc = table.docs[i];
        // A document listed more than once is collected at its first position only.
        if (!doc || std::find(collected.begin(), collected.end(), doc) != collected.end()) continue;
        collected.push_back(doc);
        ImageRecord& dr = doc->record;
        const int pages = dr.pageCount > 1 ? dr.pageCount : 1;
        const bool framesInMemory = dr.pixelPlane != nullptr || dr.rawBuffer != nullptr;
        // The orientation is noted before it is undone. The rotation goes first, then the mirrors;
        // Close takes the opposite order to arrive at the same view.
        if (pages > 1 && turnedCount_ < kPrintSourceCapacity) {
            turned_[turnedCount_++] = TurnedDocument{doc, dr.rotation, dr.verticalMirror, dr.horizontalMirror};
            processing::RotateImageTo0(&dr, 1);
            if (dr.verticalMirror) processing::FlipImageVertical(&dr, 1);
            if (dr.horizontalMirror) processing::FlipImageHorizontal(&dr, 1);
        }
        // The loop moves the document's current page for rendering, so the page the user sees is
        // remembered here.
        const int shownPage = dr.currentPage;
        for (int p = 0; p < pages; ++p) {
            PrintSource* s = AddPrintSource();
            if (!s) return;
            s->documentNumber = i + 1;
            s->pageNumber = p + 1;
            // The failed entry is the last one, so lowering the count removes it.
            if (!CopyRecordForPrint(s->record, &dr)) {
                ReleasePrintRecord(s->record);
                delete s->record;
                s->record = nullptr;
                --PrintSourceCount;
                return;
            }
            // The header line comes from the first entry. If that entry is dropped further down,
            // the next one becomes number 1 and writes the line again.
            if (PrintSourceCount == 1) {
                const CaptureDate d = CaptureDateOf(dr.imageTimeStamp);
                pageHeaderLine = PrintPatientAndBirth(dr, false);
                pageHeaderLine.append(kv::FormatText(" [%s.%s.%s]", d.day.c_str(), d.month.c_str(), d.year.c_str()));
            }
            // The percentage is cut off, not rounded: a zoom of 0.456 gives "[45%]".
            if (dr.fitFlag) std::strcpy(s->scaleLabel, "[SC]");
            else std::snprintf(s->scaleLabel, sizeof s->scaleLabel, "[%d%%]", static_cast<int>(dr.zoom * 100));
            if (pages > 1) {
                ImageRecord* e = s->record;
                const char* failed = nullptr;
                if (framesInMemory) {
                    // Pages in memory are rendered through the document itself and then copied a
                    // second time. The index is put back after each page, so that no way out of
                    // the loop leaves the document on a wrong page.
                    dr.currentPage = p;
                    // A page that cannot be rendered would print as the page rendered before it.
                    if (view::UpdateDisplayImage(&dr) == view::kRenderOk) CopyRecordForPrint(e, &dr);
                    else failed = "11985";
                    dr.currentPage = shownPage;
                } else {
                    imaging::ImageHandle loaded = 0;
                    // Pages of a file count from 1, the loop from 0. The copied image is given up
                    // only once its replacement has loaded.
                    failed = LoadSourceFilePage(dr, p + 1, &loaded);
                    if (!failed) {
                        imaging::DeleteImage(e->displayImage);
                        e->displayImage = loaded;
                    }
                }
                if (failed) {
                    kv::ShowCodedMessage(failed, "Error when loading image, insufficient memory!");
                    ReleasePrintRecord(e);
                    delete e;
                    s->record = nullptr;
                    --PrintSourceCount;
                    // Skips the remaining pages of this document; the steps after the loop still
                    // run, and collecting goes on with the next document.
                    break;
                }
                // The size stands in the 6 characters from position 14, hence the minimum length
                // of 20; "0087.5" there gives 8.75. Otherwise a page from a file is asked for its
                // own size, and a page in memory keeps the copied one.
                if (dr.dermatology && std::strlen(e->pageDataText) >= 20)
                    e->pixelSize = kv::IniParseDouble(std::string(e->pageDataText + 14, 6).c_str()) / 10.0;
                else if (!framesInMemory)
                    e->pixelSize = document::GetImagePixelSizeUm(e->displayImage);
                e->currentPage = p;
                // Pages of one file may differ in size and depth, so the copied values give way to
                // those of the image itself.
                int w = 0, h = 0, bits = 0;
                imaging::GetImageSize(e->displayImage, &w, &h, &bits);
                e->width = w;
                e->height = h;
                e->bitsPerPixel = bits;
                // Gives an 8-bit page the document's palette, the edited one if the document has
                // its own, so that it prints in the colours shown.
                if (bits == 8) {
                    const RgbEntry* pal = dr.ownPalette ? dr.currentPalette : dr.loadedPalette;
                    for (int k = 0; k < 256; ++k)
                        imaging::SetPaletteEntry(e->displayImage, k, imaging::PaletteEntry{pal[k].red, pal[k].green, pal[k].blue});
                }
            }
            ImageRecord* e = s->record;
            e->rawWidth = e->width;
            e->rawHeight = e->height;
            // Overrides the copied zoom and the label written above, so the thumbnail does not
            // promise a scale that will not be printed.
            if (ForcedFit(*e)) {
                e->fitFlag = 1;
                e->zoom = 1.0;
                std::strcpy(s->scaleLabel, "[SC]");
            }
            // Comes last because the image may have been replaced above; the grey test needs the
            // final palette for the same reason.
            MakeThumbnail(s, thumbnailWidth, thumbnailHeight);
            if (!imaging::IsGreyImage(e->displayImage)) allGrey = 0;
        }
        // The document's display image still holds the page rendered last; this renders the page
        // the user was looking at again.
        if (pages > 1 && framesInMemory) {
            dr.currentPage = shownPage;
            view::ShowChangedPixels(&dr);
        }
    }
}

imaging::ImageHandle PrintSelection::CurrentPage() const {
    return pageIndex >= 0 && pageIndex < kPrintPageCount ? PrintPageTable[pageIndex] : 0;
}

// Place renders into the cell less 2 pixels each way, so a cell of 2 pixels or fewer has no room.
// Called after every move of currentCell, it leaves the index on a usable cell or at the end.
void PrintSelection::SkipEmptyCells() {
    // A cell of zero size (a layout may count more cells than it defines) is never filled.
    while (currentCell < cellCount && currentCell < kCollageCellCount &&
           (cells[currentCell].width <= 2 || cells[currentCell].height <= 2))
        ++currentCell;
}

// Checks the array size as well, since cellCount comes from the layout and may exceed it.
bool PrintSelection::PageFull() const { return currentCell >= cellCount || currentCell >= kCollageCellCount; }

// Switching a mode on clears all three first, while switching one off touches that one alone. With
// none set, Place uses the entry's own zoom.
void PrintSelection::SetPlacementMode(int id, bool on) {
    if (on) selectRoi = allFit = all100 = 0;
    if (id == 1926) selectRoi = on;
    else if (id == 1969) allFit = on;
    else if (id == 1970) all100 = on;
}

// Renders the entry, brings it to the page's depth and copies it centred into the current cell.
// The entry itself is left unchanged and can be placed again. Without a result from the renderer
// the cell stays free; a later failure deletes the whole page.
int PrintSelection::Place(int entry) {
    if (PrintSourceCount == 0 || PageFull() || entry < 0 || entry >= PrintSourceCount) return kIgnored;
    platform::WaitCursorScope wait;
    PrintSource& s = PrintSourceTable[entry];
    ImageRecord* r = s.record;
    const CollageCell cell = cells[currentCell];
    const int brightness = r->brightness, contrast = r->contrast, gamma = r->gamma;
    const double keptZoom = r->zoom, keptPerMille = r->zoomPerMille;
    const int keptFit = r->fitFlag;
    if (selectRoi) {
        // The printer pixels per image pixel at true size: micrometres to centimetres to inches,
        // times dpi. 100 micrometres at 300 dpi give 1.181. The zoom then makes the full image
        // twice as wide as the cell: for 2000 image pixels and a cell of 1000 it is 0.847. An
        // unknown pixel size counts as 1.
        const double G = r->pixelSize == 0.0 ? 1.0 : r->pixelSize / 10000.0 * renderResX / 2.54;
        r->zoom = r->width > 0 ? 2.0 * cell.width / (G * r->width) : 1.0;
        r->zoomPerMille = r->zoom * 1000.0;
        r->fitFlag = 0;
    } else if (allFit) {
        r->zoom = 1.0, r->zoomPerMille = 1000.0, r->fitFlag = 1;
    } else if (all100) {
        r->zoom = 1.0, r->zoomPerMille = 1000.0, r->fitFlag = 0;
    }
    imaging::ImageHandle rendered = 0;
    int ow = 0, oh = 0;
    const int rc = RenderPrintPage(r, &rendered, cell.width - 2, cell.height - 2, renderResX, renderResY, &ow, &oh,
                                   selectRoi, inverse);
    // Put back before the result is looked at, so that a cancelled region choice does not leave
    // the temporary zoom in the entry.
    r->zoom = keptZoom;
    r->zoomPerMille = keptPerMille;
    r->fitFlag = keptFit;
    if (rc != 0) {
        if (imaging::IsValidImage(rendered)) imaging::DeleteImage(rendered);
        return kNotRendered;
    }
    const bool scanner = r->opticalScanner != 0;
    // Turns the paper warning off for the rest of the run, not just for this image.
    if (scanner) warningAllowed = 0;
    // The page may be partly overwritten by now, so it is deleted along with the rendered image,
    // and CurrentPage returns 0 afterwards.
    auto fail = [this, &rendered] {
        imaging::DeleteImage(rendered);
        if (imaging::IsValidImage(PrintPageTable[pageIndex])) imaging::DeleteImage(PrintPageTable[pageIndex]);
        PrintPageTable[pageIndex] = 0;
        shell::ShowProgress(100);
        return kPlaceFailed;
    };
    // Contrast and gamma are held in hundredths, so 100 means 1.0; brightness is passed as it is.
    imaging::ApplyDisplayAdjustments(rendered, contrast / 100.0, brightness, gamma / 100.0);
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(rendered, &w, &h, &bits);
    if (greyPages) {
        // Also 8-bit grey images: they go through their palette, where the adjustments above are.
        if (imaging::ConvertToGrey(rendered) != imaging::kOk) return fail();
    } else if (bits != 24 && imaging::PromoteTo24(rendered) != imaging::kOk) {
        return fail();
    }
    // Read again because the conversion above may have changed the depth, which sets the bytes per
    // pixel below.
    imaging::GetImageSize(rendered, &w, &h, &bits);
    // Centres the image, then moves it 2 rows down. In a cell at y 50 with height 300, an image of
    // 298 rows starts at 53 and ends at 350, the last row FillCell clears.
    const int left = cell.x + static_cast<int>((cell.width - w) * 0.5);
    const int top = cell.y + static_cast<int>((cell.height - h) * 0.5) + 2;
    // The two rows below the centre may reach past the page's last row: cut there.
    imaging::Rect target{left, top, left + w - 1, top + h - 1};
    if (ClipToPage(&target, pageImageWidth, pageImageHeight)) {
        // Copied in bands of rows: a whole copy beside the page and the cell would be a third
        // page image in memory.
        constexpr int kBandRows = 256;
        const int bpp = bits / 8;
        std::vector<unsigned char> buffer;
        try {
            buffer.resize(static_cast<std::size_t>(target.Width()) * std::min(kBandRows, target.Height()) * bpp);
        } catch (const std::bad_alloc&) {
            return fail();
        }
        // Rows 53 to 350 go over as 53 to 308 and 309 to 350.
        for (int y = target.top; y <= target.bottom; y += kBandRows) {
            const imaging::Rect band{target.left, y, target.right, std::min(target.bottom, y + kBandRows - 1)};
            // Taken from the unclipped corner, so an image cut at the page edge still lands at its
            // proper place.
            const imaging::Rect source{band.left - left, band.top - top, band.right - left, band.bottom - top};
            if (imaging::ReadPixelRect(rendered, source, buffer.data()) != imaging::kOk ||
                imaging::WritePixelRect(PrintPageTable[pageIndex], band, buffer.data()) != imaging::kOk)
                return fail();
        }
    }
    imaging::DeleteImage(rendered);
    shell::ShowProgress(100);
    if (!separateImages) {
        ++currentCell;
        SkipEmptyCells();
        return kPlaced;
    }
    // The page is finished at once and the next one created. currentCell does not move, so the
    // following image goes into the same cell of the new page.
    FinishSeparatePage(scanner);
    return NewPrintPage() ? kPlaced : kPagesExhausted;
}

// The texts are laid out for the page as composed, so they have to be written before it is turned.
int PrintSelection::FinishSeparatePage(bool scannerImage) {
    imaging::ImageHandle page = PrintPageTable[pageIndex];
    WritePageTexts(page, scannerImage);
    if (rotated) imaging::RotateImageQuarterTurns(page, 3);
    return 0;
}

bool PrintSelection::NewPrintPage() {
    // 1022 is the last index with a slot after it, 1023.
    if (pageIndex > 1022) return false;
    ++pageIndex;
    if (CreatePage(&PrintPageTable[pageIndex]) != 0) {
        shell::SetStatusBarText(kv::Translate("Ready..."));
        return false;
    }
    return true;
}

// Begins one row below the cell's top and ends one row past its height, to match the downward
// shift in Place; otherwise the lowest row of a removed image would remain.
void PrintSelection::FillCell(const CollageCell& cell) {
    imaging::ImageHandle page = PrintPageTable[pageIndex];
    imaging::Rect r{cell.x, cell.y + 1, cell.x + cell.width - 1, cell.y + cell.height};
    if (!ClipToPage(&r, pageImageWidth, pageImageHeight)) return;
    const int bpp = greyPages ? 1 : 3;
    std::vector<unsigned char> fill(static_cast<std::size_t>(r.Width()) * r.Height() * bpp,
                                    whiteBackground ? 255 : 0);
    imaging::WritePixelRect(page, r, fill.data());
}

// Steps back over empty cells as SkipEmptyCells steps forward: with cell 1 empty, taking back from
// cell 2 leads to cell 0. The image is painted over with the background, and its cell is the next
// to be filled.
bool PrintSelection::DeleteLast() {
    int last = currentCell - 1;
    while (last >= 0 && (cells[last].width <= 2 || cells[last].height <= 2)) --last;
    if (last < 0) return false;
    currentCell = last;
    FillCell(cells[currentCell]);
    return true;
}

// In the separate-images mode the cell index stands still and the page index counts the images
// instead.
bool PrintSelection::NothingPlaced() const { return separateImages ? pageIndex == 0 : currentCell == 0; }

void PrintSelection::WritePageTexts(imaging::ImageHandle page, bool scannerImage) const {
    const bool warning = paperWarning && warningAllowed && !(separateImages && scannerImage);
    if (!(paperWarning && warningAllowed) && !shell::Overlay.smallscribor) return;
    if (!imaging::IsValidImage(page)) return;
    measure::CairoImageCanvas canvas(page);
    if (!canvas.Ready()) return;
    // Uses the heights from before the 4 pixels were added; 12 stands in for a band of zero
    // height.
    const int height = paperWarning ? bandWarningBase_ : bandTextBase_;
    canvas.SetFont("Arial", height > 0 ? height : 12);
    canvas.SetTextColours(0x000000, 0xFFFFFF, true);
    if (warning) canvas.Text(0, 0, paperWarningText);
    if (shell::Overlay.smallscribor) {
        canvas.Text(0, warningBand, shell::Site.practiceName);
        // The height of the page as composed: a rotated page is turned later, so its height is
        // still the paper's width.
        const int layoutHeight = rotated ? pageWidth : pageHeight;
        canvas.TextUtf8(0, layoutHeight - textBand, pageHeaderLine);
    }
    canvas.Finish();
}

int PrintSelection::FinishPrint(bool answeredYes) {
    if (separateImages) {
        // After at least one image, the current page is the blank one prepared for the next, so it
        // is removed instead of being printed.
        if (pageIndex > 0 || answeredYes) {
            if (imaging::IsValidImage(PrintPageTable[pageIndex])) imaging::DeleteImage(PrintPageTable[pageIndex]);
            PrintPageTable[pageIndex] = 0;
        }
    } else {
        WritePageTexts(PrintPageTable[pageIndex], false);
    }
    // Turns the composed page after its texts are in. Separate pages were turned when they were
    // finished, and a slot emptied above fails the test.
    if (rotated && imaging::IsValidImage(PrintPageTable[pageIndex]))
        imaging::RotateImageQuarterTurns(PrintPageTable[pageIndex], 3);
    return 0;
}

// The entries remain; Close still has to free them and turn the documents back.
int PrintSelection::Cancel() {
    DeletePrintPages();
    return -100;
}

// Leaves the composed pages in their table, so they can be sent after the selection has ended.
void PrintSelection::Close() {
    platform::WaitCursorScope wait;
    for (int i = 0; i < PrintSourceCount; ++i) {
        PrintSource& s = PrintSourceTable[i];
        if (imaging::IsValidImage(s.thumbnail)) imaging::DeleteImage(s.thumbnail);
        if (s.record) {
            ReleasePrintRecord(s.record);
            delete s.record;
        }
        s = PrintSource{};
    }
    PrintSourceCount = 0;
    // The documents turned back for collecting get their shown orientation again.
    for (int i = turnedCount_ - 1; i >= 0; --i) {
        const TurnedDocument& t = turned_[i];
        // The document may have been closed in the meantime, so its pointer is looked up in the
        // table before it is followed.
        if (shell::OpenDocumentTable.IndexOf(t.doc) < 0) continue;
        ImageRecord& dr = t.doc->record;
        // A mirror is applied only if the document lacks it now, since a second flip would cancel
        // it. Mirrors come before the rotation, the reverse of collecting.
        if (t.horizontalMirror && !dr.horizontalMirror) processing::FlipImageHorizontal(&dr, 1);
        if (t.verticalMirror && !dr.verticalMirror) processing::FlipImageVertical(&dr, 1);
        switch (t.rotation) {
            case 90: processing::RotateImageTo90(&dr, 1); break;
            case 180: processing::RotateImageTo180(&dr, 1); break;
            case 270: processing::RotateImageTo270(&dr, 1); break;
            default: break;
        }
    }
    // With both counts at zero, another Close finds nothing to free or turn.
    turnedCount_ = 0;
    opened_ = false;
    shell::ShowProgress(100);
}

}  // namespace print
