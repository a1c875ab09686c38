// Rectangles of top-level windows include the frame the window system draws around them, the
// rectangles a window is placed with as the one GetWindowRect reports: a window that keeps its
// rectangle at closing and is placed with it at the next opening opens as large as it was.
// The project's screen file draws no frames, so the cases also run in a child of this test
// program on a screen that does.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/wnd.h"

namespace {

using platform::CRect;
using platform::ui::CDialog;
using platform::ui::CWnd;

constexpr const char* kFramedChild = "KV_TEST_FRAMED_WINDOWS";

bool InFramedChild() { return std::getenv(kFramedChild) != nullptr; }

// Opens a window of one kind, placed with the rectangle given (frame included) as it is shown.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<CWnd>(const CRect&)> open;
};

void Place(CWnd& w, const CRect& r) {
    w.SetWindowPos(&CWnd::wndTop, r.left, r.top, r.Width(), r.Height(), platform::SWP_SHOWWINDOW);
}

std::unique_ptr<CWnd> PlainWindow(const CRect& r) {
    auto w = std::make_unique<CWnd>();
    EXPECT_TRUE(w->Create("FrameTest", "plain", platform::WS_OVERLAPPEDWINDOW, CRect(0, 0, 0, 0), nullptr));
    Place(*w, r);
    return w;
}

// Places itself while it initialises, before it is shown for the first time.
class PlacedDialog : public CDialog {
public:
    explicit PlacedDialog(const CRect& r) : CDialog(9811), place_(r) {}

protected:
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        Place(*this, place_);
        return true;
    }

private:
    CRect place_;
};

std::unique_ptr<CWnd> Dialog(const CRect& r) {
    static const bool registered = [] {
        std::vector<platform::ui::DialogTemplate> t;
        std::string error;
        const bool ok = platform::ui::ParseDialogTemplates("DIALOG 9811 | Sized\n- | label | text\nEND\n", &t, &error);
        if (ok) platform::ui::RegisterDialogTemplate(t[0]);
        return ok;
    }();
    EXPECT_TRUE(registered);
    auto d = std::make_unique<PlacedDialog>(r);
    EXPECT_TRUE(d->Create(9811));
    return d;
}

CRect Shown(CWnd& w) {
    kvtest::RunEventsFor(20);
    CRect r;
    w.GetWindowRect(&r);
    return r;
}

void Close(std::unique_ptr<CWnd> w) {
    w->DestroyWindow();
    kvtest::FlushDeletes();
}

void PlacedRectanglesAreReportedAsPlaced() {
    // Whether this screen draws frames: the client area is then smaller than the window.
    bool framed = false;
    const Kind kinds[] = {{"plain window", PlainWindow}, {"dialog", Dialog}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // Stored at closing, placed at opening, three times over.
        CRect stored(120, 90, 120 + 450, 90 + 300);
        for (int opening = 1; opening <= 3; ++opening) {
            SCOPED_TRACE(opening);
            std::unique_ptr<CWnd> w = k.open(stored);
            const CRect now = Shown(*w);
            EXPECT_EQ(now, stored);
            CRect client;
            w->GetClientRect(&client);
            framed = framed || client.Width() < now.Width() || client.Height() < now.Height();
            stored = now;
            Close(std::move(w));
        }
        // Moved and sized while shown, by both calls.
        std::unique_ptr<CWnd> w = k.open(CRect(10, 10, 310, 210));
        w->MoveWindow(CRect(200, 150, 200 + 500, 150 + 320));
        EXPECT_EQ(Shown(*w), CRect(200, 150, 200 + 500, 150 + 320));
        w->SetWindowPos(nullptr, 0, 0, 380, 260, platform::SWP_NOZORDER | platform::SWP_NOMOVE);
        EXPECT_EQ(Shown(*w), CRect(200, 150, 200 + 380, 150 + 260));
        Close(std::move(w));
    }
    // Created with a rectangle.
    CWnd created;
    ASSERT_TRUE(created.Create("FrameTest", "created", platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE,
                               CRect(60, 70, 60 + 330, 70 + 210), nullptr));
    EXPECT_EQ(Shown(created), CRect(60, 70, 60 + 330, 70 + 210));
    created.DestroyWindow();
    kvtest::FlushDeletes();
    EXPECT_EQ(framed, InFramedChild());
}

TEST(WindowFrame, PlacedRectanglesIncludeTheFrameAsReported) {
    PlacedRectanglesAreReportedAsPlaced();
    if (InFramedChild()) return;

    kvtest::TempFolder folder;
    const std::string screen = folder / "framed.json";
    kvtest::WriteFileBytes(screen,
                           "{ \"synchronousWindowSystemEvents\": true, \"windowFrameMargins\": true,\n"
                           "  \"screens\": [ { \"name\": \"KV-1\", \"x\": 0, \"y\": 0, \"width\": 1280, "
                           "\"height\": 1024, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n");
    platform::ProcessOptions o;
    o.argv = {kvtest::SelfExecutable(), "--gtest_filter=WindowFrame.PlacedRectanglesIncludeTheFrameAsReported"};
    o.extraEnvironment.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + screen);
    o.extraEnvironment.push_back(std::string(kFramedChild) + "=1");
    o.logFile = folder / "child.log";
    platform::RunBound bound;
    bound.timeoutMs = 120000;
    EXPECT_TRUE(platform::RunProcess(o, bound).ExitedWith(0)) << kvtest::ReadFileBytes(folder / "child.log");
}

}  // namespace
