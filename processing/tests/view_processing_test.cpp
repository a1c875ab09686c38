// The core of the view's processing commands: the history rule with its limit and the
// acquisition copy, the palette tables, the section mapping, the undo text and the organ
// filter on a record.
#include "processing/view_processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "processing/murip_params.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

std::string SuffixValue(ImageRecord* r, const char* key) {
    char v[4096] = {};
    return kv::SuffixGet(r->suffixList, key, v, sizeof v) ? v : "<none>";
}

class ViewProcessingTest : public ::testing::Test {
protected:
    // The program folder, the operating modes and the acquisition pointer are global. They are set
    // to known values here, so that "medfilter.ini" comes from the temporary folder and steps
    // meant for the acquisition record land in this fixture's own record.
    void SetUp() override {
        saved = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        savedAcquisition = shell::pVData;
        shell::pVData = acquisition.get();
        processing::CurrentMuripParams() = {};
    }
    // Puts the acquisition pointer back before the fixture's record is destroyed, so that it does
    // not dangle in the next test.
    void TearDown() override {
        platform::SetProgramFolder(saved);
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::pVData = savedAcquisition;
    }
    kvtest::TempFolder folder;
    std::string saved;
    kvtest::Record rec, acquisition;
    ImageRecord* savedAcquisition = nullptr;
    platform::MessageBoxRecorder boxes;
};

// The first step brings the text to 3995 + 4 = 3999 characters and is taken. The second would make
// it 4003, so it is refused, the text stays as it was and a box appears.
TEST_F(ViewProcessingTest, HistoryTakesStepsBelow4000CharactersThenReportsTheLimit) {
    // The page number selects the key: page 1 keeps its history under "FILTER1".
    rec->currentPage = 1;
    const std::string full(3995, 'x');
    kv::SuffixSet(rec->suffixList, "FILTER1", full.c_str());
    EXPECT_TRUE(processing::RecordHistoryStep(rec.get(), "#HSG", "11020"));
    EXPECT_EQ(SuffixValue(rec.get(), "FILTER1"), full + "#HSG");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(processing::RecordHistoryStep(rec.get(), "#HSG", "11020"));
    EXPECT_EQ(SuffixValue(rec.get(), "FILTER1").size(), 3999u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // A result of 0 from rfind with start 0 means that the text begins with the code handed to
    // RecordHistoryStep, followed by a line break.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("11020\n", 0), 0u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Further steps will not be saved!"), std::string::npos);
    // The presets stop silently.
    EXPECT_FALSE(processing::RecordPresetStep(rec.get(), "#USM01.0000.50"));
    // The count is still 1, so the refused preset added no box of its own.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Each case names a mode pair and whether a history step and a preset step reach the acquisition
// record. The two rules differ for 6/4, where just the preset is copied.
TEST_F(ViewProcessingTest, AcquisitionRecordGetsTheStepsInTheXrayModes) {
    struct Case {
        int mode, subMode;
        bool history, preset;
    };
    const Case cases[] = {{3, 2, true, true}, {6, 3, true, true}, {3, 1, false, false}, {0, 2, false, false},
                          {6, 4, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.subMode);
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        // Both records live through the whole loop, so the keys are emptied to keep the steps of
        // one case out of the next.
        kv::SuffixSet(rec->suffixList, "FILTER0", "");
        kv::SuffixSet(acquisition->suffixList, "FILTER0", "");
        kv::SuffixSet(acquisition->suffixList, "FILTER2", "");
        // The acquisition record stands on page 2 while the shown record uses "FILTER0", so the
        // key that receives a step tells which record's page was used.
        acquisition->currentPage = 2;
        processing::RecordHistoryStep(rec.get(), "#MDD", "12256");
        // The history rule stores under the shown page's key, the presets under the record's own.
        EXPECT_EQ(SuffixValue(acquisition.get(), "FILTER0"), c.history ? "#MDD" : "<none>");
        processing::RecordPresetStep(rec.get(), "#USM01.0000.50");
        // "FILTER2" was empty before, yet it now holds "#MDD" too. The preset rule therefore
        // copies the shown record's whole history instead of adding just the new step, even for
        // 6/4, where the history step itself was not copied.
        EXPECT_EQ(SuffixValue(acquisition.get(), "FILTER2"), c.preset ? "#MDD#USM01.0000.50" : "<none>");
        // The shown record gets both steps in every case, whatever the mode.
        EXPECT_EQ(SuffixValue(rec.get(), "FILTER0"), "#MDD#USM01.0000.50");
    }
}

// Works out each of the 256 entries of the six palettes from a formula and compares all three
// colour parts.
TEST_F(ViewProcessingTest, PaletteTablesByteForByte) {
    RgbEntry t[256];
    const auto grey = [](int v) { return RgbEntry{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; };
    const auto same = [](RgbEntry a, RgbEntry b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; };
    for (unsigned id = 32801; id <= 32806; ++id) {
        ASSERT_TRUE(processing::PaletteTable(id, t));
        for (int i = 0; i < 256; ++i) {
            RgbEntry want;
            switch (id) {
                case 32801: want = grey(i); break;
                // The cast cuts off the fraction, as it does for the exponential curve below;
                // rounding would give different greys for many entries.
                case 32802: want = grey(static_cast<int>(45.99 * std::log(i + 1.0))); break;
                case 32803: want = grey(static_cast<int>(std::exp(i / 46.0) - 1.0)); break;
                // Green runs through its range twice: 2 * 127 = 254 at entry 127, then 0 again at
                // entry 128.
                case 32804: want = {std::uint8_t(i), std::uint8_t(2 * i % 256), std::uint8_t(255 - i)}; break;
                case 32805: want = {std::uint8_t(255 - i), std::uint8_t(4 * i % 256), std::uint8_t(2 * i % 256)}; break;
                default:
                    // A colour run in four ramps. Entries 85 and 170 are set apart as the
                    // full-strength corners: green climbs by 3 to 252 at entry 84 and is 255 at
                    // 85. Red then falls by 6, from 246 at entry 86 to 0 at 127, and blue rises by
                    // 6 from 0 at 128 to 246 at 169.
                    want = i <= 84    ? RgbEntry{255, std::uint8_t(3 * i), 0}
                           : i == 85  ? RgbEntry{255, 255, 0}
                           : i <= 127 ? RgbEntry{std::uint8_t(6 * (127 - i)), 255, 0}
                           : i <= 169 ? RgbEntry{0, 255, std::uint8_t(6 * (i - 128))}
                           : i == 170 ? RgbEntry{0, 255, 255}
                                      : RgbEntry{0, std::uint8_t(3 * (255 - i)), 255};
            }
            EXPECT_TRUE(same(t[i], want)) << id << " entry " << i;
        }
    }
    // Spot values: the ends of the curves.
    processing::PaletteTable(32802, t);
    EXPECT_EQ(t[255].red, 255);  // 45.99 ln 256 = 255.02
    processing::PaletteTable(32803, t);
    EXPECT_EQ(t[255].red, 254);  // e^(255/46) - 1 = 254.6
    // The id after the last palette is refused.
    EXPECT_FALSE(processing::PaletteTable(32807, t));
}

// A window position is divided by the scale and moved by the origin, and the right and bottom
// edges get one more pixel. At scale 0.5, x from 10 to 110 gives 20 and 220 + 1 = 221. At scale 2
// with origin 100 it gives 5 + 100 = 105 and 55 + 100 + 1 = 156. The limits are the last pixels,
// 1603 and 999.
TEST_F(ViewProcessingTest, SectionCornersMapToImagePixelsAndAreClamped) {
    struct Case {
        int x0, y0, x1, y1;
        double scale;
        int ox, oy;
        bool applied;
        processing::ImageSection want;
    };
    // 1604 x 1000 image fitted at 802 / 1604 = 0.5.
    const Case cases[] = {
        {10, 20, 110, 70, 0.5, 0, 0, true, {20, 40, 221, 141}},
        {110, 70, 10, 20, 0.5, 0, 0, true, {20, 40, 221, 141}},     // corners in any order
        {10, 20, 110, 70, 2.0, 100, 50, true, {105, 60, 156, 86}},  // zoomed with an origin
        {-30, -5, 900, 700, 0.5, 0, 0, true, {0, 0, 1603, 999}},    // dragged outside: clamped
        {900, 10, 950, 70, 0.5, 0, 0, false, {}},                   // wholly right of the image
        {-50, 10, -10, 70, 0.5, 0, 0, false, {}},                   // wholly left of it
    };
    for (const Case& c : cases) {
        processing::ImageSection s;
        const bool applied = processing::MapSection(c.x0, c.y0, c.x1, c.y1, c.scale, c.ox, c.oy, 1604, 1000, &s);
        EXPECT_EQ(applied, c.applied) << c.x0 << "," << c.y0;
        // A section that is not applied has no corners to compare.
        if (!applied || !c.applied) continue;
        EXPECT_EQ(s.left, c.want.left);
        EXPECT_EQ(s.top, c.want.top);
        EXPECT_EQ(s.right, c.want.right);
        EXPECT_EQ(s.bottom, c.want.bottom);
    }
    // The step text holds five digits per edge in the order left, right, top, bottom: 00020,
    // 00221, 00040, 00141.
    EXPECT_EQ(processing::SectionStep({20, 40, 221, 141}), "#HSB00020002210004000141");
}

// The last hash and what follows it are dropped. A single step leaves an empty text, and a text
// without a hash comes back unchanged.
TEST_F(ViewProcessingTest, UndoTextIsCutAtTheLastHash) {
    EXPECT_EQ(processing::WithoutLastStep("#HSG#SHP"), "#HSG");
    EXPECT_EQ(processing::WithoutLastStep("#HSG"), "");
    EXPECT_EQ(processing::WithoutLastStep("#HSB00020002210004000141#USM01.0000.50"), "#HSB00020002210004000141");
    EXPECT_EQ(processing::WithoutLastStep("garbage"), "garbage");
}

TEST_F(ViewProcessingTest, OrganFilterReplacesHistoryAndSetsPrae) {
    rec->width = rec->height = 8;
    // Room for 8 x 8 pixels of 2 bytes each.
    rec->rawBuffer = static_cast<std::uint16_t*>(std::calloc(64, 2));
    rec->processedBuffer = static_cast<std::uint16_t*>(std::calloc(64, 2));
    ASSERT_EQ(imaging::CreateImage(8, 8, 8, &rec->displayImage), imaging::kOk);
    kv::SuffixSet(rec->suffixList, "FILTER0", "#HSG#SHP");
    // Two marks are set to tell them apart afterwards: applying an organ filter clears the
    // sharpening mark but leaves the palette mark.
    rec->FilterMarks[kFilterSharpen] = rec->FilterMarks[kFilterPalette] = 1;
    // In this mode pair the result is mirrored to the acquisition record, so its old "#HSG" must
    // go as well.
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    kv::SuffixSet(acquisition->suffixList, "FILTER0", "#HSG");
    processing::ApplyOrganFilter(rec.get(), 3);  // every stage of "organflt2" off: empty text
    EXPECT_EQ(SuffixValue(rec.get(), "FILTER0"), "<none>");
    EXPECT_EQ(SuffixValue(rec.get(), "PRAE"), "3");
    EXPECT_EQ(SuffixValue(acquisition.get(), "FILTER0"), "<none>");
    EXPECT_EQ(SuffixValue(acquisition.get(), "PRAE"), "3");
    // With no stage switched on, no processed image is left behind.
    EXPECT_EQ(rec->processedBuffer, nullptr);
    EXPECT_EQ(rec->FilterMarks[kFilterSharpen], 0);
    EXPECT_EQ(rec->FilterMarks[kFilterPalette], 1);

    // The test writes just the switch of one stage, so the numbers in the step text below come
    // from defaults. Filter number 3 reads section "organflt2", one lower than its number.
    kv::IniWriteString("organflt2", "ucheck1", "1", (folder / "medfilter.ini").c_str());
    processing::ApplyOrganFilter(rec.get(), 3);
    EXPECT_EQ(SuffixValue(rec.get(), "FILTER0"), "#USM10.0000.50");
    EXPECT_EQ(rec->FilterMarks[kFilterSpecial], 1);
    // Number 0 removes the step again but is still recorded under "PRAE".
    processing::ApplyOrganFilter(rec.get(), 0);
    EXPECT_EQ(SuffixValue(rec.get(), "FILTER0"), "<none>");
    EXPECT_EQ(SuffixValue(rec.get(), "PRAE"), "0");
}

}  // namespace
