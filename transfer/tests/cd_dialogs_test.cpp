// The viewer CD's dialogs under the offscreen platform: the burner settings' checks and
// writes, the space dialog's sizes, boxes and settings, and the copy count.
#include "transfer/ui/cd_dialogs.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include "base/settings_file.h"
#include "transfer/tests/viewer_cd_fixture.h"

namespace {

using cdtest::WriteBytes;
using transfer::ui::CAdjCD;
using transfer::ui::CCdpGross;
namespace fs = std::filesystem;

// Saves a picture of the dialog for people to look at, and only when KV_SCREENSHOT_DIR names a
// folder. It checks nothing, so a picture that cannot be saved fails no test.
void Grab(platform::ui::CDialog& d, const char* name) {
    QWidget* w = d.GetWidget();
    const char* out = std::getenv("KV_SCREENSHOT_DIR");
    if (!w || !out || !*out) return;
    w->adjustSize();
    w->grab().toImage().save(QString::fromStdString(std::string(out) + "/" + name));
}

// Clicks as a user would, so the button's handlers have run by the time this returns; Qt ignores
// the click on a disabled button. A failed assertion leaves only this helper, and the calling test
// goes on.
void Press(platform::ui::CDialog& d, int id) {
    auto* button = qobject_cast<QAbstractButton*>(d.GetDlgItem(id)->GetWidget());
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

class CdDialogsTest : public cdtest::WorkRootTest {
protected:
    // Adds the section header, so callers pass just the key lines, each with its own line break.
    void Settings(const std::string& lines) { WriteBytes(shell::KolvantoIniPath(), "[VIEWCD]\n" + lines); }
    std::string Key(const char* section, const char* key) const {
        std::string value;
        // The marker keeps a failed read apart from any value a test expects.
        return kv::IniReadString(section, key, "", &value, shell::KolvantoIniPath().c_str()) ? value : "<missing>";
    }
};

TEST_F(CdDialogsTest, BurnerSettingsAreCheckedInOrderAndWritten) {
    fs::create_directories(Path("nero"));
    // An empty executable is enough to get past the check for the program in the Nero folder,
    // which the case with the path "empty" fails with 11029.
    WriteBytes(Path("nero/nerocmd"), "");
    ::chmod(Path("nero/nerocmd").c_str(), 0755);
    const std::string nero = "neropath=" + Path("nero") + "\n";
    // Each refused case lacks one thing and has what the earlier checks want: first the device or
    // the speed, then with Nero the drive letter, the path and the program. The sixth has all of
    // these and still ends in 11030.
    const struct {
        std::string settings;
        const char* code;  // nullptr: saved
    } cases[] = {
        {"speed=4\n", "11051"},
        {"device=0,0,0\n", "11052"},
        {"usenero=1\nspeed=4\n" + nero, "11309"},
        {"usenero=1\nspeed=4\nlaufwerk=E\nneropath=\n", "11310"},
        {"usenero=1\nspeed=4\nlaufwerk=E\nneropath=" + Path("empty") + "\n", "11029"},
        {"usenero=1\nspeed=4\nlaufwerk=E\n" + nero, "11030"},
        {"device=0,0,0\nspeed=8\n", nullptr},
    };
    for (const auto& c : cases) {
        Settings(c.settings);
        boxes.Clear();
        // A new dialog for every case, created after the settings are written, so it starts from
        // that case's values.
        CAdjCD d;
        ASSERT_TRUE(d.Create(CAdjCD::IDD));
        Press(d, platform::IDOK);
        if (c.code) {
            // Stops the test on a mismatch, since the next line reads the first box and needs one
            // to exist.
            ASSERT_EQ(Codes(), std::vector<std::string>{c.code}) << c.settings;
            EXPECT_EQ(boxes.Boxes()[0].caption, "KOLVANTO");
        } else {
            EXPECT_TRUE(Codes().empty());
            EXPECT_EQ(Key("VIEWCD", "speed"), "8");
            // The case names neither usenero nor neropath, so these two values are defaults that
            // saving writes out.
            EXPECT_EQ(Key("VIEWCD", "usenero"), "0");
            EXPECT_EQ(Key("VIEWCD", "neropath"), "c:\\programme\\ahead\\nero");
            Grab(d, "cd_burner_settings.png");
        }
        d.DestroyWindow();
    }
    // The running program takes the saved burner at once.
    EXPECT_EQ(shell::ViewCd.speed, 8);
    EXPECT_STREQ(shell::ViewCd.device, "0,0,0");
    EXPECT_EQ(shell::ViewCd.useNero, 0);
}

TEST_F(CdDialogsTest, SpaceDialogShowsSizesRefusesTooMuchAndStoresItsSettings) {
    WriteBytes(Path("vid/a.avi"), std::string(1536, 'v'));
    std::snprintf(shell::Folders.vidPath, sizeof shell::Folders.vidPath, "%s", Path("vid").c_str());
    // 20 MB of the disc size are held back: 21 leaves 1 MB, or 1048576 bytes, and 700 leaves 680
    // MB, or 713031680 bytes.
    shell::StorageLimits.cdMegabytes = 21;  // capacity 1 MB
    CCdpGross d;
    d.videoPath = Path("vid");
    // A folder that does not exist shows "nv" as its size and an empty path, and its box cannot be
    // ticked.
    d.documentPath = Path("missing");
    ASSERT_TRUE(d.Create(CCdpGross::IDD));
    EXPECT_EQ(d.capacity, 1048576);
    EXPECT_EQ(d.video, 1536);
    EXPECT_EQ(d.GetDlgItemText(CCdpGross::IDC_VIDEO_SIZE), "1.500 kByte");
    EXPECT_EQ(d.GetDlgItemText(CCdpGross::IDC_DOCUMENT_SIZE), "nv");
    EXPECT_EQ(d.GetDlgItemText(CCdpGross::IDC_DOCUMENT_PATH), "");
    EXPECT_FALSE(d.GetDlgItem(CCdpGross::IDC_DOCUMENT_TAKE)->IsWindowEnabled());
    Grab(d, "cd_space.png");

    WriteBytes(Path("vid/b.avi"), std::string(1048576, 'v'));  // grows past the capacity
    d.SetDlgItemText(CCdpGross::IDC_SPACE, "21");
    // The answer has to be set before the button is pressed, because the file dialog opens within
    // that click.
    boxes.AnswerDialog("FILEOPEN", platform::IDCANCEL);
    Press(d, CCdpGross::IDC_VIDEO_BROWSE);  // the file dialog is cancelled: nothing changes
    // Set directly instead of pressed, and no warning box follows; the next test presses the box
    // and does get one.
    d.CheckDlgButton(CCdpGross::IDC_VIDEO_TAKE, 1);
    d.SetDlgItemText(CCdpGross::IDC_SPACE, "700");
    Press(d, platform::IDOK);
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(d.capacity, 713031680);
    EXPECT_EQ(Key("VIEWCD", "cdp_mb"), "700");
    // The video path is stored in the nuropath section, apart from the disc size in VIEWCD.
    EXPECT_EQ(Key("nuropath", "vidpath"), Path("vid"));
    EXPECT_EQ(shell::StorageLimits.cdMegabytes, 700);
    d.DestroyWindow();
}

TEST_F(CdDialogsTest, CheckingABoxPastTheCapacityWarns) {
    WriteBytes(Path("vid/a.avi"), std::string(2048, 'v'));
    // With 20 MB held back the capacity is 0, so even 2048 bytes are too many.
    shell::StorageLimits.cdMegabytes = 20;  // no room at all
    CCdpGross d;
    d.videoPath = Path("vid");
    ASSERT_TRUE(d.Create(CCdpGross::IDD));
    Press(d, CCdpGross::IDC_VIDEO_TAKE);
    EXPECT_EQ(Codes(), std::vector<std::string>{"12246"});
    Press(d, platform::IDOK);
    // Ticking the box only warns with 12246; OK checks again and adds its own code, 11352. The
    // list keeps both because it is not cleared in between.
    EXPECT_EQ(Codes(), (std::vector<std::string>{"12246", "11352"}));
    d.DestroyWindow();
}

TEST_F(CdDialogsTest, CopyCountStartsAtOne) {
    transfer::ui::CCDKopie d;
    ASSERT_TRUE(d.Create(transfer::ui::CCDKopie::IDD));
    EXPECT_EQ(d.GetDlgItemText(transfer::ui::CCDKopie::IDC_COPIES), "1");
    d.SetDlgItemText(transfer::ui::CCDKopie::IDC_COPIES, "3");
    Press(d, platform::IDOK);
    // The typed count reaches the member through OK, which is where the caller reads it.
    EXPECT_EQ(d.copies, 3);
    d.DestroyWindow();
}

}  // namespace
