// The partner's window orders through the main frame (offscreen): requests on the clipboard
// open and close image windows under the fixed arrangement, the closes reply when they are
// done, and a close the document refuses ends the request quickly and without the done reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "base/suffix_block.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "print/fast_print.h"
#include "shell/window_arrangement.h"
#include "transfer/ui/partner_commands.h"

namespace {

namespace fs = std::filesystem;

// Compared as the whole clipboard text, so a reply with even one character more or less counts as
// not done.
constexpr char kDone[] = "bs:\ngmhccvhzlnalyu";

// A document that refuses a missing file, as the image document does, and keeps its window
// while refuseClose is set, as one whose failed save the user chose to keep.
class RefusingDoc : public kvtest::TableImageDoc {
public:
    static inline bool refuseClose = false;
    // The redraw flag as it stood at the latest open; -1 means no open has been tried since the
    // test reset it.
    static inline int smoothRedrawSkippedAtOpen = -1;
    // The flag is copied before the check for the file, so an attempt on a missing path is
    // recorded too.
    bool OnOpenDocument(const char* path) override {
        smoothRedrawSkippedAtOpen = shell::SkipSmoothRedraw;
        return fs::exists(path) && kvtest::TableImageDoc::OnOpenDocument(path);
    }
    // Nothing is returned or thrown on a refusal: whoever asked for the close can tell it only
    // from the document still being there.
    void OnCloseDocument() override {
        if (!refuseClose) kvtest::TableImageDoc::OnCloseDocument();
    }
};

// Each test runs against a real main frame with a temporary folder of its own as program folder.
// The settings it changes are globals of the process, so whatever a test sets must be put back in
// TearDown or it leaks into the next one.
class PartnerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::StartMainFrameState(root.Path());
        platform::SetProgramFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        platform::UnbindClipboard();
        platform::SetTimeScale(100);
        // Four cells, the number the tests count with unless they set another arrangement
        // themselves.
        shell::FixedArrangement.rows = shell::FixedArrangement.columns = 2;
        RefusingDoc::refuseClose = false;
        // Registered before anything is opened, so that files opened through the application
        // become RefusingDoc objects.
        kvtest::AddImageTemplate<RefusingDoc, kvtest::PlainView>(application, 1);
        frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        // Must come before the frame is closed: a document still refusing would keep its window
        // through the shutdown.
        RefusingDoc::refuseClose = false;
        shell::SkipSmoothRedraw = 0;
        kvtest::CloseMainFrame(application, frame);
        kvtest::EndMainFrameState();
        // The table is global and outlives the frame; entries left in it would spoil the counts of
        // the next test.
        shell::OpenDocumentTable.Clear();
        shell::SuspendArrangement = 0;
        shell::OperatingMode = shell::kModeNormal;
        print::PartnerPrintRequest = 0;
        platform::SetTimeScale(0);
        platform::ClearClipboard();
    }
    // An image file in folder (made when missing); its path.
    std::string ImageFile(const std::string& folder, const std::string& name) {
        // An existing folder is no error here and the file is rewritten with the same bytes, so
        // asking twice for one path is harmless.
        fs::create_directories(root / folder);
        const std::string path = root / (folder + "/" + name);
        kvtest::WriteFileBytes(path, "image");
        return path;
    }
    // Null when the open gives no document or one of another class; tests that use the pointer
    // assert it first.
    CKolvan32Doc* Open(const std::string& path) {
        return dynamic_cast<CKolvan32Doc*>(application.OpenDocumentFile(path.c_str()));
    }
    // SendMessage returns after the command has been handled, so tests can look at tables and
    // clipboard right away.
    void Command(unsigned id, platform::LPARAM lParam = 0) { frame->SendMessage(platform::WM_COMMAND, id, lParam); }
    // The clipboard carries both directions: the request has to be there before the command is
    // sent, and the reply takes its place.
    void Request(const std::string& text) {
        platform::SetClipboardText(text);
        Command(33084);
    }
    // An empty clipboard and an empty text look alike here; tests that must tell them apart ask
    // has_value themselves.
    std::string Reply() const { return platform::GetClipboardText().value_or(""); }
    // Names without folders in the order of the table, which lets a test see both what is open and
    // what was opened first.
    std::vector<std::string> OpenNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
            names.push_back(fs::path(shell::OpenDocumentTable.docs[i]->GetPathName()).filename().string());
        return names;
    }

    kvtest::TempFolder root;
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
};

// Two images are open and six are asked for with four cells: a and b give way, c to f fill the
// cells, and g and h are not opened. The mixed case of the keyword must not matter.
TEST_F(PartnerCommandsTest, LoadfileKeepsTheArrangementsCellsAndClosesTheOldestQuietly) {
    Open(ImageFile("old", "a.tif"));
    Open(ImageFile("old", "b.tif"));
    std::string text = "ZQ:\nLoadFile";
    // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none, when
    // a text is put in front of a temporary.
    for (const char* name : {"c.tif", "d.tif", "e.tif", "f.tif", "g.tif", "h.tif"})
        text.append("\n").append(ImageFile("new", name));
    Request(text);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"c.tif", "d.tif", "e.tif", "f.tif"}));
    EXPECT_EQ(Reply(), kDone);
    EXPECT_EQ(shell::SuspendArrangement, 0);
}

TEST_F(PartnerCommandsTest, LoadfileSkipsOpenNamesAndPrefersTheProcessedCopy) {
    Open(ImageFile("old", "a.tif"));
    Request("zq:\nloadfile\n" + ImageFile("elsewhere", "A.TIF"));
    EXPECT_EQ(shell::OpenDocumentTable.count, 1);
    EXPECT_EQ(Reply(), kDone);

    const std::string copy = ImageFile("buftmp", "x.tif");
    Request("zq:\nloadfile\n\n\n" + ImageFile("given", "x.tif"));
    ASSERT_EQ(shell::OpenDocumentTable.count, 2);
    EXPECT_EQ(shell::OpenDocumentTable.docs[1]->GetPathName(), copy);
}

// With a single cell, the missing m.tif uses up the one attempt, so n.tif is not opened although
// the cell stays empty. The request still counts as done.
TEST_F(PartnerCommandsTest, LoadfileOfAFileThatDoesNotOpenCountsAsAttempted) {
    shell::FixedArrangement.rows = shell::FixedArrangement.columns = 1;
    Request("zq:\nloadfile\n" + root / "missing/m.tif" + "\n" + ImageFile("new", "n.tif"));
    EXPECT_TRUE(OpenNames().empty());
    EXPECT_EQ(Reply(), kDone);
}

TEST_F(PartnerCommandsTest, StitchClosesEverythingThenLoadsTheGivenPaths) {
    // Lies in buftmp as a bait: unlike loadfile, stitch must open the path it was given, which the
    // check on the first document's full path shows.
    ImageFile("buftmp", "s1.tif");
    Open(ImageFile("old", "a.tif"));
    Request("zq:\nSTITCH\n" + ImageFile("new", "s1.tif") + "\n" + ImageFile("new", "s2.tif"));
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"s1.tif", "s2.tif"}));
    EXPECT_EQ(shell::OpenDocumentTable.docs[0]->GetPathName(), root / "new/s1.tif");
    EXPECT_EQ(Reply(), kDone);
}

TEST_F(PartnerCommandsTest, ImagesOpenedInBulkWaitForTheirSmoothRedraw) {
    // Reloading (33102) and loading end with the views smoothed again (the print request's
    // hidden images stay unsmoothed, see below).
    for (const char* request : {"", "zq:\nloadfile\n", "zq:\nstitch\n"}) {
        shell::SkipSmoothRedraw = 0;
        // Reset in each round, so that a request which opens nothing fails instead of passing on
        // the value of the round before.
        RefusingDoc::smoothRedrawSkippedAtOpen = -1;
        if (*request) {
            Request(request + ImageFile("bulk", "p.tif"));
        } else {
            // This plain open records 0, since the flag is clear; the reload has to open the file
            // again to turn the record into 1.
            Open(ImageFile("bulk", "p.tif"));
            Command(33102);
        }
        EXPECT_EQ(RefusingDoc::smoothRedrawSkippedAtOpen, 1) << request;
        EXPECT_EQ(shell::SkipSmoothRedraw, 0) << request;
        // The next round uses the same p.tif, and loadfile would skip it as a name already open.
        application.CloseAllDocuments(false);
    }
}

TEST_F(PartnerCommandsTest, MailfileExportsAndEndsTheProgram) {
    Request("zq:\nmailfile\n" + ImageFile("new", "m.tif"));
    EXPECT_EQ(OpenNames(), std::vector<std::string>{"m.tif"});
    EXPECT_EQ(Reply(), kDone);
    EXPECT_FALSE(frame->IsWindowVisible());
}

TEST_F(PartnerCommandsTest, PrintfileHidesTheFrameAndOpensTheFastPrintWindow) {
    // Makes the choice of printer end as cancelled, which leads to the message box checked at the
    // end.
    kvtest::ScopedEnv printer("KOLVANTO_TEST_PRINT_PDF", "cancel");
    platform::MessageBoxRecorder boxes;
    Request("zq:\nprintfil\n");
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_TRUE(boxes.Boxes().empty());  // without paths nothing more

    Request("zq:\nprintfil\n" + ImageFile("new", "p.tif"));
    EXPECT_EQ(OpenNames(), std::vector<std::string>{"p.tif"});
    EXPECT_EQ(RefusingDoc::smoothRedrawSkippedAtOpen, 1);
    // Still set after the request, in contrast to the bulk loads; TearDown clears it.
    EXPECT_EQ(shell::SkipSmoothRedraw, 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No printer selected. Print aborted.");
}

// The tab in the text arrives as a blank, and the same text must be found in three places: the
// page annotation, the WM000 entry of the suffix list and the answer to question 2.
TEST_F(PartnerCommandsTest, LoadmessWritesTheAnnotationAndQuestionTwoReadsIt) {
    CKolvan32Doc* doc = Open(ImageFile("old", "a.tif"));
    ASSERT_NE(doc, nullptr);
    doc->record.keysRead = 1;
    Request("zq:\nloadmess\nleft\tknee");
    EXPECT_STREQ(doc->record.pageAnnotation, "left knee");
    // Zeroed, so that a missing entry compares as an empty text and not as stray bytes.
    char stored[64] = {};
    kv::SuffixGet(doc->record.suffixList, "WM000", stored, sizeof stored);
    EXPECT_STREQ(stored, "left knee");
    Command(33083, 2);
    EXPECT_EQ(Reply(), "zq:\nleft knee");
}

TEST_F(PartnerCommandsTest, QuestionsOnTheCurrentImageEmptyTheClipboardWithoutOne) {
    for (long question : {1L, 2L}) {
        // Old text is put there first; otherwise a clipboard that was empty anyway would pass.
        platform::SetClipboardText("old");
        Command(33083, question);
        EXPECT_FALSE(platform::GetClipboardText().has_value()) << question;
    }
    Open(ImageFile("old", "a.tif"));
    Command(33083, 1);
    const std::string reply = Reply();
    // rfind from position 0 is a test for the beginning of the text. These four lines account for
    // four of the twelve line ends counted next, so eight more must follow.
    EXPECT_EQ(reply.rfind("zq:\npixzoomkoord\n0.000\n1.000\n", 0), 0u) << reply;
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 12) << reply;
}

TEST_F(PartnerCommandsTest, ArrangementFromThePartnerClosesSurplusAndBringsTheCurrentBack) {
    for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif"}) Open(ImageFile("old", name));
    // Set by hand so that the oldest image is also the current one, the case in which closing the
    // surplus would take away what the user is looking at.
    shell::OpenDocumentTable.current = 0;
    // Rows travel in the high word and columns in the low word. Three cells for four images leave
    // one too many.
    Command(33087, (1 << 16) | 3);  // 3 columns, 1 row
    EXPECT_EQ(shell::FixedArrangement.columns, 3);
    EXPECT_EQ(shell::FixedArrangement.rows, 1);
    EXPECT_EQ(shell::FixedArrangement.active, 1);
    // a went as the oldest; being the current image it came back after the next oldest.
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"c.tif", "d.tif", "a.tif"}));
    EXPECT_NE(kvtest::ReadFileBytes(root / "kolvanto.ini").find("columns=3"), std::string::npos);

    Command(33087, 3);  // no rows: nothing happens
    EXPECT_EQ(shell::FixedArrangement.columns, 3);
}

// Closing the current image (33106) and closing everything (33105) leave the done reply, the
// latter even with nothing open, while 33097 closes one image and empties the clipboard.
TEST_F(PartnerCommandsTest, ClosesReplyWhenDone) {
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) Open(ImageFile("old", name));
    shell::OpenDocumentTable.current = 1;
    Command(33106);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"a.tif", "c.tif"}));
    EXPECT_EQ(Reply(), kDone);
    platform::SetClipboardText("x");
    Command(33097);
    EXPECT_EQ(shell::OpenDocumentTable.count, 1);
    EXPECT_FALSE(platform::GetClipboardText().has_value());
    Command(33105);
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    EXPECT_EQ(Reply(), kDone);
    platform::ClearClipboard();
    Command(33105);
    EXPECT_EQ(Reply(), kDone);
}

// The refused closes leave a and b open from case to case. The loadfile case names three files so
// that a close is needed at all: two open and three new make five for four cells.
TEST_F(PartnerCommandsTest, ARefusedCloseEndsTheRequestAtOnceWithoutTheDoneReply) {
    Open(ImageFile("old", "a.tif"));
    Open(ImageFile("old", "b.tif"));
    RefusingDoc::refuseClose = true;
    struct Case {
        unsigned id;
        std::string request;
    };
    for (const Case& c : {Case{33105, ""}, Case{33106, ""}, Case{33084, "zq:\nstitch\n"},
                          Case{33084, "zq:\nloadfile\n" + ImageFile("new", "c.tif") + "\n" + ImageFile("new", "d.tif") +
                                          "\n" + ImageFile("new", "e.tif")}}) {
        // Replaces what the previous case left, so the check below judges this command alone.
        platform::SetClipboardText(c.request.empty() ? "before" : c.request);
        platform::ResetSleepCount();
        Command(c.id);
        EXPECT_NE(Reply(), kDone) << c.id << c.request;
        // Bounds the waiting: a request that kept on waiting for the window to go would sleep past
        // this limit.
        EXPECT_LT(platform::SleptMilliseconds(), 5000u) << c.id << c.request;
        EXPECT_EQ(shell::SuspendArrangement, 0) << c.id << c.request;
        EXPECT_EQ(shell::QuietClose, 0) << c.id << c.request;
    }
    RefusingDoc::refuseClose = false;
}

TEST_F(PartnerCommandsTest, AFailedKeepIsShownWithItsCodeAndTheCloseGoesOn) {
    CKolvan32Doc* doc = Open(ImageFile("old", "a.tif"));
    ASSERT_NE(doc, nullptr);
    doc->record.keysRead = 1;
    doc->record.xray = 1;
    doc->record.rawBuffer = static_cast<decltype(doc->record.rawBuffer)>(std::calloc(16, 16));
    std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "a.tif");
    // A plain file now has the name of the folder, so nothing can be stored beneath it and the
    // keep on closing fails. This works because the test's own folder is new and no buftmp was
    // made in it.
    kvtest::WriteFileBytes(root / "buftmp", "a file where the folder belongs");
    platform::MessageBoxRecorder boxes;
    Command(33105);
    ASSERT_FALSE(boxes.Boxes().empty());
    // The code stands alone on the first line of the box; the text after it is left open. The
    // document must be gone and the done reply given all the same.
    EXPECT_EQ(boxes.Boxes().back().text.rfind("12248\n", 0), 0u) << boxes.Boxes().back().text;
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    EXPECT_EQ(Reply(), kDone);
}

}  // namespace
