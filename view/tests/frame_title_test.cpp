// The document's frame title while series are browsed in step, and the localiser's refresh.
#include <gtest/gtest.h>

#include <string>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/codepage.h"
#include "shell/view_flags.h"
#include "view/document_display.h"

namespace {

// Counts the update notifications a document sends to its views, so a test can tell whether a call
// reached them. Title change notifications are ignored and do not add to the count.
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
        // The page index counts from zero and the title shows it from one with two digits, so 2 of
        // 12 pages reads 03/12.
        doc.record.currentPage = 2;
        std::snprintf(doc.record.fileName, sizeof doc.record.fileName, "%s", "ct.dcm");
        doc.AddView(&view);
    }
};

}  // namespace

TEST(DocumentFrameTitle, PageTextByFitAndZoomOnlyWhileBrowsingInStep) {
    // The flag is a global that outlives each test, so it is set explicitly before use and put
    // back to 0 at the end. The EXPECT checks do not stop the test on failure, so the reset is
    // still reached.
    shell::SynchronisedBrowsing = 0;
    SeriesDoc s;
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(s.view.updates, 0);
    shell::SynchronisedBrowsing = 1;
    // Without the fit flag the zoom is shown as a percentage: 1.5 gives [150%].
    s.doc.record.zoom = 1.5;
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(s.doc.GetTitle(), "ct.dcm [150%] 03/12");
    EXPECT_EQ(s.view.updates, 1);
    // Zoom stays at 1.5, yet the fit flag takes precedence and [scal] replaces the percentage.
    s.doc.record.fitFlag = 1;
    s.doc.record.keysRead = 1;
    std::snprintf(s.doc.record.surname, sizeof s.doc.record.surname, "%s", "Muster");
    std::snprintf(s.doc.record.firstName, sizeof s.doc.record.firstName, "%s", "Max");
    // The mark appears only in GetTitle; titleLine stays without it.
    std::snprintf(s.doc.record.selectionMark, sizeof s.doc.record.selectionMark, "%s", "* ");
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(std::string(s.doc.record.titleLine), "Muster, Max [scal] 03/12");
    EXPECT_EQ(s.doc.GetTitle(), "* Muster, Max [scal] 03/12");
    // A localiser document is not titled by the browsing.
    s.doc.record.dicomSeries = 1;
    // Emptied first, so that a line still empty after the call shows nothing was written.
    s.doc.record.titleLine[0] = 0;
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(std::string(s.doc.record.titleLine), "");
    shell::SynchronisedBrowsing = 0;
}

// The title is UTF-8: the name as sent, the file name's 1252 letters, the selection mark (1252) in
// front; a title line too long for the record is cut before a letter, not inside it.
TEST(DocumentFrameTitle, TheTitleIsUtf8FromTheTextsAsSent) {
    shell::SynchronisedBrowsing = 1;
    SeriesDoc s;
    s.doc.record.fitFlag = 1;
    std::snprintf(s.doc.record.fileName, sizeof s.doc.record.fileName, "%s", "R\xF6ntgen.dcm");
    std::snprintf(s.doc.record.selectionMark, sizeof s.doc.record.selectionMark, "%s", "GEW\xC4HLT ");
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(s.doc.GetTitle(), "GEW\u00c4HLT R\u00f6ntgen.dcm [scal] 03/12");
    s.doc.record.keysRead = 1;
    const std::string surname = "\u0418\u0432\u0430\u043d\u043e\u0432", firstName = "\u041f\u0451\u0442\u0440";
    // Code page 1252 has no Cyrillic letters, so these fields cannot carry the name. The expected
    // title can only come from the UTF-8 entry set below, whose ^ separator becomes a comma and
    // space.
    kv::CopyText(s.doc.record.surname, kv::AnsiToOemText(platform::Utf8ToCp1252(surname)));
    kv::CopyText(s.doc.record.firstName, kv::AnsiToOemText(platform::Utf8ToCp1252(firstName)));
    kv::SuffixSet(s.doc.record.suffixList, context::kNameUtf8Key, (surname + "^" + firstName).c_str());
    std::snprintf(s.doc.record.title, sizeof s.doc.record.title, "%s", "Dr.");
    view::UpdateDocumentFrameTitle(&s.doc);
    EXPECT_EQ(std::string(s.doc.record.titleLine), "Dr. " + surname + ", " + firstName + " [scal] 03/12");
    EXPECT_EQ(s.doc.GetTitle(), "GEW\u00c4HLT Dr. " + surname + ", " + firstName + " [scal] 03/12");
    shell::SynchronisedBrowsing = 0;

    s.doc.record.selectionMark[0] = '\0';
    std::string longLine = "ab";
    for (int i = 0; i < 200; ++i) longLine += "\u0159";
    s.doc.SetTitleLine(longLine);
    // Each added letter takes two bytes, so 254 bytes hold "ab" and 126 whole letters; a 255th
    // byte would be half a letter.
    EXPECT_EQ(std::string(s.doc.record.titleLine), longLine.substr(0, 254));
    EXPECT_EQ(s.doc.GetTitle(), longLine.substr(0, 254));
}

TEST(DocumentFrameTitle, RefreshDisplayOnlyForALocaliserWithAnImage) {
    SeriesDoc s;
    view::RefreshDocumentDisplay(&s.doc);
    EXPECT_EQ(s.view.updates, 0);
    // Only this field changes between the two calls, so the first update is due to it.
    s.doc.record.dicomSeries = 1;
    view::RefreshDocumentDisplay(&s.doc);
    EXPECT_EQ(s.view.updates, 1);
}
