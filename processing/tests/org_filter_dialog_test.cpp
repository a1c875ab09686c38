// "Filter and gradations" by control id: the initial choice from "PRAE", the presets' buttons,
// a preset applied with its defaults, Apply without a choice, the exclusive choices, storing
// and removing presets, and "Accept" only in the X-ray modes.
#include "processing/ui/org_filter_dialog.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using processing::ui::COrgFilter;

// Both folder settings point at one temporary folder, so the ini files these tests write and read
// stay apart from a real installation. Folder settings and operating mode are process-wide, which
// is why each test sets and restores them.
class OrgFilterDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        shell::OperatingMode = shell::kModeNormal;
        // With zero here the stored "PRAE" is ignored, as the "2" case with no keys in the first
        // test shows.
        rec->keysRead = 1;
        ASSERT_EQ(imaging::CreateImage(16, 16, 8, &rec->displayImage), imaging::kOk);
    }
    void TearDown() override {
        // The program folder returns to its earlier value, while the root folder is emptied rather
        // than restored.
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
        shell::OperatingMode = shell::kModeNormal;
    }
    std::string Kolvanto() const { return folder / "kolvanto.ini"; }
    void Open(COrgFilter& d) {
        d.record = rec.get();
        ASSERT_TRUE(d.Create(COrgFilter::IDD));
    }
    // Sends just the click notification. Tests that click one of the choices set its check mark
    // themselves first with CheckDlgButton.
    static void Press(COrgFilter& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    // Gives the index 0 to 4 of the one checked choice. Without exactly one the result is negative
    // and tells how many were found: none gives -1, two give -1 - 2 = -3.
    static int Checked(COrgFilter& d) {
        const int ids[5] = {COrgFilter::IDC_NONE, COrgFilter::IDC_BONES, COrgFilter::IDC_SOFT_TISSUE,
                            COrgFilter::IDC_VASCULAR, COrgFilter::IDC_THORAX};
        int found = -1, count = 0;
        for (int i = 0; i < 5; ++i)
            if (d.IsDlgButtonChecked(ids[i])) found = i, ++count;
        return count == 1 ? found : -1 - count;  // -1: none checked
    }
    static bool Enabled(COrgFilter& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    kvtest::TempFolder folder;
    std::string savedProgram;
    kvtest::Record rec;
    platform::MessageBoxRecorder boxes;
};

// A lone digit from 1 to 4 selects that choice. "0", "5", an empty text and longer texts such as
// "51" or "2x" fall back to choice 0, so the text is not read by its first digit alone.
TEST_F(OrgFilterDialogTest, InitialChoiceFollowsPrae) {
    struct Case {
        const char* prae;
        int keysRead, want;
    };
    const Case cases[] = {{"3", 1, 3}, {"1", 1, 1}, {"4", 1, 4}, {"51", 1, 0}, {"5", 1, 0},
                          {"0", 1, 0}, {"", 1, 0},  {"2", 0, 0}, {"2x", 1, 0}};
    for (const Case& c : cases) {
        kv::SuffixSet(rec->suffixList, "PRAE", c.prae);
        rec->keysRead = c.keysRead;
        // A new dialog for each case, because the initial choice is looked at right after
        // creation.
        COrgFilter d;
        Open(d);
        EXPECT_EQ(Checked(d), c.want) << "PRAE \"" << c.prae << "\" keys " << c.keysRead;
    }
}

// Row p of kPresetButtons belongs to section "individuell" p + 1; its columns apply, store and
// remove. A present preset can be applied or removed but not stored over, an absent one can only
// be stored.
TEST_F(OrgFilterDialogTest, PresetButtonsFollowTheStoredGamma) {
    kv::IniWriteString("individuell1", "gamma", "150", Kolvanto().c_str());
    kv::IniWriteString("individuell3", "gamma", "2", Kolvanto().c_str());  // below 3: absent
    // A contrast without a usable gamma must not make the preset count as present.
    kv::IniWriteString("individuell3", "kont", "120", Kolvanto().c_str());
    COrgFilter d;
    Open(d);
    const bool present[4] = {true, false, false, false};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_EQ(Enabled(d, COrgFilter::kPresetButtons[p][0]), present[p]);
        EXPECT_EQ(Enabled(d, COrgFilter::kPresetButtons[p][1]), !present[p]);
        EXPECT_EQ(Enabled(d, COrgFilter::kPresetButtons[p][2]), present[p]);
    }
}

TEST_F(OrgFilterDialogTest, PresetWithOnlyGammaGivesTheDefaultsAndEnds) {
    kv::IniWriteString("individuell2", "gamma", "150", Kolvanto().c_str());
    // The starting values all differ from the expected defaults, so a field the preset forgets to
    // set would show up.
    rec->brightness = 30;
    rec->contrast = 80;
    rec->curveType = 1;
    rec->shift = 5;
    rec->slope = 7;
    COrgFilter d;
    Open(d);
    // Row 1 is the section "individuell2" written above. Its missing keys yield brightness 0,
    // contrast 100, curve 0, shift 1000 and slope 10000.
    Press(d, COrgFilter::kPresetButtons[1][0]);
    EXPECT_EQ(rec->brightness, 0);
    EXPECT_EQ(rec->contrast, 100);
    EXPECT_EQ(rec->gamma, 150);
    EXPECT_EQ(rec->curveType, 0);
    EXPECT_EQ(rec->shift, 1000);
    EXPECT_EQ(rec->slope, 10000);
    EXPECT_FALSE(d.IsWindowVisible());
}

TEST_F(OrgFilterDialogTest, ChoicesAreExclusiveAndApplyWithoutChoiceGivesZero) {
    kv::SuffixSet(rec->suffixList, "PRAE", "2");
    COrgFilter d;
    Open(d);
    // Choice 2 is checked from "PRAE" at this point; the click on the fourth must clear it, or
    // Checked would return -3.
    d.CheckDlgButton(COrgFilter::IDC_THORAX, 1);
    Press(d, COrgFilter::IDC_THORAX);
    EXPECT_EQ(Checked(d), 4);
    d.CheckDlgButton(COrgFilter::IDC_THORAX, 0);
    Press(d, COrgFilter::IDC_THORAX);
    EXPECT_EQ(Checked(d), -1);
    // A value no choice has, so the 0 expected afterwards proves that Apply wrote it.
    d.choice = 7;
    Press(d, COrgFilter::IDC_APPLY);
    EXPECT_EQ(d.choice, 0);
    EXPECT_FALSE(d.IsWindowVisible());
}

TEST_F(OrgFilterDialogTest, StoreAndRemoveKeepTheDialogOpen) {
    rec->gamma = 120;
    rec->contrast = 90;
    rec->brightness = -5;
    rec->curveType = 2;
    rec->shift = 400;
    rec->slope = 3000;
    COrgFilter d;
    Open(d);
    Press(d, COrgFilter::kPresetButtons[3][1]);
    const auto read = [this](const char* key) {
        char v[32];
        return kv::IniReadString("individuell4", key, "<none>", v, sizeof v, Kolvanto().c_str()) ? std::string(v)
                                                                                                  : "<none>";
    };
    EXPECT_EQ(read("gamma"), "120");
    EXPECT_EQ(read("kont"), "90");
    EXPECT_EQ(read("hell"), "-5");
    EXPECT_EQ(read("kurv"), "2");
    EXPECT_EQ(read("shift"), "400");
    EXPECT_EQ(read("steil"), "3000");
    EXPECT_TRUE(Enabled(d, COrgFilter::kPresetButtons[3][0]));
    EXPECT_FALSE(Enabled(d, COrgFilter::kPresetButtons[3][1]));
    EXPECT_TRUE(Enabled(d, COrgFilter::kPresetButtons[3][2]));
    EXPECT_TRUE(d.IsWindowVisible());
    // Removing must delete all six keys, not just gamma, or a later preset in this section could
    // pick up old values.
    Press(d, COrgFilter::kPresetButtons[3][2]);
    for (const char* key : {"gamma", "kont", "hell", "kurv", "shift", "steil"}) EXPECT_EQ(read(key), "<none>") << key;
    EXPECT_FALSE(Enabled(d, COrgFilter::kPresetButtons[3][0]));
    EXPECT_TRUE(Enabled(d, COrgFilter::kPresetButtons[3][1]));
    EXPECT_FALSE(processing::ui::GradationPresetPresent(4));
    EXPECT_TRUE(d.IsWindowVisible());
}

TEST_F(OrgFilterDialogTest, AcceptOnlyInTheXrayModesIntoTheGroupSection) {
    for (int mode : {9, 0}) {
        shell::OperatingMode = mode;
        COrgFilter d;
        Open(d);
        platform::ui::CWnd* accept = d.GetDlgItem(COrgFilter::IDC_ACCEPT);
        // Outside the X-ray modes the button may be missing altogether or exist without a window;
        // both count as absent.
        EXPECT_TRUE(!accept || !accept->GetSafeHwnd()) << mode;
    }
    shell::OperatingMode = shell::kModeManualXray;
    // Group 2 and organ 5 lead to key "APrae5" in section "ORGAN2".
    processing::OrganProgram.groupIndex = 2;
    processing::OrganProgram.organIndex = 5;
    COrgFilter d;
    Open(d);
    ASSERT_NE(d.GetDlgItem(COrgFilter::IDC_ACCEPT)->GetSafeHwnd(), 0u);
    // The picture is saved only when the environment variable names a folder; otherwise the test
    // runs without it.
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) {
        QWidget* w = d.GetWidget();
        w->adjustSize();
        EXPECT_TRUE(w->grab().toImage().save(QString::fromLocal8Bit(dir) + "/org_filter_268.png"));
    }
    d.CheckDlgButton(COrgFilter::IDC_SOFT_TISSUE, 1);
    Press(d, COrgFilter::IDC_SOFT_TISSUE);
    Press(d, COrgFilter::IDC_ACCEPT);
    EXPECT_EQ(d.choice, 2);
    EXPECT_EQ(kv::IniReadInt("ORGAN2", "APrae5", -1, (folder / "rntorgan.ini").c_str()), 2);
    // The organ's own section must stay untouched; -1 is the default returned for a missing key.
    EXPECT_EQ(kv::IniReadInt("ORGAN2-5", "APrae", -1, (folder / "rntorgan.ini").c_str()), -1);
}

}  // namespace
