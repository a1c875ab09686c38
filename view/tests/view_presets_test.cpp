// The display presets of kolvanto.ini, the original presentation and "Hide scribor" on a real
// view.
#include <gtest/gtest.h>

#include "base/settings_file.h"
#include "measure/ui/measurement_tools_view.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "view/display_presets.h"
#include "view/tests/image_view_fixture.h"

namespace {

// A single-page 12-bit X-ray image: raw ramp, window 1000..3000 as loaded.
void PsFillRaw(ImageRecord* r, int width, int height) {
    FillGrey(r, width, height);
    // The record takes over a malloc'ed buffer with two bytes per pixel. The ramp wraps at 4096 so
    // that each value fits the 12 stored bits; a page of 120 x 100 has 12000 pixels and runs
    // through it almost three times. The saved window gets the same limits as the current one,
    // which lets a test move the current window and see it return to 1000.
    r->xray = 1;
    r->bitsStored = 12;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(static_cast<std::size_t>(width) * height * 2));
    for (int i = 0; i < width * height; ++i) r->rawBuffer[i] = static_cast<std::uint16_t>(i % 4096);
    r->windowMinimum = r->savedWindowMinimum = 1000;
    r->windowMaximum = r->savedWindowMaximum = 3000;
    EXPECT_TRUE(view::BuildDisplayLut(r));
}

// Meant for short values only: 64 bytes include the terminator.
std::string PsKey(const ImageRecord& r, const char* key) {
    char value[64];
    kv::SuffixGet(r.suffixList, key, value, sizeof value);
    return value;
}

// The root folder is a fresh temporary one, so the ini file that the presets read and write
// belongs to the running test alone. It is set after the base fixture is up and cleared after the
// base fixture is down. ViewerMode is a global that decides which commands are enabled, hence the
// fixed start at 0.
class ViewPresetsTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        shell::SetRootFolder(root_.Path());
        shell::ViewerMode = 0;
    }
    void TearDown() override {
        ImageViewTest::TearDown();
        shell::SetRootFolder("");
    }
    std::string Ini() const { return shell::KolvantoIniPath(); }
    static bool Enabled(CKolvan32View* v, unsigned id) {
        platform::CCmdUI ui(id);
        // Settings and resets have separate update handlers. The range check relies on the four
        // reset ids being consecutive.
        if (id >= shell::kResetIndividualSetting1Command && id <= shell::kResetIndividualSetting4Command)
            v->OnUpdateResetIndividualSetting(&ui);
        else
            v->OnUpdateDisplaySetting(&ui);
        return ui.IsEnabled();
    }
    kvtest::TempFolder root_;
};

TEST_F(ViewPresetsTest, StoredRuleApplyAndResetEnabling) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 120, 100); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    // Preset 1 needs a gamma of 3 to count as stored, presets 2 to 4 one of 0.
    for (int n = 1; n <= 4; ++n) {
        const std::string section = view::PresetSection(n);
        // A gamma of 2 is below the limit of 3, so preset 1 counts as empty although its section
        // exists, and its command must store. For presets 2 to 4 a gamma of 0 is enough to count
        // as stored, so theirs must apply.
        kv::IniWriteString(section.c_str(), "gamma", n == 1 ? "2" : "0", Ini().c_str());
        kv::IniWriteString(section.c_str(), "kont", "150", Ini().c_str());
        kv::IniWriteString(section.c_str(), "hell", "-20", Ini().c_str());
    }
    // The contrast of 90 differs from the 150 in the file, which tells the two directions apart:
    // storing turns the file's value into 90, applying would turn the record's into 150.
    r.contrast = 90;
    v->OnIndividualSetting(shell::kIndividualSetting1Command);
    EXPECT_EQ(kv::IniReadInt("individuell1", "gamma", -1, Ini().c_str()), 100);
    EXPECT_EQ(kv::IniReadInt("individuell1", "kont", -1, Ini().c_str()), 90);
    EXPECT_EQ(kv::IniReadInt("individuell1", "steil", -1, Ini().c_str()), 1);
    EXPECT_EQ(r.contrast, 90);  // storing changes nothing shown

    for (unsigned id = shell::kIndividualSetting1Command + 1; id <= shell::kIndividualSetting4Command; ++id) {
        // Put back on each pass, otherwise the values applied by the preceding preset would
        // satisfy the checks.
        r.contrast = r.gamma = 100;
        r.brightness = 0;
        v->OnIndividualSetting(id);
        // A gamma of 0 would leave nothing to paint: applied as 3, kept as 0 in the file.
        EXPECT_EQ(r.gamma, 3) << id;
        EXPECT_EQ(r.contrast, 150) << id;
        EXPECT_EQ(r.brightness, -20) << id;
        // The test wrote only gamma, kont and hell to these sections, so this shift and slope have
        // to come about without a stored value.
        EXPECT_EQ(r.shift, 1000) << id;
        EXPECT_EQ(r.slope, 10000) << id;
        // The subtraction turns the command id into the preset number, for example 32915 into 2.
        EXPECT_EQ(kv::IniReadInt(view::PresetSection(static_cast<int>(id) - 32913).c_str(), "gamma", -1, Ini().c_str()), 0);
        // The reset ids follow the four setting ids directly, so adding 4 leads to the reset of
        // the same preset.
        EXPECT_FALSE(Enabled(v, id + 4)) << id;  // a reset needs a gamma above 2
    }
    EXPECT_TRUE(Enabled(v, shell::kResetIndividualSetting1Command));  // 100 now
    v->OnResetIndividualSetting(shell::kResetIndividualSetting1Command);
    // The default of -1 comes back only if the key is gone; a reset that wrote 0 would fail here.
    EXPECT_EQ(kv::IniReadInt("individuell1", "gamma", -1, Ini().c_str()), -1);
    EXPECT_EQ(kv::IniReadInt("individuell1", "kont", -1, Ini().c_str()), -1);
    EXPECT_FALSE(Enabled(v, shell::kResetIndividualSetting1Command));

    // An empty preset keeps its own command enabled, because that command is also the way to store
    // it.
    EXPECT_TRUE(Enabled(v, shell::kIndividualSetting1Command));
    shell::ViewerMode = 1;
    EXPECT_FALSE(Enabled(v, shell::kOriginalParametersCommand));
    shell::ViewerMode = 0;
}

TEST_F(ViewPresetsTest, OriginalPresentationOfACollageOnlyReturnsToSinglePages) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillPages(r, 100, 80, 4);
        r->collageColumns = r->collageRows = 2;
        r->largestPageWidth = 100;
        r->largestPageHeight = 80;
    });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    CKolvan32View* v = ViewOf(doc);
    v->OnCollagePresentation();
    ASSERT_EQ(r.tileCount, 4);
    // A marker: leaving the collage must not reset the display values, so the 40 has to survive. A
    // second call on the single page would be a different case.
    r.brightness = 40;
    v->OnOriginalPresentation();
    EXPECT_EQ(r.tileCount, 1);
    EXPECT_EQ(r.pageCount, 4);
    EXPECT_EQ(r.brightness, 40);
}

TEST_F(ViewPresetsTest, OriginalPresentationKeepsTheRotationOfASingleRawPage) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { PsFillRaw(r, 120, 100); });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    CKolvan32View* v = ViewOf(doc);
    v->OnRotateLeft();
    // Taken from the record after turning, so the test does not depend on how a left turn is
    // expressed as a number.
    const int rotation = r.rotation;
    ASSERT_NE(rotation, 0);
    r.brightness = 30;
    r.gamma = 150;
    r.windowMinimum = 10;
    r.FilterMarks[2] = 1;
    // Handed to the record, which must drop it with the command. It is sized from the record after
    // the turn, when width and height may have changed places.
    r.processedBuffer = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(r.width) * r.height, 2));
    kv::SuffixSet(r.suffixList, "FILTER0", "7;1");
    kv::SuffixSet(r.suffixList, "PRAE", "1");
    v->OnOriginalPresentation();
    EXPECT_EQ(r.rotation, rotation);
    EXPECT_EQ(r.brightness, 0);
    EXPECT_EQ(r.gamma, 100);
    EXPECT_EQ(r.windowMinimum, 1000);
    EXPECT_EQ(r.FilterMarks[2], 0);
    EXPECT_EQ(r.processedBuffer, nullptr);
    EXPECT_EQ(PsKey(r, "FILTER0"), "");
    // The two keys end differently: FILTER0 reads as empty, while PRAE is expected to hold a
    // written 0.
    EXPECT_EQ(PsKey(r, "PRAE"), "0");
}

TEST_F(ViewPresetsTest, OriginalPresentationOfAnEightBitImageResetsRotationAndFallsBackToTheOpeningCopy) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillGrey(r, 120, 100);
        // Copied before the test turns or damages anything, so it holds the ramp at 120 x 100.
        imaging::DuplicateImage(r->displayImage, &r->openingCopy);
    });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    CKolvan32View* v = ViewOf(doc);
    v->OnRotateLeft();
    ASSERT_NE(r.rotation, 0);
    // Damaged pixels: the page cannot be reloaded (no file data), so the opening copy returns.
    imaging::ImageBits bits;
    imaging::GetImageBits(r.displayImage, &bits);
    bits.Row(5)[5] = 3;
    r.paletteChanged = 1;
    v->OnOriginalPresentation();
    EXPECT_EQ(r.rotation, 0);
    EXPECT_EQ(r.paletteChanged, 0);
    // A left turn gives a page of 100 x 120, so these sizes show that the picture itself came back
    // unturned, not just the rotation field.
    EXPECT_EQ(r.width, 120);
    EXPECT_EQ(r.height, 100);
    imaging::PixelValue p;
    ASSERT_EQ(imaging::ReadPixel(r.displayImage, 5, 5, &p), imaging::kOk);
    EXPECT_EQ(p.value, 30);  // (5 + 5) % 200 + 20
}

TEST_F(ViewPresetsTest, DeleteMeasurementClearsTheSeriesRecordAndReturnsToTheOriginalPresentation) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { PsFillRaw(r, 120, 100); });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    kv::SuffixSet(r.suffixList, "BM000", "&#m1;2;3;4");
    ImageRecord series;  // without a suffix list: the record alone is cleared
    // The global borrows a record on the stack, so it must be cleared before that record is
    // released and before the fixture closes the document.
    shell::pVData = &series;
    shell::OperatingMode = shell::kModeVideo;
    r.brightness = 25;
    r.windowMinimum = 10;
    measure::ui::DeleteViewMeasurement(ViewOf(doc));
    shell::pVData = nullptr;
    shell::OperatingMode = shell::kModeNormal;
    EXPECT_EQ(PsKey(r, "BM000"), "");
    EXPECT_EQ(r.brightness, 0);
    EXPECT_EQ(r.windowMinimum, 1000);
    document::ReleaseImageRecord(&series);
}

TEST(HideScribor, FrameStaysInsideTheBuffer) {
    struct Case {
        int width, height;
        int blankRow, keptRow;  // a row of the left band, and one with a kept middle (or -1)
    } cases[] = {{100, 100, 50, 50}, {100, 30, 10, -1}, {10, 10, 5, -1}};
    for (const Case& c : cases) {
        std::vector<std::uint16_t> values(static_cast<std::size_t>(c.width) * c.height, 7);
        view::BlankScriborFrame(values.data(), values.size(), c.width, c.height);
        int kept = 0;
        for (std::uint16_t v : values) kept += v == 7;
        // The frame takes 48 from each dimension: 100 x 100 keeps 52 x 52 = 2704 values, 100 x 30
        // keeps none. Each factor is clamped by itself, since for 10 x 10 the product of -38 and
        // -38 would otherwise claim 1444 kept values.
        const int inner = std::max(c.width - 48, 0) * std::max(c.height - 48, 0);
        EXPECT_EQ(kept, inner) << c.width << "x" << c.height;
        EXPECT_EQ(values[static_cast<std::size_t>(c.blankRow) * c.width], 0);
        if (c.keptRow >= 0) {
            EXPECT_EQ(values[static_cast<std::size_t>(c.keptRow) * c.width + c.width / 2], 7);
        }
    }
    // A buffer shorter than the image: nothing beyond it is touched.
    std::vector<std::uint16_t> shorter(60, 7);
    // A guard value right behind the 60 values announced to the function, while the 10 x 10 image
    // would need 100.
    shorter.push_back(9);
    view::BlankScriborFrame(shorter.data(), 60, 10, 10);
    EXPECT_EQ(shorter.back(), 9);
}

}  // namespace
