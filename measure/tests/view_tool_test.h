#pragma once
// The measuring tools on a real image view: mouse steps handed to the view one by one from the
// event loop while a modal tool waits for them, as the window system delivers them, and a
// fixture with one image shown at 100 %.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <vector>

#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "view/tests/image_view_fixture.h"
#include "view/ui/kolvan32_view.h"

namespace measuretest {

struct ToolStep {
    QEvent::Type type;
    int x, y;
    Qt::MouseButton button;
};

inline ToolStep Left(int x, int y) { return {QEvent::MouseButtonPress, x, y, Qt::LeftButton}; }
inline ToolStep Up(int x, int y) { return {QEvent::MouseButtonRelease, x, y, Qt::LeftButton}; }
inline ToolStep Over(int x, int y) { return {QEvent::MouseMove, x, y, Qt::NoButton}; }
inline ToolStep Right() { return {QEvent::MouseButtonPress, 5, 5, Qt::RightButton}; }

// Calls during() before each step.
class ToolFeeder {
public:
    ToolFeeder(view::ui::CKolvan32View* v, std::vector<ToolStep> steps, std::function<void()> during = [] {})
        : v_(v), steps_(std::move(steps)), during_(std::move(during)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_ >= steps_.size()) return timer_.stop();
            during_();
            const ToolStep& s = steps_[next_++];
            QWidget* w = v_->ClientWidget();
            const Qt::MouseButtons held = s.type == QEvent::MouseButtonPress ? Qt::MouseButtons(s.button) : Qt::NoButton;
            QMouseEvent e(s.type, QPointF(s.x, s.y), w->mapToGlobal(QPointF(s.x, s.y)), s.button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        });
        timer_.start(0);
    }

private:
    view::ui::CKolvan32View* v_;
    std::vector<ToolStep> steps_;
    std::size_t next_ = 0;
    std::function<void()> during_;
    QTimer timer_;
};

// A 600 x 500 image of 100 micrometre pixels shown at 100 %: client points are image points.
class ToolOnViewTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        app::OperatingMode = 3;
        app::ViewerMode = 0;
        app::Screen.messcurs = 1;
        doc_ = Open([](ImageRecord* r) {
            FillGrey(r, 600, 500);
            r->keysRead = 1;
            r->pixelSize = 100.0;
        });
        ASSERT_NE(doc_, nullptr);
        view_ = ViewOf(doc_);
        ASSERT_EQ(doc_->record.fitFlag, 0);
    }
    void TearDown() override {
        app::ViewerMode = 0;
        ImageViewTest::TearDown();
    }

    CKolvan32Doc* doc_ = nullptr;
    view::ui::CKolvan32View* view_ = nullptr;
};

}  // namespace measuretest
