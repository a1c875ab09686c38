// The view's tool windows and image-wide commands: the parameter panel, the filter panel, the
// SMPTE question window and the corner moves.
#include "view/tests/image_view_fixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "base/settings_file.h"
#include "platform/system_metrics.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/tool_windows.h"
#include "view/ui/filter_panel.h"
#include "view/ui/image_parameter_panel.h"
#include "view/ui/image_wide_commands.h"
#include "view/ui/overview_navigator.h"
#include "view/ui/smpte_test.h"
#include "view/ui/view_tool_arms.h"

namespace {

// Runs the view's tool windows and image-wide commands on open documents and checks panel texts,
// the image record and the ini file. Commands are started through shell::DispatchCommand or by
// messages to a window, and the registered arms ask for the fixture's active_ document when they
// need it. What the windows send or post to the frame is not carried out but collected in
// g_posted. The value parser and the corner and overview geometry are checked with tables of
// numbers.
std::vector<unsigned> g_posted;

// Saves a window's picture when KV_SCREENSHOT_DIR names a folder.
void Screenshot(platform::ui::CWnd& window, const char* name) {
    const char* folder = std::getenv("KV_SCREENSHOT_DIR");
    if (folder && window.GetWidget()) window.GetWidget()->grab().save(QString(folder) + "/" + name);
}

class ViewToolsTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        shell::SetRootFolder(root_.Path());
        // The file has an x_Pos but no y_Pos, so a y_Pos found after the panel closes was written
        // by the panel.
        kvtest::WriteFileBytes(root_ / "kolvanto.ini", "[bildpar]\nx_Pos=0\n");
        g_posted.clear();
        shell::FrameCommandSink sink;
        // Post and send fill the same list, so a test sees that a command was issued but not in
        // which of the two ways.
        sink.post = [](unsigned id, platform::LPARAM) { g_posted.push_back(id); };
        sink.send = [](unsigned id, platform::LPARAM) { g_posted.push_back(id); };
        shell::BindFrameCommandSink(sink);
        // The document is looked up at call time, so a test can change active_ without registering
        // again. Both functions hold this fixture's address, so the arms must be cleared before it
        // goes away.
        view::ui::RegisterViewToolArms([this] { return active_; }, [this] { return active_ ? ViewOf(active_) : nullptr; });
    }
    // The windows go first, while the arms, the sink and the document they may turn to still
    // exist. active_ is cleared before the base class tears down, so no lookup returns a document
    // that is on its way out.
    void TearDown() override {
        shell::DestroyAllToolWindows();
        shell::ResetToolWindows();
        shell::ClearCommandArms();
        shell::BindFrameCommandSink({});
        active_ = nullptr;
        ImageViewTest::TearDown();
        shell::SetRootFolder("");
    }
    // Calls the window procedure directly, with the button's id in the low word and notification 0
    // in the high word, so the press has been handled when the call returns.
    static void Press(platform::ui::CWnd& dialog, int id) {
        dialog.WindowProc(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(id), 0), 0);
    }

    kvtest::TempFolder root_;
    CKolvan32Doc* active_ = nullptr;
};

TEST_F(ViewToolsTest, TheParameterPanelBoundsTypedValuesAndResetsGamma) {
    active_ = Open([](ImageRecord* r) { FillGrey(r, 120, 100); });
    ASSERT_TRUE(shell::ToggleToolWindow("CBildPara"));
    view::ui::CBildPara& panel = view::ui::ImageParameterPanel();
    using P = view::ui::CBildPara;
    // OK bounds the fields and stores them: -300 becomes -255, and the unreadable contrast becomes
    // 100.
    panel.SetDlgItemText(P::IDC_BRIGHTNESS, "-300");
    panel.SetDlgItemText(P::IDC_CONTRAST, "abc");
    panel.SetDlgItemText(P::IDC_GAMMA, "150");
    Press(panel, platform::IDOK);
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_BRIGHTNESS), "-255");
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_CONTRAST), "100");
    EXPECT_EQ(active_->record.brightness, -255);
    EXPECT_EQ(active_->record.gamma, 150);
    EXPECT_EQ(panel.ThumbPosition(P::IDC_BRIGHTNESS_BAR), -255);

    // One line step is 5, so -255 becomes -250. Moving the brightness bar also puts gamma back to
    // 100 in its field, while the record keeps 150 until Scroll::End.
    panel.ScrollBar(P::IDC_BRIGHTNESS_BAR, P::Scroll::LineDown);
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_BRIGHTNESS), "-250");
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_GAMMA), "100");
    EXPECT_EQ(active_->record.gamma, 150) << "a live preview until scrolling ends";
    panel.ScrollBar(P::IDC_BRIGHTNESS_BAR, P::Scroll::End);
    EXPECT_EQ(active_->record.gamma, 100);
    EXPECT_EQ(active_->record.brightness, -250);
    // The tracked 400 is cut to the upper limit for gamma, 300.
    panel.ScrollBar(P::IDC_GAMMA_BAR, P::Scroll::Track, 400);
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_GAMMA), "300");
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_BRIGHTNESS), "0") << "the gamma bar raises a negative brightness";
    Press(panel, P::IDC_NORM);
    EXPECT_EQ(active_->record.brightness, 0);
    EXPECT_EQ(active_->record.contrast, 100);
    EXPECT_EQ(active_->record.gamma, 100);

    // The template's bars: a click on the contrast bar's lower arrow previews 105, and its
    // release stores it.
    auto* contrastBar = qobject_cast<QScrollBar*>(panel.GetDlgItem(P::IDC_CONTRAST_BAR)->GetWidget());
    ASSERT_NE(contrastBar, nullptr);
    EXPECT_EQ(contrastBar->minimum(), 1);
    EXPECT_EQ(contrastBar->maximum(), 255);
    contrastBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_CONTRAST), "105");
    EXPECT_EQ(panel.ThumbPosition(P::IDC_CONTRAST_BAR), 105);
    EXPECT_EQ(active_->record.contrast, 100) << "a live preview until scrolling ends";
    // The lower arrow lies three pixels above the bar's bottom end. This click adds a step of 5 to
    // the previewed 105, and the wait allows for a release that reaches the record a little later.
    QTest::mouseClick(contrastBar, Qt::LeftButton, Qt::NoModifier, QPoint(contrastBar->width() / 2, contrastBar->height() - 3));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return active_->record.contrast == 110; }));
    // Each bar has its picture above it.
    int pictures = 0;
    for (QLabel* label : panel.GetWidget()->findChildren<QLabel*>())
        if (label->pixmap().size() == QSize(24, 24)) ++pictures;
    EXPECT_EQ(pictures, 3);
    Screenshot(panel, "image_parameter_panel.png");

    active_ = nullptr;
    // The panel learns that the image is gone while it paints, so a repaint is forced before the
    // fields are read. The contrast thumb then rests at 128, the middle of 1 to 255.
    panel.Invalidate(true);
    panel.UpdateWindow();
    EXPECT_TRUE(panel.ShowsNoImage());
    EXPECT_EQ(panel.GetDlgItemText(P::IDC_BRIGHTNESS), "");
    EXPECT_EQ(panel.ThumbPosition(P::IDC_CONTRAST_BAR), 128);
    // The command toggles: with the panel shown it closes it, and the panel's place is stored on
    // the way.
    shell::DispatchCommand(shell::kImageParameterCommand, 0, false, [] { return false; });
    EXPECT_FALSE(shell::ToolWindowShown("CBildPara"));
    EXPECT_NE(kvtest::ReadFileBytes(root_ / "kolvanto.ini").find("y_Pos="), std::string::npos);
}

// Unreadable text gives 0, 100 and 100; readable numbers are cut to -255..255, 1..255 and 3..300.
// The text 1.5 counts as unreadable: read as 1 it would have given 3, not 100. A leading blank is
// accepted.
TEST(TypedParameters, UnreadableAndOutOfRangeValues) {
    struct Case {
        const char *b, *c, *g;
        int brightness, contrast, gamma;
    } cases[] = {{"-300", "0", "2", -255, 1, 3}, {"300", "999", "301", 255, 255, 300}, {"x", "", "1.5", 0, 100, 100},
                 {" 12", "50", "80", 12, 50, 80}};
    for (const Case& c : cases) {
        const view::ui::PictureParameters p = view::ui::ParseTypedParameters(c.b, c.c, c.g);
        EXPECT_EQ(p.brightness, c.brightness) << c.b;
        EXPECT_EQ(p.contrast, c.contrast) << c.c;
        EXPECT_EQ(p.gamma, c.gamma) << c.g;
    }
}

TEST_F(ViewToolsTest, TheFilterPanelClosesItselfOnceNoFilterIsShown) {
    active_ = Open([](ImageRecord* r) {
        FillGrey(r, 120, 100);
        r->FilterMarks[kFilterUnsharpMask] = 1;
    });
    shell::DispatchCommand(shell::kFilterPanelOpenCommand, 0, false, [] { return false; });
    ASSERT_TRUE(shell::ToolWindowShown("CShowFilter"));
    view::ui::CShowFilter& panel = view::ui::FilterPanel();
    panel.Invalidate(true);
    panel.UpdateWindow();
    // The marks have consecutive ids: the unsharp mask checks the second one, and the first stays
    // off.
    EXPECT_EQ(panel.IsDlgButtonChecked(view::ui::CShowFilter::kFirstMark + 1), 1u);
    EXPECT_EQ(panel.IsDlgButtonChecked(view::ui::CShowFilter::kFirstMark), 0u);
    int signs = 0;
    for (QLabel* label : panel.GetWidget()->findChildren<QLabel*>())
        if (label->pixmap().size() == QSize(48, 48)) ++signs;
    EXPECT_EQ(signs, 1) << "the warning sign";
    // As long as a filter is marked, painting the panel must not ask the frame to close it.
    EXPECT_TRUE(g_posted.empty());
    Screenshot(panel, "filter_panel.png");
    shell::DispatchCommand(shell::kFilterPanelCloseCommand, 0, false, [] { return false; });

    // A stored place below the screen is pulled back so that the whole panel shows.
    kv::IniWriteString("showflt", "y_Pos", "5000", shell::KolvantoIniPath().c_str());
    shell::DispatchCommand(shell::kFilterPanelOpenCommand, 0, false, [] { return false; });
    ASSERT_TRUE(shell::ToolWindowShown("CShowFilter"));
    platform::CRect placed;
    panel.GetWindowRect(&placed);
    EXPECT_LE(placed.bottom, platform::GetSystemMetrics(platform::SM_CYFULLSCREEN));
    // The height check rules out that the panel was squeezed against the screen's edge to meet the
    // limit above.
    EXPECT_GT(placed.Height(), 100);

    // After the reset no filter is marked. The panel finds this out while painting and asks the
    // frame to close it; the sink merely records that, so the test dispatches the close command
    // itself.
    view::ui::OnResetAllImages();
    panel.Invalidate(true);
    panel.UpdateWindow();
    EXPECT_NE(std::find(g_posted.begin(), g_posted.end(), shell::kFilterPanelCloseCommand), g_posted.end());
    shell::DispatchCommand(shell::kFilterPanelCloseCommand, 0, false, [] { return false; });
    EXPECT_FALSE(shell::ToolWindowShown("CShowFilter"));
}

// Rectangles include their last pixel, so the part measures 50 x 30. On a 200 x 100 image the
// right corners start at 200 - 50 = 150 and the lower ones at 100 - 30 = 70. A part that is the
// whole image has no room to move and stays.
TEST_F(ViewToolsTest, CornerMovesKeepTheVisibleSize) {
    const imaging::Rect part{10, 20, 59, 49};
    struct Case {
        platform::UINT command;
        imaging::Rect expected;
    } cases[] = {{shell::kMoveTopLeftCommand, {0, 0, 49, 29}},
                 {shell::kMoveTopRightCommand, {150, 0, 199, 29}},
                 {shell::kMoveDownRightCommand, {150, 70, 199, 99}},
                 {shell::kMoveDownLeftCommand, {0, 70, 49, 99}}};
    for (const Case& c : cases) EXPECT_EQ(view::ui::CornerRect(part, 200, 100, c.command), c.expected) << c.command;
    const imaging::Rect whole{0, 0, 199, 99};
    for (const Case& c : cases) EXPECT_EQ(view::ui::CornerRect(whole, 200, 100, c.command), whole) << c.command;

    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 200, 100); });
    imaging::SetImageRect(doc->record.displayImage, part);
    // Cleared first, so the 1 below shows that the command itself marked the display as changed.
    doc->record.displayChanged = 0;
    shell::DispatchCommand(shell::kMoveDownRightCommand, 0, false, [] { return false; });
    imaging::Rect moved;
    imaging::GetImageRect(doc->record.displayImage, &moved);
    EXPECT_EQ(moved, (imaging::Rect{150, 70, 199, 99}));
    EXPECT_EQ(doc->record.displayChanged, 1);
}

// The window is created directly and not through the tool window functions, so the test destroys
// it by hand.
TEST_F(ViewToolsTest, TheSmpteWindowAsksItsQuestion) {
    ASSERT_TRUE(view::ui::SmpteTestWindow().Create(view::ui::CSmpteTest::IDD, main_));
    view::ui::CSmpteTest& window = view::ui::SmpteTestWindow();
    EXPECT_EQ(window.GetDlgItemText(2079), "seen on the SMPTE test image?");
    Screenshot(window, "smpte_test.png");
    window.DestroyWindow();
}

}  // namespace

namespace {

// The 16 pixels left over make a border of 8 on the left. The cursor sets the part's top left
// corner: (108 - 8) x 2 = 200 and (108 - 58) x 2 = 100. Points outside the picture are pulled in:
// (0, 0) gives the corner 0, 0 and (500, 500) stops at 299, 149.
TEST(OverviewNavigator, TheCursorPlacesTheVisiblePartInsideTheImage) {
    // A 400 x 200 image in an overview 216 pixels wide: 200 pixels for the image, scale 1/2,
    // 58 pixels down to its top.
    const imaging::Rect visible{0, 0, 99, 49};
    struct Case {
        int x, y;
        imaging::Rect expected;
    } cases[] = {{108, 108, {200, 100, 299, 149}}, {0, 0, {0, 0, 99, 49}}, {500, 500, {299, 149, 398, 198}}};
    for (const Case& c : cases)
        EXPECT_EQ(view::ui::NavigatedRect(216, 400, 200, visible, c.x, c.y), c.expected) << c.x << "," << c.y;
}

}  // namespace
