// The press that ends a modal mouse tool of the image window ends it only: the right press that
// ends it does not reach the window's own right-button handling, and a press outside the image
// window ends the tool and then reaches what was pressed. Driven in the real main frame with
// mouse events as the window system delivers them.
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "app/button_bars.h"
#include "app/tests/main_frame_harness.h"
#include "app/ui/main_frame.h"
#include "controls/ui/gradient_menu.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/cursors.h"
#include "shell/command_ids.h"
#include "view/tests/main_frame_view_fixture.h"

namespace {

class ToolEndingPressTest : public MainFrameViewTest {
protected:
    void SetUp() override {
        MainFrameViewTest::SetUp();
        g_nextRecord = [](ImageRecord* r) {
            FillGrey(r, 1200, 900);
            r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(1200 * 900, 2));
        };
        doc_ = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile("image.tif"));
        ASSERT_NE(doc_, nullptr);
        view_ = view::ui::FirstImageView(doc_);
        ASSERT_NE(view_, nullptr);
        kvtest::RunEventsFor(50);
    }
    // Runs the tool's command as the menu does; `during` runs from the event loop once the tool
    // waits for the mouse.
    void RunTool(unsigned command, std::function<void()> during) {
        QTimer::singleShot(20, std::move(during));
        frame_->SendMessage(platform::WM_COMMAND, command, 0);
    }
    QWidget* Client() const { return view_->ClientWidget(); }

    CKolvan32Doc* doc_ = nullptr;
    CKolvan32View* view_ = nullptr;
};

// The right click that ends the tool leaves the zoom, the shown part and the context menu alone.
TEST_F(ToolEndingPressTest, TheEndingRightClickEndsTheToolOnly) {
    for (unsigned command : {shell::kPixelValueCommand, shell::kDensitometerCommand, shell::kProportionCommand}) {
        SCOPED_TRACE(command);
        const ImageRecord& r = doc_->record;
        const double zoom = r.zoom;
        const int fit = r.fitFlag;
        imaging::Rect before;
        imaging::GetImageRect(r.displayImage, &before);
        bool waiting = false;
        RunTool(command, [&] {
            waiting = view_->measuringFlag2 != 0;
            const QPoint p(60, 50);
            QTest::mouseMove(Client(), p);
            QTest::mousePress(Client(), Qt::RightButton, Qt::NoModifier, p);
            QTest::mouseRelease(Client(), Qt::RightButton, Qt::NoModifier, p);
        });
        EXPECT_TRUE(waiting);
        kvtest::RunEventsFor(100);
        EXPECT_EQ(view_->measuringFlag2, 0);
        EXPECT_EQ(controls::ui::CGradientMenu::Innermost(), nullptr) << "the context menu opened";
        if (auto* menu = controls::ui::CGradientMenu::Innermost()) menu->Window()->close();
        EXPECT_DOUBLE_EQ(r.zoom, zoom);
        EXPECT_EQ(r.fitFlag, fit);
        imaging::Rect after;
        imaging::GetImageRect(r.displayImage, &after);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.right, before.right);
    }
}

// The left bar's zoom-out button pressed while the tool waits ends the tool and zooms out.
TEST_F(ToolEndingPressTest, ABarButtonEndsTheToolAndRunsItsCommand) {
    int member = -1;
    for (int m = 0; m < app::kButtonBarCount; ++m)
        if (app::ButtonBarMember(m).id == shell::kScaleDownCommand) member = m;
    ASSERT_GE(member, 0);
    QWidget* button = frame_->Button(member).GetWidget();
    ASSERT_NE(button, nullptr);
    // The bars follow the open image on the frame's next idle update.
    ASSERT_TRUE(kvtest::WaitUntil([button] { return button->isVisible() && button->isEnabled(); }));
    const QPoint centre = button->rect().center();
    const double zoom = doc_->record.zoom;
    const int fit = doc_->record.fitFlag;
    bool stillWaiting = false;
    QObject timerOwner;  // the fallback below goes with this test, not into a later one
    RunTool(shell::kPixelValueCommand, [&] {
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, centre);
        // A tool that swallowed the button's press still waits: it is ended for the test to go on.
        QTimer::singleShot(1000, &timerOwner, [&] {
            if (!view_->measuringFlag2) return;
            stillWaiting = true;
            QTest::mousePress(Client(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
            QTest::mouseRelease(Client(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        });
    });
    EXPECT_FALSE(stillWaiting) << "the tool swallowed the button's press";
    EXPECT_EQ(view_->measuringFlag2, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return doc_->record.zoom != zoom || doc_->record.fitFlag != fit; }))
        << "the zoom-out button did not act";
}

}  // namespace
