// The document's frame title while series are browsed in step, and the localiser's refresh.
#include <gtest/gtest.h>

#include <string>

#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "shell/view_flags.h"
#include "view/document_display.h"

namespace {

struct CountingView : platform::DocumentView {
    int updates = 0;
    void OnDocumentUpdate(platform::DocumentView*, platform::LPARAM, void*) override { ++updates; }
    void OnDocumentTitleChanged() override {}
    void DestroyViewFrame() override {}
    platform::CCmdTarget* ViewCmdTarget() override { return nullptr; }
};

struct SeriesDoc {
    CKolvan32Doc doc;
    CountingView view;
    SeriesDoc() {
        imaging::CreateImage(8, 8, 8, &doc.record.displayImage);
        doc.record.seriesDocument = 1;
        doc.record.pageCount = 12;
        doc.record.currentPage = 2;
        std::snprintf(doc.record.fileName, sizeof doc.record.fileName, "%s", "ct.dcm");
        doc.AddView(&view);
    }
};

}  // namespace

TEST(DocumentFrameTitle, PageTextByFitAndZoomOnlyWhileBrowsingInStep) {
    shell::SynchronisedBrowsing = 0;
    SeriesDoc s;
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(s.view.updates, 0);
    shell::SynchronisedBrowsing = 1;
    s.doc.record.zoom = 1.5;
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(s.doc.GetTitle(), "ct.dcm [150%] 03/12");
    EXPECT_EQ(s.view.updates, 1);
    s.doc.record.fitFlag = 1;
    s.doc.record.keysRead = 1;
    std::snprintf(s.doc.record.surname, sizeof s.doc.record.surname, "%s", "Muster");
    std::snprintf(s.doc.record.firstName, sizeof s.doc.record.firstName, "%s", "Max");
    std::snprintf(s.doc.record.selectionMark, sizeof s.doc.record.selectionMark, "%s", "* ");
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(std::string(s.doc.record.titleLine), "Muster, Max [scal] 03/12");
    EXPECT_EQ(s.doc.GetTitle(), "* Muster, Max [scal] 03/12");
    // A localiser document is not titled by the browsing.
    s.doc.record.dicomSeries = 1;
    s.doc.record.titleLine[0] = 0;
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(std::string(s.doc.record.titleLine), "");
    shell::SynchronisedBrowsing = 0;
}

TEST(DocumentFrameTitle, RefreshDisplayOnlyForALocaliserWithAnImage) {
    SeriesDoc s;
    view::RefreshDocumentDisplay(&s.doc);
    EXPECT_EQ(s.view.updates, 0);
    s.doc.record.dicomSeries = 1;
    view::RefreshDocumentDisplay(&s.doc);
    EXPECT_EQ(s.view.updates, 1);
}
