// The station and reader dialogs under the offscreen platform: the station status window, the
// station choice, the reader options and the plate IDs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/settings_file.h"
#include "context/tests/patient_fixture.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_stations.h"
#include "xray/tests/cr_station_fixture.h"
#include "xray/tests/dialog_shot.h"
#include "xray/ui/scanner_dialogs.h"

namespace {

using shell::CrStationTable;

using crtest::HeldStation;

// Notes whether a modal dialog showed (and closes it) until it goes away.
class ModalGuard {
public:
    // The timer fires inside whatever event loop is running, including the nested loop of a modal
    // dialog. A dialog that unexpectedly opens is therefore closed within a few milliseconds and
    // fails the test instead of blocking it. The guard has to exist before the call under test.
    ModalGuard() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        timer_.start(5);
    }
    // Once set it stays true, so it can be read after the call has returned and the dialog is
    // gone.
    bool shown = false;

private:
    QTimer timer_;
};

// The dialogs read and write program-wide settings, so the fixture copies those globals before
// each test and puts them back afterwards. The tests share the station folders of the base fixture
// and a settings file that starts nearly empty.
class ScannerDialogsTest : public crtest::CrStationFixture {
protected:
    void SetUp() override {
        // The base goes first here and last in TearDown, so the copies taken below hold the state
        // the base set up, and that state is back in place when the base cleans up.
        CrStationFixture::SetUp();
        savedXray_ = shell::Xray;
        savedPixel_ = shell::PixelClean;
        savedPipeline_ = processing::PipelineSettings;
        savedInstall_ = shell::InstallationMode;
        savedMode_ = shell::OperatingMode;
        shell::OperatingMode = shell::kModeXray;
        kvtest::WriteFileBytes(shell::KolvantoIniPath(), "[zevo]\n");
    }
    void TearDown() override {
        // The status window is shared by the whole program and some tests leave it open, as does
        // one that stops at a failed ASSERT. It is closed before the globals are put back.
        xray::ui::CloseScannerInfo();
        shell::Xray = savedXray_;
        shell::PixelClean = savedPixel_;
        processing::PipelineSettings = savedPipeline_;
        shell::InstallationMode = savedInstall_;
        shell::OperatingMode = savedMode_;
        CrStationFixture::TearDown();
    }
    static std::string Ini(const char* section, const char* key) {
        std::string value;
        kv::IniReadString(section, key, "<none>", &value, shell::KolvantoIniPath().c_str());
        return value;
    }
    // This sends the dialog the click notification without operating the button itself, so a check
    // box does not toggle. Tests set its state with CheckDlgButton first and then call this to run
    // the handler.
    static void Click(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(id), platform::BN_CLICKED), 0);
    }

    shell::XraySettings savedXray_;
    shell::PixelCleanSettings savedPixel_;
    processing::PipelineSettingsData savedPipeline_;
    int savedInstall_ = 0, savedMode_ = 0;
};

// ---- the station choice ----------------------------------------------------------------------

TEST_F(ScannerDialogsTest, ChoiceEndsUnshownWithTheOnlyIdleStationOrNone) {
    // The two flags are ready and scanning, so this station counts as idle. The object has to live
    // as long as the station should look served.
    HeldStation one(Station(0), true, false);
    {
        ModalGuard guard;
        // The result is a station index, not a success flag: 0 is the first station and -1 means
        // none.
        EXPECT_EQ(xray::ui::RunScannerChoice(), 0);
        EXPECT_FALSE(guard.shown);
        EXPECT_EQ(CrStationTable.idleCount, 1);
    }
    // The station's worklist is out: no station is free.
    CrStationTable.imageReady[0] = 1;
    {
        ModalGuard guard;
        EXPECT_EQ(xray::ui::RunScannerChoice(), -1);
        EXPECT_FALSE(guard.shown);
        EXPECT_EQ(CrStationTable.idleCount, 0);
    }
    // A delivered "zevo.raw" takes the station, whatever the reader kind.
    CrStationTable.imageReady[0] = 0;
    platform::CreateFolders(std::string(CrStationTable.folders[0]) + "/roentin");
    kvtest::WriteFileBytes(std::string(CrStationTable.folders[0]) + "/roentin/zevo.raw", "r");
    kvtest::WriteFileBytes(std::string(CrStationTable.folders[0]) + "/roentin/savedat.ini", "");
    shell::CrReader.kodak = 1;
    // The call looks at the folders itself: imageReady was cleared above, yet it comes back as 1
    // because the image and its savedat.ini are there. That leaves no idle station, hence -1.
    EXPECT_EQ(xray::ui::RunScannerChoice(), -1);
    EXPECT_EQ(CrStationTable.imageReady[0], 1);
}

TEST_F(ScannerDialogsTest, ChoiceOffersTheIdleStationsOnly) {
    // Indexes 0, 1 and 3 are set up, and index 2 is left out on purpose. Buttons 1575 to 1578
    // stand for indexes 0 to 3, so 1576 is disabled for a scanning station and 1577 for one that
    // is not there.
    HeldStation first(Station(0), true, false);
    HeldStation scanning(Station(1), true, true);
    HeldStation third(Station(3), true, false);
    xray::ui::CScannerWahl dialog;
    // Create shows the dialog without a modal loop, so its controls can be examined from the test.
    ASSERT_TRUE(dialog.Create(xray::ui::CScannerWahl::IDD));
    EXPECT_TRUE(dialog.GetDlgItem(1575)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(1576)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(1577)->IsWindowEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(1578)->IsWindowEnabled());
    EXPECT_EQ(CrStationTable.idleCount, 2);
    crtest::Shot(dialog, "254.png");
    dialog.DestroyWindow();

    // The button pressed is the choice; closing the window is none.
    struct Chooser : xray::ui::CScannerWahl {
        int press = 0;
        // The choice is made during initialisation, after the base has set up the buttons, so
        // DoModal returns without waiting for a user. A press of 0 takes the cancel path.
        bool OnInitDialog() override {
            CScannerWahl::OnInitDialog();
            if (press) Click(*this, press);
            else OnCancel();
            return true;
        }
    };
    Chooser pick;
    pick.press = 1578;
    // Button 1578 gives 1578 - 1575 = 3, the index of the third held station, not its place among
    // the idle ones.
    EXPECT_EQ(pick.DoModal(), 3);
    Chooser close;
    EXPECT_EQ(close.DoModal(), -1);
}

// ---- the status window -----------------------------------------------------------------------

TEST_F(ScannerDialogsTest, StatusWindowShowsEachStationsStateUntranslated) {
    // The rows fix which state wins. A scanning station shows "wartet / scannt" even with
    // imageReady at 1, but imageReady wins over both a ready station and a missing server, giving
    // "fertig".
    const struct {
        const char* name;
        bool server, ready, scanning;
        int imageReady;
        const char* expected;
    } cases[] = {
        {"ready", true, true, false, 0, "bereit"},
        {"ready, worklist out", true, true, false, 1, "fertig"},
        {"scanning", true, true, true, 1, "wartet / scannt"},
        {"no server", true, false, false, 0, "kein Server"},
        {"no server, image there", true, false, false, 1, "fertig"},
        {"no connection", false, false, false, 0, "keine Verbindung"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is cleared before Station(1), not after, because the reset also empties the
        // folders. Index 0 then stays unconfigured, and no text or flag carries over from the row
        // before.
        CrStationTable = {};
        const std::string folder = Station(1);
        std::unique_ptr<HeldStation> held;
        // The two failures differ in the lock file: a HeldStation that is not ready gives "kein
        // Server", while a station without zevo.lok gives "keine Verbindung".
        if (c.server) held = std::make_unique<HeldStation>(folder, c.ready, c.scanning);
        else platform::DeleteFile(folder + "/zevo.lok");
        CrStationTable.imageReady[1] = c.imageReady;
        std::snprintf(CrStationTable.patientText[1], sizeof CrStationTable.patientText[1], "Muster, Max, 01.02.1960");
        std::snprintf(CrStationTable.orderText[1], sizeof CrStationTable.orderText[1], "Thorax, pa");
        xray::ui::OpenScannerInfo(nullptr);
        xray::ui::CScaninfo* info = xray::ui::ScannerInfoWindow();
        ASSERT_NE(info, nullptr);
        // Control ids run in blocks of four by station index: states from 1583, patients from
        // 1587, orders from 1591. Index 1 is thus 1584, 1588 and 1592.
        EXPECT_EQ(info->GetDlgItemText(1584), c.expected);
        EXPECT_EQ(info->GetDlgItemText(1588), "Muster, Max, 01.02.1960");
        EXPECT_EQ(info->GetDlgItemText(1592), "Thorax, pa");
        EXPECT_EQ(info->GetDlgItemText(1583), "---");  // station 1 not configured
        EXPECT_EQ(info->GetDlgItemText(1587), "");
        // The next row needs a newly opened window; after this call the info pointer must not be
        // used.
        xray::ui::CloseScannerInfo();
        EXPECT_EQ(xray::ui::ScannerInfoWindow(), nullptr);
    }
}

TEST_F(ScannerDialogsTest, StatusWindowFollowsTheStationsAndSitsTopRight) {
    HeldStation first(Station(0), true, false);
    HeldStation second(Station(1), true, false);
    xray::ui::OpenScannerInfo(nullptr);
    xray::ui::CScaninfo* info = xray::ui::ScannerInfoWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetDlgItemText(1583), "bereit");
    xray::MarkCrStationHandedOver(1, "Muster, Max, 01.02.1960", "Thorax, pa");
    // The hand-over changes the station table, and the refresh brings the open window up to date
    // with it. Index 1 turns to "fertig", while index 2, never configured, keeps "---".
    xray::ui::RefreshScannerInfo();
    EXPECT_EQ(info->GetDlgItemText(1584), "fertig");
    EXPECT_EQ(info->GetDlgItemText(1588), "Muster, Max, 01.02.1960");
    EXPECT_EQ(info->GetDlgItemText(1585), "---");
    platform::CRect r;
    info->GetWindowRect(&r);
    EXPECT_EQ(r.top, 0);
    // The exact left edge depends on the screen and window widths, so the test asks just that the
    // window is not at the left border.
    EXPECT_GT(r.left, 0);
    crtest::Shot(*info, "260.png");
}

// A station's line names the patient as the RIS sent the name, and a name longer than the
// line's room loses no letter by halves.
TEST_F(ScannerDialogsTest, TheStationsLineNamesThePatientAsSent) {
    HeldStation second(Station(1), true, false);
    xray::ui::OpenScannerInfo(nullptr);
    xray::ui::CScaninfo* info = xray::ui::ScannerInfoWindow();
    ASSERT_NE(info, nullptr);
    std::strcpy(processing::OrganProgram.groupName, "Thorax");
    std::strcpy(processing::OrganProgram.AUFNAHME, "pa");
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        // The birth date is given in parts and must come out joined, "02", "04" and "1961" as
        // "02.04.1961", behind surname and first name.
        kvtest::SetSentPatient(n, {.birthDay = "02", .birthMonth = "04", .birthYear = "1961"});
        xray::MarkCrStationHandedOver(1, xray::StationPatientTextUtf8(), xray::StationOrderTextUtf8());
        xray::ui::RefreshScannerInfo();
        // The text is compared as UTF-8 bytes, so a letter lost in conversion shows up for the
        // language named in the message.
        EXPECT_EQ(info->GetDlgItem(1588)->GetWindowTextUtf8(),
                  std::string(n.surname) + ", " + n.firstName + ", 02.04.1961")
            << n.language;
        EXPECT_EQ(info->GetDlgItem(1592)->GetWindowTextUtf8(), "Thorax, pa");
    }
    std::string greek;  // two bytes a letter, one more byte than the line holds
    for (int i = 0; i < shell::kStationTextSize / 2; ++i) greek += "\u03a9";
    xray::MarkCrStationHandedOver(1, greek, "");
    // One byte goes to the terminating null, and the odd byte left over cannot hold half a letter,
    // so the cut falls at size minus 2. Were the size 80, 40 letters would make 80 bytes, 79 would
    // fit, and 39 letters or 78 bytes would remain.
    EXPECT_EQ(std::string(shell::CrStationTable.patientText[1]), greek.substr(0, shell::kStationTextSize - 2));
    context::ResetPatientContext();
    xray::ui::CloseScannerInfo();
}

// ---- the reader options ----------------------------------------------------------------------

TEST_F(ScannerDialogsTest, ReaderOptionsClampMaxpixAndWriteTheSwitches) {
    // The limits are 32 and 65535: 70000 is lowered, 10 is raised and 4000 passes unchanged. The
    // rows share one settings file, so the last row is what the reopened dialog shows.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"70000", "65535"}, {"10", "32"}, {"4000", "4000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        shell::OperatingSubMode = shell::kSubModeCrStations;
        xray::ui::CDigiGO dialog;
        ASSERT_TRUE(dialog.Create(xray::ui::CDigiGO::IDD));
        dialog.SetDlgItemText(xray::ui::CDigiGO::IDC_MAXPIX, c.typed);
        dialog.SetDlgItemText(xray::ui::CDigiGO::IDC_SCANNER3, "/mnt/scanner3");
        Click(dialog, xray::ui::CDigiGO::IDC_AUTOUNBEF);
        dialog.CheckDlgButton(xray::ui::CDigiGO::IDC_AUTOUNBEF, 1);
        Click(dialog, xray::ui::CDigiGO::IDC_AUTOUNBEF);
        // Both boxes are checked at this point; the click handler that follows clears the other
        // one, so the box clicked last wins.
        dialog.CheckDlgButton(xray::ui::CDigiGO::IDC_AUTOEND, 1);
        Click(dialog, xray::ui::CDigiGO::IDC_AUTOEND);
        EXPECT_FALSE(dialog.IsDlgButtonChecked(xray::ui::CDigiGO::IDC_AUTOUNBEF));  // they exclude each other
        dialog.CheckDlgButton(xray::ui::CDigiGO::IDC_KODAK, 1);
        Click(dialog, platform::IDOK);
        EXPECT_EQ(Ini("dr-tech", "maxpix"), c.stored);
        // OK must update the setting in memory as well as the file, and both must hold the clamped
        // value, not the typed one.
        EXPECT_EQ(shell::PixelClean.maxPix, std::atol(c.stored));
        EXPECT_EQ(Ini("zevo", "scanner3"), "/mnt/scanner3");
        EXPECT_EQ(Ini("xray", "autoend"), "1");
        EXPECT_EQ(Ini("xray", "autounbef"), "0");
        EXPECT_EQ(shell::Xray.autoEnd, 0);  // only sub-mode 7 keeps it running
        EXPECT_EQ(Ini("zevo", "kodak"), "1");
        EXPECT_EQ(Ini("zevo", "header"), "0");
        EXPECT_EQ(Ini("zevo", "new"), "1");
        EXPECT_EQ(Ini("swert", "new"), "0");
        EXPECT_EQ(Ini("xray", "noautokvmas"), "1");  // read default 1
        EXPECT_EQ(shell::CrReader.kodak, 1);
    }
    // Reopened: what was written shows; ZevoKodak keeps "Zevo neu" and the header clear.
    shell::OperatingSubMode = shell::kSubModeAutoArchive;
    xray::ui::CDigiGO dialog;
    ASSERT_TRUE(dialog.Create(xray::ui::CDigiGO::IDD));
    EXPECT_EQ(dialog.GetDlgItemText(xray::ui::CDigiGO::IDC_MAXPIX), "4000");
    EXPECT_FALSE(dialog.IsDlgButtonChecked(xray::ui::CDigiGO::IDC_NEW));
    EXPECT_TRUE(dialog.IsDlgButtonChecked(xray::ui::CDigiGO::IDC_AUTOEND));
    crtest::Shot(dialog, "238.png");
    Click(dialog, platform::IDOK);
    // The stored switch is the same as in the loop, but in this sub-mode OK leaves autoEnd at 1
    // where the loop ended with 0.
    EXPECT_EQ(shell::Xray.autoEnd, 1);
}

// ---- the plate IDs ---------------------------------------------------------------------------

TEST_F(ScannerDialogsTest, PlateIdsOfAnInstallerWriteTheDatabaseLogin) {
    shell::InstallationMode = 1;
    // The settings must be in the file before Create, since the dialog reads them while it
    // initialises.
    kv::IniWriteString("Kodak", "ExtDB", "1", shell::KolvantoIniPath().c_str());
    xray::ui::CKodakPlate dialog;
    ASSERT_TRUE(dialog.Create(xray::ui::CKodakPlate::IDD));
    EXPECT_TRUE(dialog.IsDlgButtonChecked(xray::ui::CKodakPlate::IDC_API));  // read default 0 shows "API"
    EXPECT_TRUE(dialog.IsDlgButtonChecked(xray::ui::CKodakPlate::IDC_HIDE) == 0);  // "Hide" 1 by default
    EXPECT_EQ(dialog.GetDlgItemText(xray::ui::CKodakPlate::IDC_DSN), "DDS");
    EXPECT_EQ(dialog.GetDlgItemText(xray::ui::CKodakPlate::IDC_LOGIN), "sa");
    EXPECT_EQ(dialog.GetDlgItemText(xray::ui::CKodakPlate::IDC_PASSWORD), "904861");
    // The dialog wrapper does not show how the text is displayed, so the test goes down to the Qt
    // line edit to prove that the password is masked.
    auto* password = qobject_cast<QLineEdit*>(dialog.GetDlgItem(xray::ui::CKodakPlate::IDC_PASSWORD)->GetWidget());
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    crtest::Shot(dialog, "291.png");
    // The plate fields have consecutive ids while the keys count from 1, so IDC_PLATE1 + 3 is
    // stored as PlateID4.
    dialog.SetDlgItemText(xray::ui::CKodakPlate::IDC_PLATE1 + 3, "P-4");
    // The box is the inverse of the stored value: default 1 shows it unchecked, and checking it
    // writes "Hide" as 0.
    dialog.CheckDlgButton(xray::ui::CKodakPlate::IDC_HIDE, 1);
    dialog.CheckDlgButton(xray::ui::CKodakPlate::IDC_V40, 1);
    // API and V40 are alternatives for the one value "DBTyp". API is checked by default, so it is
    // cleared by hand to leave V40, stored as 3.
    dialog.CheckDlgButton(xray::ui::CKodakPlate::IDC_API, 0);
    Click(dialog, platform::IDOK);
    EXPECT_EQ(Ini("Kodak", "PlateID4"), "P-4");
    EXPECT_EQ(Ini("Kodak", "PlateID1"), "");
    EXPECT_EQ(Ini("Kodak", "Hide"), "0");
    EXPECT_EQ(Ini("Kodak", "DBTyp"), "3");
    EXPECT_EQ(Ini("DAVEZO", "PASSWORD"), "904861");

    // The default password is a setting.
    kv::IniWriteString("DAVEZO", "PASSWORD", nullptr, shell::KolvantoIniPath().c_str());
    kv::IniWriteString("DAVEZO", "DefaultPassword", "111222", shell::KolvantoIniPath().c_str());
    xray::ui::CKodakPlate again;
    ASSERT_TRUE(again.Create(xray::ui::CKodakPlate::IDD));
    EXPECT_EQ(again.GetDlgItemText(xray::ui::CKodakPlate::IDC_PASSWORD), "111222");
    // "External-DB" cleared empties and locks the login.
    again.CheckDlgButton(xray::ui::CKodakPlate::IDC_EXTDB, 0);
    Click(again, xray::ui::CKodakPlate::IDC_EXTDB);
    EXPECT_EQ(again.GetDlgItemText(xray::ui::CKodakPlate::IDC_DSN), "");
    EXPECT_FALSE(again.GetDlgItem(xray::ui::CKodakPlate::IDC_PASSWORD)->IsWindowEnabled());
    again.DestroyWindow();
}

TEST_F(ScannerDialogsTest, PlateIdsOutsideInstallationKeepTheLoginUntouched) {
    shell::InstallationMode = 0;
    kv::IniWriteString("Kodak", "ExtDB", "1", shell::KolvantoIniPath().c_str());
    kv::IniWriteString("DAVEZO", "LOGIN", "admin", shell::KolvantoIniPath().c_str());
    xray::ui::CKodakPlate dialog;
    ASSERT_TRUE(dialog.Create(xray::ui::CKodakPlate::IDD));
    // The file says 1, but outside installation mode the box stays unchecked, and the login fields
    // stay empty and locked.
    EXPECT_FALSE(dialog.IsDlgButtonChecked(xray::ui::CKodakPlate::IDC_EXTDB));
    for (int id : {xray::ui::CKodakPlate::IDC_DSN, xray::ui::CKodakPlate::IDC_LOGIN, xray::ui::CKodakPlate::IDC_PASSWORD}) {
        EXPECT_EQ(dialog.GetDlgItemText(id), "") << id;
        EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
    }
    for (int id : {xray::ui::CKodakPlate::IDC_OLD, xray::ui::CKodakPlate::IDC_API, xray::ui::CKodakPlate::IDC_HIDE,
                   xray::ui::CKodakPlate::IDC_EXTDB})
        EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
    // The plate IDs can still be edited in this mode, so OK has something to save while the rest
    // must be left alone.
    dialog.SetDlgItemText(xray::ui::CKodakPlate::IDC_PLATE1, "P-1");
    Click(dialog, platform::IDOK);
    EXPECT_EQ(Ini("Kodak", "PlateID1"), "P-1");
    EXPECT_EQ(Ini("Kodak", "Hide"), "<none>");
    // The box was shown unchecked and the login fields empty. Writing them back would turn ExtDB
    // to 0 and wipe the login "admin", so OK has to skip these keys, not store what the dialog
    // displays.
    EXPECT_EQ(Ini("Kodak", "ExtDB"), "1");
    EXPECT_EQ(Ini("DAVEZO", "LOGIN"), "admin");
    EXPECT_EQ(Ini("DAVEZO", "PASSWORD"), "<none>");
}

}  // namespace
