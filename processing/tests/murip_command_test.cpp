/*
 * Checks the multiscale command around the pixel processing: where its start values come from, how
 * the dialog limits what is typed, and what a run leaves in the record, the settings file and the
 * suffix lists. The fixture points the process-wide folders and shell state at a temporary folder,
 * so the command and the test meet in the same settings file there. Message boxes and the dialog
 * are answered through a recorder; those answers have to be set up before the command is called,
 * since it runs through to its end in that one call.
 */
#include "processing/murip_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "document/tests/record_fixture.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "processing/ui/murip_dialog.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using processing::MuripParams;
using processing::ui::CAdjMurip;

// The folders, modes and pVData set here are globals that outlive a test, so what SetUp changes
// TearDown has to put back before the temporary folder goes away with the fixture's members.
class MuripCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
    }
    void TearDown() override {
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
        shell::pVData = nullptr;
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
    }
    std::string Settings() const { return folder / "kolvanto.ini"; }
    // 64 x 48 values: a smooth ramp with a saturated block at the top left.
    static void MakeImage(kvtest::Record& rec) {
        rec->width = 64;
        rec->height = 48;
        rec->rawBuffer = static_cast<std::uint16_t*>(std::malloc(64 * 48 * 2));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                rec->rawBuffer[y * 64 + x] =
                    x < 10 && y < 10 ? 4095 : static_cast<std::uint16_t>(500 + 30 * x + 20 * y + 200 * std::sin(x / 3.0));
    }
    static std::string Suffix(kvtest::Record& rec, const char* key) {
        char v[4096] = {};
        return kv::SuffixGet(rec->suffixList, key, v, sizeof v) ? v : "<none>";
    }
    kvtest::TempFolder folder;
    std::string savedProgram;
    platform::MessageBoxRecorder boxes;
};

TEST_F(MuripCommandTest, StartValuesFromTheImagesStepOrTheSettings) {
    kv::IniWriteString("murip", "nsteps", "7", Settings().c_str());
    kv::IniWriteString("murip", "contrast", "0.55", Settings().c_str());
    // Rows 1 and 2 take the step stored with the image. Row 2 stops after the noise factor, and
    // its contrast becomes 0.80 rather than the 0.55 of the settings: fields absent from a step
    // fall back to the built-in defaults, not to the file. The other rows use the settings,
    // because the step does not stand first in FILTER0, the keys were not read, or there is no
    // step.
    struct Case {
        int keysRead;
        const char* filter0;
        int nsteps, nlat, nedge, modus;
        double xc, contrast, hand1, hand2;
    } cases[] = {
        {1, "#MUR9#4#2#1#0.5#0.70#1.40#1.70#2.5", 9, 4, 2, 1, 0.5, 0.70, 2.5, 1.0},
        {1, "#mur9#4#2#1#0.01", 9, 4, 2, 1, 0.1, 0.80, 1.0, 1.0},  // noise factor at least 0.1
        {1, "#USM100.0000.50#MUR9#4", 7, 5, 3, 0, 1.0, 0.55, 1.0, 1.0},
        {0, "#MUR9#4#2#1#0.5", 7, 5, 3, 0, 1.0, 0.55, 1.0, 1.0},
        {1, "", 7, 5, 3, 0, 1.0, 0.55, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        kvtest::Record rec;
        rec->keysRead = c.keysRead;
        // The empty row leaves the key out altogether instead of storing an empty value.
        if (*c.filter0) kv::SuffixSet(rec->suffixList, "FILTER0", c.filter0);
        const MuripParams p = processing::MuripStartValues(rec.get(), Settings());
        EXPECT_EQ(p.nsteps, c.nsteps) << c.filter0;
        EXPECT_EQ(p.nlat, c.nlat) << c.filter0;
        EXPECT_EQ(p.nedge, c.nedge) << c.filter0;
        EXPECT_EQ(p.modus, c.modus) << c.filter0;
        EXPECT_DOUBLE_EQ(p.xc, c.xc) << c.filter0;
        EXPECT_DOUBLE_EQ(p.contrast, c.contrast) << c.filter0;
        EXPECT_DOUBLE_EQ(p.hand[0], c.hand1) << c.filter0;
        EXPECT_DOUBLE_EQ(p.hand[1], c.hand2) << c.filter0;
    }
}

TEST_F(MuripCommandTest, DialogClampsWhatIsTyped) {
    CAdjMurip d;
    d.values.nsteps = 40;  // shown clamped
    ASSERT_TRUE(d.Create(CAdjMurip::IDD));
    EXPECT_EQ(d.GetDlgItemText(CAdjMurip::IDC_NSTEPS), "15");
    EXPECT_EQ(d.GetDlgItemText(CAdjMurip::IDC_CONTRAST), "0.800");
    d.SetDlgItemText(CAdjMurip::IDC_NSTEPS, "20");
    d.SetDlgItemText(CAdjMurip::IDC_NLAT, "0");
    d.SetDlgItemText(CAdjMurip::IDC_MODUS, "5");
    // A decimal comma is accepted as well as a point: "1,5" reads as 1.5.
    d.SetDlgItemText(CAdjMurip::IDC_HAND1, "1,5");
    d.SetDlgItemText(CAdjMurip::IDC_HAND1 + 1, "-2");
    d.SetDlgItemText(CAdjMurip::IDC_XC, "9");
    d.SetDlgItemText(CAdjMurip::IDC_FLAT, "0.2");
    // The typed text is checked in values only after this OK click. Expected limits: 20 becomes
    // 15, nlat 0 becomes 1, modus 5 becomes 2, and a negative hand factor becomes 0.
    d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 1);
    EXPECT_EQ(d.values.nsteps, 15);
    EXPECT_EQ(d.values.nlat, 1);
    EXPECT_EQ(d.values.modus, 2);
    EXPECT_DOUBLE_EQ(d.values.hand[0], 1.5);
    EXPECT_DOUBLE_EQ(d.values.hand[1], 0.0);
    EXPECT_DOUBLE_EQ(d.values.xc, 3.0);
    EXPECT_DOUBLE_EQ(d.values.flat, 1.0);
    MuripParams low;
    low.modus = -3;
    processing::ClampMuripParams(&low);
    EXPECT_EQ(low.modus, -1);
    d.DestroyWindow();
}

TEST_F(MuripCommandTest, CancelWritesNothing) {
    kvtest::Record rec;
    MakeImage(rec);
    boxes.Answer({platform::IDYES});
    boxes.AnswerDialog("318", platform::IDCANCEL);
    processing::ui::OnMultiscaleCommand(rec.get());
    EXPECT_EQ(rec->processedBuffer, nullptr);
    // The default of -1 comes back only if the key was never stored.
    EXPECT_EQ(kv::IniReadInt("murip", "nsteps", -1, Settings().c_str()), -1);
    EXPECT_EQ(Suffix(rec, "FILTER0"), "<none>");
}

TEST_F(MuripCommandTest, CommandProcessesRecordsAndStoresTheValues) {
    kvtest::Record rec;
    MakeImage(rec);
    // Answers are used in the order the questions appear, so a new question in the command needs
    // its answer at the matching place.
    boxes.Answer({platform::IDYES, platform::IDYES, platform::IDYES});  // caution, adjust, black surround
    boxes.AnswerDialog("318", platform::IDOK);
    processing::ui::OnMultiscaleCommand(rec.get());
    ASSERT_NE(rec->processedBuffer, nullptr);
    EXPECT_EQ(kv::IniReadInt("murip", "nsteps", -1, Settings().c_str()), 11);
    char text[32];
    kv::IniReadString("murip", "hand15", "", text, sizeof text, Settings().c_str());
    EXPECT_STREQ(text, "1.000");
    // rfind with position 0 tests for a prefix. The step keeps the requested 11 even though 48
    // rows allow only floor(log2 47) = 5 levels.
    EXPECT_EQ(Suffix(rec, "FILTER0").rfind("#MUR11#5#3#0", 0), 0u);
    EXPECT_EQ(Suffix(rec, "PRAE"), "5");
    // Black surround: nothing above the value the saturated block was held at.
    const std::uint16_t* out = rec->processedBuffer;
    const std::uint16_t held = out[0];
    // The last pixel of the block equals the first: the block is held at one value from corner to
    // corner.
    EXPECT_EQ(out[9 * 64 + 9], held);
    EXPECT_LE(*std::max_element(out, out + 64 * 48), held);
    EXPECT_EQ(rec->windowMaximum, held);
    EXPECT_EQ(rec->rawBuffer[0], 4095);  // the source stays
}

TEST_F(MuripCommandTest, AdjustWithoutBlackSurroundHoldsTheMiddle) {
    kvtest::Record rec;
    MakeImage(rec);
    MuripParams p;
    // A run without the adjustment first shows which range lo to hi the processing gives the
    // block; the adjusted run must then hold it at the middle of that range.
    ASSERT_TRUE(processing::ApplyMultiscaleToRecord(rec.get(), p, false, false));
    std::uint16_t lo = 65535, hi = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            lo = std::min(lo, rec->processedBuffer[y * 64 + x]);
            hi = std::max(hi, rec->processedBuffer[y * 64 + x]);
        }
    // Dropping the first result makes sure the checks below read what the second run produced.
    std::free(rec->processedBuffer);
    rec->processedBuffer = nullptr;
    ASSERT_TRUE(processing::ApplyMultiscaleToRecord(rec.get(), p, true, false));
    EXPECT_EQ(rec->processedBuffer[0], (lo + hi) / 2);
    EXPECT_EQ(rec->processedBuffer[5 * 64 + 5], (lo + hi) / 2);
}

// X-ray series from sub-mode 2 on carry the step in the acquisition record too, under its own
// page; other modes leave that record alone.
TEST_F(MuripCommandTest, SeriesModesCopyTheStepIntoTheAcquisitionRecord) {
    struct Case {
        int mode, sub;
        bool copied;
    } cases[] = {{3, 2, true}, {6, 3, true}, {3, 1, false}, {10, 2, false}};
    for (const Case& c : cases) {
        kvtest::Record rec, acquisition;
        acquisition->currentPage = 2;
        shell::pVData = acquisition.get();
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.sub;
        processing::MuripParams p;
        processing::RecordMultiscaleStep(rec.get(), p);
        // The record's own step sits under FILTER0, while the acquisition record gets the same
        // text under FILTER2 because its current page is 2.
        EXPECT_EQ(Suffix(acquisition, "FILTER2"), c.copied ? Suffix(rec, "FILTER0") : "<none>") << c.mode << c.sub;
        EXPECT_EQ(Suffix(acquisition, "PRAE"), c.copied ? "5" : "<none>") << c.mode << c.sub;
        // The acquisition record dies at the end of this pass, so the global must not keep
        // pointing at it.
        shell::pVData = nullptr;
    }
}

}  // namespace
