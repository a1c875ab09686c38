// The data overlay dialog by control id, its viewer-CD copy, and the reload of command 33114.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "measure/overlay_settings.h"
#include "measure/ui/data_overlay_dialog.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using measure::ui::CDataOvl;

// Drives the overlay settings dialog without a user: controls are set by their id, buttons are
// pressed by message, and the result is read from the ini files and from shell::Overlay. The
// fixture points the program and root folders at a temporary folder, so both kolvanto.ini and the
// copy under viewcd are written there. It starts from default settings in image editing mode and
// puts the global state it saved back afterwards. The last two tests call ReloadOverlaySettings
// directly, with and without a file.
class DataOverlayDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        savedOverlay = shell::Overlay;
        savedShutter = shell::SmartShutterActive;
        savedMode = shell::OperatingMode;
        shell::Overlay = shell::OverlaySettings();
        shell::OperatingMode = shell::kModeImageEditing;
    }
    void TearDown() override {
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
        shell::Overlay = savedOverlay;
        shell::SmartShutterActive = savedShutter;
        shell::OperatingMode = savedMode;
    }
    std::string Kolvanto() const { return folder / "kolvanto.ini"; }
    std::string ViewCd() const { return folder.Path() + "/viewcd/kolvanto.ini"; }
    static std::string Read(const char* section, const char* key, const std::string& file) {
        char text[64];
        // The marker makes a key that is not in the file differ from one holding "0", which the
        // tests on left-out keys depend on.
        return kv::IniReadString(section, key, "<missing>", text, sizeof text, file.c_str()) ? text : "<missing>";
    }
    static void Press(platform::ui::CDialog& d, int id) {
        // Sends the same command message a click would cause, so the dialog's handler does the
        // work and the files can be read right after.
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    // The keys of [Overlay] in the order the file holds them.
    static std::vector<std::string> KeysInOrder(const std::string& file) {
        std::vector<std::string> keys;
        std::string text = kvtest::ReadFileBytes(file);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            if (const auto eq = line.find('='); eq != std::string::npos) keys.push_back(line.substr(0, eq));
            at = end + 1;
        }
        return keys;
    }
    kvtest::TempFolder folder;
    std::string savedProgram;
    shell::OverlaySettings savedOverlay;
    int savedShutter = 0, savedMode = 0;
};

// Covers both directions: settings to controls when the dialog is created, and controls to file
// and memory on OK.
TEST_F(DataOverlayDialogTest, ShowsTheValuesAndWritesEveryKeyWithTheHeightRule) {
    shell::Overlay.name = 1;
    shell::Overlay.datengl = 0;
    shell::Overlay.textHeightCtMr = 3.0;
    CDataOvl d;
    ASSERT_TRUE(d.Create(CDataOvl::IDD));
    EXPECT_EQ(d.IsDlgButtonChecked(1613), 1u);
    EXPECT_EQ(d.IsDlgButtonChecked(1636), 0u);
    EXPECT_EQ(d.IsDlgButtonChecked(1738), 1u);  // organonly
    EXPECT_EQ(d.IsDlgButtonChecked(CDataOvl::IDC_DATE_DMY), 1u);
    EXPECT_EQ(d.GetDlgItemText(1699), "3.00");
    EXPECT_EQ(d.GetDlgItemText(1701), "2.50");
    EXPECT_FALSE(d.GetDlgItem(CDataOvl::IDC_VIEW_CD)->IsWindowEnabled());  // no viewer CD folder

    // Zero, a negative number and a text that is no number are the three kinds of input that fall
    // back to 2.50.
    d.SetDlgItemText(1699, "0");
    d.SetDlgItemText(1700, "-3");
    d.SetDlgItemText(1701, "abc");
    d.CheckDlgButton(2041, 1);
    // The date format is a pair of radio buttons for one flag: year first stores datengl = 1,
    // while day first was shown for 0.
    d.CheckRadioButton(CDataOvl::IDC_DATE_YMD, CDataOvl::IDC_DATE_DMY, CDataOvl::IDC_DATE_YMD);
    Press(d, platform::IDOK);
    d.DestroyWindow();

    for (const char* key : {"txthightctmr", "txthightvideo", "txthightroent"}) EXPECT_EQ(Read("Overlay", key, Kolvanto()), "2.50");
    EXPECT_DOUBLE_EQ(shell::Overlay.textHeightCtMr, 2.5);
    EXPECT_EQ(Read("Overlay", "instadress", Kolvanto()), "1");
    EXPECT_EQ(Read("Overlay", "datengl", Kolvanto()), "1");
    EXPECT_EQ(shell::Overlay.instadress, 1);
    const auto keys = KeysInOrder(Kolvanto());
    // Positions count from 0, so 60 entries end at 59. Index 58 is the last key of [Overlay] if
    // "active" follows it.
    ASSERT_EQ(keys.size(), 59u + 1u);  // 56 flags, 3 heights and [oshutter] "active"
    EXPECT_EQ(keys[0], "name");
    EXPECT_EQ(keys[52], "txthightctmr");  // after "cut"
    EXPECT_EQ(keys[58], "organonly");
    EXPECT_EQ(Read("oshutter", "active", Kolvanto()), "0");
}

TEST_F(DataOverlayDialogTest, ViewerCdCopyLeavesOutAddressAndComments) {
    // The folder must exist before the dialog is created, since without it the copy button stays
    // disabled, as the test before this one checks.
    std::filesystem::create_directories(folder / "viewcd");
    kvtest::WriteFileBytes(ViewCd(), "[Series]\nusegradation=0\n");
    // The file says 0 and memory says 1, so the 1 expected below shows that the copy takes this
    // value from memory.
    shell::Series.useGradation = 1;
    CDataOvl d;
    ASSERT_TRUE(d.Create(CDataOvl::IDD));
    EXPECT_TRUE(d.GetDlgItem(CDataOvl::IDC_VIEW_CD)->IsWindowEnabled());
    // The address and the two comments are ticked on purpose. Their absence from the copy then
    // cannot come from being switched off.
    for (int id : {2041, 1777, 1776, 1613}) d.CheckDlgButton(id, 1);
    Press(d, CDataOvl::IDC_VIEW_CD);
    EXPECT_TRUE(d.IsWindowVisible());  // stays open
    d.DestroyWindow();
    // The fixture does not save shell::Series, so this value is reset here.
    shell::Series.useGradation = 0;

    EXPECT_EQ(Read("Series", "usegradation", ViewCd()), "1");
    for (const char* key : {"instadress", "sekomm", "stkomm"}) EXPECT_EQ(Read("Overlay", key, ViewCd()), "<missing>") << key;
    EXPECT_EQ(Read("Overlay", "name", ViewCd()), "1");
    EXPECT_EQ(Read("oshutter", "active", ViewCd()), "<missing>");
    EXPECT_FALSE(std::filesystem::exists(Kolvanto()));  // the main file only by OK
    const auto keys = KeysInOrder(ViewCd());
    const auto cut = std::find(keys.begin(), keys.end(), "cut");
    ASSERT_NE(cut, keys.end());
    // The copy has its own key order: "organonly" follows "cut" directly and "datengl" ends the
    // file, while in the main file "organonly" stands at the end of the section.
    EXPECT_EQ(*(cut + 1), "organonly");
    EXPECT_EQ(*(cut + 2), "txthightctmr");
    EXPECT_EQ(keys.back(), "datengl");
    EXPECT_EQ(shell::Overlay.name, 1);  // the values in memory too
}

// The box is ticked through code even when it is disabled, so in mode 3 it is the OK handler that
// must leave file and memory alone.
TEST_F(DataOverlayDialogTest, SmartShutterOnlyBelowModeThree) {
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        // Without this, the "1" written in the pass for mode 2 would still be found in the pass
        // for mode 3.
        std::filesystem::remove(Kolvanto());
        shell::OperatingMode = mode;
        shell::SmartShutterActive = 0;
        CDataOvl d;
        ASSERT_TRUE(d.Create(CDataOvl::IDD));
        EXPECT_EQ(d.GetDlgItem(CDataOvl::IDC_SMART_SHUTTER)->IsWindowEnabled(), mode < 3);
        d.CheckDlgButton(CDataOvl::IDC_SMART_SHUTTER, 1);
        Press(d, platform::IDOK);
        d.DestroyWindow();
        EXPECT_EQ(Read("oshutter", "active", Kolvanto()), mode < 3 ? "1" : "<missing>");
        EXPECT_EQ(shell::SmartShutterActive, mode < 3 ? 1 : 0);
    }
}

// The file exists but has no [Overlay] section, so the values read come from defaults. The two
// readers differ: for the same missing key, "name" is 1 on reload and 0 at start-up.
TEST_F(DataOverlayDialogTest, ReloadTakesItsOwnDefaults) {
    kvtest::WriteFileBytes(Kolvanto(), "[Other]\nx=1\n");
    // Set to 1 beforehand so that a reload that touched it could be noticed.
    shell::Overlay.nopaperwarning = 1;
    ASSERT_EQ(measure::ReloadOverlaySettings(), 1);
    EXPECT_EQ(shell::Overlay.name, 1);
    EXPECT_EQ(shell::Overlay.oname, 0);
    EXPECT_EQ(shell::Overlay.instadress, 1);
    EXPECT_EQ(shell::Overlay.sekomm, 0);
    EXPECT_EQ(shell::Overlay.autotext, 1);
    EXPECT_EQ(shell::Overlay.nopaperwarning, 1);  // not read again

    // The start-up defaults of the same file.
    const int h = kv::IniOpen(Kolvanto().c_str());
    shell::ReadOverlaySettings(h, &shell::Overlay);
    kv::IniClose(h);
    EXPECT_EQ(shell::Overlay.name, 0);
    EXPECT_EQ(shell::Overlay.organonly, 1);
    EXPECT_EQ(shell::Overlay.datengl, 1);
}

// A missing file counts as a failure, unlike a file without the section, for which the defaults
// apply.
TEST_F(DataOverlayDialogTest, ReloadWithoutTheFileChangesNothing) {
    // Has to exist before the reload, so that the message box is recorded and its text can be
    // checked.
    platform::MessageBoxRecorder boxes;
    // The reload default of this flag is 1, so a 0 afterwards shows that no defaults were applied.
    shell::Overlay.name = 0;
    EXPECT_EQ(measure::ReloadOverlaySettings(), 0);
    EXPECT_EQ(shell::Overlay.name, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Load kolvanto.ini Error!");
}

}  // namespace
