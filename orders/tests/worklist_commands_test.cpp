// The worklist commands of the main frame on the command bus: the info window toggle (1580),
// the next X-ray order (32999) and the assignment of a handed-over image (32943).
#include <string>
#include <vector>

#include "orders/order_waiting.h"
#include "orders/tests/orders_fixture.h"
#include "orders/ui/order_commands.h"
#include "orders/ui/order_wait_dialogs.h"
#include "orders/ui/worklist_dialog.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"

namespace orderstest {
namespace {

// Globals, because the document is created from its runtime class and gets no pointer to the test.
// They outlive a test, so SetUp empties them.
std::vector<std::string> g_opened;
std::vector<unsigned> g_sent;
int g_closes = 0;

// Reports success without reading the path, so the tests can open image names for which they never
// wrote a file.
class RecordingDoc : public platform::CDocument {
public:
    bool OnOpenDocument(const char* path) override {
        g_opened.push_back(path);
        return true;
    }
};

// Builds an application with one document template and a main frame, then replaces the frame's
// send and close actions with recorders. A test runs a command arm or calls the assignment
// directly and reads the outcome from the globals, the recorded boxes and the patient context.
class WorklistCommandsTest : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        g_opened.clear();
        g_sent.clear();
        g_closes = 0;
        app_.AddDocTemplate(new platform::ui::CMultiDocTemplate(
            1, platform::ui::RuntimeClass<RecordingDoc>(), platform::ui::RuntimeClass<platform::ui::CMDIChildWnd>(),
            platform::ui::RuntimeClass<platform::ui::CView>()));
        frame_ = new platform::ui::CMDIFrameWnd;
        ASSERT_TRUE(frame_->LoadFrame(1));
        app_.m_pMainWnd = frame_;
        shell::FrameCommandSink sink;
        // Keeps the id and drops the parameter; close below likewise counts calls whatever its
        // flag, so no test really ends the program.
        sink.send = [](unsigned id, platform::LPARAM) { g_sent.push_back(id); };
        sink.close = [](bool) { ++g_closes; };
        shell::BindFrameCommandSink(sink);
        orders::ui::RegisterOrderCommandArms(frame_);
    }
    // Arms and sink are global and the arms were registered with this frame, so they go before it
    // does. ProgramClosing is reset because image mode without image information leaves it at 1.
    // Documents close before the frame that holds their windows, and the base comes last.
    void TearDown() override {
        shell::ClearCommandArms();
        shell::BindFrameCommandSink({});
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
        app_.CloseAllDocuments(false);
        frame_->DestroyWindow();
        kvtest::FlushDeletes();
        OrdersTest::TearDown();
    }
    // Calls the arm directly, without a message loop. An id without an arm fails here and returns
    // before the null entry is used.
    static void Run(unsigned id) {
        const shell::CommandArmEntry* entry = shell::FindCommandArm(id);
        ASSERT_NE(entry, nullptr);
        entry->arm(shell::CommandCall{id, id, 0});
    }
    // Surname, first name and birth date equal those of order B2 in the tests below, so that order
    // matches; only the image name varies.
    static orders::PictureSelection Selection(const char* image) {
        orders::PictureSelection s;
        std::snprintf(s.surname, sizeof s.surname, "Bauer");
        std::snprintf(s.firstName, sizeof s.firstName, "Bernd");
        std::snprintf(s.birthDate, sizeof s.birthDate, "05.03.1948");
        std::snprintf(s.imageName, sizeof s.imageName, "%s", image);
        return s;
    }

    platform::ui::CWinApp app_;
    platform::ui::CMDIFrameWnd* frame_ = nullptr;
    platform::MessageBoxRecorder boxes;
};

TEST_F(WorklistCommandsTest, TheThreeIdsAreArmed) {
    for (unsigned id : {1580u, 32943u, 32999u}) {
        SCOPED_TRACE(id);
        EXPECT_NE(shell::FindCommandArm(id), nullptr);
    }
}

// The window itself carries the state between the two runs: a zero handle means it is hidden.
TEST_F(WorklistCommandsTest, InfoCommandTwiceShowsAndHidesTheInfoWindow) {
    Run(shell::kWorklistInfoCommand);
    EXPECT_NE(orders::ui::WorklistInfoWindow().GetSafeHwnd(), 0u);
    Run(shell::kWorklistInfoCommand);
    EXPECT_EQ(orders::ui::WorklistInfoWindow().GetSafeHwnd(), 0u);
}

TEST_F(WorklistCommandsTest, NextOrderOnlyWithoutAnActiveImageWindow) {
    Run(shell::kNextXrayOrderCommand);
    // With no image window open the command passes 10001 on to the frame.
    EXPECT_EQ(g_sent, std::vector<unsigned>{10001});
    ASSERT_NE(app_.OpenDocumentFile((root / "image.tif").c_str()), nullptr);
    // The next run must meet an active child window; before that the command would send again and
    // the count would be 2 instead of 1.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return frame_->MDIGetActive() != nullptr; }));
    Run(shell::kNextXrayOrderCommand);
    EXPECT_EQ(g_sent.size(), 1u);
    app_.CloseAllDocuments(false);
    kvtest::FlushDeletes();
    Run(shell::kNextXrayOrderCommand);
    EXPECT_EQ(g_sent.size(), 2u);
}

TEST_F(WorklistCommandsTest, ImageModeWithoutImageInformationEndsTheRun) {
    shell::OperatingMode = shell::kModeImageAssignment;
    Run(shell::kAssignImageCommand);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(shell::ProgramClosing, 1);
    EXPECT_TRUE(g_opened.empty());
    EXPECT_FALSE(boxes.Boxes().empty());
}

TEST_F(WorklistCommandsTest, MatchingOrderTakenOpensTheImageFromTemp) {
    shell::OperatingMode = shell::kModeImageAssignment;
    // Two orders under the same section name. Adler comes first and does not match the selection,
    // so finding Bauer in the patient context shows that the second one was taken.
    kvtest::WriteFileBytes(OrderFile(),
                           "[PATDAT]\r\nKURZ=A1\r\nNACHNAME=Adler\r\nVORNAME=Anna\r\nGEBURTSDATUM=01.02.1950\r\n"
                           "AUFTRAG=Thorax\r\n[PATDAT]\r\nKURZ=B2\r\nNACHNAME=Bauer\r\nVORNAME=Bernd\r\n"
                           "GEBURTSDATUM=05.03.1948\r\nAUFTRAG=Knie\r\n");
    // Set before the call, since the list dialog is answered while the call runs.
    boxes.AnswerDialog("145", platform::IDOK);
    orders::ui::AssignHandedOverImage(frame_, 0, Selection("hand.tif"));
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], root / "temp/hand.tif");
    EXPECT_STREQ(context::PatientContext.surname, "Bauer");
    EXPECT_EQ(g_closes, 0);
}

// Each row ends in exactly one close. Without an order, wait 1 reports 11630, wait 0 reports 11024
// and wait 2 shows no box; a cancelled list closes without a box too.
TEST_F(WorklistCommandsTest, ResultsOfTheListDecideTheEnd) {
    struct Case {
        int wait;
        const char* order;  // null: no order file
        int answer;
        const char* code;   // the box, null none
        int closes;
    };
    const Case cases[] = {
        {1, nullptr, platform::IDOK, "11630\n", 1},
        {0, nullptr, platform::IDOK, "11024\n", 1},
        {1, "[PATDAT]\r\nKURZ=A1\r\nNACHNAME=Adler\r\nVORNAME=Anna\r\nGEBURTSDATUM=01.02.1950\r\nAUFTRAG=T\r\n",
         platform::IDCANCEL, nullptr, 1},
        {2, nullptr, platform::IDOK, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        g_closes = 0;
        platform::MessageBoxRecorder local;
        // The file is removed for rows without an order, so the last row cannot find the one
        // written for the cancelled list.
        if (c.order) kvtest::WriteFileBytes(OrderFile(), c.order);
        else platform::DeleteFile(OrderFile());
        local.AnswerDialog("145", c.answer);
        orders::ui::AssignHandedOverImage(frame_, c.wait, Selection("../escape.tif"));
        EXPECT_EQ(g_closes, c.closes);
        // The recorder also lists dialogs. In the cancelled row the last entry is the list itself,
        // which must not count as a message box.
        const bool boxShown = !local.Boxes().empty() && !local.Boxes().back().dialog;
        EXPECT_EQ(boxShown, c.code != nullptr);
        if (c.code && boxShown) {
            // Six characters are the five digits and the line feed, so the code has to stand alone
            // on the first line.
            EXPECT_EQ(local.Boxes().back().text.substr(0, 6), c.code);
        }
        EXPECT_TRUE(g_opened.empty());
    }
}

// Only the image is held back: the order is still taken, its patient becomes current and the
// program stays open.
TEST_F(WorklistCommandsTest, ImageNameThatLeavesTempOpensNothing) {
    for (const char* image : {"../escape.tif", "sub/hand.tif", ""}) {
        // Written anew in each pass, so that each image name meets an order to take.
        kvtest::WriteFileBytes(OrderFile(), "[PATDAT]\r\nKURZ=B2\r\nNACHNAME=Bauer\r\nVORNAME=Bernd\r\n"
                                            "GEBURTSDATUM=05.03.1948\r\nAUFTRAG=Knie\r\n");
        boxes.AnswerDialog("145", platform::IDOK);
        orders::ui::AssignHandedOverImage(frame_, 0, Selection(image));
    }
    EXPECT_TRUE(g_opened.empty());
    // The count is not reset between passes, so zero covers all of them.
    EXPECT_EQ(g_closes, 0);
    EXPECT_STREQ(context::PatientContext.surname, "Bauer");
}

}  // namespace
}  // namespace orderstest
