// The measuring tools run from the view's commands on its mouse loop: enabling, the tool
// cursor, and under ControlledOperation the value strip with the tool's title and texts.
#include <QMouseEvent>
#include <QTimer>

#include "measure/value_strip.h"
#include "platform/ui/cursors.h"
#include "shell/command_ids.h"
#include "shell/tool_windows.h"
#include "view/tests/image_view_fixture.h"

namespace {

// Mouse events handed to the view one by one from the event loop while the tool waits.
class VtvFeeder {
public:
    struct Step {
        QEvent::Type type;
        int x, y;
        Qt::MouseButton button;
    };
    // The timer fires from whatever event loop is running, so nothing is sent until the tool under
    // test starts to wait in its own loop. The feeder must therefore be built before the command
    // is called and outlive it.
    VtvFeeder(CKolvan32View* v, std::vector<Step> steps, std::function<void()> each)
        : v_(v), steps_(std::move(steps)), each_(std::move(each)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_ >= steps_.size()) return timer_.stop();
            // The index moves on before the event goes out: sendEvent returns after the handler
            // has run, and a handler that enters a nested loop would otherwise be given the same
            // step again.
            const Step& s = steps_[next_++];
            // The probe runs before the event, so after the last step it holds the state the tool
            // had while still waiting, not the one the closing right click leaves.
            if (each_) each_();
            QWidget* w = v_->ClientWidget();
            QMouseEvent e(s.type, QPointF(s.x, s.y), w->mapToGlobal(QPointF(s.x, s.y)), s.button,
                          s.type == QEvent::MouseButtonPress ? Qt::MouseButtons(s.button) : Qt::NoButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        });
        timer_.start(0);
    }

private:
    CKolvan32View* v_;
    std::vector<Step> steps_;
    std::function<void()> each_;
    std::size_t next_ = 0;
    QTimer timer_;
};

class ValueToolsViewTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        shell::Screen.messcurs = 1;
        shell::BindToolWindow(measure::kValueStripClass, [] { return true; }, [] {});
        // Both callbacks capture this fixture, so TearDown must bind empty ones before the object
        // goes.
        measure::BindValueStripSink({[this](const std::string& c) { caption_ = c; },
                                     [this](const std::string& t) { texts_.push_back(t); }});
    }
    void TearDown() override {
        measure::BindValueStripSink({});
        shell::ResetToolWindows();
        platform::ui::RestoreCursor();
        ImageViewTest::TearDown();
    }
    std::string caption_;
    std::vector<std::string> texts_;
};

TEST_F(ValueToolsViewTest, PixelValueUnderControlledOperationWritesTheStrip) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillGrey(r, 120, 100);
        r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(120 * 100 * 2));
        // Each raw value is its own index, row by row: pixel (7,3) holds 3 * 120 + 7 = 367, so the
        // text proves the spot read as well as the value.
        for (int i = 0; i < 120 * 100; ++i) r->rawBuffer[i] = static_cast<std::uint16_t>(i);
        r->zoom = 1.0;
    });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    // Fitting off and zoom 1 make mouse positions equal to image pixels, so the event at (7,3)
    // reads pixel (7,3).
    doc->record.fitFlag = 0;
    doc->record.zoom = 1.0;
    imaging::SetImageRect(doc->record.displayImage, {0, 0, 120, 100});
    platform::CCmdUI ui(shell::kPixelValueCommand);
    v->OnUpdateValueTool(&ui);
    EXPECT_TRUE(ui.IsEnabled());
    shell::ControlledOperation = 1;
    int cursor = 0;
    bool flag = false;
    {
        VtvFeeder feeder(v, {{QEvent::MouseMove, 7, 3, Qt::NoButton}, {QEvent::MouseButtonPress, 7, 3, Qt::RightButton}},
                         [&] {
                             cursor = platform::ui::ToolCursorId();
                             flag = v->measuringFlag2 != 0;
                         });
        v->OnPixelValue();
    }
    EXPECT_EQ(cursor, 283);
    EXPECT_TRUE(flag);
    EXPECT_EQ(v->measuringFlag2, 0);
    EXPECT_EQ(caption_, "Hounsfield units / Pixel value - End with right mouse click");
    ASSERT_FALSE(texts_.empty());
    EXPECT_EQ(texts_.back(), "(7,3) = 367");
    EXPECT_FALSE(measure::ValueStripShown());
}

}  // namespace
