/*
 * Adds the document that is active in the shell to a growing multi-page series file and keeps the
 * state of that series. AddActiveImageToSeries makes its checks first, then either only counts a
 * medical image in kModeFileAssignment or writes the pages through AppendSeriesPage, and marks the
 * document at the end, so a refused image stays unmarked. FileSeries remembers which kinds of
 * image the series holds, while shell::SeriesImageCount counts its pages and is not touched by
 * ResetFileSeriesState. Image copies are handed on with their ownership: the function that
 * receives one deletes it.
 */
#include "capture/file_series.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/coded_message.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "capture/live_video.h"
#include "capture/video_grab.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "processing/geometry.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_render.h"

namespace capture {

FileSeriesState FileSeries;

int ResetFileSeriesState() {
    FileSeries.medicalInSeries = 0;
    FileSeries.nonMedicalInSeries = 0;
    FileSeries.addedCount = 0;
    // Clearing the first byte is enough for names that end at their zero byte.
    for (auto& name : FileSeries.added) name[0] = 0;
    FileSeries.lastSelected = nullptr;
    return 1;
}

namespace {

// Asked only in kModeFileAssignment; in the other two modes such an image is appended to the
// series file like any other.
bool IsMedicalImage(const ImageRecord& r) {
    return r.xray || r.tomography || r.stillVideo || r.opticalScanner || r.dermatology;
}

// Documents with their pixels in planes render their pages themselves; the others reload
// pages from the file data they keep.
bool RendersOwnPages(const ImageRecord& r) { return r.has8BitPlane || r.has16BitPlane || r.has24BitPlane; }

// The refused image's place goes back to the image selected last, while that is still open.
void ReselectLastImage() {
    CKolvan32Doc* last = FileSeries.lastSelected;
    // The document may have been closed since, so the pointer is looked up among the open ones
    // before the shell gets it.
    if (!last || shell::OpenDocumentTable.IndexOf(last) < 0) return;
    if (BoundLiveVideoShell().activateDocument) BoundLiveVideoShell().activateDocument(last);
}

// A series page as the series keeps it: palette images become grey of 8 bits when grey, true
// colour otherwise. Takes over the copy; 0 when it cannot be made.
imaging::ImageHandle SeriesPageOf(imaging::ImageHandle page) {
    int width = 0, height = 0, bits = 0;
    // Each failing path deletes the page, so the caller has nothing to clean up after a 0.
    if (imaging::GetImageSize(page, &width, &height, &bits) != imaging::kOk) {
        imaging::DeleteImage(page);
        return 0;
    }
    // Other depths pass through unchanged. An 8-bit page with colours in its palette would lose
    // them as grey, so it goes to 24 bits.
    if (bits == 8) {
        const bool grey = imaging::IsGreyImage(page);
        const int rc = grey ? imaging::ConvertToGrey(page) : imaging::PromoteTo24(page);
        if (rc != imaging::kOk) {
            imaging::DeleteImage(page);
            return 0;
        }
    }
    return page;
}

// The whole of the shown image (a copy starts with the whole image as its rectangle).
imaging::ImageHandle CopyOfShownImage(const ImageRecord& r) {
    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(r.displayImage, &copy) != imaging::kOk) return 0;
    return SeriesPageOf(copy);
}

// Page (from 0) as it was stored, without the rotation and mirrors shown.
imaging::ImageHandle StoredPage(ImageRecord* r, int page) {
    if (RendersOwnPages(*r)) {
        // The page to render is chosen through the record itself; AppendAllPages puts the shown
        // page back when it is done.
        r->currentPage = page;
        // The processed buffer belongs to the page shown; the others come from the raw data.
        std::uint16_t* processed = r->processedBuffer;
        r->processedBuffer = nullptr;
        const int rc = view::UpdateDisplayImage(r);
        // Put back before the result is looked at, so a failed rendering does not lose the buffer.
        r->processedBuffer = processed;
        return rc == view::kRenderOk ? CopyOfShownImage(*r) : 0;
    }
    if (!r->fileData || r->dataLength <= 0) return 0;
    // The smaller length limits the read: with dataLength 5000 and fileDataSize 4096 the loader is
    // given 4096 bytes.
    const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(r->dataLength, r->fileDataSize));
    imaging::ImageHandle loaded = 0;
    // Pages count from 0 here and from 1 in LoadPage, so page 0 asks for page 1.
    if (imaging::LoadPage(r->fileData, size, page + 1, &loaded) != imaging::kOk) return 0;
    return SeriesPageOf(loaded);
}

// Every page of a multi-page image appended; stops at the full series. False when a page
// could not be written.
bool AppendAllPages(ImageRecord* r, const char* seriesPath) {
    platform::WaitCursorScope wait;
    const bool ownPages = RendersOwnPages(*r);
    // Noted before anything is turned, because the steps below change the record and
    // RestoreOrientation needs the old values.
    const int shownPage = r->currentPage, rotation = r->rotation;
    const int verticalMirror = r->verticalMirror, horizontalMirror = r->horizontalMirror;
    if (ownPages) {
        processing::RotateImageTo0(r, 1);
        // Mirroring twice gives the first image again, so flipping a mirrored image brings back
        // the stored pixels.
        if (r->verticalMirror) processing::FlipImageVertical(r, 1);
        if (r->horizontalMirror) processing::FlipImageHorizontal(r, 1);
    }
    bool written = true;
    for (int page = 0; page < r->pageCount; ++page) {
        const imaging::ImageHandle image = StoredPage(r, page);
        const bool ok = image > 0 && AppendSeriesPage(image, seriesPath, "11897");
        if (image > 0) imaging::DeleteImage(image);
        if (!ok) {
            // Only a missing image is reported here; a failed append is left to AppendSeriesPage,
            // which was given the same code.
            if (image <= 0)
                kv::ShowCodedMessage("11897", "Grabbed image cannot be written!",
                                     kv::ShownCaption{shell::ProgramDisplayName},
                                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
            written = false;
            break;
        }
        ++shell::SeriesImageCount;
        // A series that is full is no failure: if the limit is met after page 2 of 5, pages 0 to 2
        // are in the file and the result is still true.
        if (RefuseFullSeries("11893")) break;
    }
    // The window goes on showing what it showed.
    if (ownPages) {
        // Reached after a failure too, since the loop is left by break and not by return.
        r->currentPage = shownPage;
        view::ShowChangedPixels(r);
        processing::RestoreOrientation(r, rotation, verticalMirror, horizontalMirror, 1);
    }
    return written;
}

}  // namespace

int AddActiveImageToSeries(const char* seriesPath) {
    const int mode = shell::OperatingMode;
    if (mode != shell::kModeFileSeries && mode != shell::kModeDocumentScanner && mode != shell::kModeFileAssignment) return -1;
    CKolvan32Doc* doc = BoundLiveVideoShell().activeDocument ? BoundLiveVideoShell().activeDocument() : nullptr;
    if (!doc) {
        kv::ShowCodedMessage("11762", "Error!\nNo active image available", kv::ShownCaption{shell::ProgramDisplayName},
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return -1;
    }
    ImageRecord* r = &doc->record;
    // The mark is written only at the end of a successful call, so any text here means that the
    // document has joined already.
    if (r->selectionMark[0]) {
        kv::ShowCodedMessage("11340", "Image is already selected!", kv::ShownCaption{shell::ProgramDisplayName},
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return -1;
    }
    if (RefuseFullSeries("11891")) return -1;
    // The beep follows the checks above, but the rules on mixing images below can still refuse the
    // image after it.
    if (shell::Devices.videoBeep == 1) VideoBeep();

    if (mode == shell::kModeFileAssignment && IsMedicalImage(*r)) {
        // Medical images are archived one by one from their own files.
        if (FileSeries.medicalInSeries || FileSeries.nonMedicalInSeries) {
            if (FileSeries.medicalInSeries)
                kv::ShowCodedMessage("11046", "Medical images have to be saved separate piece by piece",
                                     kv::ShownCaption{shell::ProgramDisplayName},
                                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
            else
                kv::ShowCodedMessage("11045", "Mecical and non medical images can not be mixed",
                                     kv::ShownCaption{shell::ProgramDisplayName},
                                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
            ReselectLastImage();
            return -1;
        }
        FileSeries.medicalInSeries = 1;
        ++shell::SeriesImageCount;
        // The answer is not used, because the image is already counted and stays in the series.
        RefuseFullSeries("11892");
    } else {
        if (FileSeries.medicalInSeries) {
            kv::ShowCodedMessage("11672", "Mecical and non medical images can not be mixed",
                                 kv::ShownCaption{shell::ProgramDisplayName},
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            ReselectLastImage();
            return -1;
        }
        FileSeries.nonMedicalInSeries = 1;
        // A single page goes in as it is shown; several pages go through AppendAllPages, which
        // writes them as they were stored.
        if (r->pageCount <= 1) {
            const imaging::ImageHandle page = CopyOfShownImage(*r);
            const bool ok = page > 0 && AppendSeriesPage(page, seriesPath, "11898");
            if (page > 0) imaging::DeleteImage(page);
            if (!ok) {
                if (page <= 0)
                    kv::ShowCodedMessage("11898", "Grabbed image cannot be written!",
                                         kv::ShownCaption{shell::ProgramDisplayName},
                                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
                return -1;
            }
            ++shell::SeriesImageCount;
        } else if (!AppendAllPages(r, seriesPath)) {
            return -1;
        }
    }

    // A full list does not refuse the image: it is still marked and becomes the last selected one,
    // and only its name is missing from the list.
    if (FileSeries.addedCount < kAddedFileCount)
        kv::CopyText(FileSeries.added[FileSeries.addedCount++], r->filePath);
    else
        kv::WriteProtocol("AddActiveImageToSeries: list of added files full, file not listed");
    kv::CopyText(r->selectionMark, kSeriesSelectionMark);
    doc->ShowTitleLine();
    doc->UpdateAllViews(nullptr);
    // Set only after success, so ReselectLastImage goes back to an image that belongs to the
    // series.
    FileSeries.lastSelected = doc;
    return 0;
}

}  // namespace capture
