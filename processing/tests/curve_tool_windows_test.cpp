/*
 * Drives the two curve windows the way a user does and checks what reaches the document's record.
 * A command arm opens or closes a window, the window fetches the active document through the
 * callback given at registration, and button, mouse and scroll messages then change it. Changes by
 * mouse or scroll bar are previewed first and committed on release or at the end of scrolling. The
 * windows, the command arms and the shell's mode variables are global, so the fixture sets them up
 * before each test and puts them back afterwards.
 */
#include "processing/ui/curve_tool_windows.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "processing/curve_windows.h"
#include "processing/organ_program.h"
#include "processing/ui/gradation_window.h"
#include "processing/ui/processing_commands.h"
#include "processing/ui/voi_lut_window.h"
#include "processing/voi_curve.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "view/display_lut.h"

namespace {

using processing::ui::CRntGrad;
using processing::ui::CVoiLut;

// A 12-bit image of 300 x 200 values, a smooth ramp with two peaks.
void MakeImage(ImageRecord* r) {
    r->width = 300;
    r->height = 200;
    r->bitsStored = 12;
    r->xray = 1;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(300 * 200 * 2));
    // The product of sine and cosine lies between -1 and 1, so the values stay within 400 to 2800,
    // the limits entered below. At x = 0 the value is 1600.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            r->rawBuffer[y * 300 + x] =
                static_cast<std::uint16_t>(400 + 2400 * (0.5 + 0.5 * std::sin(x / 40.0) * std::cos(y / 55.0)));
    r->smallestPixelValue = 400;
    r->largestPixelValue = 2800;
    r->windowMinimum = 400;
    r->windowMaximum = 2800;
    r->slope = 1000;
    r->shift = 500;
    // The table comes last because it is calculated from the bit depth, window, slope and shift
    // set above.
    EXPECT_TRUE(view::BuildDisplayLut(r));
}

// Holds the document the windows work on. Setting active to false makes the registered callback
// return null, which stands for a program without an open image.
class CurveToolWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old folders are remembered before they are replaced, as TearDown() has to restore
        // them for later tests in the same process.
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        savedCurrent = platform::CurrentFolder();
        platform::SetCurrentFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        kv::IniWriteString("other", "key", "1", (folder / "kolvanto.ini").c_str());
        shell::ResetToolWindows();
        MakeImage(&doc.record);
        // The callback captures this, so the arms must not outlive the fixture; TearDown() clears
        // them.
        processing::ui::RegisterProcessingCommandArms([this] { return active ? &doc : nullptr; });
    }
    void TearDown() override {
        // The windows go first, while the document and the arms they work with still exist.
        shell::DestroyAllToolWindows();
        shell::ResetToolWindows();
        shell::ClearCommandArms();
        processing::BindCurveWindowsRepaint(nullptr);
        platform::SetProgramFolder(savedProgram);
        platform::SetCurrentFolder(savedCurrent);
        shell::SetRootFolder("");
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::Screen.dcmwcweg = 1;
        // The scroll bar test points pVData at a document local to its body, so the pointer is
        // cleared before another test can use it.
        shell::pVData = nullptr;
    }
    // The arm is called without a null check, so the id must be one that SetUp() has registered.
    static void Toggle(unsigned id) { shell::FindCommandArm(id)->arm(shell::CommandCall{id, id, 0}); }
    static QImage Shot(platform::ui::CWnd& w, const char* name) {
        // grab() renders the widget, so its paint code runs even when no screenshot folder is set.
        QImage image = w.GetWidget()->grab().toImage();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) image.save(QString::fromUtf8(dir) + "/" + name);
        return image;
    }
    // Sends the notification that a click on the button would send to its dialog.
    static void Press(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    kvtest::TempFolder folder;
    std::string savedProgram, savedCurrent;
    platform::MessageBoxRecorder boxes;
    CKolvan32Doc doc;
    bool active = true;
};

TEST_F(CurveToolWindowsTest, CommandsToggleBothWindows) {
    Toggle(shell::kVoiLutCommand);
    Toggle(shell::kGradationCommand);
    EXPECT_TRUE(shell::ToolWindowShown("CVoiLut"));
    EXPECT_TRUE(shell::ToolWindowShown("CRntGrad"));
    EXPECT_NE(processing::ui::VoiLutWindow().GetSafeHwnd(), 0u);
    Toggle(shell::kVoiLutCommand);
    EXPECT_FALSE(shell::ToolWindowShown("CVoiLut"));
    // Closing destroys the native window, while VoiLutWindow() still returns the object, now
    // without a handle.
    EXPECT_EQ(processing::ui::VoiLutWindow().GetSafeHwnd(), 0u);
}

TEST_F(CurveToolWindowsTest, VoiWindowShowsTheDefaultsAndAppliesOnRelease) {
    Toggle(shell::kVoiLutCommand);
    CVoiLut& w = processing::ui::VoiLutWindow();
    const QImage image = Shot(w, "voi_lut_window.png");
    EXPECT_EQ(w.Range(), 4096);
    EXPECT_EQ(w.GetDlgItemText(CVoiLut::IDC_FIRST_PIXEL + 2), "1364");
    EXPECT_EQ(w.GetDlgItemText(CVoiLut::IDC_FIRST_LUT + 3), "21846");
    // Brightness is the high byte of the curve value: 43692 / 256 gives 170.
    EXPECT_EQ(w.GetDlgItemText(CVoiLut::IDC_FIRST_BRIGHTNESS + 2), "170");
    // There is nothing to delete yet, as the default points are drawn but not stored in the
    // record.
    EXPECT_FALSE(w.GetDlgItem(CVoiLut::IDC_DELETE_VOI)->IsWindowEnabled());
    // The graph: white with the histogram's olive columns and the red handles.
    const int left = processing::VoiGeometry().left;
    // The mask drops the alpha byte. Column 500 stands for a value near 4000, above the image's
    // largest value of 2800, so no histogram column is there.
    EXPECT_EQ(image.pixel(left + 500, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(left + 2400 / 8, 4 + 510) & 0xFFFFFF, 0xAAAA15u);
    // Point 2 is (1364, 43692). The constants add up to row 516, the row of value 0, and 43692 /
    // 128 = 341 rows above it is row 175.
    const int hx = left + static_cast<int>(1364 / processing::VoiGeometry().xScale);
    EXPECT_EQ(image.pixel(hx, 4 + 507 - 43692 / 128 + 5) & 0xFFFFFF, 0xFF0000u);

    w.OnLButtonUp(0, platform::CPoint(5, 5));  // a click without a drag
    EXPECT_EQ(doc.record.curveType, 2);
    EXPECT_EQ(doc.record.windowMaximum, 4095);
    EXPECT_EQ(doc.record.voiPixelValues[2], 1364);
    // The pending repaint has to run first, since it brings the button's state up to date.
    w.UpdateWindow();
    EXPECT_TRUE(w.GetDlgItem(CVoiLut::IDC_DELETE_VOI)->IsWindowEnabled());
    Press(w, CVoiLut::IDC_DELETE_VOI);
    EXPECT_EQ(doc.record.curveType, 0);
    EXPECT_EQ(doc.record.useVoiPoints, 0);
}

// After the release the image shows the curve the window draws: the display table holds the
// curve's values and their brightness is the "Brightness:" row, for 12- and 16-bit images and
// whichever way the image is inverted.
TEST_F(CurveToolWindowsTest, TheImageShowsTheVoiCurveAndItsBrightness) {
    // The expected values lie on the default curve. For 12 bits, 2046 is half way between (1364,
    // 43692) and (2728, 21846), which gives 32769; 3500 lies on the way from (2728, 21846) to
    // (4095, 0) and gives 9508 after truncation.
    const struct {
        int bitsStored;
        std::uint16_t inversion;
        std::vector<std::pair<int, int>> curve;  // raw value, curve value
    } cases[] = {
        {12, 0, {{2046, 32769}, {3500, 9508}}},
        {12, 65535, {{2046, 32769}, {3500, 9508}}},
        {16, 65535, {{10923, 54613}, {32769, 32769}, {54614, 10922}}},
        {16, 0, {{32769, 32769}}},
    };
    Toggle(shell::kVoiLutCommand);
    CVoiLut& w = processing::ui::VoiLutWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitsStored) + " bits, inversion " + std::to_string(c.inversion));
        // The points of the previous case have to go before the bit depth changes, otherwise
        // 12-bit points would be applied to a 16-bit image.
        processing::VoiDeletePoints(&doc.record);
        doc.record.bitsStored = static_cast<std::uint16_t>(c.bitsStored);
        doc.record.inversionWord = c.inversion;
        // The repaint makes the window take up the changed record before the release commits its
        // points.
        w.Invalidate();
        w.UpdateWindow();
        w.OnLButtonUp(0, platform::CPoint(5, 5));
        ASSERT_EQ(doc.record.curveType, 2);
        // The text fields of the six points have consecutive ids, so the point number is added to
        // the first id.
        for (int i = 0; i < 6; ++i) {
            const int x = std::stoi(w.GetDlgItemText(CVoiLut::IDC_FIRST_PIXEL + i));
            EXPECT_EQ(doc.record.displayTable[x] >> 8, std::stoi(w.GetDlgItemText(CVoiLut::IDC_FIRST_BRIGHTNESS + i)))
                << "point " << i;
        }
        for (const auto& [raw, value] : c.curve) EXPECT_EQ(doc.record.displayTable[raw], value) << "raw value " << raw;
    }
}

TEST_F(CurveToolWindowsTest, GradationWindowTakesTypedValues) {
    Toggle(shell::kGradationCommand);
    CRntGrad& w = processing::ui::RntGradWindow();
    Shot(w, "gradation_window.png");
    // The 4096 values are drawn in 128 columns of 32 values.
    EXPECT_EQ(w.GraphRange().m, 4096);
    EXPECT_EQ(w.GraphRange().o, 32);
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_BITS), "12-Bit");
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_MINIMUM), "400");
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_CURVE_TEXT), "LIN");
    w.SetDlgItemText(CRntGrad::IDC_MINIMUM, "1000");
    w.SetDlgItemText(CRntGrad::IDC_MAXIMUM, "3000");
    // An empty steepness field counts as 10000, and the shift typed next is cut from 1500 to its
    // upper limit of 1000.
    w.SetDlgItemText(CRntGrad::IDC_STEEPNESS, "");
    w.SetDlgItemText(CRntGrad::IDC_SHIFT, "1500");
    // The S-curve button commits the typed fields together with the curve type: 1000 to 3000
    // becomes centre 2000 and width 2000.
    Press(w, CRntGrad::IDC_SK);
    EXPECT_EQ(doc.record.windowCentre, 2000);
    EXPECT_EQ(doc.record.windowWidth, 2000);
    EXPECT_EQ(doc.record.slope, 10000);
    EXPECT_EQ(doc.record.shift, 1000);
    EXPECT_EQ(doc.record.curveType, 1);
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_CURVE_TEXT), "SKUR");
    Shot(w, "gradation_window_s_curve.png");

    // Dragging the minimum line to the right stops 3 below the maximum; the release commits.
    const int left = w.GraphLeft();
    // This move lands one pixel beside the minimum line, which is drawn at column 1000 / 32 = 31,
    // and takes hold of it. The next one points at 127 * 32 = 4064, far past the maximum.
    w.OnMouseMove(platform::MK_LBUTTON, platform::CPoint(left + 1000 / 32 + 1, 50));
    w.OnMouseMove(platform::MK_LBUTTON, platform::CPoint(left + 127, 50));
    w.OnLButtonUp(0, platform::CPoint(left + 127, 50));
    EXPECT_EQ(doc.record.windowMinimum, 2997);
    EXPECT_EQ(doc.record.windowMaximum, 3000);
}

TEST_F(CurveToolWindowsTest, GradationWindowWithoutImageAndAccept) {
    active = false;
    // The mode is set before the window opens, so that the button is there from the start.
    shell::OperatingMode = shell::kModeXray;  // "Accept" is offered
    Toggle(shell::kGradationCommand);
    CRntGrad& w = processing::ui::RntGradWindow();
    EXPECT_TRUE(w.GetDlgItem(CRntGrad::IDC_ACCEPT)->IsWindowVisible());
    Shot(w, "gradation_window_no_image.png");
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_MINIMUM), "");
    Press(w, CRntGrad::IDC_LIN);  // nothing to work on
    EXPECT_EQ(doc.record.curveType, 0);

    active = true;
    // The active document has changed without the window's doing, so the window is told to fetch
    // its contents again before the button is pressed.
    processing::MarkCurveWindowsStale();
    processing::OrganProgram.groupIndex = 2;
    processing::OrganProgram.organIndex = 7;
    // Accepting asks for confirmation; the recorder answers in place of the user.
    boxes.Answer({platform::IDYES});
    Press(w, CRntGrad::IDC_ACCEPT);
    // The file name is relative, and SetUp() has made the temporary folder the current one. The
    // section is formed from group 2 and organ 7, and the values are the record's slope, shift and
    // linear curve.
    const std::string organs = folder / "rntorgan.ini";
    EXPECT_EQ(kv::IniReadInt("ORGAN2-7", "STEIL", -1, organs.c_str()), 1000);
    EXPECT_EQ(kv::IniReadInt("ORGAN2-7", "SHIFT", -1, organs.c_str()), 500);
    EXPECT_EQ(kv::IniReadInt("ORGAN2-7", "KURVE", -1, organs.c_str()), 0);
}

// The scroll bars: ranges and positions from the image, a line step previewed and committed at
// the end of scrolling (into the acquisition record too in series modes), steepness and shift
// only for the S-curve, and the centre and width bars gone under "dcmwcweg".
TEST_F(CurveToolWindowsTest, GradationWindowScrollBars) {
    using platform::MAKEWPARAM;
    // The switch and the mode must be set before the window is opened below.
    shell::Screen.dcmwcweg = 0;
    shell::OperatingMode = shell::kModeTomography;
    CKolvan32Doc acquisition;
    shell::pVData = &acquisition.record;
    // MakeImage() sets the two window limits but not these fields: 1600 is the middle of 400 and
    // 2800, and 2400 their distance.
    doc.record.windowCentre = 1600;
    doc.record.windowWidth = 2400;
    Toggle(shell::kGradationCommand);
    CRntGrad& w = processing::ui::RntGradWindow();
    w.UpdateWindow();
    auto bar = [&w](int id) { return w.GetDlgItem(id); };
    auto range = [&](int id) {
        // Both start at -1, so a call that fills in nothing cannot match an expected range.
        int lo = -1, hi = -1;
        bar(id)->GetScrollRange(platform::SB_CTL, &lo, &hi);
        return std::make_pair(lo, hi);
    };
    EXPECT_EQ(range(CRntGrad::IDC_CENTRE_BAR), std::make_pair(0, 4095));
    EXPECT_EQ(range(CRntGrad::IDC_WIDTH_BAR), std::make_pair(3, 4095));
    EXPECT_EQ(range(CRntGrad::IDC_STEEPNESS_BAR), std::make_pair(1, 65535));
    EXPECT_EQ(bar(CRntGrad::IDC_CENTRE_BAR)->GetScrollPos(platform::SB_CTL), 1600);
    EXPECT_EQ(bar(CRntGrad::IDC_WIDTH_BAR)->GetScrollPos(platform::SB_CTL), 2400);
    EXPECT_EQ(bar(CRntGrad::IDC_STEEPNESS_BAR)->GetScrollPos(platform::SB_CTL), 1000);
    EXPECT_FALSE(bar(CRntGrad::IDC_STEEPNESS_BAR)->IsWindowEnabled());  // a linear curve
    EXPECT_TRUE(bar(CRntGrad::IDC_WIDTH_BAR)->IsWindowEnabled());
    Shot(w, "gradation_window_bars.png");

    // The scroll code travels in the low word, the thumb position in the high word and the bar's
    // handle in lParam, which tells the window which bar was moved.
    auto scroll = [&](int id, unsigned code, unsigned pos = 0) {
        w.SendMessage(platform::WM_VSCROLL, MAKEWPARAM(code, pos), static_cast<platform::LPARAM>(bar(id)->GetSafeHwnd()));
    };
    scroll(CRntGrad::IDC_WIDTH_BAR, platform::SB_LINEDOWN);  // 1/100 of 3..4095
    // The step is 4092 / 100 = 40. Around the centre 1600 a width of 2440 reaches from 380 to
    // 2820.
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_WIDTH), "2440");
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_MINIMUM), "380");
    // During the preview the width is already in the record while the window limits wait for the
    // end of scrolling.
    EXPECT_EQ(doc.record.windowWidth, 2440);
    EXPECT_EQ(doc.record.windowMinimum, 400);  // previewed only
    scroll(CRntGrad::IDC_WIDTH_BAR, platform::SB_ENDSCROLL);
    EXPECT_EQ(doc.record.windowMinimum, 380);
    EXPECT_EQ(doc.record.windowMaximum, 2820);
    EXPECT_EQ(acquisition.record.windowMinimum, 380);
    EXPECT_EQ(acquisition.record.windowWidth, 2440);

    scroll(CRntGrad::IDC_CENTRE_BAR, platform::SB_THUMBTRACK, 5000);  // held to the range
    scroll(CRntGrad::IDC_CENTRE_BAR, platform::SB_ENDSCROLL);
    EXPECT_EQ(doc.record.windowCentre, 4095);
    scroll(CRntGrad::IDC_STEEPNESS_BAR, platform::SB_LINEUP);
    // A line step takes 100 off here, so this bar does not move by a hundredth of its range of 1
    // to 65535.
    EXPECT_EQ(w.GetDlgItemText(CRntGrad::IDC_STEEPNESS), "900");
    scroll(CRntGrad::IDC_STEEPNESS_BAR, platform::SB_ENDSCROLL);
    EXPECT_EQ(doc.record.slope, 900);

    Press(w, CRntGrad::IDC_SK);
    w.UpdateWindow();
    EXPECT_TRUE(bar(CRntGrad::IDC_STEEPNESS_BAR)->IsWindowEnabled());
}

TEST_F(CurveToolWindowsTest, GradationWindowWithoutCentreAndWidthBars) {
    shell::Screen.dcmwcweg = 1;
    Toggle(shell::kGradationCommand);
    CRntGrad& w = processing::ui::RntGradWindow();
    w.UpdateWindow();
    for (int id : {CRntGrad::IDC_CENTRE_BAR, CRntGrad::IDC_WIDTH_BAR}) {
        EXPECT_FALSE(w.GetDlgItem(id)->IsWindowVisible()) << id;
        EXPECT_EQ(w.GetDlgItem(id)->GetScrollPos(platform::SB_CTL), 0) << id;  // never set
    }
    EXPECT_TRUE(w.GetDlgItem(CRntGrad::IDC_SHIFT_BAR)->IsWindowVisible());
    // The shift bar does not depend on the switch and shows the record's shift.
    EXPECT_EQ(w.GetDlgItem(CRntGrad::IDC_SHIFT_BAR)->GetScrollPos(platform::SB_CTL), 500);
}

}  // namespace
