// The settings dialogs of the main frame's menus: "Application Appearance", "Path settings", the
// launcher table that opens every settings dialog, and the two enabling rules that go with them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/command_rules.h"
#include "app/tests/main_frame_harness.h"
#include "app/ui/appearance_dialog.h"
#include "app/ui/path_settings_dialog.h"
#include "app/ui/settings_launchers.h"
#include "base/settings_file.h"
#include "capture/ui/video_settings_dialog.h"
#include "controls/ui/control_pictures.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_display.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "platform/disk_space.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/frames.h"
#include "shell/command_bus.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using app::ui::CErscheinung;
using app::ui::CPfadDlg;
using platform::ui::CDialog;

int FullWidth() { return platform::GetSystemMetrics(platform::SM_CXFULLSCREEN); }
// SM_CYFULLSCREEN leaves out the title bar, so its height is added to get the height a window
// without one can use.
int FullHeight() {
    return platform::GetSystemMetrics(platform::SM_CYFULLSCREEN) + platform::GetSystemMetrics(platform::SM_CYCAPTION);
}

class SettingsDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before SetProgramFolder changes it, so that TearDown can restore the real folder.
        savedProgram_ = platform::ProgramFolder();
        shell::ResetStartState();
        shell::ResetStartupSettings();
        platform::SetProgramFolder(folder_.Path());
        shell::SetRootFolder(folder_.Path());
        // Each test starts with an empty settings file, so a key found later was written by the
        // test or by its dialog.
        kvtest::WriteFileBytes(folder_ / "kolvanto.ini", "");
    }
    void TearDown() override {
        // Takes away the 1,200 MB that one test sets, so that it does not reach later tests in the
        // same process.
        platform::SetTestFreeSpace(UINT64_MAX);
        shell::ResetStartState();
        shell::ResetStartupSettings();
        platform::SetProgramFolder(savedProgram_);
        shell::SetRootFolder("");
    }
    // Reads straight from the file and not from the shell globals, so tests can check what was
    // saved apart from what is in memory. "<missing>" means that the read reported no such key.
    std::string Key(const char* section, const char* key) const {
        std::string value;
        return kv::IniReadString(section, key, "", &value, (folder_ / "kolvanto.ini").c_str()) ? value : "<missing>";
    }
    // Replaces the whole file; keys that are not in the text are gone afterwards.
    void Settings(const std::string& text) const { kvtest::WriteFileBytes(folder_ / "kolvanto.ini", text); }
    // The ASSERT leaves only this helper, not the test that called it: the failure is recorded and
    // the test goes on with its next line.
    static void Press(CDialog& d, int id) {
        auto* button = qobject_cast<QAbstractButton*>(d.GetDlgItem(id)->GetWidget());
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // setText replaces what the field held, cuts at the field's maximum length and raises
    // textChanged, so rules that follow a field's text run as they would on typing.
    static void Type(CDialog& d, int id, const std::string& text) {
        auto* edit = qobject_cast<QLineEdit*>(d.GetDlgItem(id)->GetWidget());
        ASSERT_NE(edit, nullptr) << id;
        edit->setText(QString::fromStdString(text));
    }
    // Only a plain tick counts; a third, undecided state would give 2.
    static bool Checked(CDialog& d, int id) { return d.IsDlgButtonChecked(id) == 1; }
    static bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    // A dialog that accepted OK is hidden but its widget still exists, so this tells whether OK
    // went through or was refused.
    static bool Open(CDialog& d) { return !d.GetWidget()->isHidden(); }
    static void Screenshot(CDialog& d, const char* name) {
        QWidget* w = d.GetWidget();
        const char* out = std::getenv("KOLVANTO_SCREENSHOTS");
        // Pictures are written only when the variable names a folder, so normal runs skip this and
        // the tests do not depend on it.
        if (!w || !out || !*out) return;
        w->adjustSize();
        w->grab().toImage().save(QString::fromStdString(std::string(out) + "/" + name));
    }

    kvtest::TempFolder folder_;
    // Boxes raised by the dialogs are recorded here and need nobody to close them.
    platform::MessageBoxRecorder boxes_;
    std::string savedProgram_;
};

// ---- Application Appearance ------------------------------------------------------------------

TEST_F(SettingsDialogsTest, AppearanceClampsWhatIsTyped) {
    struct Case {
        int control;
        const char* typed;
        const char* section;
        const char* key;
        const char* written;
    };
    // Low and high ends are both tried. Fonts stay within 16 to 72, so 5 becomes 16, 100 becomes
    // 72 and 40 is kept. The zoom time is raised from 10 to 50 and cut from 5000 to 2000, the
    // magnifier's zoom ends between 2 and 10. The mouse value is signed and keeps its -12.
    const Case cases[] = {
        {1914, "5", "FileView", "font", "16"},   {1915, "100", "Auftrag", "font", "72"},
        {1918, "40", "KBefund", "font", "40"},   {1004, "10", "Screen", "zoomtime", "50"},
        {1004, "5000", "Screen", "zoomtime", "2000"}, {2016, "1", "Lupe", "dx", "4"},
        {2017, "9000", "Lupe", "dy", "5000"},    {2018, "20", "Lupe", "zoom", "10"},
        {2018, "1", "Lupe", "zoom", "2"},
        // A sign or other text in an unsigned field reads as 0, which the clamp raises.
        {2016, "-3", "Lupe", "dx", "4"},         {1914, "abc", "FileView", "font", "16"},
        {2060, "-12", "Screen", "mousesense", "-12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + " " + c.typed);
        // A fresh dialog for each case, because OK closes it. The settings file is not emptied in
        // between, so later cases start from what earlier ones saved.
        CErscheinung d;
        ASSERT_TRUE(d.Create(CErscheinung::IDD));
        Type(d, c.control, c.typed);
        Press(d, platform::IDOK);
        EXPECT_EQ(Key(c.section, c.key), c.written);
    }
    // The last zoom typed was 1, raised to 2, and the cases after it leave that field alone. The
    // shell's copy and the one the imaging code uses both have to hold it.
    EXPECT_EQ(shell::Magnifier.zoom, 2);
    int zoom = 0;
    imaging::GetMagnifierSetting(imaging::kMagnifierZoom, &zoom);
    EXPECT_EQ(zoom, 2);
}

TEST_F(SettingsDialogsTest, AppearanceWritesSwitchesButtonSizeAndMenuFont) {
    // The dialog takes its first state from these globals, so they are set before Create.
    shell::Screen.syscolor = 1;
    shell::Fonts.menuButton = 32;
    shell::Fonts.menuFont = -1;
    CErscheinung d;
    ASSERT_TRUE(d.Create(CErscheinung::IDD));
    EXPECT_TRUE(Checked(d, 1925));
    EXPECT_TRUE(Checked(d, 2033));
    EXPECT_TRUE(Checked(d, 2035));
    // A stored menu font of -1 is shown as the ticked box 2035 with a 0 in the size field.
    EXPECT_EQ(d.GetDlgItemText(2036), "0");
    EXPECT_TRUE(Checked(d, 1904));  // black 1 is "Darkness"
    Press(d, 1903);
    Press(d, 2031);
    // Unticks the box, so that the size typed next is the one saved. The 90 is then cut to 72, the
    // same upper end as for the other fonts.
    Press(d, 2035);
    Type(d, 2036, "90");
    Screenshot(d, "appearance-dialog.png");
    Press(d, platform::IDOK);
    EXPECT_EQ(Key("Screen", "syscolor"), "1");
    EXPECT_EQ(Key("Screen", "black"), "0");
    EXPECT_EQ(shell::Screen.black, 0);
    EXPECT_EQ(Key("Menue", "button"), "16");
    EXPECT_EQ(Key("Menue", "schrift"), "72");
    // Nothing touched this setting: OK also writes values that were left as they were.
    EXPECT_EQ(Key("Series", "usegradation"), "0");
}

TEST_F(SettingsDialogsTest, AppearanceSecondScreenClicks) {
    shell::ScreenLayout = 1;
    CErscheinung d;
    ASSERT_TRUE(d.Create(CErscheinung::IDD));
    // The right screen begins where the first one ends. With a full width of 1280, X becomes 1280,
    // and the left screen pressed below gives -1280.
    Press(d, CErscheinung::IDC_RIGHT_SCREEN);
    EXPECT_EQ(d.GetDlgItemText(CErscheinung::IDC_X), std::to_string(FullWidth()));
    EXPECT_EQ(d.GetDlgItemText(CErscheinung::IDC_DX), std::to_string(FullWidth()));
    EXPECT_EQ(d.GetDlgItemText(CErscheinung::IDC_DY), std::to_string(FullHeight()));
    // The position is worked out for the left and right choices, so it cannot be typed until the
    // fixed choice is pressed.
    EXPECT_FALSE(Enabled(d, CErscheinung::IDC_X));
    Press(d, CErscheinung::IDC_LEFT_SCREEN);
    // The three boxes shut each other out: ticking one clears the one before.
    EXPECT_FALSE(Checked(d, CErscheinung::IDC_RIGHT_SCREEN));
    EXPECT_EQ(d.GetDlgItemText(CErscheinung::IDC_X), std::to_string(-FullWidth()));
    Press(d, CErscheinung::IDC_FIXED_SCREEN);
    EXPECT_FALSE(Checked(d, CErscheinung::IDC_LEFT_SCREEN));
    EXPECT_TRUE(Enabled(d, CErscheinung::IDC_X));
    EXPECT_TRUE(Enabled(d, CErscheinung::IDC_DY));
    Type(d, CErscheinung::IDC_X, "-100");
    Press(d, platform::IDOK);
    EXPECT_EQ(Key("Screen", "moni2fk"), "1");
    EXPECT_EQ(Key("Screen", "moni2fx"), "-100");
    EXPECT_EQ(shell::Screen.moni2fx, -100);

    // Without a second-screen box the file keeps what was typed, memory the full screen.
    shell::Screen.moni2fk = 0;
    CErscheinung none;
    ASSERT_TRUE(none.Create(CErscheinung::IDD));
    EXPECT_FALSE(Checked(none, CErscheinung::IDC_FIXED_SCREEN));
    Type(none, CErscheinung::IDC_X, "77");
    Press(none, platform::IDOK);
    EXPECT_EQ(Key("Screen", "moni2fx"), "77");
    EXPECT_EQ(shell::Screen.moni2fx, 0);
    EXPECT_EQ(shell::Screen.moni2fdx, FullWidth());
}

TEST_F(SettingsDialogsTest, AppearanceWithTwoScreenLayoutShowsTheWholeDesktopDisabled) {
    // With layout 2 the two screens count as one desktop: it starts at 0, is twice the full width,
    // and no placement can be chosen, even though moni2 is set.
    shell::ScreenLayout = 2;
    shell::Screen.moni2 = 1;
    CErscheinung d;
    ASSERT_TRUE(d.Create(CErscheinung::IDD));
    for (int id : {CErscheinung::IDC_RIGHT_SCREEN, CErscheinung::IDC_LEFT_SCREEN, CErscheinung::IDC_FIXED_SCREEN}) {
        EXPECT_FALSE(Checked(d, id)) << id;
        EXPECT_FALSE(Enabled(d, id)) << id;
    }
    EXPECT_EQ(d.GetDlgItemText(CErscheinung::IDC_X), "0");
    EXPECT_EQ(d.GetDlgItemText(CErscheinung::IDC_Y), "0");
    EXPECT_EQ(d.GetDlgItemText(CErscheinung::IDC_DX), std::to_string(2 * FullWidth()));
    EXPECT_FALSE(Enabled(d, CErscheinung::IDC_DX));
}

TEST_F(SettingsDialogsTest, AppearanceUnderControlledOperationWritesWithoutRedressing) {
    // Controlled operation may save settings but must not redress the windows, so the file is
    // checked in both passes and afterOk only counts in the first.
    for (int controlled : {0, 1}) {
        SCOPED_TRACE(controlled);
        shell::ControlledOperation = controlled;
        int redressed = 0;
        CErscheinung d;
        d.afterOk = [&] { ++redressed; };
        ASSERT_TRUE(d.Create(CErscheinung::IDD));
        Press(d, 1961);
        Press(d, platform::IDOK);
        EXPECT_EQ(Key("Screen", "smartzoom"), "1");
        EXPECT_EQ(redressed, controlled ? 0 : 1);
        // File and memory both go back to off. Otherwise the press in the second pass would untick
        // the box, and an old "1" in the file could pass for a new one.
        Settings("");
        shell::Screen.smartzoom = 0;
    }
}

// ---- Path settings -----------------------------------------------------------------------------

TEST_F(SettingsDialogsTest, PathSettingsStopsAtFewRawImagesAfterThePathKeys) {
    CPfadDlg d;
    ASSERT_TRUE(d.Create(CPfadDlg::IDD));
    Screenshot(d, "path-settings-dialog.png");
    Type(d, 1236, "\\\\srv");
    // Below the lowest number allowed, so OK corrects the field to 10 and keeps the dialog open
    // instead of saving a value nobody has seen.
    Type(d, CPfadDlg::IDC_MAX_RAW, "5");
    Press(d, platform::IDOK);
    EXPECT_TRUE(Open(d));
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_MAX_RAW), "10");
    // The path keys come before the check and are already saved, while the two keys below come
    // after it and are still missing. The order in which OK writes is therefore part of what this
    // test holds fast.
    EXPECT_EQ(Key("nuropath", "servpath"), "\\\\srv");
    EXPECT_EQ(Key("nuropath", "maxunproc"), "<missing>");
    EXPECT_EQ(Key("Screen", "dual"), "<missing>");
    // The corrected 10 is accepted, so the second OK writes the rest and closes.
    Press(d, platform::IDOK);
    EXPECT_FALSE(Open(d));
    EXPECT_EQ(Key("nuropath", "maxunproc"), "10");
    EXPECT_EQ(shell::StorageLimits.maxUnproc, 10);
}

TEST_F(SettingsDialogsTest, PathSettingsNumbersMeetTheirChecks) {
    // 1,200 MB free: the offered limit is (1200 - 200) x 0.67.
    platform::SetTestFreeSpace(1200ull * 1024 * 1024);
    CPfadDlg d;
    ASSERT_TRUE(d.Create(CPfadDlg::IDD));
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_INBUFF), "670");
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_MAX_RAW), "500");
    // Zero is refused with a message and the field goes back to 670. The dialog stays open, so it
    // takes a second OK to save.
    Type(d, CPfadDlg::IDC_INBUFF, "0");
    Type(d, 1017, "-5");  // not a number: 0, never a huge unsigned
    Type(d, 1009, "0");
    Type(d, 1010, "x");
    Press(d, platform::IDOK);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "11280\n'inbuff' must not be 0!");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_INBUFF), "670");
    EXPECT_TRUE(Open(d));
    Press(d, platform::IDOK);
    EXPECT_FALSE(Open(d));
    EXPECT_EQ(Key("nuropath", "maxibuf"), "670");
    // Bad numbers end differently by field: the -5 is saved as 0, while the "0" and the "x" are
    // raised to 50.
    EXPECT_EQ(Key("nuropath", "maxtestpic"), "0");
    EXPECT_EQ(Key("nuropath", "minpout"), "50");
    EXPECT_EQ(Key("nuropath", "minuend"), "50");
    EXPECT_EQ(Key("nuropath", "minubef"), "50");
    // A negative raw-image limit stops like a small one.
    CPfadDlg negative;
    ASSERT_TRUE(negative.Create(CPfadDlg::IDD));
    Type(negative, CPfadDlg::IDC_MAX_RAW, "-5");
    Press(negative, platform::IDOK);
    EXPECT_EQ(negative.GetDlgItemText(CPfadDlg::IDC_MAX_RAW), "10");
    EXPECT_TRUE(Open(negative));
}

TEST_F(SettingsDialogsTest, InbuffDefaultIsComputedInSixtyFourBits) {
    // At 150 MB there is less than the 200 MB reserve, so the free space itself is offered and no
    // negative number comes out. At 1,200 MB it is (1200 - 200) * 67 / 100 = 670.
    EXPECT_EQ(app::ui::InbuffDefaultMegabytes(150ull * 1024 * 1024), 150);
    EXPECT_EQ(app::ui::InbuffDefaultMegabytes(1200ull * 1024 * 1024), 670);
    // 8 TiB free: far beyond 32 bits of megabytes times 67.
    EXPECT_EQ(app::ui::InbuffDefaultMegabytes(8ull << 40), (8ll * 1024 * 1024 - 200) * 67 / 100);
}

TEST_F(SettingsDialogsTest, PathSettingsSwitchesDualScreenAndSending) {
    // Written before Create, which reads the file and also takes dual=2 into shell::ScreenLayout,
    // as the check below shows.
    Settings("[Screen]\ndual=2\n[PicSend]\nMail=0\nTEQPath=t:\\teq\n");
    CPfadDlg d;
    ASSERT_TRUE(d.Create(CPfadDlg::IDD));
    EXPECT_EQ(shell::ScreenLayout, 2);
    EXPECT_TRUE(Checked(d, 1388));
    EXPECT_TRUE(Checked(d, CPfadDlg::IDC_TEQ_BOX));
    EXPECT_FALSE(Checked(d, CPfadDlg::IDC_MAIL));
    // No "click-n-type" under the program folder.
    EXPECT_FALSE(Enabled(d, CPfadDlg::IDC_TOUCH_SCREEN));
    // An empty path leaves nowhere to send to, so the box is disabled and the choice moves to
    // mail.
    Type(d, CPfadDlg::IDC_TEQ_PATH, "");
    EXPECT_FALSE(Enabled(d, CPfadDlg::IDC_TEQ_BOX));
    EXPECT_TRUE(Checked(d, CPfadDlg::IDC_MAIL));
    // A path makes the box available again but does not choose it: mail stays ticked, and that is
    // why Mail is saved as 1.
    Type(d, CPfadDlg::IDC_TEQ_PATH, "u:");
    EXPECT_TRUE(Enabled(d, CPfadDlg::IDC_TEQ_BOX));
    // The box was ticked for dual=2, so this press unticks it and OK saves 1. The second dialog
    // below ticks it again and gets 2.
    Press(d, 1388);
    Press(d, 1724);
    Press(d, 2076);
    Press(d, platform::IDOK);
    EXPECT_EQ(Key("Screen", "dual"), "1");
    EXPECT_EQ(shell::ScreenLayout, 1);
    EXPECT_EQ(Key("mammomodus", "active"), "1");
    EXPECT_EQ(shell::MammographyMode, 1);
    EXPECT_EQ(Key("Mode", "cad16"), "1");
    EXPECT_EQ(Key("PicSend", "Mail"), "1");
    EXPECT_EQ(Key("PicSend", "TEQPath"), "u:");

    CPfadDlg again;
    ASSERT_TRUE(again.Create(CPfadDlg::IDD));
    Press(again, 1388);
    Press(again, platform::IDOK);
    EXPECT_EQ(Key("Screen", "dual"), "2");
}

TEST_F(SettingsDialogsTest, PathSettingsTextsDerivedFoldersAndTheirLength) {
    // The file below has no key for this folder, so the field has to fall back to the value in
    // memory. Keys that are in the file, such as servpath, are taken from there.
    std::snprintf(shell::Folders.roentPath, sizeof shell::Folders.roentPath, "%s", "r:\\inbox");
    Settings("[nuropath]\nservpath=\\\\srv\nnurooff=nuro\nunixpath=u:\\x\naufnpath=\n");
    CPfadDlg d;
    ASSERT_TRUE(d.Create(CPfadDlg::IDD));
    EXPECT_EQ(d.GetDlgItemText(1003), "r:\\inbox");  // missing key: the value in force
    EXPECT_EQ(d.GetDlgItemText(1768), "e:");
    EXPECT_EQ(d.GetDlgItemText(1236), "\\\\srv");
    // A field takes no more than is kept.
    Type(d, 1004, std::string(400, 'a'));
    EXPECT_EQ(d.GetDlgItemText(1004).size(), 259u);
    Type(d, 1235, std::string(400, 'b'));
    EXPECT_EQ(d.GetDlgItemText(1235).size(), 255u);
    Type(d, 2041, std::string(1100, 'c'));
    EXPECT_EQ(d.GetDlgItemText(2041).size(), 1023u);
    Type(d, 1018, "w:\\woli");
    Press(d, platform::IDOK);
    // The 400 characters typed were cut by the field, so file and memory receive the same 259 and
    // neither has to cut again.
    EXPECT_EQ(Key("nuropath", "tmppath"), std::string(259, 'a'));
    EXPECT_EQ(std::string(shell::Folders.unchangedDiagnosisFolder), std::string(259, 'a'));
    // The folder typed into 1018 takes over as the diagnosis folder, while the text from 1004
    // stays in unchangedDiagnosisFolder.
    EXPECT_STREQ(shell::Folders.diagnosisFolder, "w:\\woli");
    // The aufnpath key is empty in the file, and an empty one takes over unixpath.
    EXPECT_STREQ(shell::Folders.aufnPath, "u:\\x");
    EXPECT_EQ(std::string(shell::Site.institutionAddress).size(), 1023u);
    // Joined from servpath and nurooff with the backslashes turned round: \\srv and nuro give
    // //srv/nuro, and the fixed names follow.
    EXPECT_EQ(shell::ServerLocation.wasteFolder, "//srv/nuro/muelldir");
    EXPECT_EQ(shell::ServerLocation.settingsFile, "//srv/nuro/path/nuropath.ini");
}

TEST_F(SettingsDialogsTest, PathSettingsDefaultTakesTheServerFile) {
    const std::string server = folder_ / "server";
    std::snprintf(shell::ServerLocation.serverPath, sizeof shell::ServerLocation.serverPath, "%s", server.c_str());
    std::snprintf(shell::ServerLocation.subFolder, sizeof shell::ServerLocation.subFolder, "%s", "nuro");
    // The names built from the server path and subfolder are not updated by the two copies above.
    // This call derives them, among them the settings file that the default button looks for.
    shell::DeriveServerLocationNames();
    std::snprintf(shell::Folders.rntaPath, sizeof shell::Folders.rntaPath, "%s", "kept");
    CPfadDlg d;
    ASSERT_TRUE(d.Create(CPfadDlg::IDD));
    Type(d, 1235, "typed");
    Press(d, CPfadDlg::IDC_DEFAULT);
    // The server file does not exist yet, so the press gives one message and leaves the typed text
    // alone.
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "12211\n'NUROPATH.INI' is not available or not accessible on the server!");
    EXPECT_EQ(d.GetDlgItemText(1235), "typed");

    std::filesystem::create_directories(server + "/nuro/path");
    kvtest::WriteFileBytes(server + "/nuro/path/nuropath.ini", "[nuropath]\npraxname=Praxis Nord\ntmppath=d:\\wait\n");
    Press(d, CPfadDlg::IDC_DEFAULT);
    // Still the one box from before: this time the file was found and no new message came.
    EXPECT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(d.GetDlgItemText(1235), "Praxis Nord");
    EXPECT_EQ(d.GetDlgItemText(1004), "d:\\wait");
    // The server file has no key for this field, so the value in force stays and is not emptied.
    EXPECT_EQ(d.GetDlgItemText(1013), "kept");
}

TEST_F(SettingsDialogsTest, PathSettingsGdtShowsTheProgramsIniFolder) {
    std::snprintf(shell::Folders.unixPath, sizeof shell::Folders.unixPath, "%s", "u:\\query");
    std::snprintf(shell::Folders.aufnPath, sizeof shell::Folders.aufnPath, "%s", "u:\\work");
    CPfadDlg d;
    ASSERT_TRUE(d.Create(CPfadDlg::IDD));
    // First press: both fields show the ini folder. The second brings back what they held before,
    // so those texts must be kept while the switch is on. The third turns it on again for saving.
    Press(d, CPfadDlg::IDC_GDT);
    const std::string ini = platform::JoinPath(folder_.Path(), "ini");
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_ARCHIVE_QUERY), ini);
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_WORK_LIST), ini);
    Press(d, CPfadDlg::IDC_GDT);
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_ARCHIVE_QUERY), "u:\\query");
    EXPECT_EQ(d.GetDlgItemText(CPfadDlg::IDC_WORK_LIST), "u:\\work");
    Press(d, CPfadDlg::IDC_GDT);
    Press(d, platform::IDOK);
    EXPECT_EQ(Key("Mode", "gdt"), "1");
    // With the switch on, the ini folder is also what gets saved as the path, not the u:\query
    // from before.
    EXPECT_EQ(Key("nuropath", "unixpath"), ini);
}

// ---- launchers and rules -----------------------------------------------------------------------

TEST_F(SettingsDialogsTest, EachLauncherReachesItsDialog) {
    // Pairs each command number with the dialog it opens. Two commands share "1040", the selection
    // that comes before the laser imager's settings.
    const std::pair<unsigned, const char*> expected[] = {
        {32790, "134"}, {32791, "135"}, {32792, "136"}, {32793, "137"}, {32814, "167"}, {32824, "1040"},
        {32827, "176"}, {32828, "177"}, {32835, "201"}, {32849, "215"}, {32853, "218"}, {32886, "238"},
        {32892, "240"}, {32893, "242"}, {32927, "266"}, {32934, "269"}, {32944, "287"}, {32950, "291"},
        {32951, "1040"}, {32969, "317"}, {33002, "129"},
    };
    // Equal sizes mean that a launcher added without a row here fails the test.
    ASSERT_EQ(app::ui::SettingsLaunchers().size(), std::size(expected));
    // Arms left by other code could hide one that is not registered, so the table starts empty. It
    // is emptied again at the end for the tests that follow.
    shell::ClearCommandArms();
    app::ui::RegisterSettingsLaunchers(nullptr);
    for (const auto& [id, dialog] : expected) {
        SCOPED_TRACE(id);
        // Cleared for each command, so the count of one below belongs to this launcher alone.
        boxes_.Clear();
        // The answer is laid down before the command runs, so the dialog is recorded and cancelled
        // at once and does not wait for input.
        boxes_.AnswerDialog(dialog, platform::IDCANCEL);
        const shell::CommandArmEntry* arm = shell::FindCommandArm(id);
        ASSERT_NE(arm, nullptr);
        EXPECT_FALSE(arm->thenBase);
        // The video settings look for a capture device first (their own tests run them).
        if (id == 32835) continue;
        arm->arm(shell::CommandCall{id, id, 0});
        // Cancelling the laser imager's selection opens no settings dialog.
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_TRUE(boxes_.Boxes()[0].dialog);
        EXPECT_EQ(boxes_.Boxes()[0].text, dialog);
    }
    const auto video = std::find_if(app::ui::SettingsLaunchers().begin(), app::ui::SettingsLaunchers().end(),
                                    [](const app::ui::SettingsLauncher& l) { return l.id == 32835; });
    ASSERT_NE(video, app::ui::SettingsLaunchers().end());
    // The video launcher was not run in the loop, so the function it would call is compared
    // instead.
    EXPECT_EQ(video->run, &app::ui::Launch<capture::ui::RunVideoSettingsDialog>);
    shell::ClearCommandArms();
}

TEST_F(SettingsDialogsTest, EnablingRulesOfWaitingImagesAndPatientData) {
    app::CommandState s;
    // Starts as false, so a true afterwards can only come from the call.
    bool enable = false;
    ASSERT_TRUE(app::CommandEnabling(32945, s, &enable, nullptr));
    EXPECT_TRUE(enable);
    s.viewerMode = 1;
    app::CommandEnabling(32945, s, &enable, nullptr);
    EXPECT_FALSE(enable);

    CKolvan32Doc archived;
    archived.record.archiveFetch = 1;
    // The entry asks this function for the document, so the test can hand it one without any open
    // window. The document has to outlive the entry, which keeps a reference to it.
    const platform::MessageMapEntry entry =
        patient::ui::EditPatientUpdateEntry([&](platform::CCmdTarget&) { return &archived; });
    struct Case {
        int viewer, mode;
        bool enabled;
    };
    // Viewer mode alone decides: with it the entry is disabled in both operating modes, without it
    // enabled in both.
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{1, 1, false}, Case{0, 1, true}}) {
        SCOPED_TRACE(c.viewer * 10 + c.mode);
        shell::ViewerMode = c.viewer;
        shell::OperatingMode = c.mode;
        // A new object for each case, so no enabled state is carried over from the last one.
        platform::CCmdUI ui(32946);
        entry.update(archived, ui);
        EXPECT_EQ(ui.IsEnabled(), c.enabled);
    }
}

// ---- the re-skin of the main frame -------------------------------------------------------------

class AppearanceFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::StartMainFrameState(root_.Path());
        kvtest::AddImageTemplate<kvtest::TableImageDoc, kvtest::PlainView>(app_, 1);
    }
    void TearDown() override {
        // The frame is opened by the test and not in SetUp, because the look has to be chosen
        // first. It is still null if the test fails before that. The frame closes before the state
        // it uses is taken down.
        if (frame_) kvtest::CloseMainFrame(app_, frame_);
        kvtest::EndMainFrameState();
    }
    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    app::ui::CMainFrame* frame_ = nullptr;
};

// The look changed to system colours: OK re-dresses the buttons and the tool bar, whose key
// pixels then take the button face.
TEST_F(AppearanceFrameTest, SystemColoursReskinButtonsAndToolBar) {
    // The frame has to start in the program's own look, or there would be no change to see after
    // OK.
    shell::Screen.syscolor = 0;
    frame_ = kvtest::OpenMainFrame(app_, platform::SW_SHOW);
    ASSERT_NE(frame_, nullptr);
    controls::ui::CToolBar24& bar = frame_->ToolBar();
    // The untouched picture is loaded beside the bar's own images, because only there can the key
    // colour still be found.
    const QImage strip = controls::ui::LoadBitmapResource(static_cast<int>(bar.BitmapId()));
    ASSERT_FALSE(strip.isNull());
    const int s = controls::ToolBarImageSize;
    // Negative means not found. Both loops stop at the first magenta pixel and look only at the
    // part of the strip that the bar's images cover.
    QPoint key(-1, -1);
    for (int y = 0; y < strip.height() && key.x() < 0; ++y)
        for (int x = 0; x < s * static_cast<int>(bar.ImageList().size()) && key.x() < 0; ++x)
            if (strip.pixelColor(x, y) == QColor(255, 0, 255)) key = QPoint(x, y);
    ASSERT_GE(key.x(), 0);
    // Turns a place in the long strip into an image and a column within it. If s were 24, x = 50
    // would be column 2 of image 2. The bar is asked anew on each call, so the same function
    // serves before and after the change.
    const auto keyPixel = [&] { return bar.ImageList()[key.x() / s].pixelColor(key.x() % s, key.y()); };
    EXPECT_EQ(keyPixel(), QColor(211, 214, 223));
    // The button has its pictures in the program's own look and has to lose them with system
    // colours, as checked after OK.
    EXPECT_TRUE(frame_->Button(0).ImageListLoaded());

    shell::Screen.syscolor = 1;
    // Has to stand before RunAppearanceSettings, which opens dialog 317 and comes back only when
    // it is answered. IDOK is needed because the redressing belongs to OK.
    boxes_.AnswerDialog("317", platform::IDOK);
    app::ui::RunAppearanceSettings(frame_);
    EXPECT_EQ(keyPixel(), controls::ui::SysColor(controls::ui::COLOR_BTNFACE));
    EXPECT_FALSE(frame_->Button(0).ImageListLoaded());
    EXPECT_EQ(controls::ToolBarBackgroundId, 319);
    ASSERT_NE(app::ui::MainStatusBar, nullptr);
    // The status bar takes the button face as well, so the whole frame follows the change and not
    // just the tool bar.
    EXPECT_EQ(app::ui::MainStatusBar->BkColor(), controls::ui::GetSysColor(controls::ui::COLOR_BTNFACE));
}

}  // namespace
