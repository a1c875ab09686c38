// The organ program editor on small "rntorgan.ini" fixtures: how stored values are shown, what
// OK writes (conversions, limits, the installer-only keys) and the exclusive check boxes.
#include "xray/ui/organ_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "processing/ui/grid_reduction.h"
#include "processing/ui/murip_dialog.h"
#include "xray/tests/organ_fixture.h"

namespace {

using processing::OrganProgram;
using xray::ui::COrgLn;

// Two organs of group 2. Organ 3 sets many keys but leaves out MAX, SHIFT, STEIL, rpfa, hand9 and
// NFlt, so the expected values for those are the editor's defaults. Its vu1kern=30 and vu1mult=0
// lie outside what the filter dialog hands back. Organ 4 holds three keys and combines the machine
// flag with a stored mAs.
const char* const kOrgans =
    "[Fileinfo]\nVersion=110\n"
    "[ORGAN2-3]\nAUFNAHME=Hand\nAUFNAHME_en=Hand pa\nAPLATZ=Platz 1\nmAs=25\nkV=52\nDREH=6\nLP=2\nGAIN=3\n"
    "KURVE=1\nMIN=10\nAPrae=53\nDCMORG=HAND\nhand10=2.5\nrcleanf=1.5\nVFlt=1\nvu0kern=3.25\nvu1kern=30\nvu1mult=0\nO_LP=2\n"
    "O_KONSTANZ=1\ndr_chn=1\nAUFTEXT_en=Hand list\nORGKENNUNG=H23\nRaster=2\nRTest=1\n"
    "[ORGAN2-4]\nAUTOMAT=1\nmAs=80\nAPrae=50\n";

// Holds one editor window that stays open while a test sets controls and sends clicks; only the
// cancel test goes through RunOrganEditor instead.
class OrganEditorTest : public organtest::OrganFileTest {
protected:
    // The base must run first: it creates the folder the file goes into and empties LanguageCode,
    // so a language set before that call would be lost.
    void SetUp() override {
        OrganFileTest::SetUp();
        std::strcpy(shell::LanguageCode, "_en");
        WriteOrganFile(kOrgans);
    }
    // Opens section ORGAN2-<organ>. A window left from an earlier call is destroyed first, because
    // the same dialog object is created again. A failed ASSERT returns from this helper only, not
    // from the calling test.
    void Open(int organ) {
        if (editor_.GetSafeHwnd()) editor_.DestroyWindow();
        editor_.group = 2;
        editor_.organ = organ;
        ASSERT_TRUE(editor_.Create(COrgLn::IDD));
    }
    // Delivers the command a real button click would cause. It does not change the state of a
    // check box; Check does that beforehand.
    void Click(int id) {
        editor_.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(id), platform::BN_CLICKED), 0);
    }
    // The state is set before the click is sent, as with a box that toggles itself, so the handler
    // finds the new state. CheckDlgButton alone sends no notification and would not trigger the
    // exclusion of the other boxes.
    void Check(int id, bool on) {
        editor_.CheckDlgButton(id, on ? 1 : 0);
        Click(id);
    }
    void TearDown() override {
        // The window goes before the base resets the organ program, the start state and the
        // folders it was opened with.
        if (editor_.GetSafeHwnd()) editor_.DestroyWindow();
        OrganFileTest::TearDown();
    }
    std::string Shown(int id) const { return editor_.GetDlgItemText(id); }
    bool Checked(int id) const { return editor_.IsDlgButtonChecked(id) != 0; }
    // The key names of a section, in file order.
    std::vector<std::string> SectionKeys(const std::string& section) const {
        std::istringstream in(kvtest::ReadFileBytes(OrganPath()));
        std::vector<std::string> keys;
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            // A line starting with "[" ends the previous section as well as opening the next: the
            // flag becomes true only for the exact name.
            if (!line.empty() && line[0] == '[') inside = line == "[" + section + "]";
            else if (inside && line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
        }
        return keys;
    }

    COrgLn editor_;
};

// Stored numbers are turned into control states. mAs is kept in tenths, so 25 shows as 2.5. DREH 6
// gives 180 degrees with the mirror in x, which fits two quarter turns plus 4.
TEST_F(OrganEditorTest, StoredValuesAreShownAsTheirControlsTellThem) {
    shell::InstallationMode = 1;
    Open(3);
    Shot(editor_, "142.png");
    EXPECT_EQ(Shown(COrgLn::IDC_NAME), "Hand pa");
    EXPECT_EQ(Shown(COrgLn::IDC_MAS), "2.5");
    EXPECT_EQ(Shown(COrgLn::IDC_KV), "52");
    EXPECT_TRUE(Checked(COrgLn::IDC_ROT180));   // DREH 6: 180 degrees
    EXPECT_TRUE(Checked(COrgLn::IDC_MIRROR_X));  // and the mirror in x
    EXPECT_FALSE(Checked(COrgLn::IDC_ROT90));
    EXPECT_EQ(Shown(COrgLn::IDC_MIRROR_Y), "Y |");
    EXPECT_TRUE(Checked(1092));                  // LP 2
    EXPECT_TRUE(Checked(COrgLn::IDC_GAIN_DEF));  // GAIN 3
    EXPECT_TRUE(Checked(COrgLn::IDC_SK));
    EXPECT_EQ(Shown(COrgLn::IDC_SHIFT), "1000");
    EXPECT_EQ(Shown(COrgLn::IDC_MAX), "65535");
    EXPECT_EQ(Shown(COrgLn::IDC_MIN), "10");
    EXPECT_TRUE(Checked(COrgLn::IDC_O_HIGH));
    // 50 stands for the multiscale switch and the rest picks the box: 53 leaves 3, the third of
    // the boxes 1106 to 1110.
    EXPECT_TRUE(Checked(1108));  // APrae 53: "Vascular" and the multiscale switch
    EXPECT_TRUE(Checked(COrgLn::IDC_MURIP_ON));
    EXPECT_FALSE(Checked(COrgLn::IDC_GENERAL));
    EXPECT_EQ(Shown(COrgLn::IDC_BODYPART), "HAND");
    EXPECT_TRUE(Checked(COrgLn::IDC_GRID_AFTER));
    EXPECT_TRUE(Checked(2064));
    EXPECT_TRUE(Checked(COrgLn::IDC_VFLT));
    EXPECT_EQ(Shown(COrgLn::IDC_WORKLIST), "Hand list");
    // ROIX is not in the section, so this is the editor's own default. The program readers use 25
    // for the same missing key, so the two sets of defaults must not be taken for one.
    EXPECT_EQ(Shown(COrgLn::IDC_ROIX), "0");
    EXPECT_EQ(Shown(COrgLn::IDC_OGAIN), "120");
    EXPECT_EQ(Shown(COrgLn::IDC_AGF_SEN), "200");
    EXPECT_EQ(Shown(COrgLn::IDC_AGF_EXP), "100");
    EXPECT_TRUE(Checked(COrgLn::IDC_DR2));
    // The edited organ's processing values replace the current program's.
    EXPECT_DOUBLE_EQ(processing::ui::MuripDialog().values.hand[9], 2.5);
    // Key numbers start at 1 and array indices at 0: hand10 is index 9 above, and the missing
    // hand9 is index 8 with its default 1.0.
    EXPECT_DOUBLE_EQ(processing::ui::MuripDialog().values.hand[8], 1.0);
    EXPECT_DOUBLE_EQ(OrganProgram.rpfa, 0.1);
    EXPECT_DOUBLE_EQ(OrganProgram.rcleanf, 1.5);
    EXPECT_DOUBLE_EQ(OrganProgram.vu0kern, 3.25);
    EXPECT_EQ(OrganProgram.VFlt, 1);
}

// The stored mAs=80 would show as 8.0, but AUTOMAT=1 overrides it. APrae 50 leaves nothing after
// the multiscale switch, so none of the five selection boxes is set.
TEST_F(OrganEditorTest, TheMachineShowsNoMasAndFiftyOnlyTheMultiscaleSwitch) {
    Open(4);
    EXPECT_TRUE(Checked(COrgLn::IDC_MACHINE));
    EXPECT_EQ(Shown(COrgLn::IDC_MAS), "0.0");
    EXPECT_TRUE(Checked(COrgLn::IDC_MURIP_ON));
    for (int id = 1106; id <= 1110; ++id) EXPECT_FALSE(Checked(id)) << id;
}

TEST_F(OrganEditorTest, OkConvertsEveryValueAsTheTableSays) {
    shell::InstallationMode = 1;
    Open(3);
    struct Typed {
        int id;
        const char* text;
    } typed[] = {{COrgLn::IDC_MAS, "800"},     {COrgLn::IDC_KV, "300"},   {COrgLn::IDC_MIN, "65535"},
                 {COrgLn::IDC_MAX, ""},        {COrgLn::IDC_STEIL, "0"},  {COrgLn::IDC_SHIFT, "70000"},
                 {COrgLn::IDC_AGF_EXP, "900"}, {COrgLn::IDC_WORKLIST, "ABCDEFGHIJKLMNOPQRSTUVW"},
                 {COrgLn::IDC_NAME, "0123456789012345678901234567890123456789"}};
    // These texts go in without the checks a keyboard user might meet, so the limits seen below
    // are those applied on OK.
    for (const Typed& t : typed) editor_.SetDlgItemText(t.id, t.text);
    Check(COrgLn::IDC_ROT270, true);
    Check(COrgLn::IDC_MIRROR_Y, true);
    Check(COrgLn::IDC_SHUTTER, true);  // with "Constancy" still set
    Check(COrgLn::IDC_GRID_BEFORE, true);
    Click(platform::IDOK);

    // Some values are limited and others wrap. mAs 800 would be 8000 tenths and stops at 5000;
    // agf_exp 900 stops at 750, MIN at 65533, and STEIL 0 is raised to 1. kV keeps its low 8 bits
    // (300 - 256 = 44) and SHIFT its low 16 (70000 - 65536 = 4464). The empty MAX becomes 65535.
    // DREH 11 is 270 degrees with the mirror in y, and constancy forces the shutter off. Texts are
    // cut to 19 and 31 characters; only the name of the current language changes.
    struct Saved {
        const char* key;
        const char* value;
    } saved[] = {{"mAs", "5000"},    {"kV", "44"},         {"MIN", "65533"},  {"MAX", "65535"},
                 {"STEIL", "1"},     {"SHIFT", "4464"},    {"agf_exp", "750"}, {"DREH", "11"},
                 {"O_SHUTTER", "0"}, {"O_KONSTANZ", "1"}, {"Raster", "1"},    {"hand10", "2.500"},
                 {"hand9", "1.000"}, {"nsteps", "11"},     {"rpfa", "0.10"},  {"rcleanf", "1.50"},
                 {"vu0kern", "3.25"}, {"APrae", "53"},     {"DCMORG", "HAND"}, {"RTest", "1"},
                 {"AUFTEXT_en", "ABCDEFGHIJKLMNOPQRS"},    {"AUFNAHME_en", "0123456789012345678901234567890"},
                 {"AUFNAHME", "Hand"},  {"dr_chn", "1"},   {"O_LP", "1"},      {"LP", "2"}, {"GAIN", "3"}};
    for (const Saved& s : saved) EXPECT_EQ(Key("ORGAN2-3", s.key), s.value) << s.key;
    EXPECT_EQ(Key("Fileinfo", "Version"), "110");
}

// A decimal comma counts like a point, and a negative entry becomes 0. The cases share one file,
// so each opens with what the previous one saved.
TEST_F(OrganEditorTest, MasIsTakenInTenthsAndZeroWithTheMachine) {
    struct Case {
        const char* typed;
        bool machine;
        const char* saved;
    } cases[] = {{"2.5", false, "25"}, {"2,5", false, "25"}, {"800", false, "5000"}, {"12", true, "0"}, {"-3", false, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Open(3);
        editor_.SetDlgItemText(COrgLn::IDC_MAS, c.typed);
        // Set for both states on purpose of the sequence: the machine case saves AUTOMAT=1, and
        // "-3" would otherwise open with the box still checked. No click is sent, so OK has to
        // read the box itself.
        editor_.CheckDlgButton(COrgLn::IDC_MACHINE, c.machine);
        Click(platform::IDOK);
        EXPECT_EQ(Key("ORGAN2-3", "mAs"), c.saved);
        EXPECT_EQ(Key("ORGAN2-3", "AUTOMAT"), c.machine ? "1" : "0");
    }
}

TEST_F(OrganEditorTest, WithoutInstallerModeOnlySevenKeysAreSavedAndTheRestIsClosed) {
    // Replaces the fixture's file before the editor opens. It has neither a Fileinfo section nor
    // ORGAN2-7, so the save has to create both.
    WriteOrganFile("[ORGTYP]\nORGAN2=Arm\n");
    Open(7);
    EXPECT_FALSE(editor_.GetDlgItem(COrgLn::IDC_LIN)->IsWindowEnabled());
    EXPECT_FALSE(editor_.GetDlgItem(COrgLn::IDC_VFILT)->IsWindowEnabled());
    EXPECT_FALSE(editor_.GetDlgItem(COrgLn::IDC_NAME)->IsWindowEnabled());
    EXPECT_TRUE(editor_.GetDlgItem(COrgLn::IDC_KV)->IsWindowEnabled());
    EXPECT_TRUE(editor_.GetDlgItem(COrgLn::IDC_ORGAN_CODE)->IsWindowEnabled());
    EXPECT_TRUE(editor_.GetDlgItem(COrgLn::IDC_AGF_SEN)->IsWindowEnabled());
    editor_.SetDlgItemText(COrgLn::IDC_KV, "70");
    editor_.SetDlgItemText(COrgLn::IDC_SHIFT, "5");
    Click(platform::IDOK);
    // Comparing the whole list checks the order too and proves that nothing else was written,
    // including the SHIFT typed above.
    EXPECT_EQ(SectionKeys("ORGAN2-7"),
              (std::vector<std::string>{"Disable", "AUFNAHME", "APLATZ", "AUTOMAT", "kV", "mAs", "DREH"}));
    EXPECT_EQ(Key("ORGAN2-7", "kV"), "70");
    EXPECT_EQ(Key("Fileinfo", "Version"), "100");  // a file without a version gets 100
}

// The file starts with 180 degrees, the mirror in x and the grid after, so the first click in each
// group has to clear a box that came from storage.
TEST_F(OrganEditorTest, RotationsMirrorsAndGridPlacesExcludeEachOther) {
    shell::InstallationMode = 1;
    Open(3);
    Check(COrgLn::IDC_ROT90, true);
    EXPECT_FALSE(Checked(COrgLn::IDC_ROT180));
    Check(COrgLn::IDC_ROT270, true);
    EXPECT_FALSE(Checked(COrgLn::IDC_ROT90));
    Check(COrgLn::IDC_MIRROR_Y, true);
    EXPECT_FALSE(Checked(COrgLn::IDC_MIRROR_X));
    Check(COrgLn::IDC_GRID_BEFORE, true);
    EXPECT_FALSE(Checked(COrgLn::IDC_GRID_AFTER));
    Check(COrgLn::IDC_GRID_BEFORE, false);  // clearing one leaves the other alone
    EXPECT_FALSE(Checked(COrgLn::IDC_GRID_AFTER));
}

TEST_F(OrganEditorTest, TheGridButtonEditsTheCurrentProgramsValues) {
    shell::InstallationMode = 1;
    Open(3);
    // Set after Open, because opening loads the file's values into OrganProgram and would
    // overwrite it.
    OrganProgram.rmodus = 3;
    // The answer has to be registered before the click, since the click itself brings up the
    // dialog.
    boxes_.AnswerDialog("1052", platform::IDOK);
    Click(COrgLn::IDC_GRID);
    EXPECT_EQ(processing::ui::RasterDialog().rmodus, 3);
    EXPECT_DOUBLE_EQ(OrganProgram.rcleanf, 1.5);
    Click(platform::IDOK);
    EXPECT_EQ(Key("ORGAN2-3", "rmodus"), "3");
}

// Accepting the dialog limits vu1kern from 30 to 25.5 and raises vu1mult from 0 to 0.1 in
// OrganProgram, and the editor's OK then writes these. Both filter buttons open dialog 1043;
// cancelling it for the second stage leaves nu0kern at its default 1.00.
TEST_F(OrganEditorTest, TheFilterButtonsEditTheirStageAndTheSaveTakesTheClampedValues) {
    shell::InstallationMode = 1;
    Open(3);
    boxes_.AnswerDialog("1043", platform::IDOK);
    Click(COrgLn::IDC_VFILT);
    EXPECT_DOUBLE_EQ(OrganProgram.vu1kern, 25.5);
    EXPECT_DOUBLE_EQ(OrganProgram.vu1mult, 0.1);
    boxes_.AnswerDialog("1043", platform::IDCANCEL);
    Click(COrgLn::IDC_NFILT);
    Click(platform::IDOK);
    EXPECT_EQ(Key("ORGAN2-3", "vu1kern"), "25.50");
    EXPECT_EQ(Key("ORGAN2-3", "vu1mult"), "0.10");
    EXPECT_EQ(Key("ORGAN2-3", "vu0kern"), "3.25");
    EXPECT_EQ(Key("ORGAN2-3", "nu0kern"), "1.00");
    EXPECT_EQ(Key("ORGAN2-3", "VFlt"), "1");
    EXPECT_EQ(Key("ORGAN2-3", "NFlt"), "0");
}

TEST_F(OrganEditorTest, AFileThatCannotBeOpenedKeepsTheEditorOpenAndWritesNothing) {
    Open(3);
    const std::string before = kvtest::ReadFileBytes(OrganPath());
    // Every slot of the settings cache taken: the file cannot be opened, twice.
    std::vector<int> held;
    // The editor is already open here, as opening it needs the file too. Each slot gets a
    // different name so that no two requests can share one.
    for (int i = 0; i < kv::kIniSlotCount; ++i) held.push_back(kv::IniOpen((root_ + "/held" + std::to_string(i)).c_str()));
    Click(platform::IDOK);
    for (int h : held) kv::IniClose(h);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Load rntorgan.ini Error!");
    EXPECT_TRUE(editor_.IsWindowVisible());
    EXPECT_EQ(kvtest::ReadFileBytes(OrganPath()), before);
}

// Installer mode is on, so an unwanted save would write the full set of keys and show up in the
// byte comparison.
TEST_F(OrganEditorTest, CancelWritesNothing) {
    shell::InstallationMode = 1;
    const std::string before = kvtest::ReadFileBytes(OrganPath());
    boxes_.AnswerDialog("142", platform::IDCANCEL);
    xray::ui::RunOrganEditor(2, 3);
    EXPECT_EQ(kvtest::ReadFileBytes(OrganPath()), before);
}

}  // namespace
