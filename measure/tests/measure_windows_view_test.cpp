// The text remark and the interactive tools on a real image view, the comment dialog and the
// value strip as windows: typed text, placement, readouts, cursors and flags, the strip's place.
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "measure/documented_measurement.h"
#include "measure/interactive_tools.h"
#include "measure/tests/view_tool_test.h"
#include "measure/ui/comment_dialog.h"
#include "measure/ui/measure_commands.h"
#include "measure/ui/value_strip_window.h"
#include "measure/value_strip.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/cursors.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/tool_windows.h"

namespace {

using measuretest::Left;
using measuretest::Over;
using measuretest::Right;
using measuretest::ToolFeeder;
using measuretest::Up;

// Saves a window's picture under $KV_MEASURE_SHOTS (nothing when unset).
void SaveShot(const QImage& image, const char* name) {
    if (const char* folder = std::getenv("KV_MEASURE_SHOTS"))
        image.save(QString::fromStdString(std::string(folder) + "/" + name));
}

// Status texts, flags and cursor are collected while a tool runs, because the tool calls return
// only after the last step and have put everything back by then. The tests compare these collected
// values afterwards.
class MeasureWindowsViewTest : public measuretest::ToolOnViewTest {
protected:
    void SetUp() override {
        ToolOnViewTest::SetUp();
        shell::ProgressStatusSink sink;
        sink.statusBarExists = [] { return true; };
        // Keeps every text in order, not just the last one, so a test can find a readout that a
        // later text has replaced.
        sink.setStatusText = [this](const char* text) {
            status_.push_back(text);
            return 1;
        };
        shell::BindProgressStatusSink(std::move(sink));
    }
    // The sink's lambda holds this fixture, so it is unbound first. The strip and the tool windows
    // go next, while the base fixture's windows still stand.
    void TearDown() override {
        shell::BindProgressStatusSink({});
        measure::HideValueStrip();
        shell::ResetToolWindows();
        ToolOnViewTest::TearDown();
    }
    // Counts steps taken while the view's flags are up and keeps the tool cursor last seen; the
    // view as shown before step shotStep is saved as a picture.
    std::function<void()> Watch(int shotStep = -1, const char* shotName = nullptr) {
        // The step counter lives in the closure and starts at 0, so the default shotStep of -1
        // never matches and no picture is taken. Only the pointer shotName is kept: its string
        // must outlive the last step.
        return [this, shotStep, shotName, step = 0]() mutable {
            // Adds the flag's value, so the sum equals the number of steps only if the flag was 1
            // at each of them.
            flag1Seen_ += view_->measuringFlag;
            flag2Seen_ += view_->measuringFlag2;
            cursorSeen_ = platform::ui::ToolCursorId();
            if (step++ == shotStep && view_->BackBuffer()) SaveShot(view_->BackBuffer()->copy(), shotName);
        };
    }
    std::string Stored() const { return measure::ReadDocumentedMeasurement(&doc_->record, 0); }

    std::vector<std::string> status_;
    int flag1Seen_ = 0, flag2Seen_ = 0, cursorSeen_ = 0;
};

TEST_F(MeasureWindowsViewTest, RemarkTypedInTheDialogAndPlacedWithTheMouse) {
    std::unique_ptr<ToolFeeder> feeder;
    bool editable = false, focused = false;
    QTimer typist;
    // RunViewTextRemark blocks in the modal dialog, so the typing has to come from a timer that
    // fires inside the dialog's own event loop. It polls until the dialog is up, then stops so
    // that it types only once.
    QObject::connect(&typist, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        typist.stop();
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        editable = !edit->isReadOnly();
        // hasFocus needs an active window, which a test run may not get. The dialog's own
        // focusWidget names the field even then.
        focused = edit->hasFocus() || dialog->focusWidget() == edit;
        edit->setText("Knee left\tlateral");
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "OK") b->click();
        // The mouse steps are set up only after OK, since they belong to the placement that
        // follows the dialog. Watch(2) takes the picture before the third step, the click, when
        // the outline has followed the mouse to (180, 160).
        feeder = std::make_unique<ToolFeeder>(view_, std::vector{Over(150, 150), Over(180, 160), Left(200, 150)},
                                              Watch(2, "remark_outline.png"));
    });
    typist.start(5);
    measure::ui::RunViewTextRemark(view_);
    EXPECT_TRUE(editable);
    EXPECT_TRUE(focused);
    // After 04 come x and y with five digits each: the click at (200, 150) gives 00200 and 00150.
    // The tab typed in the dialog is stored as a space.
    EXPECT_EQ(Stored(), "&#m0400200" "00150Knee left lateral");
    // All three steps see measuringFlag2 up, while measuringFlag and the tool cursor stay at 0.
    // The interactive tools below raise both flags.
    EXPECT_EQ(flag2Seen_, 3);
    EXPECT_EQ(flag1Seen_, 0);
    EXPECT_EQ(cursorSeen_, 0);
    EXPECT_EQ(view_->measuringFlag2, 0);
    ASSERT_FALSE(status_.empty());
    EXPECT_NE(std::find(status_.begin(), status_.end(), "Determine text placement"), status_.end());
    EXPECT_EQ(doc_->record.measurementTextLeft, 200);
    // The right edge depends on the font's width, so only its lying beyond the left edge is
    // checked.
    EXPECT_GT(doc_->record.measurementTextRight, 200);
}

TEST_F(MeasureWindowsViewTest, RemarkCancelledInTheDialogStoresNothing) {
    boxes_.AnswerDialog("214", platform::IDCANCEL);
    measure::ui::RunViewTextRemark(view_);
    EXPECT_EQ(Stored(), "");
    EXPECT_EQ(doc_->record.measurementState, 0);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_TRUE(boxes_.Boxes()[0].dialog);
}

TEST_F(MeasureWindowsViewTest, InteractiveToolsOnTheView) {
    // At 0.1 mm a pixel the section from x 100 to 400 reads 30.00 mm. The circumference closes the
    // triangle of its three set points: 300 + 223.6 + 282.8 = 806.4 pixels, or 8.06 cm, and the
    // hovered (150, 250) does not count. The angle has its vertex at the first point, (100, 300),
    // and is given with its complement to 360.
    const struct {
        unsigned command;
        std::vector<measuretest::ToolStep> steps;
        int cursor;
        const char* readout;
    } cases[] = {
        {shell::kSectionToolCommand, {Left(100, 100), Over(300, 100), Up(100, 100), Over(350, 100), Up(400, 100), Right()},
         259, "SECTION MEASUREMENT: Measuring value: 30.00 mm"},
        {shell::kCircumferenceToolCommand,
         {Left(100, 100), Over(200, 100), Up(400, 100), Left(300, 300), Over(150, 250), Right(), Right()}, 260,
         "CIRCUMFERENCE MEASUREMENT: Measuring value 8.06 cm"},
        {shell::kAngleToolCommand, {Left(100, 300), Up(400, 300), Over(100, 100), Right()}, 258,
         "ANGLE MEASUREMENT1: Measuring value 90.00\xB0 / 270.00\xB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        status_.clear();
        flag1Seen_ = flag2Seen_ = 0;
        // Declared before the feeder so that the name outlives the closure pointing to it. The
        // picture is taken before the last step, the closing right click.
        const std::string shot = "tool_" + std::to_string(c.command) + ".png";
        ToolFeeder feeder(view_, c.steps, Watch(static_cast<int>(c.steps.size()) - 1, shot.c_str()));
        measure::ui::RunViewInteractiveTool(view_, c.command);
        ASSERT_FALSE(status_.empty());
        EXPECT_NE(std::find(status_.begin(), status_.end(), c.readout), status_.end()) << status_.back();
        EXPECT_EQ(cursorSeen_, c.cursor);
        EXPECT_EQ(flag1Seen_, static_cast<int>(c.steps.size()));
        EXPECT_EQ(flag2Seen_, static_cast<int>(c.steps.size()));
        EXPECT_EQ(view_->measuringFlag, 0);
        // The tool must put the normal cursor back when it ends.
        EXPECT_FALSE(platform::ui::CursorChanged());
    }
}

TEST_F(MeasureWindowsViewTest, UpdateHandlersFollowPixelSizeAndTiles) {
    std::vector<platform::MessageMapEntry> entries =
        measure::ui::MeasureUpdateEntries([this](platform::CCmdTarget&) { return doc_; });
    const auto enabled = [&](unsigned id) {
        for (auto& e : entries)
            if (e.firstId == id) {
                platform::CCmdUI ui(id);
                e.update(*view_, ui);
                return ui.IsEnabled();
            }
        // ASSERT_ macros return without a value and cannot be used in a lambda that returns bool,
        // hence ADD_FAILURE and a plain return.
        ADD_FAILURE() << "no update handler for " << id;
        return false;
    };
    EXPECT_TRUE(enabled(shell::kSectionToolCommand));
    EXPECT_TRUE(enabled(shell::kRemarkToolCommand));
    // The same entries are asked again, so the handlers must read the pixel size at each call.
    // Without one, lengths cannot be given and their two tools go off, while angles need no scale.
    doc_->record.pixelSize = 0.0;
    EXPECT_FALSE(enabled(shell::kSectionToolCommand));
    EXPECT_FALSE(enabled(shell::kCircumferenceToolCommand));
    EXPECT_TRUE(enabled(shell::kAngleToolCommand));
    EXPECT_TRUE(enabled(shell::kTwoLineAngleToolCommand));
}

TEST_F(MeasureWindowsViewTest, CommentDialogShowsTheTextReadOnlyOrEditable) {
    for (bool editable : {false, true}) {
        measure::ui::CBemerkung dialog(main_);
        // Text and editable are set before Create, because the edit field is checked as Create
        // leaves it.
        std::snprintf(dialog.text, sizeof dialog.text, "%s", "Fracture of the distal radius, control in 6 weeks");
        dialog.editable = editable;
        ASSERT_TRUE(dialog.Create(measure::ui::CBemerkung::IDD, main_));
        QWidget* w = dialog.GetWidget();
        w->show();
        w->adjustSize();
        auto* edit = w->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), "Fracture of the distal radius, control in 6 weeks");
        EXPECT_EQ(edit->isReadOnly(), !editable);
        EXPECT_EQ(dialog.GetWindowText(), "Comment");
        SaveShot(w->grab().toImage(), editable ? "comment_editable.png" : "comment_readonly.png");
        dialog.DestroyWindow();
    }
}

TEST_F(MeasureWindowsViewTest, CommentDialogTakesAtMost239Characters) {
    measure::ui::CBemerkung dialog(main_);
    dialog.editable = true;
    ASSERT_TRUE(dialog.Create(measure::ui::CBemerkung::IDD, main_));
    dialog.SetDlgItemText(measure::ui::CBemerkung::IDC_TEXT, std::string(300, 'a'));
    // Sends what the OK button would send, which moves the field's text into dialog.text: 239 of
    // the 300 characters arrive, followed by the terminating zero.
    dialog.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
    EXPECT_EQ(std::string(dialog.text), std::string(239, 'a'));
    // OK may already have destroyed the window.
    if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
}

TEST_F(MeasureWindowsViewTest, ValueStripLiesOverTheTopOfTheClientArea) {
    // The window is bound first, so that ShowValueStrip has one to show.
    measure::ui::BindValueStripWindow();
    ASSERT_TRUE(measure::ShowValueStrip());
    measure::SetValueStripCaption("Area measurement - End with right mouse click");
    measure::SetValueStripText("Pixel-Average: 117  [Min: 20  Max: 219  Variance: 41.250] Field: 25.0x12.5 mm");
    measure::ui::CMessanzeige& strip = measure::ui::ValueStripWindow();
    kvtest::RunEventsFor(20);
    platform::CRect area, placed, own;
    main_->GetClientRect(&area);
    // GetClientRect starts at (0, 0), while GetWindowRect gives screen coordinates. The conversion
    // makes the two comparable.
    main_->ClientToScreen(&area);
    strip.GetWindowRect(&placed);
    strip.GetClientRect(&own);
    EXPECT_EQ(placed.left, area.left);
    EXPECT_EQ(placed.top, area.top);
    EXPECT_EQ(placed.Width(), area.Width());
    EXPECT_TRUE(strip.GetExStyle() & platform::WS_EX_TOPMOST);
    EXPECT_TRUE(strip.IsWindowVisible());
    EXPECT_EQ(strip.GetWindowText(), "Area measurement - End with right mouse click");
    // Compares 17 characters only, which cuts the average 117 after "11".
    EXPECT_EQ(strip.GetDlgItemText(measure::ui::CMessanzeige::IDC_VALUE).substr(0, 17), "Pixel-Average: 11");
    // The main frame with the strip where it lies on the screen.
    QImage shot = main_->GetWidget()->grab().toImage();
    {
        // The strip is a window of its own, so the frame's picture lacks it and it is painted in
        // at its mapped place. The block ends the painter before the image is saved.
        QPainter p(&shot);
        const QPoint at = main_->GetWidget()->mapFromGlobal(QPoint(placed.left, placed.top));
        p.drawImage(at, strip.GetWidget()->grab().toImage());
    }
    SaveShot(shot, "value_strip.png");
    measure::HideValueStrip();
    // Hiding destroys the window, but the strip object stays, so the reference can still be asked.
    EXPECT_FALSE(strip.GetSafeHwnd());
}

}  // namespace
