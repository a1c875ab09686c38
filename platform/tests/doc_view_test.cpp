// The document/view framework: the open-document path through the template, activation of
// views, the closing of frames and documents, the frameless main frame with its caption band
// and MDI client, child frame styles, sizes and scroll bars.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <string>
#include <vector>

#include "platform/document.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"

using namespace platform;
using namespace platform::ui;

namespace {

// The shared log of document and view callbacks, in the order they arrive. Tests compare it as a
// whole list, so an extra or swapped call fails as surely as a missing one. It is global because
// the template creates the documents and views from their runtime classes, leaving no constructor
// argument for a log. SetUp clears it, and tests clear it again before a step they want to look at
// alone.
std::vector<std::string> events;

class TestDoc : public CDocument {
public:
    TestDoc() { events.push_back("doc created"); }
    ~TestDoc() override { events.push_back("doc destroyed"); }
    // Logged before the outcome is known, so a refused open leaves an entry too. Any path
    // containing "bad" is refused without calling the base class: "/data/images/bad.stoe" has it
    // at index 13, so the comparison with npos gives false.
    bool OnOpenDocument(const char* path) override {
        events.push_back(std::string("open ") + path);
        return std::string(path).find("bad") == std::string::npos && CDocument::OnOpenDocument(path);
    }
    void OnCloseDocument() override {
        // The entry comes before the base call, because the deactivations and the destruction that
        // the tests expect after "close" follow from the base class's closing.
        events.push_back("close " + GetTitle());
        CDocument::OnCloseDocument();
    }
};

// Activation goes to the shared log, since its order across several views matters. Draws, scroll
// requests and frame messages are kept per view, so a test can clear or count them for one view
// alone.
class TestView : public CView {
public:
    void OnInitialUpdate() override {
        // The frame's visibility is sampled inside the callback, because by the time
        // OpenDocumentFile returns the frame is shown and the order could no longer be seen.
        events.push_back(std::string("initial update, frame ") + (GetParentFrame()->IsWindowVisible() ? "shown" : "hidden"));
        CView::OnInitialUpdate();
    }
    void OnActivateView(bool activate, CView* activated, CView* deactivated) override {
        const std::string me = GetDocument() ? GetDocument()->GetTitle() : "?";
        // The suffixes tell which part this view plays in the call. Switching from b to a gives
        // "deactivate b.img (old)" and "activate a.img (new)"; a call that names the same view
        // twice gets both suffixes. A view without a document logs "?".
        events.push_back((activate ? "activate " : "deactivate ") + me + (activated == this ? " (new)" : "") +
                         (deactivated == this ? " (old)" : ""));
        CView::OnActivateView(activate, activated, deactivated);
    }
    void OnDraw(CDC* dc) override {
        CRect r;
        GetClientRect(&r);
        dc->FillSolidRect(r, RGB(0, 0, 200));
        // Counts real drawing only, which lets a test tell a redraw from a copy of the back
        // buffer.
        ++draws;
    }
    std::vector<std::pair<UINT, UINT>> scrolls;
    int draws = 0;
    std::vector<std::string> frameMessages;  // non-client and focus messages, in order

    // Listens without consuming: both messages are noted first and then passed on like the rest,
    // so the base class behaves as it would without the log. For the button release wParam is the
    // hit-test code, which becomes part of the entry.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KILLFOCUS) frameMessages.push_back("kill focus");
        if (message == WM_NCLBUTTONUP) frameMessages.push_back("nc up " + std::to_string(wParam));
        return CView::WindowProc(message, wParam, lParam);
    }

protected:
    // Records the request and moves nothing. The base class is not called, so the scroll position
    // changes only when a test sets it.
    void OnVScroll(UINT code, UINT pos, CWnd*) override { scrolls.emplace_back(code, pos); }
    // A frame of two pixels over the client's edge.
    void OnNcPaint(CDC* dc) override {
        CRect r;
        GetClientRect(&r);
        // Covers rows 0 and 1 of the client, so a pixel in row 0 shows the edge colour and one in
        // row 3 still shows what OnDraw painted.
        dc->FillSolidRect(CRect(r.left, r.top, r.right, r.top + 2), RGB(0, 150, 50));
        frameMessages.push_back("nc paint");
    }
};

class TestMain : public CMDIFrameWnd {
public:
    std::vector<CRect> ncPaints;
    std::vector<CPoint> ncMoves;
    int closes = 0;
    // While false, WM_CLOSE is counted and swallowed and the window lives on; when true, the base
    // class goes on to close the documents and destroy the window.
    bool closeForReal = false;

protected:
    void OnNcPaint(CDC* dc) override {
        CRect r(0, 0, GetWidget()->width(), CaptionHeight());
        dc->FillSolidRect(r, RGB(200, 0, 0));
        ncPaints.push_back(r);
    }
    void OnNcMouseMove(UINT, CPoint screenPoint) override { ncMoves.push_back(screenPoint); }
    void OnClose() override {
        ++closes;
        if (closeForReal) CMDIFrameWnd::OnClose();
    }
};

// The program's own MDI client window, painting the background itself.
class TestClient : public CWnd {
protected:
    // Returning true reports the background as erased, so no default background is to be painted
    // over the green.
    bool OnEraseBkgnd(CDC* dc) override {
        CRect r;
        GetClientRect(&r);
        dc->FillSolidRect(r, RGB(0, 128, 0));
        return true;
    }
};

class DocViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        // The runtime classes go in as document, frame, view. The fixture keeps no pointer to the
        // template; tests reach it through the application.
        app_.AddDocTemplate(new CMultiDocTemplate(1, RuntimeClass<TestDoc>(), RuntimeClass<CMDIChildWnd>(),
                                                  RuntimeClass<TestView>()));
        main_ = new TestMain;
        ASSERT_TRUE(main_->LoadFrame(1));
        app_.m_pMainWnd = main_;
        // The fixed width is relied on later: the caption test expects a band exactly 1000 wide.
        main_->MoveWindow(0, 0, 1000, 800);
        main_->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        // A test may already have closed the main frame, which sets this pointer to null, so main_
        // cannot be used here: it would still hold the old address.
        if (app_.m_pMainWnd) app_.m_pMainWnd->DestroyWindow();
        kvtest::FlushDeletes();
    }
    // Takes the document's first view, and gives null if that view is not a TestView.
    TestView* ViewOf(CDocument* d) { return dynamic_cast<TestView*>(dynamic_cast<CView*>(d->Views().at(0))); }

    CWinApp app_{"KOLVANTO"};
    TestMain* main_ = nullptr;
};

TEST_F(DocViewTest, OpeningMakesDocumentFrameAndViewAndActivatesIt) {
    CDocument* doc = app_.OpenDocumentFile("/data/images/chest.stoe");
    ASSERT_NE(doc, nullptr);
    // The view gets its initial update while the frame is still hidden and is activated last. The
    // title is already the file name by then, as the activation entry shows.
    EXPECT_EQ(events, (std::vector<std::string>{"doc created", "open /data/images/chest.stoe",
                                                "initial update, frame hidden", "activate chest.stoe (new)"}));
    EXPECT_EQ(doc->GetPathName(), "/data/images/chest.stoe");
    CMDIChildWnd* frame = main_->MDIGetActive();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_EQ(frame->GetWindowText(), "chest.stoe");
    EXPECT_EQ(main_->GetActiveDocument(), doc);
    EXPECT_EQ(app_.GetDocTemplate()->Documents(), std::vector<CDocument*>{doc});
    // The caption is checked with no event loop run in between, so the new title has to reach the
    // frame within SetTitle itself.
    doc->SetTitle("N Doe, John");
    EXPECT_EQ(frame->GetWindowText(), "N Doe, John");
}

// A document's title is UTF-8: a file name's 1252 letters become its title, and the frame shows
// the title as it is, letters 1252 lacks included.
TEST_F(DocViewTest, TheTitleIsUtf8AndTheFrameShowsIt) {
    // The path holds the single 1252 byte F6, while the title must hold the two UTF-8 bytes C3 B6.
    // The hex escape ends before "n", which is not a hex digit.
    CDocument* doc = app_.OpenDocumentFile("/data/images/R\xF6ntgen.tif");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), "R\u00f6ntgen.tif");
    CMDIChildWnd* frame = main_->MDIGetActive();
    ASSERT_NE(frame, nullptr);
    for (const char* title : {"R\u00f6ntgen.tif", "\u0418\u0432\u0430\u043d\u043e\u0432, \u041f\u0451\u0442\u0440"}) {
        // In the first round the title already stands, so the frame is checked with the title that
        // opening gave it; only the Cyrillic round calls SetTitle.
        if (doc->GetTitle() != title) doc->SetTitle(title);
        EXPECT_EQ(frame->GetWindowTextUtf8(), title);
        EXPECT_EQ(frame->GetWidget()->windowTitle().toStdString(), title);
    }
}

TEST_F(DocViewTest, ADocumentThatRefusesToOpenIsClosedAndDestroyed) {
    EXPECT_EQ(app_.OpenDocumentFile("/data/images/bad.stoe"), nullptr);
    // The close entry has an empty title, because the refusal came before the base class's open
    // ran. No view entry appears at all.
    EXPECT_EQ(events, (std::vector<std::string>{"doc created", "open /data/images/bad.stoe", "close ",
                                                "doc destroyed"}));
    EXPECT_TRUE(app_.GetDocTemplate()->Documents().empty());
    EXPECT_TRUE(main_->GetMDIChildren().empty());
}

TEST_F(DocViewTest, ActivationAndClosingOfChildFrames) {
    CDocument* a = app_.OpenDocumentFile("/i/a.img");
    CDocument* b = app_.OpenDocumentFile("/i/b.img");
    ASSERT_TRUE(a && b);
    CMDIChildWnd* frameA = ViewOf(a)->GetParentFrame();
    CMDIChildWnd* frameB = ViewOf(b)->GetParentFrame();
    EXPECT_EQ(main_->MDIGetActive(), frameB);
    events.clear();
    main_->MDIActivate(frameA);
    // The view losing the activation hears of it before the one gaining it.
    EXPECT_EQ(events, (std::vector<std::string>{"deactivate b.img (old)", "activate a.img (new)"}));
    EXPECT_EQ(main_->GetActiveDocument(), a);

    // The program's close of the active frame: the document closes, the other frame becomes active.
    events.clear();
    // A posted message is handled only when events run, hence the wait. Four entries are awaited
    // because the document's destruction is the fourth and last.
    frameA->PostMessage(WM_CLOSE);
    ASSERT_TRUE(kvtest::WaitUntil([] { return events.size() >= 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"close a.img", "deactivate a.img (old)", "activate b.img (new)",
                                                "doc destroyed"}));
    EXPECT_EQ(main_->MDIGetActive(), frameB);
    EXPECT_EQ(main_->GetMDIChildren(), std::vector<CMDIChildWnd*>{frameB});

    // The last frame closes: its view loses the activation, then hears that no view follows.
    events.clear();
    frameB->PostMessage(WM_CLOSE);
    ASSERT_TRUE(kvtest::WaitUntil([] { return events.size() >= 4; }));
    // With no other frame to take over, the view is first named as both the new and the old one,
    // then only as the old one. The first call therefore carries both suffixes although it is a
    // deactivation.
    EXPECT_EQ(events, (std::vector<std::string>{"close b.img", "deactivate b.img (new) (old)", "deactivate b.img (old)",
                                                "doc destroyed"}));
    EXPECT_EQ(main_->MDIGetActive(), nullptr);
}

TEST_F(DocViewTest, OutsideClosesAreIgnoredAndTheProgramsCloseEndsTheMainFrame) {
    CDocument* doc = app_.OpenDocumentFile("/i/a.img");
    ASSERT_NE(doc, nullptr);
    // The window manager's close (Alt+F4, the close button of the system) does nothing, for the
    // main frame and for image windows.
    for (QObject* target : {static_cast<QObject*>(main_->GetWidget()), static_cast<QObject*>(main_->MDIGetActive()->GetWidget())}) {
        QCloseEvent outside;
        // Qt marks events from the window system as spontaneous, while an event built in code is
        // not. The flag has to be set by hand for this one to pass as an outside close.
        QSpontaneKeyEvent::setSpontaneous(&outside);
        target->event(&outside);
        // A Qt event starts out accepted, so a false here means that a handler turned the close
        // down.
        EXPECT_FALSE(outside.isAccepted());
    }
    // Gives a wrongly posted WM_CLOSE time to arrive; without it the count of 0 would prove
    // nothing.
    kvtest::RunEventsFor(20);
    EXPECT_EQ(main_->closes, 0);
    EXPECT_EQ(app_.GetDocTemplate()->Documents().size(), 1u);
    EXPECT_TRUE(main_->IsWindowVisible());
    // A close from inside the program arrives as WM_CLOSE.
    main_->GetWidget()->windowHandle()->close();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return main_->closes == 1; }));
    // The framework's closing: documents closed, window destroyed.
    main_->closeForReal = true;
    events.clear();
    main_->PostMessage(WM_CLOSE);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return app_.m_pMainWnd == nullptr; }));
    // Only the two ends are compared, which leaves the deactivations in between open.
    EXPECT_EQ(events.front(), "close a.img");
    EXPECT_EQ(events.back(), "doc destroyed");
    EXPECT_TRUE(app_.GetDocTemplate()->Documents().empty());
}

TEST_F(DocViewTest, CaptionBandIsPaintedAndTrackedByTheFrame) {
    EXPECT_EQ(main_->CaptionHeight(), 0);
    const int height = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYSIZE);
    main_->SetCaptionHeight(height);
    kvtest::RunEventsFor(20);
    EXPECT_EQ(main_->CaptionHeight(), height);
    const QImage shot = main_->GetWidget()->grab().toImage();
    ASSERT_FALSE(main_->ncPaints.empty());
    // The last paint counts, since the band may have been painted before the grab as well.
    EXPECT_EQ(main_->ncPaints.back(), CRect(0, 0, 1000, height));
    EXPECT_EQ(shot.pixelColor(500, height / 2), QColor(200, 0, 0));
    // The MDI client starts below the band.
    CRect client;
    CWnd::FromHandle(main_->MDIClientHandle())->GetWindowRect(&client);
    CRect frame;
    main_->GetWindowRect(&frame);
    EXPECT_EQ(client.top - frame.top, height);
    // The mouse over the band arrives in screen coordinates.
    QWidget* band = static_cast<QMainWindow*>(main_->GetWidget())->menuWidget();
    const QPoint local(40, 5);
    QMouseEvent move(QEvent::MouseMove, local, band->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent returns after the event is handled, so exactly one move can be expected without
    // waiting.
    QCoreApplication::sendEvent(band, &move);
    ASSERT_EQ(main_->ncMoves.size(), 1u);
    EXPECT_EQ(main_->ncMoves[0], CPoint(band->mapToGlobal(local).x(), band->mapToGlobal(local).y()));
}

TEST_F(DocViewTest, SubclassedMdiClientPaintsTheBackground) {
    TestClient client;
    ASSERT_TRUE(client.SubclassWindow(main_->MDIClientHandle()));
    EXPECT_EQ(CWnd::FromHandle(main_->MDIClientHandle()), &client);
    client.Invalidate();
    const QImage shot = main_->MdiArea()->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(0, 128, 0));
    // Child frames still open in it.
    ASSERT_NE(app_.OpenDocumentFile("/i/a.img"), nullptr);
    EXPECT_EQ(main_->GetMDIChildren().size(), 1u);
    // The main frame goes here and not in TearDown, because client is a local object and would be
    // gone before its window. Afterwards its handle must read 0.
    main_->DestroyWindow();
    kvtest::FlushDeletes();
    EXPECT_EQ(client.GetSafeHwnd(), 0u);
}

TEST_F(DocViewTest, ChildFrameSizesFollowTheSystemMetrics) {
    CDocument* doc = app_.OpenDocumentFile("/i/a.img");
    ASSERT_NE(doc, nullptr);
    CMDIChildWnd* frame = ViewOf(doc)->GetParentFrame();
    frame->MoveWindow(10, 20, 300, 200);
    kvtest::RunEventsFor(10);
    CRect outer, inner, area;
    frame->GetWindowRect(&outer);
    frame->GetClientRect(&inner);
    CWnd::FromHandle(main_->MDIClientHandle())->GetWindowRect(&area);
    // MoveWindow took its position relative to the MDI client while GetWindowRect answers in
    // screen coordinates, so the client's corner is subtracted.
    EXPECT_EQ(CPoint(outer.left - area.left, outer.top - area.top), CPoint(10, 20));
    EXPECT_EQ(outer.Width(), 300);
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    // The border counts on both sides, the caption once. Borders of 4 and a caption of 20 would
    // leave 292 by 172 of the 300 by 200.
    EXPECT_EQ(inner.Width(), 300 - 2 * fx);
    EXPECT_EQ(inner.Height(), 200 - 2 * fy - GetSystemMetrics(SM_CYCAPTION));
    // Without caption and sizing border the client is the whole frame.
    frame->ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0);
    kvtest::RunEventsFor(10);
    frame->GetClientRect(&inner);
    EXPECT_EQ(inner.Size(), CSize(300, 200));
    EXPECT_TRUE(frame->IsWindowVisible());
}

TEST_F(DocViewTest, ViewPaintsIntoItsBackBufferAndScrollBarsStayWhereTheProgramPutsThem) {
    CDocument* doc = app_.OpenDocumentFile("/i/a.img");
    ASSERT_NE(doc, nullptr);
    TestView* view = ViewOf(doc);
    CMDIChildWnd* frame = view->GetParentFrame();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return view->draws > 0; }));
    EXPECT_EQ(view->ClientWidget()->grab().toImage().pixelColor(3, 3), QColor(0, 0, 200));
    const int draws = view->draws;
    view->ClientWidget()->repaint();  // an exposure without invalidation copies the buffer only
    EXPECT_EQ(view->draws, draws);

    // Style, range and position are set on the frame, but the bar that shows them belongs to the
    // view's widget.
    frame->ModifyStyle(0, WS_VSCROLL);
    frame->SetScrollRange(SB_VERT, 0, 9);
    frame->SetScrollPos(SB_VERT, 3);
    int lo = -1, hi = -1;
    frame->GetScrollRange(SB_VERT, &lo, &hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 9));
    auto* bar = static_cast<QAbstractScrollArea*>(view->GetWidget())->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible() || static_cast<QAbstractScrollArea*>(view->GetWidget())->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    // The line step from 3 asks for 4. The handler only records the requests, so the position
    // still reads 3 afterwards.
    EXPECT_EQ(view->scrolls, (std::vector<std::pair<UINT, UINT>>{{SB_LINEDOWN, 4}, {SB_PAGEUP, 1}}));
    EXPECT_EQ(frame->GetScrollPos(SB_VERT), 3);
}

// A bar of a thousand positions stepped one by one: the bar on the screen is the bar painted
// whole after every step, though a step that leaves the thumb on its pixels paints nothing.
TEST_F(DocViewTest, AScrollBarStepPaintsOnlyAThumbThatMoved) {
    CDocument* doc = app_.OpenDocumentFile("/i/a.img");
    ASSERT_NE(doc, nullptr);
    TestView* view = ViewOf(doc);
    CMDIChildWnd* frame = view->GetParentFrame();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return view->draws > 0; }));
    frame->ModifyStyle(0, WS_VSCROLL);
    frame->SetScrollRange(SB_VERT, 0, 999);
    frame->SetScrollPos(SB_VERT, 1);
    QScrollBar* bar = static_cast<QAbstractScrollArea*>(view->GetWidget())->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // Lets paints still pending from the setup finish before the counter is installed.
    kvtest::RunEventsFor(50);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            // False lets the paint go on to the bar; the filter only counts.
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    // Reads the pixels from the screen. Grabbing the widget would paint it afresh and so hide a
    // step that failed to update the bar. The offset is needed because the grab is relative to the
    // window.
    const auto onScreen = [bar] {
        const QPoint at = bar->mapTo(bar->window(), QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(bar->window()->winId(), at.x(), at.y(), bar->width(), bar->height())
            .toImage();
    };
    int steps = 0;
    for (int position = 2; position < 40; ++position, ++steps) {
        frame->SetScrollPos(SB_VERT, position);
        view->Invalidate(false);
        view->UpdateWindow();
        // The full repaint used for the comparison reaches the filter too, so the count is saved
        // before it and restored after it.
        const int paints = counter.paints;
        const QImage stepped = onScreen();
        bar->repaint();
        EXPECT_TRUE(stepped == onScreen()) << position;
        counter.paints = paints;
    }
    bar->removeEventFilter(&counter);
    EXPECT_GT(counter.paints, 0);
    // Positions 2 to 39 make 38 steps, so fewer than 19 may paint the bar. The check above keeps a
    // bar that never paints from passing.
    EXPECT_LT(counter.paints, steps / 2);
}

// A view has no frame of its own: its non-client paint follows the client's over the edge, its
// scroll bars are its non-client part for the button release, and losing the focus reaches it.
TEST_F(DocViewTest, ViewGetsNonClientPaintScrollBarReleaseAndFocusLoss) {
    CDocument* doc = app_.OpenDocumentFile("/i/a.img");
    ASSERT_NE(doc, nullptr);
    TestView* view = ViewOf(doc);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return view->draws > 0; }));
    view->frameMessages.clear();
    const QImage shot = view->ClientWidget()->grab().toImage();
    // Both colours were painted on row 0; green showing there proves that the non-client paint
    // came second.
    EXPECT_EQ(shot.pixelColor(5, 0), QColor(0, 150, 50));
    EXPECT_EQ(shot.pixelColor(5, 3), QColor(0, 0, 200));
    ASSERT_FALSE(view->frameMessages.empty());
    EXPECT_EQ(view->frameMessages.back(), "nc paint");

    view->GetParentFrame()->ModifyStyle(0, WS_VSCROLL);
    view->GetParentFrame()->SetScrollRange(SB_VERT, 0, 9);
    auto* bar = static_cast<QAbstractScrollArea*>(view->GetWidget())->verticalScrollBar();
    view->frameMessages.clear();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), bar->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &release);
    EXPECT_TRUE(view->frameMessages.empty());  // posted: after the bar's own handling
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !view->frameMessages.empty(); }));
    EXPECT_EQ(view->frameMessages.front(), "nc up " + std::to_string(HTVSCROLL));

    view->frameMessages.clear();
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(view->GetWidget(), &out);
    // The focus event is sent and not posted, so the message must be there at once, and only once.
    EXPECT_EQ(view->frameMessages, std::vector<std::string>{"kill focus"});
}

}  // namespace
