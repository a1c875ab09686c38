#pragma once
// What the tools of the floors below the image view (measurements, the intake's dialogs and OCR)
// use of an image window: its document and record, its measuring flags, the overview's repaint
// and the return to the original presentation. The image view derives from it, so those floors
// need not include the view.
#include "document/kolvan32_doc.h"
#include "platform/ui/view.h"

namespace opening::ui {

class ImageViewBase : public platform::ui::CView {
public:
    CKolvan32Doc* GetDocument() const { return dynamic_cast<CKolvan32Doc*>(CView::GetDocument()); }
    ImageRecord* Record() const {
        CKolvan32Doc* doc = GetDocument();
        return doc ? &doc->record : nullptr;
    }

    // full: paint the image into the overview; in every case the visible-part frame is drawn
    // in XOR.
    virtual void UpdateOverview(int full) = 0;
    // Brings back the original presentation of the image (command 32799).
    virtual void OnOriginalPresentation() = 0;

    // Set while a measuring tool's mouse loop runs: the first by the documented line tools and
    // the interactive tools, the second by every tool (the left-button handler then does nothing).
    int measuringFlag = 0, measuringFlag2 = 0;
};

}  // namespace opening::ui
