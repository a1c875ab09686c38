/*
 * Drives the filter settings dialogs through their control ids and checks the ini files they leave
 * behind. A test creates a dialog, types into its controls, presses a button by message and then
 * reads the keys back from disk. OK writes medfilter.ini in the program folder, while the SET_CD
 * button writes the copy below viewcd; the autoload flag goes to kolvanto.ini. The fixture points
 * the program folder and the shell root at one temporary folder before a dialog is created,
 * because creation already loads the stored values.
 */
#include "processing/ui/filter_settings_dialogs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/settings_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/shell_state.h"

namespace {

using processing::ui::CAdjOrgFilter;
using processing::ui::CLocEnh;
using processing::ui::CUMask;

class FilterSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
    }
    // Both folders are process-wide settings, so left alone they would still name this test's
    // folder when the next test starts.
    void TearDown() override {
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
    }
    std::string Medfilter() const { return folder / "medfilter.ini"; }
    std::string ViewCd() const { return folder.Path() + "/viewcd/medfilter.ini"; }
    std::string Kolvanto() const { return folder / "kolvanto.ini"; }
    // The marker is returned for a key that is absent as well as when the read reports 0, so a
    // stored "0" can be told from a key that was never written.
    std::string Read(const char* section, const char* key, const std::string& file) const {
        char text[64];
        return kv::IniReadString(section, key, "<missing>", text, sizeof text, file.c_str()) ? text : "<missing>";
    }
    // Sends the click as a command message, with the id and the notification code packed into one
    // parameter. The handler has finished when the call returns, so files can be read straight
    // afterwards.
    static void Press(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    // Each test gets its own fixture object and thus its own folder, which is why the defaults of
    // a missing file can be expected.
    kvtest::TempFolder folder;
    std::string savedProgram;
};

TEST_F(FilterSettingsDialogTest, OrganFiltersShowDefaultsAndWriteAllKeysClamped) {
    CAdjOrgFilter d;
    ASSERT_TRUE(d.Create(CAdjOrgFilter::IDD));
    // Defaults of a missing file, all stages off.
    EXPECT_EQ(d.GetDlgItemText(1651), "1.00");
    EXPECT_EQ(d.GetDlgItemText(1652), "0.80");
    EXPECT_EQ(d.GetDlgItemText(1661), "10.00");
    EXPECT_EQ(d.GetDlgItemText(1691), "1.00");
    EXPECT_EQ(d.GetDlgItemText(1689), "0.20");
    for (int id : {1650, 1653, 1656, 1658, 1680, 1688, int(CAdjOrgFilter::IDC_NOAUTOLOAD)})
        EXPECT_EQ(d.IsDlgButtonChecked(id), 0u) << id;

    // One entry above the range, one below it and one that is no number: 30 is stored as 25.50,
    // and both 0 and abc end at the lower limit 0.10.
    d.SetDlgItemText(1651, "30");
    d.SetDlgItemText(1652, "0");
    d.SetDlgItemText(1693, "abc");
    d.CheckDlgButton(1650, 1);
    Press(d, platform::IDOK);
    d.DestroyWindow();

    EXPECT_EQ(Read("organflt0", "ukern1", Medfilter()), "25.50");
    EXPECT_EQ(Read("organflt0", "umult1", Medfilter()), "0.10");
    EXPECT_EQ(Read("organflt0", "ucheck1", Medfilter()), "1");
    EXPECT_EQ(Read("organflt3", "hmult", Medfilter()), "0.10");
    EXPECT_EQ(Read("organflt2", "hmult", Medfilter()), "1.00");
    // An unchecked box is written as 0 rather than left out.
    EXPECT_EQ(Read("organflt", "noautoload", Kolvanto()), "0");
    // Counts the keys that exist at all, 4 sections times 11 keys, so a stage that was not edited
    // must be written too.
    int keys = 0;
    for (const char* section : {"organflt0", "organflt1", "organflt2", "organflt3"})
        for (const char* key : {"ucheck1", "ukern1", "umult1", "ucheck2", "ukern2", "umult2", "hcheck", "hkern",
                                "hmult", "mcheck", "mkern"})
            keys += Read(section, key, Medfilter()) != "<missing>";
    EXPECT_EQ(keys, 44);
}

TEST_F(FilterSettingsDialogTest, SetCdWritesOnlyTheViewerCopyAndNoAutoload) {
    std::filesystem::create_directories(folder / "viewcd");
    // Seeds the program copy; the dialog must then show 3.00 instead of its default 10.00.
    kv::IniWriteString("organflt1", "ukern1", "3.00", Medfilter().c_str());
    CAdjOrgFilter d;
    ASSERT_TRUE(d.Create(CAdjOrgFilter::IDD));
    EXPECT_EQ(d.GetDlgItemText(1661), "3.00");
    d.SetDlgItemText(1661, "4");
    d.CheckDlgButton(CAdjOrgFilter::IDC_NOAUTOLOAD, 1);
    Press(d, CAdjOrgFilter::IDC_SET_CD);
    EXPECT_TRUE(d.GetWidget()->isVisible());  // stays open
    d.DestroyWindow();
    EXPECT_EQ(Read("organflt1", "ukern1", ViewCd()), "4.00");
    // The program copy keeps its seeded value and gains no further section, so the viewer button
    // leaves that file alone.
    EXPECT_EQ(Read("organflt1", "ukern1", Medfilter()), "3.00");
    EXPECT_EQ(Read("organflt0", "ukern1", Medfilter()), "<missing>");
    EXPECT_EQ(Read("organflt", "noautoload", Kolvanto()), "1");
}

TEST_F(FilterSettingsDialogTest, UnsharpMaskAndLocalEnhancement) {
    std::filesystem::create_directories(folder / "viewcd");
    {
        CUMask d;
        ASSERT_TRUE(d.Create(CUMask::IDD));
        EXPECT_EQ(d.GetDlgItemText(CUMask::IDC_KERN_M1), "1.00");
        EXPECT_EQ(d.GetDlgItemText(CUMask::IDC_MULTI1), "0.50");
        EXPECT_EQ(d.GetDlgItemText(CUMask::IDC_KERN_M2), "10.00");
        EXPECT_EQ(d.GetDlgItemText(CUMask::IDC_MULTI2), "0.30");
        d.SetDlgItemText(CUMask::IDC_KERN_M2, "99");
        // The viewer copy is written first, while the program copy still lacks the key. OK on the
        // same dialog then stores the 99 typed earlier, again limited to 25.50.
        Press(d, CUMask::IDC_SET_CD);
        EXPECT_EQ(Read("umask", "kern_m2", ViewCd()), "25.50");
        EXPECT_EQ(Read("umask", "kern_m2", Medfilter()), "<missing>");
        d.SetDlgItemText(CUMask::IDC_MULTI1, "0");
        Press(d, platform::IDOK);
        d.DestroyWindow();
        EXPECT_EQ(Read("umask", "kern_m1", Medfilter()), "1.00");
        EXPECT_EQ(Read("umask", "multi1", Medfilter()), "0.10");
        EXPECT_EQ(Read("umask", "kern_m2", Medfilter()), "25.50");
        EXPECT_EQ(Read("umask", "multi2", Medfilter()), "0.30");
    }
    {
        CLocEnh d;
        ASSERT_TRUE(d.Create(CLocEnh::IDD));
        EXPECT_EQ(d.GetDlgItemText(CLocEnh::IDC_FRAC), "16");
        EXPECT_EQ(d.GetDlgItemText(CLocEnh::IDC_KERN), "3");
        d.SetDlgItemText(CLocEnh::IDC_FRAC, "8");
        // Text without a number becomes 0 here and is stored as such, unlike the multipliers
        // above, which are raised to 0.10.
        d.SetDlgItemText(CLocEnh::IDC_KERN, "x");
        Press(d, platform::IDOK);
        d.DestroyWindow();
        EXPECT_EQ(Read("locenhance", "frac", Medfilter()), "8");
        EXPECT_EQ(Read("locenhance", "kern", Medfilter()), "0");
    }
}

TEST_F(FilterSettingsDialogTest, ScreenshotOfTheOrganFilterDialog) {
    const char* shot = std::getenv("KV_SCREENSHOT_DIR");
    if (!shot) GTEST_SKIP() << "set KV_SCREENSHOT_DIR for a picture of the organ filter dialog";
    CAdjOrgFilter d;
    ASSERT_TRUE(d.Create(CAdjOrgFilter::IDD));
    d.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + "/organ_filter_settings.png");
    d.DestroyWindow();
}

}  // namespace
