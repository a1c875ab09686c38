#pragma once
// The measuring tools on a real image view: mouse steps handed to the view one by one from the
// event loop while a modal tool waits for them, as the window system delivers them, and a
// fixture with one image shown at 100 %.
#include <functional>
#include <vector>

#include "measure/tests/mouse_feeder.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "view/tests/image_view_fixture.h"
#include "view/ui/kolvan32_view.h"

namespace measuretest {

using ToolStep = kvtest::MouseStep;

inline ToolStep Left(int x, int y) { return kvtest::LeftPress(x, y); }
inline ToolStep Up(int x, int y) { return {QEvent::MouseButtonRelease, x, y, Qt::LeftButton}; }
inline ToolStep Over(int x, int y) { return kvtest::MoveTo(x, y); }
inline ToolStep Right() { return kvtest::RightPress(5, 5); }

// The steps go to the view's client area; calls during() before each step.
class ToolFeeder : public kvtest::MouseFeeder {
public:
    ToolFeeder(view::ui::CKolvan32View* v, std::vector<ToolStep> steps, std::function<void()> during = {})
        : MouseFeeder(v->ClientWidget(), std::move(steps), std::move(during)) {}
};

// A 600 x 500 image of 100 micrometre pixels shown at 100 %: client points are image points.
class ToolOnViewTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        shell::OperatingMode = shell::kModeXray;
        shell::ViewerMode = 0;
        shell::Screen.messcurs = 1;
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
        shell::ViewerMode = 0;
        ImageViewTest::TearDown();
    }

    CKolvan32Doc* doc_ = nullptr;
    view::ui::CKolvan32View* view_ = nullptr;
};

}  // namespace measuretest
