/*
 * Renders a document's current pixels and then tells its views to update. The two entry points
 * serve opposite records: one needs dicomSeries set, the other needs it clear, so a document is
 * handled by at most one of them. Both return early without a valid display image.
 */
#include "view/document_display.h"

#include <cstdio>
#include <string>

#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "shell/view_flags.h"
#include "view/display_render.h"
#include "view/view_titles.h"
#include "view/window_title.h"

namespace view {

void RefreshDocumentDisplay(CKolvan32Doc* doc) {
    ImageRecord& record = doc->record;
    if (!record.dicomSeries || !imaging::IsValidImage(record.displayImage)) return;
    ShowChangedPixels(&record);
    doc->UpdateAllViews(nullptr);
}

void UpdateDocumentFrameTitle(CKolvan32Doc* doc) {
    ImageRecord& record = doc->record;
    if (!record.seriesDocument || record.dicomSeries || !shell::SynchronisedBrowsing) return;
    if (!imaging::IsValidImage(record.displayImage) || doc->Views().empty()) return;
    char page[64];
    // The page is stored from 0 and shown from 1: zoom 0.5 on page index 2 of 12 gives "[50%]
    // 03/12".
    if (record.fitFlag)
        std::snprintf(page, sizeof page, "[scal] %02d/%02d", record.currentPage + 1, record.pageCount);
    else
        std::snprintf(page, sizeof page, "[%d%%] %02d/%02d", static_cast<int>(record.zoom * 100), record.currentPage + 1,
                      record.pageCount);
    std::string title;
    // Patient texts are used only once the record's keys were read; otherwise the line is built
    // from the file title.
    if (record.keysRead) {
        const context::PatientTextsUtf8 texts = context::RecordPatientTexts(&record);
        title = FormatPatientLine(texts.title.c_str(), texts.surname.c_str(), texts.firstName.c_str(),
                                  "", "", "") +
                " " + page;
    } else {
        title = FileTitleLine(&record, page);
    }
    doc->SetTitleLine(title);
    // Pixels come before the view update, so the views repaint from the new page.
    ShowChangedPixels(&record);
    // The view's update sets its frame's scroll position to the current page and repaints.
    doc->UpdateAllViews(nullptr);
}

}  // namespace view
