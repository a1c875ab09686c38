// The image view's gestures and small commands: zoom tables and the wheel, "Hide scribor" on
// small images, enlarging and restoring, released findings, the context menu, copying to the
// clipboard and the filter information rule.
#include <cstring>
#include <filesystem>

#include "controls/ui/gradient_menu.h"
#include "imaging/image_clipboard.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/language.h"
#include "shell/tool_windows.h"
#include "shell/ui/child_area.h"
#include "view/tests/image_view_fixture.h"
#include "view/ui/context_menu.h"
#include "view/zoom_steps.h"

TEST(ZoomSteps, ScaleDownAndMagnifyTables) {
    struct Case {
        bool down;
        double zoom;
        int fit;
        double c;
        double expectZoom;
        int expectFit;
    };
    for (const Case& k : {
             Case{true, 1.0, 0, 0.7, 0.7, 1}, Case{true, 0.7, 1, 0.7, 0.5, 0}, Case{true, 5.0, 0, 4.5, 4.5, 1},
             Case{true, 5.0, 1, 4.5, 4.0, 0}, Case{true, 2.5, 0, 2.2, 2.2, 1}, Case{true, 0.4, 0, 0.3, 0.3, 1},
             Case{true, 0.25, 0, 0.2, 0.2, 1}, Case{true, 0.25, 0, 0.3, 0.25, 0}, Case{true, 0.2, 1, 0.0, 0.2, 1},
             Case{false, 4.0, 0, 3.5, 4.0, 0}, Case{false, 0.1, 0, 0.2, 0.25, 0}, Case{false, 0.25, 0, 0.4, 0.4, 1},
             Case{false, 0.4, 1, 0.4, 0.5, 0}, Case{false, 1.5, 0, 1.2, 1.2, 1}, Case{false, 3.0, 0, 3.5, 3.5, 1},
             Case{false, 3.0, 1, 3.5, 4.0, 0}}) {
        const view::ZoomStep s = k.down ? view::ScaleDownStep(k.zoom, k.fit, k.c) : view::MagnifyStep(k.zoom, k.fit, k.c);
        EXPECT_DOUBLE_EQ(s.zoom, k.expectZoom) << k.down << " " << k.zoom << " " << k.c;
        EXPECT_EQ(s.fit, k.expectFit) << k.down << " " << k.zoom << " " << k.c;
    }
}

TEST(ZoomSteps, FittingZoomAndWheel) {
    EXPECT_DOUBLE_EQ(view::FittingZoom(1000, 800, 2, 2, 500, 500), 0.8);
    // Rows or columns below 1 count as one cell; an empty area or image gives no stop.
    EXPECT_DOUBLE_EQ(view::FittingZoom(1000, 800, 0, -1, 500, 500), 1.6);
    EXPECT_EQ(view::FittingZoom(0, 800, 2, 2, 500, 500), 0.0);
    EXPECT_EQ(view::FittingZoom(1000, 800, 2, 2, 0, 500), 0.0);
    // One notch away from the user: 15 per mille less; the minimum and the two maxima hold.
    EXPECT_DOUBLE_EQ(view::WheelZoomPerMille(1000, 120, 0.1, false), 985.0);
    EXPECT_DOUBLE_EQ(view::WheelZoomPerMille(1000, -120, 0.1, false), 1015.0);
    EXPECT_DOUBLE_EQ(view::WheelZoomPerMille(600, 1200, 0.5 + 0.001, false), 501.0);
    EXPECT_DOUBLE_EQ(view::WheelZoomPerMille(4990, -1200, 0.1, false), 5000.0);
    EXPECT_DOUBLE_EQ(view::WheelZoomPerMille(4990, -1200, 0.1, true), 5140.0);
    EXPECT_DOUBLE_EQ(view::WheelZoomPerMille(19990, -1200, 0.1, true), 20000.0);
}

namespace {

class ViewGesturesTest : public ImageViewTest {
protected:
    void TearDown() override {
        for (shell::ContextMenuEntry& e : shell::ContextMenuEntries) e = {};
        shell::ContextMenuTitle[0] = '\0';
        ImageViewTest::TearDown();
    }
    static std::string Suffix(CKolvan32Doc* d, const char* key) {
        char value[300] = {};
        kv::SuffixGet(d->record.suffixList, key, value, sizeof value);
        return value;
    }
};

}  // namespace

TEST_F(ViewGesturesTest, DoubleClickEnlargesOneImageAndRestoresEachOwnZoom) {
    CKolvan32Doc* docs[3];
    for (CKolvan32Doc*& d : docs) {
        d = Open([](ImageRecord* r) { FillGrey(r, 120, 90); });
        ASSERT_NE(d, nullptr);
    }
    ViewOf(docs[1])->OnZoomCommand(shell::kZoom50Command);
    ViewOf(docs[2])->OnZoomCommand(shell::kZoom200Command);
    // The arrangement (unbound here) leaves every placed image out of the single-window state.
    for (CKolvan32Doc* d : docs) d->record.singleWindow = 0;
    CKolvan32View* v = ViewOf(docs[0]);
    v->OnLButtonDblClk(0, {10, 10});
    EXPECT_EQ(docs[0]->record.singleWindow, 1);
    EXPECT_EQ(docs[0]->record.fitFlag, 1);
    for (int i : {1, 2}) {
        EXPECT_FALSE(ViewOf(docs[i])->GetParentFrame()->IsWindowVisible()) << i;
        EXPECT_EQ(docs[i]->record.savedZoom, i == 1 ? 0.5 : 2.0);
    }
    // Something changes the zoom of a hidden image meanwhile; the restore brings back its own.
    docs[1]->record.zoom = 3.0;
    v->OnLButtonDblClk(0, {10, 10});
    for (int i : {1, 2}) {
        EXPECT_TRUE(ViewOf(docs[i])->GetParentFrame()->IsWindowVisible()) << i;
        EXPECT_TRUE(ViewOf(docs[i])->IsWindowVisible()) << i;
        EXPECT_EQ(docs[i]->record.zoom, i == 1 ? 0.5 : 2.0);
        EXPECT_EQ(docs[i]->record.fitFlag, 0);
    }
    // A running mouse tool leaves the double-click alone.
    docs[0]->record.singleWindow = 0;
    v->measuringFlag2 = 1;
    v->OnLButtonDblClk(0, {10, 10});
    EXPECT_TRUE(ViewOf(docs[1])->GetParentFrame()->IsWindowVisible());
    v->measuringFlag2 = 0;
}

TEST_F(ViewGesturesTest, ReleasedFindingsKeepTheirCommentAndWarnWithoutWorkSuffix) {
    // The dialog keeps 239 characters: a longer stored comment shows whether OK stored it back.
    const std::string longText(250, 'k');
    for (const char* befu : {"JA, freigegeben", "nein"}) {
        CKolvan32Doc* d = Open([](ImageRecord* r) {
            FillGrey(r, 100, 100);
            r->xray = 1;
        });
        ASSERT_NE(d, nullptr);
        kv::SuffixSet(d->record.suffixList, "BEFU", befu);
        kv::SuffixSet(d->record.suffixList, "BM000", longText.c_str());
        boxes_.Clear();
        boxes_.AnswerDialog("214", platform::IDOK);
        ViewOf(d)->OnLButtonDblClk(platform::MK_CONTROL, {5, 5});
        const bool released = befu[0] == 'J';
        EXPECT_EQ(Suffix(d, "BM000").size(), released ? 250u : 239u) << befu;
        EXPECT_EQ(std::strlen(d->record.documentedMeasurements[0]), released ? 250u : 239u) << befu;
        // pVData has no suffix list in the test: the warning comes first, then the dialog.
        ASSERT_EQ(boxes_.Boxes().size(), 2u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Suffix");
        EXPECT_EQ(boxes_.Boxes()[0].text, "12274\nRAM / Disk error");
        EXPECT_TRUE(boxes_.Boxes()[1].dialog);
        d->OnCloseDocument();
    }
}

TEST_F(ViewGesturesTest, CollageAndOrdinaryImagesIgnoreKeyedDoubleClicks) {
    CKolvan32Doc* d = Open([](ImageRecord* r) { FillGrey(r, 100, 100); });
    ASSERT_NE(d, nullptr);
    ViewOf(d)->OnLButtonDblClk(platform::MK_CONTROL, {5, 5});
    EXPECT_TRUE(boxes_.Boxes().empty());
    d->record.xray = 1;
    d->record.tileCount = 4;
    ViewOf(d)->OnLButtonDblClk(platform::MK_CONTROL, {5, 5});
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ViewGesturesTest, ContextMenuSkipsEmptyEntries) {
    std::strcpy(shell::ContextMenuTitle, "Quick");
    shell::ContextMenuEntries[0] = {32887, "Data overlay"};
    shell::ContextMenuEntries[1] = {0, "No id"};
    shell::ContextMenuEntries[2] = {32888, ""};
    shell::ContextMenuEntries[63] = {32940, "All scaled"};
    controls::ui::CGradientMenu menu(24, 1, 20);
    view::ui::BuildContextMenu(&menu);
    ASSERT_EQ(menu.Items().size(), 2u);
    EXPECT_EQ(menu.Items()[0].id, 32887u);
    EXPECT_EQ(menu.Items()[0].text, "Data overlay");
    EXPECT_EQ(menu.Items()[1].id, 32940u);
    EXPECT_EQ(menu.title, "Quick");
    EXPECT_EQ(menu.gradientTop, platform::RGB(56, 61, 71));
    EXPECT_EQ(menu.titleColor, platform::RGB(102, 218, 255));
}

TEST_F(ViewGesturesTest, ScaleDownStopsAtTheFittingZoomAndWheelZoomsOut) {
    CKolvan32Doc* d = Open([](ImageRecord* r) { FillGrey(r, 400, 300); });
    ASSERT_NE(d, nullptr);
    CKolvan32View* v = ViewOf(d);
    v->OnZoomCommand(shell::kZoom400Command);
    v->OnMagnify();
    EXPECT_EQ(d->record.zoom, 4.0);
    v->OnScaleDown();
    EXPECT_EQ(d->record.zoom, 3.0);
    EXPECT_EQ(d->record.zoomPerMille, 3000.0);
    EXPECT_EQ(d->record.savedZoom, 3.0);
    v->OnZoomCommand(shell::kZoom100Command);
    platform::CRect client;
    v->GetParentFrame()->GetClientRect(&client);
    platform::CPoint centre(client.Width() / 2, client.Height() / 2);
    v->ClientToScreen(&centre);
    v->OnMouseWheel(0, 120, centre);
    const double minimum = std::max(static_cast<double>(client.Height()) / 300, static_cast<double>(client.Width()) / 400) + 0.001;
    EXPECT_DOUBLE_EQ(d->record.zoom, std::max(0.985, minimum));
    EXPECT_EQ(d->record.fitFlag, 0);
    // A key held down leaves the wheel to the default handling.
    const double before = d->record.zoom;
    v->OnMouseWheel(platform::MK_CONTROL, 120, centre);
    EXPECT_EQ(d->record.zoom, before);
}

// From 100 % a lone image steps down to the zoom at which it fills its cell of the arrangement
// (the whole area under automatic grouping, whatever matrix is stored but not in force), shows
// at that zoom and keeps it, so that the next steps go on to 50 % and 25 %.
TEST_F(ViewGesturesTest, ScaleDownFromHundredKeepsTheZoomItChose) {
    ASSERT_EQ(shell::FixedArrangement.active, 0);
    CKolvan32Doc* d = Open([](ImageRecord* r) { FillGrey(r, 1400, 1000); });
    ASSERT_NE(d, nullptr);
    CKolvan32View* v = ViewOf(d);
    ImageRecord& r = d->record;
    v->OnZoomCommand(shell::kZoom100Command);
    int w = 0, h = 0;
    shell::ui::GetChildAreaOfParent(v->GetParentFrame(), &w, &h);
    const double c = view::FittingZoom(w, h, 1, 1, 1400, 1000);
    ASSERT_GT(c, 0.5);
    ASSERT_LT(c, 1.0);
    v->OnScaleDown();
    Painted(v);  // the drawing takes the zoom of a fitted image from its window
    EXPECT_EQ(r.fitFlag, 1);
    EXPECT_NEAR(r.zoom, c, 2.0 / 1000);
    CRect client;
    v->GetClientRect(&client);
    EXPECT_NEAR(client.Width(), 1400 * c, 2);
    EXPECT_NEAR(client.Height(), 1000 * c, 2);
    // The frame is drawn again after the arrangement has placed it: the zoom stays.
    v->FitFrameToImage(shell::LockMaximize);
    Painted(v);
    EXPECT_NEAR(r.zoom, c, 2.0 / 1000);
    v->OnScaleDown();
    EXPECT_EQ(r.zoom, 0.5);
    EXPECT_EQ(r.fitFlag, 0);
    v->OnScaleDown();
    EXPECT_EQ(r.zoom, 0.25);
    // "Scaled" fills the window again: at the zoom of the stop.
    v->OnZoomCommand(shell::kZoomScaledCommand);
    Painted(v);
    EXPECT_NEAR(r.zoom, c, 2.0 / 1000);
}

TEST_F(ViewGesturesTest, CopyPutsAnEnlargedCopyWithResolution) {
    imaging::UnbindImageClipboard();
    struct Case {
        double pixelSize;
        long perMetre;
    };
    for (const Case& c : {Case{100.0, 25600}, Case{0.0, 0}}) {
        CKolvan32Doc* d = Open([&](ImageRecord* r) {
            FillGrey(r, 200, 100);
            r->pixelSize = c.pixelSize;
        });
        ASSERT_NE(d, nullptr);
        ViewOf(d)->OnCopy();
        imaging::ImageHandle pasted = 0;
        ASSERT_EQ(imaging::PasteClipboardImage(&pasted), imaging::kOk);
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(pasted, &w, &h, &bits);
        EXPECT_EQ(w, 512);
        EXPECT_EQ(h, 256);
        imaging::Resolution res;
        imaging::GetResolution(pasted, &res);
        EXPECT_EQ(imaging::PixelsPerMetre(res, true), c.perMetre);
        EXPECT_EQ(imaging::PixelsPerMetre(res, false), c.perMetre);
        imaging::DeleteImage(pasted);
        d->OnCloseDocument();
    }
}

TEST_F(ViewGesturesTest, FilterInfoStaysDisabledOnAnUnprocessedImage) {
    static std::vector<unsigned> sent;
    sent.clear();
    shell::FrameCommandSink sink;
    sink.send = [](unsigned id, platform::LPARAM) { sent.push_back(id); };
    shell::BindFrameCommandSink(sink);
    CKolvan32Doc* d = Open([](ImageRecord* r) { FillGrey(r, 100, 100); });
    ASSERT_NE(d, nullptr);
    CKolvan32View* v = ViewOf(d);
    platform::CCmdUI ui(shell::kFilterInfoCommand);
    v->OnUpdateFilterInfo(&ui);
    EXPECT_FALSE(ui.IsEnabled());
    v->OnFilterInfo();
    EXPECT_EQ(sent, (std::vector<unsigned>{11039, 11039}));
    // The shutter step alone counts only with the parallelogram option.
    d->record.FilterMarks[kFilterCollimation] = 1;
    v->OnUpdateFilterInfo(&ui);
    EXPECT_FALSE(ui.IsEnabled());
    shell::ToolWindows.rectangleShutter = 1;
    platform::CCmdUI shown(shell::kFilterInfoCommand);
    v->OnUpdateFilterInfo(&shown);
    EXPECT_TRUE(shown.IsEnabled());
    sent.clear();
    v->OnFilterInfo();
    EXPECT_EQ(sent, (std::vector<unsigned>{11038}));
    shell::ToolWindows.rectangleShutter = 0;
    shell::BindFrameCommandSink({});
}

TEST_F(ViewGesturesTest, VideoLeftoverIsDeletedOnlyForABareNameAfterYes) {
    kvtest::TempFolder root;
    shell::SetRootFolder(root.Path());
    std::filesystem::create_directories(root / "video");
    kvtest::WriteFileBytes(root / "video/shot.tif", "x");
    kvtest::WriteFileBytes(root / "outside.tif", "x");
    struct Case {
        const char* name;
        int answer;
        bool boxShown, left;
        const char* kept;
    };
    for (const Case& c : {Case{"shot.tif", platform::IDNO, true, true, "video/shot.tif"},
                          Case{"../outside.tif", platform::IDYES, false, true, "outside.tif"},
                          Case{"shot.tif", platform::IDYES, true, false, "video/shot.tif"}}) {
        CKolvan32Doc* d = Open([&](ImageRecord* r) {
            FillGrey(r, 100, 100);
            r->xray = 1;
            std::snprintf(r->fileName, sizeof r->fileName, "%s", c.name);
        });
        ASSERT_NE(d, nullptr);
        boxes_.Clear();
        boxes_.Answer(c.boxShown ? std::vector<int>{platform::IDOK, c.answer} : std::vector<int>{platform::IDOK});
        boxes_.AnswerDialog("214", platform::IDCANCEL);
        ViewOf(d)->OnLButtonDblClk(platform::MK_CONTROL, {5, 5});
        const bool asked = std::any_of(boxes_.Boxes().begin(), boxes_.Boxes().end(),
                                       [](const platform::RecordedBox& b) { return b.caption == "ATTENTION!"; });
        EXPECT_EQ(asked, c.boxShown) << c.name;
        EXPECT_EQ(std::filesystem::exists(root / c.kept), c.left) << c.name;
        d->OnCloseDocument();
    }
    shell::SetRootFolder("");
}

// The tomography layout frames the view in a band beside its client area, green while it is
// active and black otherwise; the image in the client area keeps its edges.
TEST_F(ViewGesturesTest, TomographyLayoutFramesTheViewByItsActivation) {
    shell::TomographyLayout = 1;
    CKolvan32Doc* d = Open([](ImageRecord* r) { FillGrey(r, 300, 300); });
    ASSERT_NE(d, nullptr);
    CKolvan32View* v = ViewOf(d);
    const int band = platform::GetSystemMetrics(platform::SM_CXDLGFRAME);
    EXPECT_EQ(v->FrameBand(), band);
    QWidget* client = v->ClientWidget();
    EXPECT_EQ(client->mapTo(v->GetWidget(), QPoint(0, 0)), QPoint(band, band));
    EXPECT_EQ(client->size(), QSize(300, 300));  // the image at 100 %, whole
    for (int active : {1, 0}) {
        v->activationState = active;
        Painted(v);
        v->OnNcPaint(nullptr);
        kvtest::RunEventsFor(5);
        const QImage shown = v->GetWidget()->grab().toImage();
        const QColor frame = active ? QColor(0, 150, 50) : QColor(0, 0, 0);
        for (const QPoint at : {QPoint(0, 40), QPoint(band - 1, 40), QPoint(40, 0), QPoint(shown.width() - 1, 40),
                                QPoint(40, shown.height() - 1)})
            EXPECT_EQ(shown.pixelColor(at), frame) << active << " at " << at.x() << "," << at.y();
        EXPECT_NE(shown.pixelColor(band, 40), frame) << active;
    }
    shell::TomographyLayout = 0;
}
