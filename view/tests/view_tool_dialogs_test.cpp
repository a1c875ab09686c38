// The view's tool dialogs: CT presets, image comparison, magnifier, ROI magnification, X-ray
// marker and grey-value distribution.
#include <QApplication>
#include <QLabel>
#include <QWheelEvent>
#include <filesystem>

#include "base/settings_file.h"
#include "shell/command_bus.h"
#include "shell/frame_commands.h"
#include "shell/tool_windows.h"
#include "view/ct_presets.h"
#include "view/image_comparison.h"
#include "view/magnifier.h"
#include "view/region_choice.h"
#include "view/tests/image_view_fixture.h"
#include "view/tests/mouse_feeder.h"
#include "view/ui/ct_presets.h"
#include "view/ui/magnifier.h"
#include "view/ui/region_dialog.h"
#include "view/ui/view_tool_dialogs.h"
#include "view/xray_marker.h"

namespace view_tool_dialogs_test {

// Checks the tools in two ways: plain tests feed numbers to the preset, geometry and marker
// functions, and fixture tests open documents and run the view's commands as a user would. A
// command that opens a dialog or follows the mouse returns when that is over, so its dialog
// answer, fed mouse events or timer must be in place before the call. Settings go to a
// kolvanto.ini in a temporary root folder. Command arms, tool windows and comparison state are
// process-wide, so the fixture undoes them after a test. Message boxes are recorded, and BoxWith
// searches their texts for a code or phrase.
bool BoxWith(const platform::MessageBoxRecorder& boxes, const std::string& part) {
    return std::any_of(boxes.Boxes().begin(), boxes.Boxes().end(),
                       [&](const platform::RecordedBox& b) { return b.text.find(part) != std::string::npos; });
}

// ---- CT presets ------------------------------------------------------------------------------

TEST(CtPresetWindow, BoundsFromCentreWidthOffsetAndRescale) {
    // The bounds are the centre minus and plus half the width, moved into stored values: 40 - 200
    // + 1024 = 864 and 40 + 200 + 1024 = 1264. With slope 2 the same sums are halved to 432 and
    // 632. A slope of 0 must act like slope 1, since it cannot serve as a divisor.
    const struct {
        long centre, width;
        int signedPixels;
        double intercept, slope;
        int lower, upper;
    } cases[] = {
        {40, 400, 0, -1024.0, 0.0, 864, 1264},   // the usual CT numbers
        {40, 400, 0, -1024.0, 1.0, 864, 1264},   // slope 1 is no rescale
        {100, 1, 0, 0.0, 0.0, 98, 100},          // width 1: lower pulled to upper - 2
        {0, 400, 1, 0.0, 0.0, 32568, 32968},     // signed pixels carry 32768
        {-2000, 100, 0, 0.0, 0.0, 0, 2},         // both below 0: upper at least 2
        {70000, 400, 0, 0.0, 0.0, 65533, 65535}, // above the range: lower follows upper
        {40, 400, 0, -1024.0, 2.0, 432, 632},    // stored = (HU - intercept) / slope
    };
    for (const auto& c : cases) {
        ImageRecord r;
        r.signedPixels = c.signedPixels;
        r.rescaleIntercept = c.intercept;
        r.rescaleSlope = c.slope;
        const view::CtWindow w = view::CtPresetWindow(&r, c.centre, c.width);
        EXPECT_EQ(w.lower, c.lower) << c.centre << "/" << c.width;
        EXPECT_EQ(w.upper, c.upper) << c.centre << "/" << c.width;
    }
}

// WriteCtPresets returns the one-based slot of the first value out of range, or 0 when there is
// none, and the flag tells a bad width (true) from a bad centre (false). The slot at index 1 has
// no name and does not stop the writing.
TEST(CtPresetSettings, TheFirstBadValueStopsTheWriting) {
    kvtest::TempFolder root;
    const std::string file = root / "kolvanto.ini";
    kvtest::WriteFileBytes(file, "[CTPRE]\n");
    view::CtPreset p[view::kCtPresetCount];
    p[0] = {"Lung", -600, 1500};
    p[1] = {"", 5, 5};
    p[2] = {"Bone", 70000, 2000};
    p[3] = {"Brain", 40, 80};
    // Starts as true, so the false after the call shows that the function set it for the bad
    // centre.
    bool width = true;
    EXPECT_EQ(view::WriteCtPresets(file.c_str(), p, &width), 3);
    EXPECT_FALSE(width);
    view::CtPreset back[view::kCtPresetCount];
    view::ReadCtPresets(file.c_str(), back);
    EXPECT_EQ(back[0].name, "Lung");
    EXPECT_EQ(back[0].centre, -600);
    EXPECT_EQ(back[0].width, 1500);
    EXPECT_EQ(back[1].name, "");
    EXPECT_EQ(back[2].name, "");
    // Brain is valid in itself, but it stands after the bad slot and so did not reach the file.
    EXPECT_EQ(back[3].name, "");
    // Now the centre is in range and the width of 0 is not: the slot number stays 3 and the flag
    // turns to true.
    p[2] = {"Bone", 300, 0};
    EXPECT_EQ(view::WriteCtPresets(file.c_str(), p, &width), 3);
    EXPECT_TRUE(width);
    p[2].width = 2000;
    EXPECT_EQ(view::WriteCtPresets(file.c_str(), p, &width), 0);
    std::string text;
    // The default is x, so an empty result means that the key exists with an empty value: a slot
    // without a name is written too. The keys count from 0, so center2 belongs to the slot that
    // was reported as 3.
    kv::IniReadString("CTPRE", "bezeichnung1", "x", &text, file.c_str());
    EXPECT_EQ(text, "");
    kv::IniReadString("CTPRE", "center2", "x", &text, file.c_str());
    EXPECT_EQ(text, "300");
}

class ViewToolDialogsTest : public ImageViewTest {
protected:
    // The root folder is set before a test runs its commands, because the presets, the fixed
    // arrangement and the shutter option are kept in the kolvanto.ini below it.
    void SetUp() override {
        ImageViewTest::SetUp();
        shell::SetRootFolder(root_.Path());
        kvtest::WriteFileBytes(root_ / "kolvanto.ini", "[Screen]\n");
        RecordStatuses();
    }
    // The comparison holds document pointers, so it is cancelled before the base class tears down.
    // The root folder is cleared last, so that whatever the earlier steps store still lands in the
    // temporary folder.
    void TearDown() override {
        shell::BindProgressStatusSink({});
        for (unsigned id : {32954u, 33079u, 33005u}) shell::RemoveCommandArm(id);
        shell::HideToolWindow(view::ui::kComparisonClass);
        shell::ResetToolWindows();
        view::CancelComparison();
        ImageViewTest::TearDown();
        shell::SetRootFolder("");
    }
    // Takes the values as text and writes them straight to the ini, past the range check of
    // WriteCtPresets, so a test can plant a width of 70000. The index i counts from 0, while the
    // editor's messages count from 1.
    void Preset(int i, const char* name, const char* centre, const char* width) {
        const std::string ini = root_ / "kolvanto.ini";
        const std::string n = std::to_string(i);
        kv::IniWriteString("CTPRE", ("bezeichnung" + n).c_str(), name, ini.c_str());
        kv::IniWriteString("CTPRE", ("center" + n).c_str(), centre, ini.c_str());
        kv::IniWriteString("CTPRE", ("width" + n).c_str(), width, ini.c_str());
    }
    // The modality is given in lower case. The intercept of -1024 makes a stored value the CT
    // number plus 1024, as long as no slope scales it.
    CKolvan32Doc* OpenCt() {
        return Open([](ImageRecord* r) {
            FillGrey(r, 64, 48);
            std::snprintf(r->modality, sizeof r->modality, "%s", "ct");
            r->rescaleIntercept = -1024.0;
        });
    }
    kvtest::TempFolder root_;
};

// Button 1849 belongs to index 2, as 1848 shows the number of the second slot. Brain gives 40 - 40
// + 1024 = 1024 and 40 + 40 + 1024 = 1104. ctPreset becomes 1 although index 2 was chosen, so it
// does not hold the slot index.
TEST_F(ViewToolDialogsTest, CtPresetChoiceWindowsTheImage) {
    Preset(0, "Lung", "-600", "1500");
    Preset(2, "Brain", "40", "80");
    CKolvan32Doc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    platform::CCmdUI ui(32953);
    v->OnUpdateCtPresets(&ui);
    EXPECT_TRUE(ui.IsEnabled());
    boxes_.AnswerDialog("302", 1849);
    v->OnCtPresets();
    const ImageRecord& r = doc->record;
    EXPECT_EQ(r.windowCentre, 40);
    EXPECT_EQ(r.windowWidth, 80);
    EXPECT_EQ(r.windowMinimum, 1024);
    EXPECT_EQ(r.windowMaximum, 1104);
    EXPECT_EQ(r.ctPreset, 1);
    EXPECT_EQ(r.storedGradation, 0);
    // The undefined slots are numbered buttons, disabled.
    view::ui::CCTVor choice(doc);
    // This dialog is created without a modal loop, so its buttons can be read while it stands, and
    // the test has to destroy it itself.
    ASSERT_TRUE(choice.Create());
    EXPECT_EQ(choice.GetDlgItemText(1848), "2");
    EXPECT_FALSE(choice.GetDlgItem(1848)->IsWindowEnabled());
    EXPECT_EQ(choice.GetDlgItemText(1849), "Brain");
    choice.DestroyWindow();
}

// With no preset in the ini the user gets message 11039, and the cancelled dialog leaves ctPreset
// at 0.
TEST_F(ViewToolDialogsTest, CtPresetChoiceWithoutPresetsShows11039) {
    CKolvan32Doc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    boxes_.AnswerDialog("302", platform::IDCANCEL);
    ViewOf(doc)->OnCtPresets();
    EXPECT_TRUE(BoxWith(boxes_, "11039"));
    EXPECT_EQ(doc->record.ctPreset, 0);
}

// OK answers a bad width with 11313 and a bad centre with 11312; the Set-CD button answers the
// same bad centre with 12231. The texts name slot 2 for the preset at index 1.
TEST_F(ViewToolDialogsTest, CtPresetEditorStopsAtTheRangeWithItsCodes) {
    Preset(0, "Lung", "-600", "1500");
    Preset(1, "Wide", "40", "70000");
    view::ui::RegisterViewToolCommandArms(main_);
    boxes_.AnswerDialog("301", platform::IDOK);
    view::ui::CAdjCTVor editor(main_);
    editor.DoModal();
    ASSERT_TRUE(BoxWith(boxes_, "11313"));
    EXPECT_TRUE(BoxWith(boxes_, "Window-WIDTH 2 outside"));
    // Gives the same slot a good width and a centre of 65536. The next editor reads the ini afresh
    // and so meets the centre error instead of the width error.
    Preset(1, "Wide", "65536", "100");
    boxes_.Clear();
    boxes_.AnswerDialog("301", platform::IDOK);
    view::ui::CAdjCTVor again(main_);
    again.DoModal();
    EXPECT_TRUE(BoxWith(boxes_, "11312"));
    EXPECT_TRUE(BoxWith(boxes_, "Window-CENTER 2 outside"));
    // The CD copy of the ini is written into this folder, which is created before Set-CD is
    // pressed.
    std::filesystem::create_directories(root_ / "viewcd");
    // Set-CD goes to the viewer CD's copy with its own codes; the editor stays open.
    boxes_.Clear();
    view::ui::CAdjCTVor cd(main_);
    ASSERT_TRUE(cd.Create());
    cd.SendMessage(platform::WM_COMMAND, view::ui::CAdjCTVor::IDC_SET_CD, 0);
    EXPECT_TRUE(BoxWith(boxes_, "12231"));
    EXPECT_TRUE(cd.GetSafeHwnd());
    // The centre fields have consecutive ids, so + 1 is the field of index 1. With 40 typed over
    // the bad 65536, the next press goes through without a message.
    cd.SetDlgItemText(view::ui::CAdjCTVor::IDC_CENTRE + 1, "40");
    boxes_.Clear();
    cd.SendMessage(platform::WM_COMMAND, view::ui::CAdjCTVor::IDC_SET_CD, 0);
    EXPECT_TRUE(boxes_.Boxes().empty());
    std::string name;
    kv::IniReadString("CTPRE", "bezeichnung1", "", &name, (root_ / "viewcd/kolvanto.ini").c_str());
    EXPECT_EQ(name, "Wide");
    cd.DestroyWindow();
}

TEST_F(ViewToolDialogsTest, CtPresetEditorHeadingsStandOverTheirColumns) {
    view::ui::CAdjCTVor editor(main_);
    ASSERT_TRUE(editor.Create());
    QWidget* dialog = editor.GetWidget();
    ASSERT_NE(dialog, nullptr);
    // A heading and its field may sit in different parent widgets, so both left edges are mapped
    // to the dialog before they are compared.
    auto left = [dialog](QWidget* w) { return w->mapTo(dialog, QPoint(0, 0)).x(); };
    const struct {
        const char* heading;
        int field;
    } columns[] = {{"Name", view::ui::CAdjCTVor::IDC_NAME},
                   {"Center", view::ui::CAdjCTVor::IDC_CENTRE},
                   {"Width", view::ui::CAdjCTVor::IDC_WIDTH}};
    for (const auto& c : columns) {
        QLabel* heading = nullptr;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->text() == c.heading) heading = l;
        ASSERT_NE(heading, nullptr) << c.heading;
        platform::ui::CWnd* field = editor.GetDlgItem(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(left(heading), left(field->GetWidget())) << c.heading;
    }
    editor.DestroyWindow();
}

// ---- image comparison ------------------------------------------------------------------------

TEST_F(ViewToolDialogsTest, ComparisonOfFiveImagesPicksFiveThenTwo) {
    std::vector<CKolvan32Doc*> docs;
    for (int i = 0; i < 5; ++i) docs.push_back(Open([](ImageRecord* r) { FillGrey(r, 40, 30); }));
    ASSERT_EQ(shell::OpenDocumentTable.count, 5);
    view::ui::RegisterViewToolCommandArms(main_);
    ASSERT_TRUE(shell::ShowToolWindow(view::ui::kComparisonClass));
    view::ui::CBVergleich& w = view::ui::ComparisonWindow();
    EXPECT_EQ(w.GetDlgItemText(view::ui::CBVergleich::IDC_TEXT), "Left click to select 1. image");
    EXPECT_EQ(shell::ImageComparisonActive, 1);
    // Imitates a click on an image. The index is looked up anew at each call because a pick
    // reorders the table, and a true result means that the comparison took the click.
    auto pick = [&](CKolvan32Doc* d) {
        shell::OpenDocumentTable.current = shell::OpenDocumentTable.IndexOf(d);
        EXPECT_TRUE(view::ui::PickForComparison(ViewOf(d)));
    };
    pick(docs[4]);
    EXPECT_EQ(w.GetDlgItemText(view::ui::CBVergleich::IDC_TEXT), "Left click to select 2. image");
    // A first pick moves to the front of the table: documents 0 1 2 3 4 now stand as 4 0 1 2 3.
    EXPECT_EQ(shell::OpenDocumentTable.docs[0], docs[4]);
    // The same image again is refused with 11003 and the comparison still waits.
    pick(docs[4]);
    EXPECT_TRUE(BoxWith(boxes_, "11003"));
    EXPECT_EQ(view::Comparison.state, 1);
    pick(docs[1]);
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    // The second pick moves to place 1 and the rest keep their order, so 4 0 1 2 3 becomes 4 1 0 2
    // 3. The two picks thus come first in the table and fill the layout of one row and two
    // columns.
    EXPECT_EQ(std::vector<CKolvan32Doc*>(t.docs, t.docs + 5),
              std::vector<CKolvan32Doc*>({docs[4], docs[1], docs[0], docs[2], docs[3]}));
    EXPECT_EQ(shell::FixedArrangement.active, 1);
    EXPECT_EQ(shell::FixedArrangement.rows, 1);
    EXPECT_EQ(shell::FixedArrangement.columns, 2);
    EXPECT_EQ(kv::IniReadInt("fixarrange", "columns", 0, (root_ / "kolvanto.ini").c_str()), 2);
    EXPECT_EQ(view::Comparison.state, 0);
    // The window is gone after the layout; a click then goes on to the other tools.
    shell::HideToolWindow(view::ui::kComparisonClass);
    // The flag still reads 1 with the window hidden, yet the pick below returns false, so the flag
    // alone does not decide whether a click is taken.
    EXPECT_EQ(shell::ImageComparisonActive, 1);
    EXPECT_FALSE(view::ui::PickForComparison(ViewOf(docs[2])));
}

// Builds by hand the state after one pick, closes that image and then makes the second pick. The
// comparison must notice that its stored pointer no longer belongs to an open document before it
// lays anything out.
TEST_F(ViewToolDialogsTest, ComparisonPickOfAClosedImageIsDropped) {
    CKolvan32Doc* a = Open([](ImageRecord* r) { FillGrey(r, 40, 30); });
    CKolvan32Doc* b = Open([](ImageRecord* r) { FillGrey(r, 40, 30); });
    ASSERT_TRUE(a && b);
    view::StartComparison();
    view::Comparison.first = a;
    view::Comparison.state = 1;
    a->OnCloseDocument();
    // Carries out the deletion that the close left pending; from here on the pointer a must not be
    // followed.
    kvtest::FlushDeletes();
    view::Comparison.second = b;
    shell::OpenDocumentTable.current = shell::OpenDocumentTable.IndexOf(b);
    // The closed first pick is gone: b becomes the first pick, nothing is laid out.
    EXPECT_EQ(view::ComparisonPicked(), view::ComparisonStep::kWaitFirst);
    EXPECT_EQ(view::Comparison.first, nullptr);
}

// ---- magnifier -------------------------------------------------------------------------------

TEST(MagnifierGeometry, SourceStaysInsideTheImage) {
    // The factor is the zoom times the magnifier's setting: 1.0 x 2 = 2, 2.0 x 2 = 4 and 0.5 x 2 =
    // 1. A setting of 0 must not pass through, because the size of the source part is found by
    // dividing by this factor.
    EXPECT_EQ(view::MagnifierFactor(1.0, 2), 2.0);
    EXPECT_EQ(view::MagnifierFactor(2.0, 2), 4.0);
    EXPECT_EQ(view::MagnifierFactor(0.5, 2), 1.0);  // zoomed out: 1:1
    EXPECT_EQ(view::MagnifierFactor(1.0, 0), 1.0);  // a factor of 0 counts as 1
    // The cursor is scaled from device to image pixels, then a part of 200 / d pixels is centred
    // on it and pushed back inside the image. For (150, 100) at d = 2 that is 100 pixels, from 100
    // to 199 across and from 50 to 149 down. At (299, 199) the part would pass the border, so it
    // is shifted to start at 200 and 100 with its size kept.
    const struct {
        int x, y;
        imaging::Rect visible;
        int deviceWidth, imageWidth, imageHeight;
        double d;
        imaging::Rect expected;
    } cases[] = {
        {150, 100, {0, 0, 299, 199}, 300, 300, 200, 2.0, {100, 50, 199, 149}},
        {299, 199, {0, 0, 299, 199}, 300, 300, 200, 2.0, {200, 100, 299, 199}},  // border: full size
        {0, 0, {0, 0, 299, 199}, 300, 300, 200, 2.0, {0, 0, 99, 99}},
        {-20, -5, {0, 0, 299, 199}, 300, 300, 200, 2.0, {0, 0, 99, 99}},
        {30, 20, {0, 0, 49, 39}, 50, 50, 40, 1.0, {0, 0, 49, 39}},  // image smaller than the window
        {100, 100, {0, 0, 1999, 1999}, 200, 2000, 2000, 1.0, {900, 1403, 1099, 1602}},  // zoomed out
    };
    for (const auto& c : cases) {
        // The device height is two thirds of the width in whole numbers. In the last case it is
        // 133, so y = 100 stands for 100 x 2000 / 133 = 1503, and the 200 pixels around it begin
        // at 1403.
        const imaging::Rect got = view::MagnifierSource(c.visible, c.deviceWidth, c.deviceWidth * 2 / 3, c.x, c.y, 200,
                                                        200, c.d, c.imageWidth, c.imageHeight);
        EXPECT_EQ(got, c.expected) << c.x << "," << c.y << ": " << got.left << " " << got.top << " " << got.right
                                   << " " << got.bottom;
    }
}

// The source holds one index throughout, so blending neighbours cannot change it, and a red of 10
// shows that the palette was carried into the new image. The new image belongs to the caller, who
// deletes both.
TEST(MagnifierPicture, ResampledPartKeepsThePalette) {
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(64, 64, 8, &image), imaging::kOk);
    imaging::SetPaletteEntry(image, 200, {10, 20, 30});
    imaging::ImageBits bits;
    imaging::GetImageBits(image, &bits);
    for (int y = 0; y < 64; ++y) std::memset(bits.Row(y), 200, 64);
    imaging::ImageHandle out = 0;
    ASSERT_EQ(view::ResampledMagnifierPicture(image, {10, 10, 19, 19}, 40, 40, &out), imaging::kOk);
    int w = 0, h = 0, b = 0;
    imaging::GetImageSize(out, &w, &h, &b);
    EXPECT_EQ(std::vector<int>({w, h, b}), std::vector<int>({40, 40, 8}));
    imaging::PixelValue p;
    imaging::ReadPixel(out, 20, 20, &p);
    EXPECT_EQ(p.value, 200);
    EXPECT_EQ(p.red, 10);
    imaging::DeleteImage(out);
    imaging::DeleteImage(image);
}

TEST_F(ViewToolDialogsTest, MagnifierFollowsTheCursorAndGoesAtRelease) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 400, 300); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    // With fitting off and the zoom fixed at 1, the size of the test window has no say in the
    // magnification.
    doc->record.fitFlag = 0;
    doc->record.zoom = 1.0;
    Painted(v);
    shell::Magnifier = {160, 120, 2};
    // A monitor table that shows everything black: the smooth picture goes through it too.
    for (unsigned char& entry : shell::MonitorTable) entry = 0;
    QImage shot;
    // Starts as true, so the false expected below must come from a window that the timer found.
    bool onTop = true;
    // MagnifyAt returns after the button is released, and its window is gone by then. A timer with
    // interval 0 therefore takes the picture while the call is still running; the last one taken
    // stays in shot.
    QTimer spy;
    QObject::connect(&spy, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == "ZOOMWINDOW" && w->isVisible()) {
                shot = w->grab().toImage();
                onTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            }
    });
    spy.start(0);
    {
        Feeder feeder(v, {Over(390, 290), Over(395, 295), Release(395, 295)});
        view::ui::MagnifyAt(&doc->record, true, v, 200, 150);
    }
    spy.stop();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(160, 120));
    EXPECT_EQ(shot.pixelColor(80, 60), QColor(0, 0, 0));
    EXPECT_FALSE(onTop);  // stays-on-top only under ControlledOperation
    if (const char* path = std::getenv("KV_SCREENSHOT_MAGNIFIER")) shot.save(path);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->windowTitle(), "ZOOMWINDOW");
}

// ---- ROI magnification -----------------------------------------------------------------------

TEST(RoiGeometry, MagnificationLimitsAndSafeDivisors) {
    view::RoiGeometry g;
    // The larger ratio decides: 1000 / 500 = 2 against 800 / 500 = 1.6. So s is 2 and the window
    // becomes 500 x 400.
    view::FitRoiWindow(1000, 800, 500, 500, &g);
    EXPECT_EQ(g.clientWidth, 500);
    EXPECT_EQ(g.clientHeight, 400);
    EXPECT_EQ(g.s, 2.0);
    g.fieldWidth = 200;
    g.fieldHeight = 160;
    g.m = 1.0;
    // The frame is the field divided by s and m: 200 / (2 x 1) = 100 and 160 / (2 x 1) = 80. More
    // magnification therefore means a smaller frame.
    view::ComputeRoiFrame(&g);
    EXPECT_EQ(g.frameWidth, 100);
    EXPECT_EQ(g.frameHeight, 80);
    // Down to 10 % would make the frame larger than the window both ways: the old value stays.
    EXPECT_FALSE(view::ChangeRoiMagnification(&g, -950.0));
    EXPECT_EQ(g.m, 1.0);
    // The step counts thousandths: 1.0 - 0.7 = 0.3 gives a frame of 100 / 0.3 = 333, which fits
    // into 500. That it starts from 1.0 shows that the refused step was not kept in the
    // accumulator.
    EXPECT_TRUE(view::ChangeRoiMagnification(&g, -700.0));
    EXPECT_NEAR(g.m, 0.3, 1e-9);
    EXPECT_EQ(g.frameWidth, 333);
    EXPECT_TRUE(view::ChangeRoiMagnification(&g, 100000.0));
    EXPECT_EQ(g.m, 5.0);
    EXPECT_EQ(g.frameWidth, 20);
    // Turning back acts at once: the accumulator stayed at the limit.
    EXPECT_TRUE(view::ChangeRoiMagnification(&g, -15.0));
    EXPECT_NEAR(g.m, 4.985, 1e-9);
    // A scale or aspect of 0 divides by nothing.
    g.scale = 0.0;
    g.firstAspect = 0;
    g.m = 1.0;
    view::ComputeRoiFrame(&g);
    EXPECT_EQ(g.frameWidth, 100);
    EXPECT_EQ(g.frameHeight, 80);
    // The crop stays inside an image smaller than the frame.
    view::RoiGeometry small;
    small.frameWidth = 300;
    small.frameHeight = 300;
    EXPECT_EQ(view::RoiCropRect(small, 20, 10, 100, 80), (imaging::Rect{0, 0, 99, 79}));
    // The point becomes the top left corner of the crop: (450, 350) times s is (900, 700), and the
    // frame of 100 x 80 covers 200 x 160 image pixels. That would end at 1099 and 859, so the crop
    // is pushed back to start at 800 and 640.
    EXPECT_EQ(view::RoiCropRect(g, 450, 350, 1000, 800), (imaging::Rect{800, 640, 999, 799}));
}

// From the click at (250, 180) a part of 98 x 49 would leave the 300 x 200 image, so its origin is
// moved to 300 - 98 = 202 and 200 - 49 = 151.
TEST_F(ViewToolDialogsTest, RegionChoiceCutsTheImageAtTheClick) {
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(300, 200, 8, &image), imaging::kOk);
    view::ui::RegisterViewToolCommandArms(main_);
    view::RegionChoice c;
    c.image = image;
    c.width = 300;
    c.height = 200;
    c.trueScale = 2.0;
    c.frameWidth = 200;
    c.frameHeight = 100;
    c.dpiX = c.dpiY = 300;
    // RunRegionChoice blocks until the choice is made, so the wheel turn and the click are queued
    // beforehand and run inside its loop.
    QTimer::singleShot(0, [] {
        QWidget* w = view::ui::CAusschnitt::Current();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), "ROI magnification: 100%");
        // One notch towards the user: 101.5 %.
        QWheelEvent wheel(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &wheel);
        // The title cuts 101.5 down to whole percent, while the zoom handed back keeps the full
        // 1.015.
        EXPECT_EQ(w->windowTitle(), "ROI magnification: 101%");
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(250, 180), w->mapToGlobal(QPointF(250, 180)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    });
    EXPECT_EQ(view::RunRegionChoice(&c), 0);
    int w = 0, h = 0, b = 0;
    // The cut happens behind the same handle, so the size is read again here and the image is
    // still deleted once.
    imaging::GetImageSize(image, &w, &h, &b);
    // Frame 200 / (1 x 1.015 x 2) = 98 by 49 image pixels, kept inside the image.
    EXPECT_EQ(w, 98);
    EXPECT_EQ(h, 49);
    EXPECT_EQ(c.originX, 202);
    EXPECT_EQ(c.originY, 151);
    EXPECT_NEAR(c.zoom, 1.015, 1e-9);
    imaging::DeleteImage(image);
}

// ---- X-ray marker and grey-value distribution -------------------------------------------------

TEST(XRayMarker, HeightAndBurnClippedToTheImage) {
    EXPECT_EQ(view::MarkerHeight(view::MarkerSizeCode(1422), 100.0), 160);  // "L" at 100 µm
    // A pixel size of 0 cannot serve as a divisor but must still yield a height. With the very
    // coarse 5000 below, the text stays 10 pixels high and does not shrink to nothing.
    EXPECT_EQ(view::MarkerHeight(view::MarkerSizeCode(2008), 0.0), 80);
    EXPECT_EQ(view::MarkerHeight(16, 5000.0), 10);
    ImageRecord r;
    r.width = 20, r.height = 10;
    std::vector<std::uint16_t> raw(200), processed(200, 7);
    // Raw values run from 100 to 299, while the processed ones are 7 apart from a single 9000. The
    // two buffers have different extremes, so the checks show that text and background take theirs
    // from the buffer they are burnt into.
    for (int i = 0; i < 200; ++i) raw[i] = static_cast<std::uint16_t>(100 + i);
    processed[3] = 9000;
    r.rawBuffer = raw.data();
    r.processedBuffer = processed.data();
    r.inversionWord = 0xFFFF;
    // A 4 x 3 box lit in its left column, placed at width - 2: two columns fall outside.
    const std::vector<std::uint8_t> box = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    // Rows 8 and 9 lie inside the image and row 10 does not, so the last row of the box is dropped
    // as well. Without the clipping, columns 20 and 21 would spill into the start of the next row.
    ASSERT_TRUE(view::BurnMarkerBox(&r, box, 4, 3, 18, 8));
    EXPECT_EQ(raw[8 * 20 + 18], 299);  // lit: the maximum
    EXPECT_EQ(raw[8 * 20 + 19], 100);  // dark: the minimum
    EXPECT_EQ(raw[9 * 20 + 18], 299);
    EXPECT_EQ(processed[9 * 20 + 18], 9000);
    EXPECT_EQ(processed[9 * 20 + 19], 7);
    // Shown inverted: text at the minimum on a maximum background.
    r.inversionWord = 0;
    // The last raw pixel held the maximum and was overwritten with 100 by the first burn, but the
    // lit pixels carry 299, so the extremes are still 100 and 299 here.
    ASSERT_TRUE(view::BurnMarkerBox(&r, box, 4, 3, 0, 0));
    EXPECT_EQ(raw[0], 100);
    EXPECT_EQ(raw[1], 299);
    // The vectors own this memory, so the record gives up its pointers before it is destroyed.
    r.rawBuffer = r.processedBuffer = nullptr;
}

// The exact shape depends on the font at hand, so the bounds are loose: at least the requested
// height, and more than 40 pixels above half brightness.
TEST(XRayMarker, RenderedTextHasLitPixels) {
    std::vector<std::uint8_t> box;
    int w = 0, h = 0;
    ASSERT_TRUE(view::RenderMarkerText("L", 40, &box, &w, &h));
    EXPECT_GT(w, 10);
    EXPECT_GE(h, 40);
    EXPECT_GT(std::count_if(box.begin(), box.end(), [](std::uint8_t v) { return v > 127; }), 40);
}

class MarkerViewTest : public ViewToolDialogsTest {
protected:
    CKolvan32Doc* OpenRaw() {
        CKolvan32Doc* doc = Open([](ImageRecord* r) {
            FillGrey(r, 300, 200);
            r->xray = 1;
            r->pixelSize = 100.0;
            r->inversionWord = 0xFFFF;
            // The record takes this malloc block over, and the test does not free it. Each row
            // runs from 1000 to 1299, so the image's maximum is 1299 and stands in column 299.
            r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(300 * 200 * sizeof(std::uint16_t)));
            for (int i = 0; i < 300 * 200; ++i) r->rawBuffer[i] = static_cast<std::uint16_t>(1000 + i % 300);
        });
        // A zoom of 1 and a visible part starting at (0, 0) make window points equal to image
        // pixels, which the marker checks rely on. A failed open is passed on as null for the
        // caller's ASSERT_NE to report.
        if (doc) {
            doc->record.fitFlag = 0;
            doc->record.zoom = 1.0;
            imaging::SetImageRect(doc->record.displayImage, {0, 0, 299, 199});
        }
        return doc;
    }
    // Returns a copy, so the state before a burn can be compared with the state after it. The
    // fixed size fits the documents made by OpenRaw.
    std::vector<std::uint16_t> Raw(const ImageRecord& r) { return {r.rawBuffer, r.rawBuffer + 300 * 200}; }
};

TEST_F(MarkerViewTest, RightButtonLeavesTheImageUnchanged) {
    shell::OperatingMode = shell::kModeXray;
    CKolvan32Doc* doc = OpenRaw();
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    platform::CCmdUI ui(33035);
    v->OnUpdateXRayMarker(&ui);
    EXPECT_TRUE(ui.IsEnabled());
    const std::vector<std::uint16_t> before = Raw(doc->record);
    boxes_.AnswerDialog("1036", 1422);
    {
        // No left click is fed, so the right click ends the placing and nothing may reach the raw
        // buffer.
        Feeder feeder(v, {Over(50, 50, Qt::NoButton), Right(60, 60)});
        v->OnXRayMarker();
    }
    EXPECT_EQ(Raw(doc->record), before);
    EXPECT_EQ(v->measuringFlag2, 0);
    // Placed and confirmed, the "L" is burnt at the click.
    boxes_.AnswerDialog("1036", 1422);
    boxes_.Answer({platform::IDYES});
    {
        Feeder feeder(v, {Over(50, 20, Qt::NoButton), Press(50, 20)});
        v->OnXRayMarker();
    }
    const std::vector<std::uint16_t> after = Raw(doc->record);
    EXPECT_NE(after, before);
    EXPECT_EQ(after[10 * 300 + 40], before[10 * 300 + 40]);  // above and left of the box
    int lit = 0;
    // Columns 50 to 149 held 1050 to 1149 before, so a value of 1299 found there comes from the
    // burnt text.
    for (int y = 20; y < 200; ++y)
        for (int x = 50; x < 150; ++x) lit += after[y * 300 + x] == 1299;
    EXPECT_GT(lit, 100);
    EXPECT_TRUE(BoxWith(boxes_, "'L' will be placed in the image"));
}

// The first call turns the option off, notes the rerun and asks for a reload with 33101 in place
// of opening the dialog. The second call finds the note and runs the dialog, and it restores the
// option even though the dialog is cancelled.
TEST_F(MarkerViewTest, PolygonShutterIsHandedOffAndComesBack) {
    shell::OperatingMode = shell::kModeNormal;
    shell::ToolWindows.polygonShutter = 1;
    // Being static, the list can be reached by the two sinks without a capture; it outlives the
    // test and is therefore cleared first.
    static std::vector<unsigned> sent;
    sent.clear();
    shell::BindFrameCommandSink({[](unsigned id, platform::LPARAM) { sent.push_back(id); },
                               [](unsigned id, platform::LPARAM) { sent.push_back(id); }, nullptr});
    CKolvan32Doc* doc = OpenRaw();
    ASSERT_NE(doc, nullptr);
    doc->record.collimationValid = 1;
    CKolvan32View* v = ViewOf(doc);
    v->OnXRayMarker();
    EXPECT_EQ(shell::ToolWindows.polygonShutter, 0);
    EXPECT_EQ(shell::MarkerRerunPending, 1);
    EXPECT_EQ(sent, std::vector<unsigned>({33101}));
    // The rerun after the reload finds the option off; its end switches it on and reloads again.
    boxes_.AnswerDialog("1036", platform::IDCANCEL);
    v->OnXRayMarker();
    EXPECT_EQ(shell::ToolWindows.polygonShutter, 1);
    EXPECT_EQ(shell::MarkerRerunPending, 0);
    EXPECT_EQ(sent, std::vector<unsigned>({33101, 33101}));
    // This fixture's TearDown unbinds the status sink but not the frame command sink, so the test
    // does that itself.
    shell::BindFrameCommandSink({});
}

// Two calls take the option from 0 to 1 and back, and the new value is in the ini as soon as a
// call returns. In between, the menu's check mark follows the option.
TEST_F(MarkerViewTest, ShutterLayerSwitchWritesTheOption) {
    CKolvan32Doc* doc = OpenRaw();
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    shell::ToolWindows.rectangleShutter = 0;
    v->OnShutterLayer();
    EXPECT_EQ(shell::ToolWindows.rectangleShutter, 1);
    EXPECT_EQ(kv::IniReadInt("rshutter", "active", -1, (root_ / "kolvanto.ini").c_str()), 1);
    platform::CCmdUI ui(32905);
    v->OnUpdateShutterLayer(&ui);
    EXPECT_EQ(ui.Checked(), 1);
    v->OnShutterLayer();
    EXPECT_EQ(kv::IniReadInt("rshutter", "active", -1, (root_ / "kolvanto.ini").c_str()), 0);
}

TEST_F(MarkerViewTest, GreyDistributionOfOnePixel) {
    CKolvan32Doc* doc = OpenRaw();
    ASSERT_NE(doc, nullptr);
    doc->record.zoom = 4.0;
    doc->record.rawBuffer[2 * 300 + 2] = 777;
    CKolvan32View* v = ViewOf(doc);
    {
        // At zoom 4 the points 8 to 11 fall in pixel 2, since 8 / 4 and 11 / 4 both cut to 2, so
        // the field is the one pixel set to 777. A neighbour, with its value near 1000, would move
        // the average. The right click ends the tool.
        Feeder feeder(v, {Over(9, 9, Qt::NoButton), Press(8, 8), Over(10, 10), Release(11, 11), Right()});
        v->OnGreyDistribution();
    }
    ASSERT_FALSE(statuses_.empty());
    EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), "Area measurement - first vertex: [0002:0002]"),
              statuses_.end());
    // The field size is the distance between the two corners and not a count of pixels, so a
    // single pixel prints 0.0x0.0 mm.
    EXPECT_NE(std::find(statuses_.begin(), statuses_.end(),
                        "Pixel-Average: 777  [Min: 777  Max: 777  Variance: 0.000] Field: 0.0x0.0 mm"),
              statuses_.end());
    EXPECT_EQ(v->measuringFlag, 0);
}

}  // namespace view_tool_dialogs_test
