// The video settings: the clamps of the dermatology values, the device choice of CVCapSel, what
// OK writes, and the dialogs on screen (offscreen) over the pattern device.
#include "capture/video_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "capture/tests/capture_fixture.h"
#include "capture/ui/journal_dialogs.h"
#include "capture/ui/live_window.h"
#include "capture/ui/video_settings_dialog.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/threads.h"
#include "platform/ui/dialog_template.h"
#include "shell/command_ids.h"
#include "shell/language.h"

namespace {

// Screenshots for a look by eye, only when a folder is named.
void SaveShot(QWidget* w, const char* name) {
    // Nothing is saved when the variable is unset or the widget is null, and a failed save goes
    // unnoticed, so a screenshot can never make a test fail.
    const char* dir = std::getenv("CAPTURE_TEST_SHOT_DIR");
    if (!dir || !w) return;
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

TEST(VideoSettingsValues, DermatologyValuesAreClamped) {
    // zoom2 holds hundredths. "12.5" stops at the upper limit 1200, "-1" at 0, and "7.257" becomes
    // 725 because digits after the second are cut, not rounded. Text that is no number counts as
    // 0.
    struct Case {
        const char* text;
        int zoom2;
        const char* shown;
    } cases[] = {{"9", 900, "9.00"}, {"12.5", 1200, "12.00"}, {"-1", 0, "0.00"}, {"0.5", 50, "0.50"},
                 {"7.257", 725, "7.25"}, {"abc", 0, "0.00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(capture::ParseMicroFieldWidth(c.text), c.zoom2) << c.text;
        // The text is made from the parsed value and not from the input, so what is shown is
        // already clamped: "12.5" comes back as "12.00".
        EXPECT_EQ(capture::FormatMicroFieldWidth(capture::ParseMicroFieldWidth(c.text)), c.shown) << c.text;
    }
    // The magnification is a whole number kept within 0 to 1023.
    EXPECT_EQ(capture::ParseMagnification("2000"), 1023);
    EXPECT_EQ(capture::ParseMagnification("-5"), 0);
    EXPECT_EQ(capture::ParseMagnification("750"), 750);
    EXPECT_STREQ(capture::VideoDriverKindName(1), "Windows Driver Model");
    EXPECT_STREQ(capture::VideoDriverKindName(7), "Unknown Video");
}

TEST(VideoSettingsValues, DeviceChoiceOfTheDeviceList) {
    char table[3][1024] = {"Cam A 1.0", "Cam B 2.0", "Grabber 3.1"};
    // Kind 0 goes by the index vidCap, and an index outside the three entries (5 or -1) falls back
    // to 0. Kind 1 goes by the name: "Cam B" finds entry 1, "Cam B 2.0", by its beginning although
    // vidCap says 0, while an unknown or empty name gives 0. Kind 2 takes entry 0 even where index
    // and name both point at entry 2.
    struct Case {
        int kind, vidCap;
        const char* name;
        int chosen;
    } cases[] = {
        {0, 1, "", 1}, {0, 5, "", 0}, {0, -1, "", 0}, {1, 0, "Cam B", 1}, {1, 2, "Cam C", 0}, {1, 2, "", 0}, {2, 2, "Grabber", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capture::ChooseVideoDevice(c.kind, 3, table, c.vidCap, c.name), c.chosen) << c.kind << c.name;
    // An empty list gives -1 and not the fallback 0, so a caller can tell that there is no device
    // at all.
    EXPECT_EQ(capture::ChooseVideoDevice(0, 0, table, 0, ""), -1);
}

TEST(VideoSettingsValues, OkWritesFileAndRunValues) {
    capturetest::CaptureRoot root;
    // WriteVideoSettings changes the global shell::Devices as well as the file, so the old values
    // are put back at the end. The EXPECT checks do not return early, so that last line is reached
    // even when one fails.
    const shell::DeviceSettings saved = shell::Devices;
    const std::string ini = root / "kolvanto.ini";
    // The key is given a value beforehand because the input below sets nothing for it; only then
    // can the test tell an untouched key from one written as 0.
    kv::IniWriteString("video", "White0", "2", ini.c_str());
    capture::VideoSettingsInput in;
    in.beep = true;
    in.footSwitch1 = "COM1";
    in.footSwitch2 = "keine";
    in.magnification = "800";
    in.fieldWidth = "9";
    in.white1 = 0;
    in.previewWidth = 320;
    in.previewHeight = 240;
    in.vidCap = 0;
    in.vidName = "Kolvanto test pattern 1.0.0";
    capture::WriteVideoSettings(in);
    EXPECT_EQ(kv::IniReadInt("video", "Zoom2", 0, ini.c_str()), 900);
    EXPECT_EQ(kv::IniReadInt("video", "White0", 0, ini.c_str()), 2);  // no button: file as it was
    // File and run value part here: the key keeps its 2 while the running program works with 0.
    EXPECT_EQ(shell::Devices.videoWhite0, 0);
    // The default 9 differs from the expected 0, so a key that was never written cannot pass for a
    // written 0.
    EXPECT_EQ(kv::IniReadInt("video", "White1", 9, ini.c_str()), 0);
    EXPECT_EQ(kv::IniReadInt("video", "Beep", 0, ini.c_str()), 1);
    EXPECT_EQ(kv::IniReadInt("video", "lastdx", 0, ini.c_str()), 320);
    EXPECT_STREQ(shell::Devices.footSwitch1, "COM1");
    shell::Devices = saved;
}

// The dialog reads the device keys as the start-up does: a missing "Geraet" is "SONO", not empty.
TEST(VideoSettingsValues, DialogReadsTheDeviceKeysWithTheStartUpDefaults) {
    capturetest::CaptureRoot root;
    const shell::DeviceSettings saved = shell::Devices;
    const std::string ini = root / "kolvanto.ini";
    // Each file leaves out one key. The first has no "Geraet" and a Zoom1 of 2000, which is
    // clamped to 1023; the second has no Zoom1, which then defaults to 750.
    struct Case {
        const char* file;
        const char* device;
        int zoom1;
    } cases[] = {{"[video]\nZoom1=2000\n", "SONO", 1023}, {"[video]\nGeraet=ANGIO\n", "ANGIO", 750}};
    for (const Case& c : cases) {
        kvtest::WriteFileBytes(ini, c.file);
        // Neither "ENDO" nor 1 is expected in a case, so a value that the read leaves alone shows
        // up as a failure.
        std::strcpy(shell::Devices.videoDevice, "ENDO");
        shell::Devices.videoZoom1 = 1;
        capture::ReadVideoDialogSettings();
        EXPECT_STREQ(shell::Devices.videoDevice, c.device) << c.file;
        EXPECT_EQ(shell::Devices.videoZoom1, c.zoom1) << c.file;
        EXPECT_STREQ(shell::Devices.footSwitch1, "keine") << c.file;
    }
    shell::Devices = saved;
}

// Common ground of the dialog tests: they run only against the pattern device, and boxes_ answers
// the modal dialogs by template number from a script, so nothing waits for a user.
class VideoDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
        saved_ = shell::Devices;
    }
    // This also runs after a failed ASSERT, so a test that returns early still gives up the live
    // window and its changes to shell::Devices.
    void TearDown() override {
        capture::ui::DestroyLiveWindow();
        shell::Devices = saved_;
    }
    capturetest::CaptureRoot root_;
    shell::DeviceSettings saved_;
    platform::MessageBoxRecorder boxes_;
};

TEST_F(VideoDialogsTest, SettingsDialogOpensItsOwnVideoAndWritesOnOk) {
    const std::string ini = root_ / "kolvanto.ini";
    kv::IniWriteString("video", "Zoom2", "900", ini.c_str());
    // The answers have to be queued before Create, because Create itself runs dialog 309 and then
    // the device list 223.
    boxes_.AnswerDialog("309", platform::IDOK);
    boxes_.AnswerDialog("223", platform::IDOK);
    capture::ui::CVideinstell dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(capture::VideoDeviceOpen());
    // This marks the video as opened by the dialog itself, which is why the device is expected to
    // be closed again after DestroyWindow.
    EXPECT_EQ(capture::ui::VideoOpenedBySettings, 1);
    EXPECT_EQ(dialog.GetDlgItemText(capture::ui::CVideinstell::IDC_ZOOM2), "9.00");
    EXPECT_EQ(dialog.GetDlgItemText(capture::ui::CVideinstell::IDC_KIND), "Video for Windows");
    ASSERT_NE(dialog.OptionsMenu(), nullptr);
    EXPECT_EQ(dialog.OptionsMenu()->actions().size(), 3);
    capture::ui::CLiveVideoWindow* live = capture::ui::LiveWindow();
    ASSERT_NE(live, nullptr);
    // At least one frame must have arrived before the screenshots, or the live window would have
    // no picture to show.
    ASSERT_TRUE(kvtest::WaitUntil([live] { return live->ShownFrameNumber() > 0; }));
    dialog.GetWidget()->show();
    kvtest::RunEventsFor(50);
    SaveShot(dialog.GetWidget(), "dialog_201.png");
    SaveShot(live->GetWidget(), "live_window_from_201.png");

    dialog.SetDlgItemText(capture::ui::CVideinstell::IDC_ZOOM2, "12.5");
    // The command is sent straight to the dialog in place of a click on OK. It is handled before
    // SendMessage returns, so the file can be read on the next line.
    dialog.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
    EXPECT_EQ(kv::IniReadInt("video", "Zoom2", 0, ini.c_str()), 1200);
    EXPECT_EQ(kv::IniReadInt("video", "lastdx", 0, ini.c_str()), 320);
    char name[128] = {};
    kv::IniReadString("video", "vidname", "", name, sizeof name, ini.c_str());
    EXPECT_STREQ(name, "Kolvanto test pattern 1.0.0");
    dialog.DestroyWindow();
    // The dialog's own video goes with it.
    EXPECT_FALSE(capture::VideoDeviceOpen());
    // The live window goes together with the device, so the pointer taken above must not be used
    // from here on.
    EXPECT_EQ(capture::ui::LiveWindow(), nullptr);
    EXPECT_NE(kvtest::ReadFileBytes(root_ / "video.ini").find("[VFW0]"), std::string::npos);
}

// The driver's format and source choices are template dialogs, so an unattended run answers
// them like every other dialog instead of hanging on a box it cannot see.
TEST_F(VideoDialogsTest, FormatAndSourceChoicesAreAnsweredByTheScript) {
    boxes_.AnswerDialog("309", platform::IDOK);
    boxes_.AnswerDialog("223", platform::IDOK);
    capture::ui::CVideinstell dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_NE(dialog.OptionsMenu(), nullptr);
    const QList<QAction*> actions = dialog.OptionsMenu()->actions();
    // An ASSERT and not an EXPECT, because the two indexed accesses below need both entries to
    // exist.
    ASSERT_GE(actions.size(), 2);
    boxes_.AnswerDialog("330", platform::IDOK);
    boxes_.AnswerDialog("331", platform::IDCANCEL);
    actions[0]->trigger();  // "Video Format..."
    actions[1]->trigger();  // "Video Source..."
    // Each answered dialog becomes "template answer", with IDOK as 1 and IDCANCEL as 2, so "331 2"
    // is the cancelled source choice. Plain message boxes are left out, and the order of the
    // entries is checked too.
    std::vector<std::string> answered;
    for (const platform::RecordedBox& b : boxes_.Boxes())
        if (b.dialog) answered.push_back(b.text + " " + std::to_string(b.answer));
    EXPECT_EQ(answered, (std::vector<std::string>{"309 1", "223 1", "330 1", "331 2"}));
    // Cancelling the source choice must not close the video.
    EXPECT_TRUE(capture::VideoDeviceOpen());
    dialog.DestroyWindow();
}

TEST_F(VideoDialogsTest, VideoChoiceReportsTheChosenItem) {
    struct Case {
        int select;  // -1: the field left empty
        int chosen;
    } cases[] = {{1, 1}, {0, 0}, {-1, -1}};
    for (const Case& c : cases) {
        capture::ui::CVideoChoice choice(capture::ui::CVideoChoice::IDD_FORMAT, {"320 x 240 RGB", "640 x 480 RGB"}, 0);
        ASSERT_TRUE(choice.Create());
        platform::ui::CWnd* combo = choice.GetDlgItem(capture::ui::CVideoChoice::IDC_CHOICE);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->SendMessage(platform::ui::CB_GETCOUNT, 0, 0), 2);
        // One picture is enough, so only the first case shows the dialog.
        if (c.select == 1) {
            choice.GetWidget()->show();
            kvtest::RunEventsFor(30);
            SaveShot(choice.GetWidget(), "dialog_330.png");
        }
        // An index of -1 clears the selection of a combo box. The dialog must then report -1 and
        // not fall back to the 0 passed to its constructor.
        combo->SendMessage(platform::ui::CB_SETCURSEL, static_cast<platform::WPARAM>(c.select), 0);
        choice.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
        EXPECT_EQ(choice.m_chosen, c.chosen) << c.select;
        choice.DestroyWindow();
    }
}

TEST_F(VideoDialogsTest, DeviceListSelectsTheStoredDevice) {
    // The driver kind is global and decides which devices are listed, so the test sets it and does
    // not rely on what ran before.
    capture::VideoDriverKind = 0;
    capture::ui::CVCapSel select;
    boxes_.AnswerDialog("223", platform::IDOK);
    ASSERT_EQ(select.DoModal(), platform::IDOK);
    EXPECT_EQ(select.m_index, 0);
    EXPECT_EQ(select.m_name, "Kolvanto test pattern 1.0.0");
    // Without any device the list ends at once.
    kvtest::ScopedEnv none("KOLVANTO_TEST_CAPTURE", nullptr);
    capture::ui::CVCapSel empty;
    // An answer is queued although none should be needed: the result -1 instead of IDOK shows that
    // the list ended by itself.
    boxes_.AnswerDialog("223", platform::IDOK);
    EXPECT_EQ(empty.DoModal(), -1);
}

TEST_F(VideoDialogsTest, KindDialogStaysOpenWithoutAChoice) {
    capture::ui::CVidTyp kind;
    // The kinds are numbered 0 for IDC_VFW, 1 for IDC_WDM and 2 for IDC_GRABBER, so the preset 2
    // must come up as the checked grabber button.
    kind.m_kind = 2;
    ASSERT_TRUE(kind.Create());
    EXPECT_EQ(kind.IsDlgButtonChecked(capture::ui::CVidTyp::IDC_GRABBER), 1u);
    // No button in the range has the id 0, so this call clears all of them, and OK then finds no
    // choice.
    kind.CheckRadioButton(capture::ui::CVidTyp::IDC_VFW, capture::ui::CVidTyp::IDC_GRABBER, 0);
    kind.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
    EXPECT_TRUE(kind.IsWindowVisible());
    kind.CheckRadioButton(capture::ui::CVidTyp::IDC_VFW, capture::ui::CVidTyp::IDC_GRABBER, capture::ui::CVidTyp::IDC_WDM);
    kind.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
    EXPECT_EQ(kind.m_kind, 1);
    kind.DestroyWindow();
}

// The German workstation without a camera: the device list's box before "11675", and the
// driver's other boxes, speak German.
TEST_F(VideoDialogsTest, TheDriversBoxesSpeakTheWorkstationsLanguage) {
    namespace fs = std::filesystem;
    // The language files are copied below the test's root and the language is set in its aqs.ini
    // before the reset, so that SetUpLanguage starts afresh and finds German.
    fs::copy(kvtest::InstallFolder() + "/lang", root_ / "lang", fs::copy_options::recursive);
    kvtest::WriteFileBytes(root_ / "ini/aqs.ini", "[Allgemein]\nsprachversion=DE\n");
    shell::ResetLanguage();
    shell::SetUpLanguage();
    {
        // The variable is hidden only within this block, which yields the first two boxes: the
        // empty device list and the frame grabber without its driver.
        kvtest::ScopedEnv none("KOLVANTO_TEST_CAPTURE", nullptr);
        capture::VideoDriverKind = 0;
        capture::ui::CVCapSel select;
        EXPECT_EQ(select.DoModal(), -1);
        capture::VideoDriverKind = 2;
        capture::EnumVideoDevices();  // the frame grabber's driver was never loaded
        capture::VideoDriverKind = 0;
    }
    capturetest::RecordingHost host;
    capturetest::RecordingOwner owner;
    // The owner first has no window and then a window without a submenu, so each call of
    // BuildVideoOptionsMenu stops at a different check and shows its own box.
    owner.window = false;
    capture::SetVideoCaptureContext(nullptr, 0, 0, &host, &owner, 0, shell::kFirstVideoOptionCommand);
    capture::BuildVideoOptionsMenu();
    owner.window = true;
    owner.subMenu = false;
    capture::BuildVideoOptionsMenu();
    // The texts are already recorded, so the language can be reset before they are compared, and
    // German does not stay on for later tests.
    shell::ResetLanguage();
    std::vector<std::string> texts;
    for (const platform::RecordedBox& b : boxes_.Boxes())
        if (!b.dialog) texts.push_back(b.text);
    // The umlauts are single Latin-1 bytes. A hex escape runs on over every following hex digit,
    // so a text with a letter from a to f right after one would need a split literal.
    EXPECT_EQ(texts, (std::vector<std::string>{"Keine Videoger\xE4te gefunden!", "Kein MatrixVision-Videotreiber gefunden!",
                                               "Kein g\xFCltiges Dialogfenster-Handle!", "Kein g\xFCltiges Untermen\xFC-Handle!"}));
}

TEST(VideoSettingsDeathTest, NoDeviceEndsTheProgram) {
    // In this style the child process runs the test binary anew up to the death statement instead
    // of going on from a bare fork, which matters in a program with threads. The root and the
    // hidden variable are therefore set up in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    capturetest::CaptureRoot root;
    kvtest::ScopedEnv none("KOLVANTO_TEST_CAPTURE", nullptr);
    if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    // The recorder is made inside the statement because the dialogs open in the child. Create must
    // end the process with code 1; if it returned, the test would fail. The empty pattern accepts
    // whatever is printed.
    EXPECT_EXIT(
        {
            platform::MessageBoxRecorder boxes;
            boxes.AnswerDialog("309", platform::IDOK);
            capture::ui::CVideinstell dialog;
            dialog.Create();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(VideoDialogsTest, JournalDialogsOnScreen) {
    // The mode is set before Create because the dialog enables its fields according to it.
    shell::OperatingMode = shell::kModeVideo;
    capture::ui::CVidJourn journal;
    ASSERT_TRUE(journal.Create());
    // Video mode: gender and pregnancy do not apply.
    EXPECT_FALSE(journal.GetDlgItem(capture::kJournalMale)->IsWindowEnabled());
    journal.SetDlgItemText(capture::kJournalType, "Gastroscopy");
    kvtest::RunEventsFor(30);
    SaveShot(journal.GetWidget(), "dialog_202.png");
    journal.SendMessage(platform::WM_COMMAND, platform::IDCANCEL, 0);
    journal.DestroyWindow();
    capture::ui::CVetVidJourn vet;
    ASSERT_TRUE(vet.Create());
    kvtest::RunEventsFor(30);
    SaveShot(vet.GetWidget(), "dialog_275.png");
    vet.DestroyWindow();
    shell::OperatingMode = shell::kModeNormal;
}

TEST_F(VideoDialogsTest, JournalEditFocusShowsTheKeyboard) {
    shell::OperatingMode = shell::kModeVideo;
    // The cases cover both journals, since each has its own template but shares the base class
    // that handles the focus.
    struct Case {
        bool veterinary;
        int id;
        int shows;
    } cases[] = {
        {false, capture::kJournalSurname, 1},
        {false, capture::kJournalOperator, 1},
        {true, 1731, 1},
        {true, capture::kJournalNote, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<capture::ui::CJournalBase> journal;
        if (c.veterinary) journal = std::make_unique<capture::ui::CVetVidJourn>();
        else journal = std::make_unique<capture::ui::CVidJourn>();
        int shows = 0;
        // The counter takes the place of the real on-screen keyboard, so the test sees each
        // request to show it.
        journal->keyboard.show = [&] { ++shows; };
        ASSERT_TRUE(journal->Create(journal->GetTemplateId()));
        platform::ui::CWnd* field = journal->GetDlgItem(c.id);
        ASSERT_NE(field, nullptr);
        // Creating the dialog may already move the focus into a field, so counting starts again
        // here and only the message below is measured.
        shows = 0;
        // A control notification carries the control id in the low word, the code in the high word
        // and the control's handle in lParam.
        journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(c.id), platform::ui::EN_SETFOCUS),
                             static_cast<platform::LPARAM>(field->GetSafeHwnd()));
        EXPECT_EQ(shows, c.shows);
        journal->DestroyWindow();
    }
    shell::OperatingMode = shell::kModeNormal;
}

}  // namespace
