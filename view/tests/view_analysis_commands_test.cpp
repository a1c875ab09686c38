// The view's analysis commands on real views: the manual ROI selection driven by mouse events,
// the automatic ROIs of a two-field plate, the sectional histogram tool, the histogram window,
// the palettes, the enabling rules, the ROI settings dialog and the deviation picks; the
// commands on the raw data: section export, organ reprocessing and special filter. Set
// KV_SCREENSHOT_DIR to keep pictures of the harmonised plate and of a total histogram.
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "opening/document_lifecycle.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/ui/cursors.h"
#include "platform/window_messages.h"
#include "processing/deviation_selection.h"
#include "processing/filter_history.h"
#include "processing/organ_program.h"
#include "processing/roi_detection.h"
#include "processing/ui/image_analysis_dialogs.h"
#include "processing/ui/raw_histogram_dialogs.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/tool_windows.h"
#include "view/display_render.h"
#include "view/tests/image_view_fixture.h"
#include "view/tests/mouse_feeder.h"
#include "view/tests/question_grab.h"
#include "view/view_titles.h"

namespace {

// A 16-bit raw page under the 8-bit display image of the fixture; pixel (x, y) = value(x, y).
template <typename Value>
void FillRaw(ImageRecord* r, int width, int height, Value value) {
    FillGrey(r, width, height);
    r->xray = 1;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * width * height));
    // The limits start crossed so that the first pixel sets both. They are taken from the int
    // before the cast to 16 bits, so value must stay within 0 to 65535 or the limits and the
    // buffer disagree.
    int lo = 65535, hi = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = value(x, y);
            r->rawBuffer[y * width + x] = static_cast<std::uint16_t>(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    r->smallestPixelValue = lo;
    r->largestPixelValue = hi;
    EXPECT_TRUE(view::BuildDisplayLut(r));
}

// Two fields of 240 by 320 pixels, x 40 to 279 and 320 to 559, on a border and gap of 0. Inside,
// squares of 8 pixels alternate: (40,40) gives 5 + 5, even, so 1000 + 5 * 10 = 1050, and (48,40)
// gives 6 + 5, odd, so 3000. The single 4095 at the corner fixes the largest value at the 12-bit
// end.
int PlateValue(int x, int y) {
    if (x == 0 && y == 0) return 4095;
    if (y < 40 || y >= 360 || x < 40 || x >= 560 || (x >= 280 && x < 320)) return 0;
    return ((x / 8 + y / 8) % 2) ? 3000 : 1000 + (x % 7) * 10;
}

class ViewAnalysisTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        UseAsRoot(folder);
        RecordStatuses();
    }
    // The status sink and the deviation picks are global, so they are cleared here, or a test that
    // stops half way would hand them to the next one.
    void TearDown() override {
        shell::BindProgressStatusSink({});
        processing::ResetDeviationSelection();
        ImageViewTest::TearDown();
        platform::ui::RestoreCursor();
    }
    // Compares whole texts from anywhere in the recording, so "1 ROI(s) selected." is not met by
    // "11 ROI(s) selected." and the order of the messages stays untested.
    bool SawStatus(const std::string& text) const {
        return std::find(statuses_.begin(), statuses_.end(), text) != statuses_.end();
    }
    // Screen pixels per image pixel, as the tools map the mouse.
    static double FitScale(CKolvan32View* v, int width) {
        // A fitted image takes its scale from the frame, not from the stored zoom: a client width
        // of 299 and an image 400 pixels wide give 300 / 400 = 0.75, so a mouse position of 30 is
        // image column 40.
        const ImageRecord* r = v->Record();
        if (!r->fitFlag) return r->zoom;
        CRect frameClient;
        v->GetParentFrame()->GetClientRect(&frameClient);
        return (frameClient.Width() + 1.0) / width;
    }
    kvtest::TempFolder folder;
};

TEST_F(ViewAnalysisTest, ManualSelectionKeepsWaitingOnOneSpotRestartsOnNoAndEndsAfterTheSixteenth) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 400, 300, [](int x, int y) { return (x * 7 + y * 3) % 4000; }); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    const double s = FitScale(v, 400);
    std::vector<Step> steps = {Press(10, 10), Release(10, 10),  // one spot: still the first corner
                               Over(60, 50), Release(60, 50), Press(5, 5, Qt::RightButton)};
    // From the second ROI on, the press at (5, 5) answers the prompt for another selection and is
    // no corner. No right click follows the sixteenth ROI, so the tool has to end by itself;
    // otherwise it would wait on with no events left.
    for (int k = 0; k < 16; ++k) {
        if (k > 0) steps.push_back(Press(5, 5));  // starts the next ROI
        steps.push_back(Press(10 + 20 * k, 20));
        steps.push_back(Over(25 + 20 * k, 70));
        steps.push_back(Release(25 + 20 * k, 70));
    }
    // The answers are used up in order: No for the right click after the first ROI, which throws
    // that ROI away and starts again at number one, Yes for the question after the sixteenth.
    boxes_.Answer({platform::IDNO, platform::IDYES});
    {
        Feeder feeder(v, steps);
        Command(v, shell::kManualRoiCommand);
    }
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Selection confirmation");
    EXPECT_TRUE(SawStatus(" 1. ROI: Determine first corner"));
    EXPECT_TRUE(SawStatus("1 ROI(s) selected."));
    EXPECT_TRUE(SawStatus("16 ROI(s) selected."));
    EXPECT_TRUE(SawStatus("2. ROI: Selection -> left mouse button / End -> right mouse button"));
    for (int k = 0; k < 16; ++k) {
        // The corners arrive in screen pixels and are stored in image pixels, cut off and not
        // rounded: at a scale of 0.75 the ROI with k = 3 starts at 70 / 0.75 = 93.3, stored as 93.
        EXPECT_EQ(r.roi[k].x0, static_cast<int>((10 + 20 * k) / s)) << k;
        EXPECT_EQ(r.roi[k].x1, static_cast<int>((25 + 20 * k) / s)) << k;
        EXPECT_EQ(r.roi[k].y0, static_cast<int>(20 / s)) << k;
        EXPECT_EQ(r.roi[k].y1, static_cast<int>(70 / s)) << k;
    }
    ASSERT_NE(r.processedBuffer, nullptr);
    EXPECT_EQ(r.harmonised, 1);
    // The last pixel lies outside all sixteen ROIs. The pattern runs from 0 at the first pixel to
    // 399 * 7 + 299 * 3 = 3690 at the last, below the modulus, so the value wanted here is 3690 -
    // 0.
    EXPECT_EQ(r.processedBuffer[299 * 400 + 399], r.largestPixelValue - r.smallestPixelValue);  // border
    EXPECT_EQ(v->measuringFlag2, 0);
}

TEST_F(ViewAnalysisTest, CancelLeavesTheImageAsItWas) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 200, 150, [](int x, int) { return x * 10; }); });
    CKolvan32View* v = ViewOf(doc);
    boxes_.Answer({platform::IDCANCEL});
    {
        // The ROI is complete when the right click brings up the question, so it is the Cancel
        // answer alone that keeps the processed buffer from being made.
        Feeder feeder(v, {Press(10, 10), Over(50, 50), Release(50, 50), Press(5, 5, Qt::RightButton)});
        Command(v, shell::kManualRoiCommand);
    }
    EXPECT_EQ(doc->record.processedBuffer, nullptr);
    EXPECT_EQ(doc->record.harmonised, 0);
}

TEST_F(ViewAnalysisTest, DrawnRoisStayShownWhileTheSelectionIsConfirmed) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 200, 150, [](int x, int y) { return x * 10 + y; }); });
    CKolvan32View* v = ViewOf(doc);
    boxes_.Answer({platform::IDCANCEL});
    QuestionGrab grab(v, "Selection confirmation");
    {
        Feeder feeder(v, {Press(10, 10), Over(30, 30), Over(50, 50), Release(50, 50), Press(5, 5), Press(60, 20),
                          Over(90, 60), Release(90, 60), Press(5, 5, Qt::RightButton)});
        Command(v, shell::kManualRoiCommand);
    }
    ASSERT_EQ(grab.Shots().size(), 1u);
    if (const char* folder = std::getenv("KV_VIEW_SCREENSHOTS"))
        grab.Shots()[0].save(QString::fromUtf8(folder) + "/roi-confirmation.png");
    const QImage plain = Painted(v);  // after the cancel nothing is outlined any more
    EXPECT_GT(OutlineShare(grab.Shots()[0], plain, CRect(10, 10, 50, 50)), 0.9);
    EXPECT_GT(OutlineShare(grab.Shots()[0], plain, CRect(60, 20, 90, 60)), 0.9);
}

TEST_F(ViewAnalysisTest, AutomaticRoisOfATwoFieldPlate) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 600, 400, PlateValue); });
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    Command(v, shell::kAutomaticRoiCommand);
    EXPECT_EQ(r.roi[0].x0, 40);
    EXPECT_EQ(r.roi[1].x0, 320);
    // A first corner of -1 marks an entry without a ROI: two fields, two ROIs.
    EXPECT_EQ(r.roi[2].x0, -1);
    ASSERT_NE(r.processedBuffer, nullptr);
    EXPECT_EQ(r.harmonised, 1);
    EXPECT_EQ(r.windowMaximum, 4095);
    // The red outline of the first ROI stays on the view until it is repainted.
    const QImage shown = v->BackBuffer() ? v->BackBuffer()->copy() : QImage();
    ASSERT_FALSE(shown.isNull());
    const double s = FitScale(v, 600);
    // Row 200 is half way down the field, which runs from 40 to 359, and column 40 is its left
    // edge, so the pixel belongs to the vertical line of the outline and not to a corner.
    EXPECT_EQ(shown.pixel(static_cast<int>(40 * s), static_cast<int>(200 * s)), qRgb(255, 0, 0));
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
        v->GetParentFrame()->GetWidget()->grab().save(QString::fromLocal8Bit(dir) + "/harmonised_plate.png");
}

// A ROI harmonisation is no step of the history: the undo takes it back, its window too, and
// leaves the recorded steps to the next undo.
TEST_F(ViewAnalysisTest, UndoTakesBackTheRoiHarmonisationAndKeepsTheRecordedSteps) {
    const auto shown = [](const ImageRecord& r) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(r.width) * r.height);
        imaging::ReadPixelRect(r.displayImage, {0, 0, r.width - 1, r.height - 1}, out.data());
        return out;
    };
    const auto history = [](const ImageRecord& r) {
        char text[4096] = {};
        return kv::SuffixGet(r.suffixList, "FILTER0", text, sizeof text) ? std::string(text) : std::string("<none>");
    };
    for (const bool sharpenedFirst : {false, true}) {
        SCOPED_TRACE(sharpenedFirst);
        CKolvan32Doc* doc = Open([](ImageRecord* r) {
            FillRaw(r, 200, 150, [](int x, int y) { return (x * 13 + y * 7) % 4000; });
            r->greyFlag = 1;
            // The window is set inside the data's range of 0 to 199 * 13 + 149 * 7 = 3630, so a
            // harmonisation that changes it shows. FillRaw built the table before the window was
            // set, hence the second build and the redraw.
            r->windowMinimum = 500;
            r->windowMaximum = 3500;
            EXPECT_TRUE(view::BuildDisplayLut(r));
            EXPECT_EQ(view::UpdateDisplayImage(r), view::kRenderOk);
        });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        ImageRecord& r = doc->record;
        if (sharpenedFirst) Command(v, shell::kSharpnessFilterCommand);
        // Taken after the optional sharpening: the undo has to come back to the sharpened picture,
        // not to the one first opened.
        const std::vector<std::uint8_t> before = shown(r);
        const std::string recorded = history(r);
        const auto manualRoi = [this, v] {
            boxes_.Answer({platform::IDYES});
            Feeder feeder(v, {Press(10, 10), Over(60, 60), Release(120, 100), Press(5, 5, Qt::RightButton)});
            Command(v, shell::kManualRoiCommand);
        };
        manualRoi();
        ASSERT_EQ(r.harmonised, 1);
        ASSERT_NE(shown(r), before);
        EXPECT_TRUE(Enabled(32936));
        Command(v, shell::kCancelLastEditingCommand);
        EXPECT_EQ(r.harmonised, 0);
        EXPECT_EQ(r.processedBuffer, nullptr);
        EXPECT_EQ(r.windowMinimum, 500);
        EXPECT_EQ(r.windowMaximum, 3500);
        EXPECT_TRUE(shown(r) == before);
        EXPECT_EQ(history(r), recorded);
        EXPECT_EQ(Enabled(32936), sharpenedFirst);
        // The original presentation takes the harmonisation and the history away: nothing to undo.
        manualRoi();
        Command(v, 32799);
        EXPECT_EQ(r.harmonised, 0);
        EXPECT_FALSE(Enabled(32936));
        app_.CloseAllDocuments(false);
    }
}

TEST_F(ViewAnalysisTest, SectionalHistogramToolCancelsOnTheRightButtonAndClampsTheSection) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 200, 150, [](int x, int) { return x; }); });
    CKolvan32View* v = ViewOf(doc);
    boxes_.AnswerDialog("169", platform::IDOK);
    {
        // The right click comes while the left button is still down, so the section is dropped
        // without a dialog, and the answer queued for dialog 169 is left for the second run.
        Feeder feeder(v, {Press(10, 10), Over(40, 40), Press(5, 5, Qt::RightButton)});
        Command(v, shell::kSectionalHistogramCommand);
    }
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(v->measuringFlag2, 0);
    {
        // Press and release on one spot count as the first corner alone; the section then ends at
        // the next release. Column 5000 lies far outside and is cut to 199, the last column, so at
        // scale 1 the status reads [0010:0010] - [0199:0030].
        Feeder feeder(v, {Press(10, 10), Release(10, 10), Over(40, 30), Release(5000, 30)});
        Command(v, shell::kSectionalHistogramCommand);
    }
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_TRUE(boxes_.Boxes()[0].dialog);
    const double s = FitScale(v, 200);
    char want[128];
    std::snprintf(want, sizeof want, "SECTIONAL HISTOGRAM: [%04d:%04d] - [%04d:%04d]", static_cast<int>(10 / s),
                  static_cast<int>(10 / s), 199, static_cast<int>(30 / s));
    EXPECT_TRUE(SawStatus(want)) << want;
}

TEST_F(ViewAnalysisTest, TotalHistogramOfATwelveBitImage) {
    // A bright-skewed 12-bit exposure: most values high, a tail towards 0, the largest 4095.
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        // The modulus is not reached: 255 * 255 / 20 + 63 * 3 = 3440, so the values run from 655
        // up to 4095 and thin out downwards.
        FillRaw(r, 256, 64, [](int x, int y) { return x == 0 && y == 0 ? 4095 : 4095 - (x * x / 20 + y * 3) % 3600; });
    });
    processing::ui::CGHistogramm w;
    w.record = &doc->record;
    QImage shot;
    std::string caption;
    // DoModal blocks until the dialog ends, so the inspection is queued first and runs inside the
    // dialog's own loop. Without EndDialog as its last step the test would not return.
    QTimer::singleShot(0, [&w, &shot, &caption] {
        kvtest::WaitUntil([&w] { return w.GetWidget() && w.GetWidget()->isVisible(); });
        kvtest::RunEventsFor(20);
        w.Invalidate(false);
        w.UpdateWindow();
        shot = w.BackBuffer() ? w.BackBuffer()->copy() : QImage();
        caption = w.GetWindowText();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            w.GetWidget()->grab().save(QString::fromLocal8Bit(dir) + "/total_histogram.png");
        w.EndDialog(platform::IDOK);
    });
    EXPECT_EQ(w.DoModal(), platform::IDOK);
    EXPECT_EQ(w.histogram.range, 4096);
    EXPECT_EQ(caption, "Histogram (raw data), log.");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixel(3, 100), qRgb(0, 0, 127));  // the frame
    const int* fullest = std::max_element(w.histogram.bins, w.histogram.bins + 512);
    const int i = static_cast<int>(fullest - w.histogram.bins);
    // The bars begin at column 4, one column to a bin, and the tallest is scaled to 256 pixels:
    // its red reaches from row 4 down to row 260.
    EXPECT_EQ(w.histogram.heights[i], 256);
    EXPECT_EQ(shot.pixel(4 + i, 4), qRgb(255, 0, 0));  // the fullest bin reaches the top
    EXPECT_EQ(shot.pixel(4 + i, 260), qRgb(255, 0, 0));
    // With 4096 values on 512 bins a bin spans 8, so bin 20 stands for 160 to 167, far below the
    // smallest value of 655.
    EXPECT_EQ(w.histogram.bins[20], 0);
    EXPECT_NE(shot.pixel(4 + 20, 200), qRgb(255, 0, 0));  // an empty bin has no bar
    EXPECT_TRUE(SawStatus("Calculate total histogram..."));
}

TEST_F(ViewAnalysisTest, FilePalettesAndNegatives) {
    {
        // The palette file is 768 bytes by colour plane: 256 reds, then 256 greens, then 256
        // blues. With a red ramp and zeros, entry 200 is (200, 0, 0); reading the bytes as triples
        // would give other values. The block closes the stream, so the bytes are written out
        // before the palette is loaded.
        std::ofstream lut(platform::JoinPath(folder.Path(), "gold.lut"), std::ios::binary);
        for (int i = 0; i < 256; ++i) lut.put(static_cast<char>(i));
        for (int i = 0; i < 512; ++i) lut.put(0);
    }
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 64, 48); });
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    EXPECT_TRUE(Enabled(32872));   // gold.lut is there
    EXPECT_FALSE(Enabled(32868));  // blackbdy.lut is not
    EXPECT_TRUE(Enabled(32882));
    Command(v, 32872);
    EXPECT_EQ(r.currentPalette[200].red, 200);
    EXPECT_EQ(r.currentPalette[200].green, 0);
    EXPECT_EQ(r.currentPalette[200].blue, 0);
    imaging::PaletteEntry e{};
    imaging::GetPaletteEntry(r.displayImage, 200, &e);
    EXPECT_EQ(e.red, 200);
    EXPECT_EQ(e.blue, 0);
    EXPECT_EQ(r.ownPalette, 1);
    EXPECT_EQ(r.paletteChanged, 1);
    Command(v, 32884);
    EXPECT_EQ(r.currentPalette[255].red, 1);
    EXPECT_EQ(r.currentPalette[100].green, 248);

    CKolvan32Doc* colour = Open([](ImageRecord* rec) {
        rec->width = rec->height = 16;
        rec->bitsPerPixel = 24;
        imaging::CreateImage(16, 16, 24, &rec->displayImage);
    });
    ASSERT_NE(colour, nullptr);
    // A 24-bit image has no palette to exchange, so the commands of this range are disabled on it;
    // 32881 is left out of the check.
    for (platform::UINT id = 32868; id <= 32884; ++id) {
        if (id != 32881) {
            EXPECT_FALSE(Enabled(id)) << id;
        }
    }
}

TEST_F(ViewAnalysisTest, EnablingOfTheRawCommands) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 64, 48, [](int, int) { return 5; }); });
    ImageRecord& r = doc->record;
    EXPECT_TRUE(Enabled(32822));
    EXPECT_TRUE(Enabled(32815));
    r.tileCount = 2;
    EXPECT_FALSE(Enabled(32826));
    EXPECT_FALSE(Enabled(32820));
    r.tileCount = 1;
    EXPECT_FALSE(Enabled(33025));  // no OCR program in the program folder
    {
        const std::string ocr = platform::JoinPath(folder.Path(), "ocrmain");
        std::ofstream(ocr) << "#!/bin/sh\n";
        std::filesystem::permissions(ocr, std::filesystem::perms::owner_all);
    }
    EXPECT_TRUE(Enabled(33025));
    struct Case {
        int mode, organChoice, linearise;
        bool enabled;
    };
    // The cases show the rule: mode 16 needs the linearisation alone, mode 1 needs the organ
    // choice as well, and mode 2 stays disabled with both set.
    for (const Case& c : {Case{16, 0, 1, true}, Case{16, 0, 0, false}, Case{1, 1, 1, true}, Case{1, 0, 1, false},
                          Case{2, 1, 1, false}}) {
        shell::OperatingMode = c.mode;
        shell::OrganChoice = c.organChoice;
        shell::CrReader.newReader = c.linearise;
        EXPECT_EQ(Enabled(33029), c.enabled) << c.mode << " " << c.organChoice << " " << c.linearise;
    }
    shell::OrganChoice = 0;
    std::free(r.rawBuffer);
    // The record keeps its pointer after the free, so it is cleared by hand; a stale one would
    // still look like raw data to the enabling rules.
    r.rawBuffer = nullptr;
    EXPECT_FALSE(Enabled(32822));
    EXPECT_FALSE(Enabled(32821));
}

TEST_F(ViewAnalysisTest, RoiSettingsDialogClampsWhatItShowsAndWrites) {
    const std::string ini = shell::MedfilterIniPath();
    // Three values lie outside their limits: 40 comes back as 25, 0.5 as 1 and 5 as 10. trshg is
    // not written here, so the 900 below is its default.
    kv::IniWriteString("enhance", "kern_m", "40", ini.c_str());
    kv::IniWriteString("enhance", "faktor", "0.5", ini.c_str());
    kv::IniWriteString("enhance", "toleranz", "5", ini.c_str());
    kv::IniWriteString("roiblack", "rptf", "0", ini.c_str());
    boxes_.AnswerDialog("176", platform::IDOK);
    EXPECT_EQ(processing::ui::CAutoROI().DoModal(), platform::IDOK);
    const processing::RoiSettings s = processing::ReadRoiSettings(ini.c_str());
    EXPECT_DOUBLE_EQ(s.kernel, 25.0);
    EXPECT_DOUBLE_EQ(s.factor, 1.0);
    EXPECT_EQ(s.toleranz, 10);
    EXPECT_EQ(s.roiblack, 0);
    EXPECT_EQ(s.trshg, 900);
}

TEST_F(ViewAnalysisTest, DeviationPicksThroughTheImageWindows) {
    const auto eightBit = [](ImageRecord* r) {
        FillGrey(r, 64, 48);
        r->pixelSize = 100.0;
    };
    CKolvan32Doc* contrast = Open(eightBit);
    CKolvan32Doc* reference = Open(eightBit);
    ASSERT_NE(reference, nullptr);
    processing::ui::RegisterImageAnalysisArms();
    shell::FindCommandArm(shell::kDeviationImageCommand)->arm({shell::kDeviationImageCommand, 0, 0});
    EXPECT_TRUE(shell::ToolWindowShown("CDifferenz"));
    EXPECT_EQ(processing::DeviationSelectActive, 1);
    SendMouse(ViewOf(contrast), QEvent::MouseButtonPress, 10, 10, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(processing::DeviationStep, 1);
    EXPECT_EQ(document::DeviationSourceFirst, contrast);
    // The same image is refused as its own reference: message 11617 appears and the step stays at
    // 1, so the next click on another image still counts as the second pick.
    SendMouse(ViewOf(contrast), QEvent::MouseButtonPress, 10, 10, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_NE(boxes_.Boxes()[0].text.find("11617"), std::string::npos);
    EXPECT_EQ(processing::DeviationStep, 1);
    SendMouse(ViewOf(reference), QEvent::MouseButtonPress, 10, 10, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeDicomSeries);
    EXPECT_EQ(document::DeviationSourceSecond, reference);
    EXPECT_EQ(processing::DeviationSelectActive, 0);
    shell::FindCommandArm(shell::kCloseDeviationWindowCommand)->arm({shell::kCloseDeviationWindowCommand, 0, 0});
    EXPECT_FALSE(shell::ToolWindowShown("CDifferenz"));
    // The finished selection leaves the open mode switched, and the arms and tool windows sit in
    // global tables, so all three are put back for the tests that follow.
    shell::OpenMode = shell::kOpenModeByFileKind;
    shell::ClearCommandArms();
    shell::ResetToolWindows();
}

}  // namespace

namespace {

// The raw commands' state, put back after each test.
class ViewRawCommandsTest : public ViewAnalysisTest {
protected:
    void SetUp() override {
        ViewAnalysisTest::SetUp();
        savedOrgan = processing::OrganProgram;
        // Settings files looked for in vain are not waited for at full length.
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        processing::OrganProgram = savedOrgan;
        shell::CrReader.newReader = 0;
        shell::VeterinaryVersion = 0;
        ViewAnalysisTest::TearDown();
    }
    // Returns a copy, so that a later comparison sees the pixels as they were, even when a command
    // rewrites the buffer in place.
    static std::vector<std::uint16_t> Raw(const ImageRecord& r) {
        return {r.rawBuffer, r.rawBuffer + static_cast<std::size_t>(r.width) * r.height};
    }
    static std::string Key(const ImageRecord& r, const char* key) {
        char v[512] = {};
        return kv::SuffixGet(r.suffixList, key, v, sizeof v) ? v : "<none>";
    }
    processing::OrganProgramData savedOrgan;
};

TEST_F(ViewRawCommandsTest, SectionExportClampsTheMovedSectionAndEndsOnCancelOrAbort) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 200, 150, [](int x, int) { return x; }); });
    CKolvan32View* v = ViewOf(doc);
    EXPECT_TRUE(Enabled(32863));
    const double s = FitScale(v, 200);
    // The section drawn is 30 by 20 pixels and hangs with its lower right corner on the mouse. At
    // scale 1 the edge is 210, so the moved section would span 180 to 210 and 20 to 40; the right
    // side is cut to 199 while the left stays, giving [0180:0020] - [0199:0040].
    const int edge = static_cast<int>(200 * s) + 10;  // right of the image
    char want[128];
    std::snprintf(want, sizeof want, "Write section: [%04d:%04d] - [%04d:%04d]", static_cast<int>((edge - 30) / s),
                  static_cast<int>(20 / s), 199, static_cast<int>(40 / s));
    const std::vector<Step> steps = {Press(10, 10), Over(40, 30), Release(40, 30), Over(edge, 40), Press(edge, 40)};

    boxes_.AnswerDialog("234", platform::IDCANCEL);
    {
        Feeder feeder(v, steps);
        Command(v, shell::kSaveSectionAsFileCommand);
    }
    EXPECT_TRUE(SawStatus(want)) << want;
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_TRUE(boxes_.Boxes()[0].dialog);
    EXPECT_EQ(v->measuringFlag2, 0);

    // An empty name, then Yes to "Abort?".
    boxes_.Clear();
    boxes_.AnswerDialog("234", platform::IDOK);
    boxes_.Answer({platform::IDYES});
    {
        Feeder feeder(v, steps);
        Command(v, shell::kSaveSectionAsFileCommand);
    }
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[1].text, "12267\nNo filename!\nAbort? (Y/N)");
    EXPECT_EQ(v->measuringFlag2, 0);
    EXPECT_TRUE(platform::ListFolder(folder.Path(), "*.kvnew").empty());

    // The right button in the move phase ends the tool without a name.
    boxes_.Clear();
    {
        Feeder feeder(v, {Press(10, 10), Over(40, 30), Release(40, 30), Over(60, 60),
                          Press(60, 60, Qt::RightButton)});
        Command(v, shell::kSaveSectionAsFileCommand);
    }
    EXPECT_TRUE(boxes_.Boxes().empty());
    doc->record.tileCount = 2;
    EXPECT_FALSE(Enabled(32863));
}

TEST_F(ViewRawCommandsTest, OrganReprocessingStartsFromTheWorkingBufferEveryTime) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillRaw(r, 64, 48, [](int x, int y) { return 1000 + 10 * x + y; });
        const std::size_t n = 64 * 48;
        // The run writes its result to the raw buffer and starts from this untouched copy. Started
        // from the raw buffer, the second run would process the first one's result.
        r->workingBuffer = static_cast<std::uint16_t*>(std::malloc(n * sizeof(std::uint16_t)));
        std::memcpy(r->workingBuffer, r->rawBuffer, n * sizeof(std::uint16_t));
    });
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    kv::SuffixSet(r.suffixList, "T-BTime", "0267840011");
    // The organ chosen each time: the dialog finds it by its code.
    platform::CreateFolder(folder / "ini");
    kvtest::WriteFileBytes(folder / "ini/rntorgan.ini",
                           "[Fileinfo]\nVersion=100\n[ORGAN0-0]\nAUFNAHME=Thorax\nORGKENNUNG=TH01\nAPrae=53\n"
                           "O_LINEAR=1\nKURVE=1\nSTEIL=5\nSHIFT=7\nMIN=0\nMAX=65535\n");
    processing::OrganProgramData& organ = processing::OrganProgram;
    std::snprintf(organ.ORGKENNUNG, sizeof organ.ORGKENNUNG, "%s", "TH01");
    // Organ filter 3: one unsharp mask and the median.
    kvtest::WriteFileBytes(folder / "medfilter.ini", "[organflt2]\nucheck1=1\nukern1=2.0\numult1=0.5\nmcheck=1\nmkern=0.3\n");
    const std::string organFilter = processing::BuildOrganFilterString(3);
    ASSERT_FALSE(organFilter.empty());

    std::vector<std::uint16_t> first;
    for (int run = 0; run < 2; ++run) {
        // The dialog is cancelled, yet the organ's values and its filter are applied to the image
        // all the same.
        boxes_.AnswerDialog("137", platform::IDCANCEL);
        Command(v, shell::kSelectOrganCommand);
        // The 53 of the organ file arrives as 3, and the 50 set further down as 0: 50 is taken off
        // before the number is used. Number 3 then picks the section [organflt2], as the sections
        // count from 0.
        EXPECT_EQ(organ.APrae, 3);
        EXPECT_EQ(Key(r, "PRAE"), "3");
        EXPECT_EQ(Key(r, "FILTER0"), organFilter);
        EXPECT_EQ(Key(r, "OKENN"), "TH01");
        EXPECT_EQ(r.curveType, 1);
        EXPECT_EQ(r.slope, 5);
        EXPECT_EQ(r.shift, 7);
        EXPECT_LT(r.windowMinimum, r.windowMaximum);
        EXPECT_STREQ(r.surname, "???");
        EXPECT_STREQ(r.birthYear, "0000");
        if (run == 0) first = Raw(r);
    }
    EXPECT_EQ(Raw(r), first);

    // Without an organ code the program stays as it is; without an organ filter no "FILTER0";
    // the veterinary version keeps empty names.
    organ.ORGKENNUNG[0] = '\0';
    organ.APrae = 50;
    shell::VeterinaryVersion = 1;
    r.firstName[0] = '\0';
    boxes_.AnswerDialog("137", platform::IDCANCEL);
    Command(v, shell::kSelectOrganCommand);
    EXPECT_EQ(organ.APrae, 0);
    EXPECT_EQ(Key(r, "PRAE"), "0");
    EXPECT_EQ(Key(r, "FILTER0"), "<none>");
    EXPECT_EQ(Key(r, "OKENN"), "<none>");
    EXPECT_STREQ(r.firstName, "");
}

TEST_F(ViewRawCommandsTest, ExposureDateOfTheTopLine) {
    struct Case {
        const char* stamp;
        const char* date;
    };
    // The first eight digits are seconds since the start of the year, the last two the year:
    // 02678400 / 86400 = 31 days, so 1 February, and 11 gives 2011. The century turns between 92,
    // read as 2092, and 93, read as 1993. Without a stamp the text is a question mark.
    for (const Case& c : {Case{"0267840011", "20110201"}, Case{"0267840093", "19930201"},
                          Case{"0000000092", "20920101"}, Case{nullptr, "?"}}) {
        kvtest::Record rec;
        if (c.stamp) kv::SuffixSet(rec->suffixList, "T-BTime", c.stamp);
        EXPECT_EQ(view::ExposureDateText(rec.get()), c.date) << (c.stamp ? c.stamp : "none");
    }
}

TEST_F(ViewRawCommandsTest, SpecialFilterAsksFirstAndFollowsTheLinearisationSwitch) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 64, 48, [](int x, int y) { return 100 + 50 * x + y; }); });
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    EXPECT_TRUE(Enabled(33020));
    r.pageCount = 2;
    EXPECT_FALSE(Enabled(33020));
    r.pageCount = 1;
    const std::vector<std::uint16_t> before = Raw(r);

    boxes_.Answer({platform::IDNO});
    Command(v, shell::kSpecialFilterCommand);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);  // no dialog after No
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Filter");

    boxes_.Clear();
    shell::CrReader.newReader = 0;
    boxes_.Answer({platform::IDYES});
    // With the linearisation switch off, even a dialog closed with OK leaves the raw pixels as
    // they were.
    boxes_.AnswerDialog("1049", platform::IDOK);
    r.displayChanged = 0;
    Command(v, shell::kSpecialFilterCommand);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_TRUE(boxes_.Boxes()[1].dialog);
    EXPECT_EQ(Raw(r), before);

    shell::CrReader.newReader = 1;
    // Fixed so that the result does not depend on what an earlier test left in the organ program;
    // TearDown puts the saved values back.
    processing::OrganProgram.O_LOFFSET = 0;
    processing::OrganProgram.O_LTYP = 0;
    boxes_.Answer({platform::IDYES});
    // Here the dialog is cancelled and the raw data still changes, so the change comes from the
    // linearisation and not from a filter chosen in the dialog.
    boxes_.AnswerDialog("1049", platform::IDCANCEL);
    Command(v, shell::kSpecialFilterCommand);
    EXPECT_NE(Raw(r), before);
}

}  // namespace
