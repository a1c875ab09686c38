#pragma once
// The image selection of composed printing, without its window: the entries (every page of
// every open image), the page being composed with the collage cells, placing and taking back
// images, finishing pages with their texts. The dialog (print/ui/image_selection_dialog.h)
// shows the entries as thumbnails and the page as a preview and calls these steps.
#include <string>

#include "document/image_record.h"
#include "imaging/image.h"
#include "print/collage_layout.h"

class CKolvan32Doc;

namespace print {

inline constexpr int kPrintSourceCapacity = 1024;

struct PrintSource {
    ImageRecord* record = nullptr;     // a copy made with CopyRecordForPrint
    imaging::ImageHandle thumbnail = 0;
    int documentNumber = 0;            // position in the OpenDocumentTable + 1
    int pageNumber = 0;                // from 1
    char scaleLabel[16] = {};          // "[SC]" or "[%d%%]"
};
extern PrintSource PrintSourceTable[kPrintSourceCapacity];
extern int PrintSourceCount;

// Duplicates the source's shown image into the target and copies what printing reads; the
// target's name list and work blocks are its own, its suffix list is the source's (shared).
// 1, or 0 when the shown image cannot be duplicated.
int CopyRecordForPrint(ImageRecord* target, const ImageRecord* source);
// Page (1-based) of a multi-page file whose pages are not held in memory: from the file's data
// kept by the record, else read from its file. 0, or "11988" it cannot be loaded, "11989" the
// record has no file or data length.
const char* LoadSourceFilePage(const ImageRecord& doc, int page, imaging::ImageHandle* out);
// Frees a record made by CopyRecordForPrint (its shared suffix list stays with the source).
void ReleasePrintRecord(ImageRecord* record);

class PrintSelection {
public:
    // Set by the caller before Open.
    int pageWidth = 0, pageHeight = 0, resX = 0, resY = 0;
    int greyPages = 0, whiteBackground = 0, limit16MB = 0, paperWarning = 0, inverse = 0;
    // The layout from the collage dialog.
    CollageCell cells[kCollageCellCount];
    int cellCount = 0, warningBand = 0, textBand = 0, portrait = 0, rotated = 0;
    // The thumbnail box (a thumbnail button's client size).
    int thumbnailWidth = 72, thumbnailHeight = 72;

    // The run's state.
    int pageIndex = 0;
    int separateImages = 0;
    int selectRoi = 0, allFit = 0, all100 = 0;
    int currentCell = 0;
    int firstShown = 0;
    int allGrey = 1, warningAllowed = 1;
    int renderResX = 0, renderResY = 0;
    int pageImageWidth = 0, pageImageHeight = 0;
    std::string pageHeaderLine;  // UTF-8
    std::string paperWarningText;

    PrintSelection();
    ~PrintSelection();
    PrintSelection(const PrintSelection&) = delete;
    PrintSelection& operator=(const PrintSelection&) = delete;

    void TakeLayout(const CollageLayout& layout);

    // Collects the entries and prepares the first page: 0, -1 without entries, -1000 a failed
    // grey conversion, or the imaging code of a failed page creation.
    int Open();
    // The 16 MB limit on the page and layout values (when the switch is on); true when reduced.
    bool LimitTo16MB();

    enum PlaceResult { kPlaced = 0, kIgnored = 1, kNotRendered = 2, kPagesExhausted = 3, kPlaceFailed = -1000 };
    // A click on the entry: renders it into the next cell (kPagesExhausted: the separate-images
    // mode could create no further page; the dialog ends with 0).
    int Place(int entry);
    // The page is full: no cell of non-zero size is left.
    bool PageFull() const;
    // Takes the last placed image out again; false when none is placed.
    bool DeleteLast();
    // Switches to one page per image (one-cell layouts only).
    void SwitchToSeparateImages() { separateImages = 1; }
    // Checking one placement mode unchecks the others.
    void SetPlacementMode(int id, bool on);

    // Nothing placed yet: "Print" asks whether an empty page is to be printed.
    bool NothingPlaced() const;
    // "Print" after the question (answeredYes: the user wants the empty page): 0.
    int FinishPrint(bool answeredYes);
    // "Cancel": every page deleted; -100.
    int Cancel();
    // Frees the entries and gives multi-page documents their shown orientation back.
    void Close();

    // The page being composed.
    imaging::ImageHandle CurrentPage() const;
    // Writes the page texts into a finished page.
    void WritePageTexts(imaging::ImageHandle page, bool scannerImage) const;
    // The next page of the separate-images mode; false when none can be made.
    bool NewPrintPage();

private:
    int CreatePage(imaging::ImageHandle* page) const;
    void CollectPrintSources();
    void SkipEmptyCells();
    void FillCell(const CollageCell& cell);
    int FinishSeparatePage(bool scannerImage);

    int bandWarningBase_ = 0, bandTextBase_ = 0;
    bool opened_ = false;
    struct TurnedDocument {
        CKolvan32Doc* doc;
        int rotation, verticalMirror, horizontalMirror;
    };
    TurnedDocument turned_[kPrintSourceCapacity];
    int turnedCount_ = 0;
};

}  // namespace print
