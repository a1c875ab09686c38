/*
 * Checks how a start-up turns its settings files into global values, rewritten files and message
 * boxes. A test lays out files below a temporary root, sets the start-state globals it needs and
 * calls Run(), which goes through the reading steps in a fixed order. It then compares the shell
 * globals, the files read back through Local() and the recorded boxes. The shell globals outlive a
 * run, so table-driven tests mostly reset them before a row, and the start state has to be set
 * after its reset and before Run().
 */
#include "shell/settings_startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace fs = std::filesystem;

namespace {

// The registration test relies on this day: its list stamped 20240314 counts as the day before and
// is emptied. Noon leaves almost twelve hours to either side before a time zone could move the
// date.
constexpr std::time_t kNoon = 1710504000;  // 2024-03-15 12:00 UTC
// Has 64 bits because the products need them: 10000 * kMiB is 10485760000, more than 32 bits hold.
constexpr std::uint64_t kMiB = 1024 * 1024;
// Handed to the reader as the default text, so that a deleted key can be told from a key with an
// empty value. The takeover test expects "" for AESCP0 but this text for Name1.
constexpr const char* kNone = "<none>";

// A workstation root, a mounted server share "\\m1" and a Windows folder, all below one
// temporary folder; the clock, free space and screen are fixed.
class StartupSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        fs::create_directories(root_ + "/proto");
        fs::create_directories(tmp_ / "windows");
        platform::SetCurrentFolder(root_);
        shell::SetRootFolder(root_);
        // The start state and the settings are globals of the process, so leftovers of an earlier
        // test would otherwise decide modes and values here.
        shell::ResetStartState();
        shell::ResetStartupSettings();
        platform::SetTimeScale(1000);
        platform::SetTestNow(kNoon);
        // Large enough that the image buffer limit reaches its default of 7500, which the defaults
        // test expects.
        platform::SetTestFreeSpace(10000 * kMiB);
        platform::SetTestMetric(platform::SM_CXFULLSCREEN, 1600);
        // With the caption of 23 set below this makes 1200, the height the second-monitor test
        // expects when none is configured. The full screen sizes differ from the plain screen
        // sizes (1280 x 1024) so that a mix-up of the two shows.
        platform::SetTestMetric(platform::SM_CYFULLSCREEN, 1177);
        platform::SetTestMetric(platform::SM_CYCAPTION, 23);
        platform::SetTestMetric(platform::SM_CXSCREEN, 1280);
        platform::SetTestMetric(platform::SM_CYSCREEN, 1024);
    }
    // Gives back what SetUp replaced. The test values live in the platform module and not in the
    // fixture, so a metric added to SetUp needs its line here too.
    void TearDown() override {
        platform::SetTestMetric(platform::SM_CXFULLSCREEN, -1);
        platform::SetTestMetric(platform::SM_CYFULLSCREEN, -1);
        platform::SetTestMetric(platform::SM_CYCAPTION, -1);
        platform::SetTestMetric(platform::SM_CXSCREEN, -1);
        platform::SetTestMetric(platform::SM_CYSCREEN, -1);
        platform::SetTestFreeSpace(UINT64_MAX);
        platform::SetTestNow(0);
        platform::SetTimeScale(0);
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::SetRootFolder("");
        // Leaves the temporary folder while it still exists; the fixture's members are destroyed
        // only after TearDown.
        platform::SetCurrentFolder(saved_);
    }

    // One start-up's reading, from the colours to the closing of the settings files.
    shell::SettingsRun Run() {
        // Carries the names, the open file handle and the two takeover flags from step to step,
        // which is why the steps share one object and keep this order.
        shell::SettingsRun run;
        run.today = shell::TodayNumber();
        // Comes back as the last folder of the expected unixPath, "//m1/nuro/bild/WS1".
        run.computerName = "WS1";
        // The two spellings under which this workstation may stand in the server list. The
        // registration test expects an entry with the short one to be replaced by the long one.
        run.shortRootName = "\\\\WS1\\c";
        run.longRootName = "\\\\WS1\\c\\kv";
        shell::ReadAnnotationStyle();
        shell::ReadProgramParameters();
        run.kolvanto = kv::IniOpen("kolvanto.ini");
        // Has to hold without a "kolvanto.ini" as well, since the defaults test writes none before
        // it comes here.
        EXPECT_GE(run.kolvanto, 0);
        shell::ReadServerLocation(&run);
        shell::RefreshServerFiles(&run);
        // Comes after the server steps so that one start already works with what it took over: the
        // takeover test finds the server's values in the globals after a single Run().
        shell::ReadStartupSettings(&run);
        shell::CloseStartupSettingsFiles(&run);
        // The settings files are closed by now, so callers use the flags in the result and read
        // files by name through Local().
        return run;
    }

    // Replaces the whole file, so keys that an earlier run wrote back are gone as well.
    void WriteLocal(const std::string& text) { kvtest::WriteFileBytes(root_ + "/kolvanto.ini", text); }
    // Reads from disk and not from the globals, which proves that a value was written back. The
    // file is either a bare name such as "update.ini" or a full path, as for the server list and
    // the files of the Windows folder.
    std::string Local(const char* section, const char* key, const std::string& file = "kolvanto.ini") {
        std::string value;
        kv::IniReadString(section, key, kNone, &value, file.c_str());
        return value;
    }
    // The server share with the fixture settings file (written now, so it counts as changed).
    void MakeServer(bool withSettings = true) {
        // A test that does not call this has no server folder at all, and that is how the tests
        // set up an unreachable server.
        fs::create_directories(server_);
        // Leaves a server that can be reached but has no settings to take over, as the
        // registration test wants it.
        if (!withSettings) return;
        fs::copy_file(Fixture("nuropath.ini"), server_ + "/nuropath.ini", fs::copy_options::overwrite_existing);
    }
    static std::string Fixture(const char* name) { return std::string(KV_TEST_DATA_DIR) + "/takeover/" + name; }
    // The file is empty: its presence alone is the request to take the server's settings over.
    void Install() { kvtest::WriteFileBytes(root_ + "/install.txt", ""); }

    // The order of these members matters. They are initialised from top to bottom, and the paths
    // and environment values below are built from the ones above. The folder comes first and is
    // therefore destroyed last.
    kvtest::TempFolder tmp_;
    std::string root_ = tmp_ / "root";
    std::string drives_ = tmp_ / "drives";
    // The share "\\m1" is the subfolder "m1" of the drives folder, so a file written here is what
    // the program reaches as "//m1/nuro/bild/path/...".
    std::string server_ = drives_ + "/m1/nuro/bild/path";
    kvtest::ScopedEnv drivesEnv_{"KOLVANTO_DRIVES", drives_.c_str()};
    // The CR database login file "kimda.ini" and the scanner server's "vexomant.ini" are looked
    // for in this folder.
    kvtest::ScopedEnv windirEnv_{"KOLVANTO_WINDIR", (tmp_ / "windows").c_str()};
    // Collects the message boxes so that a test can check their number, text and icon, or that a
    // start showed none.
    platform::MessageBoxRecorder boxes_;
    std::string saved_;
};

// The value is a function and not a number because the tables are built before Run(); a plain
// number would hold the state before the reading.
struct IntCheck {
    const char* name;
    std::function<long long()> value;
    long long expected;
};

// Uses EXPECT, so one wrong value does not hide the rest of the table, and prints the name since
// the line is the same for every entry.
void ExpectInts(const std::vector<IntCheck>& checks) {
    for (const IntCheck& c : checks) EXPECT_EQ(c.value(), c.expected) << c.name;
}

}  // namespace

// There is neither a settings file nor a server folder here, so the values come from the program's
// own defaults. A default changed in the program has to be changed here too.
TEST_F(StartupSettingsTest, MissingFilesGiveTheDefaults) {
    const shell::SettingsRun run = Run();
    EXPECT_FALSE(run.refresh);
    EXPECT_FALSE(run.serverFlag);
    // Some entries stand for a missing setting and not for an amount: the menu button size and the
    // state of station 1 are -1. The splash time is 0 because "param.ini" itself is missing.
    ExpectInts({
        {"stroke r", [] { return shell::AnnotationStyle.strokeR; }, 0},
        {"fill b", [] { return shell::AnnotationStyle.fillB; }, 255},
        {"splash", [] { return shell::ProgramParameters.splash; }, 0},
        {"splash time without param.ini", [] { return shell::ProgramParameters.splashTime; }, 0},
        {"hide", [] { return shell::Modes.hideMainWindow; }, 1},
        {"mail", [] { return shell::Modes.mail; }, 1},
        {"noautokvmas", [] { return shell::Xray.noAutoKvMas; }, 1},
        {"kvmas", [] { return shell::Xray.kvMas; }, 1},
        {"maxpix", [] { return shell::PixelClean.maxPix; }, 65535},
        {"organonly", [] { return shell::Overlay.organonly; }, 1},
        {"datengl", [] { return shell::Overlay.datengl; }, 1},
        {"name", [] { return shell::Overlay.name; }, 0},
        {"noLUT", [] { return shell::Output.noLut; }, 1},
        {"maxunproc", [] { return shell::StorageLimits.maxUnproc; }, 500},
        {"maxibuf", [] { return shell::StorageLimits.maxIBuf; }, 7500},
        {"minpout", [] { return shell::StorageLimits.minPOut; }, 50},
        {"cdp_mb", [] { return shell::StorageLimits.cdMegabytes; }, 650},
        {"single station", [] { return shell::CrStationTable.singleStation; }, 1},
        {"station 1 state", [] { return shell::CrStationTable.state[0]; }, -1},
        {"worklist port", [] { return shell::WorklistSettings.ownPort; }, 104},
        {"query port", [] { return shell::WorklistSettings.queryPort; }, 104},
        {"print port", [] { return shell::RemoteNodes.printPort; }, 1024},
        {"ct_pr_st", [] { return shell::RemoteNodes.ctPrintStack; }, 1},
        {"priority class", [] { return shell::OutsidePriorityClass; }, 32},
        {"zoom1", [] { return shell::Devices.videoZoom1; }, 750},
        {"zoom2", [] { return shell::Devices.videoZoom2; }, 900},
        {"white1", [] { return shell::Devices.videoWhite1; }, 2},
        {"scanner 100", [] { return shell::Devices.scanner100; }, 1},
        {"video 100", [] { return shell::Devices.video100; }, 7},
        {"dual", [] { return shell::ScreenLayout; }, 1},
        {"magnifier", [] { return shell::ToolWindows.magnifier; }, 1},
        {"tomomode", [] { return shell::TomographyLayout; }, 1},
        {"fixed rows", [] { return shell::FixedArrangement.rows; }, 2},
        {"black", [] { return shell::Screen.black; }, 1},
        {"oldmode", [] { return shell::Screen.oldmode; }, 1},
        {"mousesense", [] { return shell::Screen.mousesense; }, 64},
        {"zoomtime", [] { return shell::Screen.zoomTime; }, 400},
        {"lupe dx", [] { return shell::Magnifier.dx; }, 200},
        {"lupe zoom", [] { return shell::Magnifier.zoom; }, 2},
        {"font", [] { return shell::Fonts.fileView; }, 16},
        {"menu button", [] { return shell::Fonts.menuButton; }, -1},
        {"veterinary", [] { return shell::VeterinaryVersion; }, 0},
    });
    EXPECT_DOUBLE_EQ(shell::AnnotationStyle.strokeWidth, 0.3);
    EXPECT_DOUBLE_EQ(shell::AnnotationStyle.contourWidth, 2.0);
    EXPECT_DOUBLE_EQ(shell::Overlay.textHeightRoent, 2.5);
    // The spelling tells two cases apart: "QUIlto" comes without "param.ini", while a "param.ini"
    // with an empty NAME gives "Quilto", as the next test checks.
    EXPECT_STREQ(shell::ProgramDisplayName, "QUIlto");
    // Image folders that are not configured are placed below the root folder, while docPath below
    // stays empty.
    EXPECT_STREQ(shell::Folders.roentPath, (root_ + "/roentin").c_str());
    EXPECT_STREQ(shell::Folders.picInPath, (root_ + "/picin").c_str());
    EXPECT_STREQ(shell::Folders.vidPath, (root_ + "/xtmp").c_str());
    EXPECT_STREQ(shell::Folders.stickPath, "e:");
    EXPECT_STREQ(shell::Folders.docPath, "");
    // The byte B2 is the raised two in code page 1252, the form in which the program holds its
    // texts.
    EXPECT_STREQ(shell::DoseAreaUnitText, "cGycm\xB2");
    EXPECT_STREQ(shell::RemoteNodes.printTitle, "ARCHIV");
    EXPECT_STREQ(shell::RemoteNodes.dicomRoot, "1.2.392.200036");
    EXPECT_STREQ(shell::Devices.tomoDevice, "CT");
    EXPECT_STREQ(shell::Devices.videoDevice, "SONO");
    EXPECT_STREQ(shell::Devices.footSwitch2, "keine");
    // A station without a folder of its own gets the root folder itself, not a subfolder.
    EXPECT_STREQ(shell::CrStationTable.folders[0], root_.c_str());
    // The server "\\m1" with "nuro\bild", its files in "path".
    EXPECT_EQ(shell::ServerLocation.settingsFile, "//m1/nuro/bild/path/nuropath.ini");
    EXPECT_EQ(shell::ServerLocation.workstationList, "//m1/nuro/bild/path/kolvanpc.ini");
    // Lies outside the "path" folder of the two files above, and is a different file from the
    // "update.ini" the workstation keeps for itself.
    EXPECT_EQ(shell::ServerLocation.updateFile, "//m1/nuro/bild/upd/kolvan/update.ini");
    EXPECT_EQ(shell::ServerLocation.imageFolder, "//m1/nuro/bild/nurobild");
    EXPECT_EQ(shell::ServerLocation.wasteFolder, "//m1/nuro/bild/muelldir");
    EXPECT_STREQ(shell::Folders.unixPath, "//m1/nuro/bild/WS1");
    // A missing server is no reason to bother the user: the start goes on with the defaults and
    // without a box.
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// Each row writes a few lines and checks one value. Limits differ in kind: a menu button of 8 is
// raised to 16 and one of 60 cut to 48, but -1 passes as it is; maxpix 70000 stops at 65535, while
// the port 70000 keeps its low 16 bits and becomes 4464.
TEST_F(StartupSettingsTest, ValuesAreClampedAndCorrected) {
    struct Case {
        // Some switches depend on a second one. Orig=1 counts only with Skal=0, as Skal is 1 by
        // default, and noautoauf=1 only together with multi_auf=1.
        const char* lines;  // "kolvanto.ini" below one section line
        // Rows that check several values or a fraction pack them into one whole number: low 12 and
        // high 4000 become 12 * 10000 + 4000 = 124000, and a text height of 3,5 becomes 35.
        std::function<long long()> value;
        long long expected;
    } cases[] = {
        {"[video]\nZoom1=2000", [] { return shell::Devices.videoZoom1; }, 1023},
        {"[video]\nZoom1=-3", [] { return shell::Devices.videoZoom1; }, 0},
        {"[video]\nZoom2=1500", [] { return shell::Devices.videoZoom2; }, 1200},
        {"[video]\nWhite0=-1", [] { return shell::Devices.videoWhite0; }, 0},
        {"[video]\nWhite1=3", [] { return shell::Devices.videoWhite1; }, 2},
        {"[Menue]\nbutton=8", [] { return shell::Fonts.menuButton; }, 16},
        {"[Menue]\nbutton=-1", [] { return shell::Fonts.menuButton; }, -1},
        {"[Menue]\nbutton=60", [] { return shell::Fonts.menuButton; }, 48},
        {"[Menue]\nschrift=100", [] { return shell::Fonts.menuFont; }, 72},
        {"[FileView]\nfont=10", [] { return shell::Fonts.fileView; }, 16},
        {"[KBefund]\nfont=80", [] { return shell::Fonts.briefFinding; }, 72},
        {"[Screen]\ndual=0", [] { return shell::ScreenLayout; }, 1},
        {"[Screen]\ndual=3", [] { return shell::ScreenLayout; }, 2},
        {"[nurowork]\ndicomw_tdifu=49", [] { return shell::WorklistSettings.timeDifference; }, 48},
        {"[nurowork]\ndicomw_tdifu=-1", [] { return shell::WorklistSettings.timeDifference; }, 0},
        {"[nurowork]\ndicomw_portu=70000", [] { return shell::WorklistSettings.queryPort; }, 70000 & 0xFFFF},
        {"[dr-tech]\nmaxpix=10", [] { return shell::PixelClean.maxPix; }, 32},
        {"[dr-tech]\nmaxpix=70000", [] { return shell::PixelClean.maxPix; }, 65535},
        {"[pixclean]\nlow=12\nhigh=4000", [] { return shell::PixelClean.low * 10000 + shell::PixelClean.high; }, 124000},
        {"[nuropath]\nmaxunproc=5", [] { return shell::StorageLimits.maxUnproc; }, 10},
        {"[scanner]\nOrig=1", [] { return shell::Devices.scannerOrig; }, 0},  // "Skal" is 1
        {"[scanner]\nOrig=1\nSkal=0", [] { return shell::Devices.scannerOrig; }, 1},
        {"[nuroremote]\nnoautoauf=1", [] { return shell::RemoteNodes.noAutoOrder; }, 0},
        {"[nuroremote]\nnoautoauf=1\nmulti_auf=1", [] { return shell::RemoteNodes.noAutoOrder; }, 1},
        {"[nuroremote]\npriority=1", [] { return shell::OutsidePriorityClass; }, 64},
        {"[PicSend]\nMail=0", [] { return shell::Modes.mail; }, 1},  // no TEQ folder
        {"[zevo]\nkodak=1", [] { return shell::CrReader.newReader; }, 1},
        {"[Overlay]\ntxthightroent=0", [] { return static_cast<long long>(shell::Overlay.textHeightRoent * 10); }, 25},
        {"[Overlay]\ntxthightvideo=3,5",
         [] { return static_cast<long long>(shell::Overlay.textHeightVideo * 10); }, 35},
        {"[mammomodus]\nactive=1\n[fixarrange]\nrows=3\ncolumns=4",
         [] {
             // Reads as active, rows, columns: the expected 122 means switched on with 2 rows and
             // 2 columns, so the mammography mode overrides the 3 and 4 from the file.
             const shell::FixedArrangementSettings& f = shell::FixedArrangement;
             return f.active * 100 + f.rows * 10 + f.columns;
         },
         122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Without the reset a value left by the row before could make this one pass.
        shell::ResetStartupSettings();
        WriteLocal(std::string(c.lines) + "\n");
        Run();
        EXPECT_EQ(c.value(), c.expected);
    }

    // Empty texts that fall back to their defaults.
    WriteLocal("[nuropath]\nservpath=\nnurooff=\n[dap]\nunit=\n");
    // ADVTIME=500 is taken as it stands, whereas the defaults test gets 0 when the file is
    // missing.
    kvtest::WriteFileBytes(root_ + "/param.ini", "[PROGRAMM]\nNAME=\nADVTIME=500\n");
    // Runs without a reset, so the empty texts have to bring back their defaults over whatever the
    // table's last row left.
    Run();
    EXPECT_EQ(shell::ServerLocation.settingsFile, "//m1/nuro/bild/path/nuropath.ini");
    EXPECT_STREQ(shell::DoseAreaUnitDefault, "cGycm\xB2");
    EXPECT_STREQ(shell::ProgramDisplayName, "Quilto");
    EXPECT_EQ(shell::ProgramParameters.splashTime, 500);

    // Decimal widths with a comma, and a host name cut to its buffer.
    kvtest::WriteFileBytes(root_ + "/zq_messmodus.ini", "[general]\nstroke-width=0,7\nfill-color-g=9\n");
    WriteLocal("[nurowork]\ndicomw_ipu=host.name.longer.than.twenty\n");
    Run();
    // The file says 0,7: the decimal comma has to be understood whatever locale the process has.
    EXPECT_DOUBLE_EQ(shell::AnnotationStyle.strokeWidth, 0.7);
    EXPECT_EQ(shell::AnnotationStyle.fillG, 9);
    // Exactly 20 characters are left of the longer name; the rest is dropped and the start goes
    // on.
    EXPECT_STREQ(shell::WorklistSettings.queryHost, "host.name.longer.tha");
}

// The limit is held between 200 and three quarters of the free megabytes: with 10000 free, 100 and
// -5 become 200, 9000 becomes 7500 and 5000 stays. With 100 free the upper limit of 75 lies below
// 200 and wins.
TEST_F(StartupSettingsTest, ImageBufferFollowsTheFreeSpace) {
    struct Case {
        std::uint64_t freeMiB;
        const char* configured;  // nullptr: key missing
        long long expected;
    } cases[] = {
        {10000, "100", 200},   {10000, "9000", 7500}, {10000, nullptr, 7500},
        {10000, "-5", 200},    {10000, "5000", 5000}, {100, "100", 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeMiB);
        SCOPED_TRACE(c.configured ? c.configured : "missing");
        platform::SetTestFreeSpace(c.freeMiB * kMiB);
        // An empty file stands for the missing key, and the limit then takes its upper value, 7500
        // of 10000.
        WriteLocal(c.configured ? std::string("[nuropath]\nmaxibuf=") + c.configured + "\n" : "");
        Run();
        EXPECT_EQ(shell::StorageLimits.maxIBuf, c.expected);
    }
}

// The switch moni2 lets the configured geometry count, and a part that is not given comes from the
// screen: moni2fdx=800 alone gives 800 x 1200. A dual=2 beside it cancels that again. Only moni2fk
// also replaces the main screen's size, here by 900 x 700.
TEST_F(StartupSettingsTest, SecondMonitorValuesFollowTheScreen) {
    struct Case {
        const char* lines;
        int fdx, fdy, fx, width, height;
    } cases[] = {
        // Without a second-monitor switch the configured geometry is ignored.
        {"moni2fdx=800\nmoni2fdy=600\nmoni2fx=5", 1600, 1200, 0, 1280, 1024},
        {"moni2=1\nmoni2fdx=800", 800, 1200, 0, 1280, 1024},
        {"moni2=1\ndual=2\nmoni2fdx=800", 1600, 1200, 0, 1280, 1024},
        {"moni2fk=1\nmoni2fdx=900\nmoni2fdy=700\nmoni2fx=5", 900, 700, 5, 900, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        shell::ResetStartupSettings();
        // Has to stand before Run(), which does not record the screen by itself. The last row
        // changes width and height, so the next reading must start from the real ones.
        shell::RecordScreenMetrics();
        WriteLocal(std::string("[Screen]\n") + c.lines + "\n");
        Run();
        EXPECT_EQ(shell::Screen.moni2fdx, c.fdx);
        EXPECT_EQ(shell::Screen.moni2fdy, c.fdy);
        EXPECT_EQ(shell::Screen.moni2fx, c.fx);
        EXPECT_EQ(shell::ScreenMetrics.width, c.width);
        EXPECT_EQ(shell::ScreenMetrics.height, c.height);
        // Keeps the height as recorded, even in the row where the working height becomes 700.
        EXPECT_EQ(shell::ScreenMetrics.recordedHeight, 1024);
    }
}

// Some modes override the file, so the rows configure the opposite of what they expect. Hide=1
// loses against a start word that set the switch to 0, and controlled operation turns dual=2 into
// 1 and oldmode=1 into 0.
TEST_F(StartupSettingsTest, OperatingModesForceValues) {
    struct Case {
        const char* name;
        // Sets the start-state globals directly in place of evaluating a command line, so a row
        // can combine a mode, a sub-mode and a reader flag freely.
        std::function<void()> start;
        const char* lines;
        // Some settings are kept twice, and the checks tell the copies apart: with an outside
        // store RemoteNodes.multiOrder is forced to 0 while ToolWindows.multiOrder keeps the
        // configured 1. The tomography check adds two switches, so 2 stands for both being on.
        std::vector<IntCheck> checks;
    } cases[] = {
        {"automatic archiving outside mode 3/7", [] { shell::OperatingMode = shell::kModeXray; shell::OperatingSubMode = shell::kSubModeRegistrationTool; },
         "[xray]\nautounbef=1\nautoend=1\nautomini=1",
         {{"autounbef", [] { return shell::Xray.autoUnbef; }, 0},
          {"autoend", [] { return shell::Xray.autoEnd; }, 0},
          {"automini", [] { return shell::Xray.autoMini; }, 1}}},
        {"automatic archiving in mode 3/7", [] { shell::OperatingMode = shell::kModeXray; shell::OperatingSubMode = shell::kSubModeAutoArchive; },
         "[xray]\nautounbef=1\nautoend=1",
         {{"autounbef", [] { return shell::Xray.autoUnbef; }, 1}, {"autoend", [] { return shell::Xray.autoEnd; }, 1}}},
        {"worklist start in mode 7", [] { shell::OperatingMode = shell::kModeVideo; }, "[nurowork]\ninitowl=1",
         {{"sub-mode", [] { return shell::OperatingSubMode; }, 4}}},
        {"start word hides the window", [] { shell::DatabaseWindowSwitch = 0; }, "[Kodak]\nHide=1",
         {{"hide", [] { return shell::Modes.hideMainWindow; }, 0}}},
        {"reader 3/5 and 3/6", [] { shell::OperatingMode = shell::kModeXray; shell::OperatingSubMode = shell::kSubModeOutsideStore; },
         "[nuroremote]\nmulti_auf=1\nnoautoauf=1",
         {{"multi_auf", [] { return shell::RemoteNodes.multiOrder; }, 0},
          {"noautoauf", [] { return shell::RemoteNodes.noAutoOrder; }, 0},
          {"dicoms_ext", [] { return shell::RemoteNodes.storeExternal; }, 1},
          {"multi_auf as configured", [] { return shell::ToolWindows.multiOrder; }, 1}}},
        {"controlled operation", [] { shell::ControlledOperation = 1; },
         "[Screen]\ndual=2\ncontext=0\noldmode=1\n[tomomode]\nactive=0\n[oshutter]\nactive=0",
         {{"dual", [] { return shell::ScreenLayout; }, 1},
          {"full screen", [] { return shell::FullScreenMode; }, 1},
          {"fixed", [] { return shell::FixedArrangement.active; }, 1},
          {"tomography", [] { return shell::TomographyLayout + shell::TomographyLayoutView; }, 2},
          {"context", [] { return shell::Screen.context; }, 1},
          {"oldmode", [] { return shell::Screen.oldmode; }, 0},
          {"polygon shutter", [] { return shell::ToolWindows.polygonShutter; }, 1},
          {"new reader", [] { return shell::CrReader.newReader; }, 1}}},
        {"journal below mode 3", [] { shell::JournalOnAcquisition = 1; shell::OperatingMode = shell::kModeImageEditing; },
         "[oshutter]\nactive=1", {{"polygon shutter", [] { return shell::ToolWindows.polygonShutter; }, 0}}},
        {"viewer", [] { shell::ViewerMode = 1; shell::OperatingMode = shell::kModeViewer; }, "",
         {{"rshutter", [] { return shell::ToolWindows.rectangleShutter; }, 1},
          {"messover", [] { return shell::ToolWindows.measurementOverlay; }, 1},
          {"dataover", [] { return shell::ToolWindows.dataOverlay; }, 1}}},
        {"TRXRNT reader", [] { shell::OperatingMode = shell::kModeXray; shell::OperatingSubMode = shell::kSubModeCrStations; shell::ReaderTRXRNT = 1; },
         "[zevo]\nkodak=1\nexpoindex=1\nlinear=3\n[oshutter]\nactive=1\n[rshutter]\nactive=1",
         {{"kodak", [] { return shell::CrReader.kodak; }, 0},
          {"new", [] { return shell::CrReader.newReader; }, 1},
          {"expoindex", [] { return shell::CrReader.expoIndex; }, 0},
          {"linear", [] { return shell::CrReader.linear; }, 3},
          {"rshutter", [] { return shell::ToolWindows.rectangleShutter; }, 0},
          {"shutter tools copy", [] { return shell::ToolWindows.polygonShutterTools; }, 1}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets come before c.start(); the other way round they would wipe out the mode the
        // row has just set.
        shell::ResetStartState();
        shell::ResetStartupSettings();
        c.start();
        WriteLocal(std::string(c.lines) + "\n");
        Run();
        ExpectInts(c.checks);
    }
    // None of these overrides is announced to the user. The reader row gives linear=3, so the type
    // of linearisation is defined there.
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// When "linear" is missing at a CR station, the start picks a value by reader, writes it to the
// file and shows one error box. For ReaderVROEND it is 1 with kodak=1 and 2 without, while
// ReaderAGFRNT gets 2 in spite of kodak=1.
TEST_F(StartupSettingsTest, UndefinedLinearisationIsSetWrittenAndReported) {
    struct Case {
        // Points to the global flag itself, so the loop can switch on a single reader after the
        // reset has cleared the others.
        int* reader;
        const char* lines;
        int expected;
    } cases[] = {{&shell::ReaderDROENT, "", 1},
                 {&shell::ReaderTROENT, "", 1},
                 {&shell::ReaderAGFRNT, "kodak=1", 2},  // this reader is never a Kodak one
                 {&shell::ReaderVROEND, "kodak=1", 1},
                 {&shell::ReaderVROEND, "", 2}};
    for (const Case& c : cases) {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        // The recorder belongs to the fixture and collects over the rows, while each row expects
        // exactly one box.
        boxes_.Clear();
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeCrStations;
        *c.reader = 1;
        WriteLocal(std::string("[zevo]\n") + c.lines + "\n");
        Run();
        EXPECT_EQ(shell::CrReader.linear, c.expected);
        // The chosen value also has to be in the file, so that the setting is defined from then
        // on.
        EXPECT_EQ(Local("zevo", "linear"), std::to_string(c.expected));
        // An ASSERT, because the lines below access the first box and must not run when there is
        // none.
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "C A U T I O N ! P R O B L E M  W I T H  T H E  U P D A T E");
        // Compares only the beginning, the message number and the first sentence; the text after
        // it is left open.
        EXPECT_EQ(boxes_.Boxes()[0].text.rfind("12245\nType of lineariyation undefined!", 0), 0u);
        // The type also carries the buttons, so the mask picks out the icon before the comparison.
        EXPECT_EQ(boxes_.Boxes()[0].type & platform::MB_ICONMASK, platform::MB_ICONERROR);
        // The scanner server is told where its raw image goes.
        EXPECT_EQ(Local("SCAN INIT", "Image Path", tmp_ / "windows/vexomant.ini"), root_ + "/roentin/zevo.raw");
        // The raw file's full path goes to the scanner server only; the program's own setting
        // remains the folder.
        EXPECT_STREQ(shell::Folders.roentPath, (root_ + "/roentin").c_str());
    }
}

// The settings file a new installation ships lets the X-ray start words start without the
// undefined-linearisation box.
TEST_F(StartupSettingsTest, TheShippedSettingsDefineTheLinearisation) {
    // Goes up three levels from the test data to the source folder, so moving the data folder to
    // another depth needs a change here.
    const std::filesystem::path source = std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    const std::string shipped = (source / "resources/defaults/kolvanto.ini").string();
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrStations;
    shell::ReaderDROENT = 1;
    WriteLocal(kvtest::ReadFileBytes(shipped));
    // The same mode and reader as in the test above, where a missing key leads to the box; here
    // the shipped file provides linear=2.
    Run();
    EXPECT_EQ(shell::CrReader.linear, 2);
    // Looks for this one message number only, because other boxes would not contradict what is
    // tested here.
    for (const auto& box : boxes_.Boxes()) EXPECT_EQ(box.text.find("12245"), std::string::npos) << box.text;
}

// Both places hold a [DAVEZO] section with different values, so the result shows which one was
// read: DBTyp=2 takes "kimda.ini" in the Windows folder, ExtDB=1 takes "kolvanto.ini".
TEST_F(StartupSettingsTest, CrDatabaseLoginComesFromItsFile) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    kvtest::WriteFileBytes(tmp_ / "windows/kimda.ini", "[DAVEZO]\nDSN=winsrc\nLOGIN=winuser\nPASSWORD=winpw\n");
    WriteLocal("[Kodak]\nDBTyp=2\n[DAVEZO]\nDSN=localsrc\nLOGIN=localuser\n");
    Run();
    EXPECT_EQ(shell::CrDatabaseLogin.databaseType, 2);
    EXPECT_STREQ(shell::CrDatabaseLogin.dataSource, "winsrc");
    EXPECT_STREQ(shell::CrDatabaseLogin.password, "winpw");

    // The test leaves "kimda.ini" in place, so the local values below mean that it is passed over
    // and not merely missing.
    WriteLocal("[Kodak]\nExtDB=1\n[DAVEZO]\nDSN=localsrc\nLOGIN=localuser\n");
    Run();
    EXPECT_EQ(shell::CrDatabaseLogin.databaseType, 1);
    EXPECT_STREQ(shell::CrDatabaseLogin.dataSource, "localsrc");
    EXPECT_STREQ(shell::CrDatabaseLogin.login, "localuser");
    // The local section has no password, and the one from the first run must not remain, although
    // nothing was reset in between.
    EXPECT_STREQ(shell::CrDatabaseLogin.password, "");
}

// A takeover needs two things at once: a server file that counts as changed (refresh) and
// "install.txt" (serverFlag). Here both are given, and the table shows key by key what is copied,
// kept or deleted.
TEST_F(StartupSettingsTest, FreshInstallationTakesTheServerSettingsOver) {
    fs::copy_file(Fixture("kolvanto.ini"), root_ + "/kolvanto.ini");
    MakeServer();
    Install();
    const shell::SettingsRun run = Run();
    EXPECT_TRUE(run.refresh);
    EXPECT_TRUE(run.serverFlag);
    // The request is used up by the start, so the following one does not repeat the takeover.
    EXPECT_FALSE(fs::exists(root_ + "/install.txt"));
    // Only the presence of the entry is checked, in the workstation's own "update.ini".
    EXPECT_NE(Local("nuropath", "pathtime", "update.ini"), kNone);

    // The groups follow different rules. The filled praxname keeps its local value, yet the
    // server's 8INX10IN and dicom_root are expected in the file. In [SendTo] the surplus row 1 is
    // deleted, while row 0 is kept with an empty AESCP0.
    struct Key {
        const char* section;
        const char* key;
        const char* expected;  // kNone: deleted
    } keys[] = {
        {"nuropath", "tmppath", "\\\\m1\\diag"},
        {"nuropath", "remote-cd", "\\\\m1\\cd"},
        {"remoteprint", "PrPath", "\\\\m1\\print"},
        {"nuropath", "praxname", "Local practice"},  // a local value stays
        {"nuropath", "rntapath", "\\\\m1\\rnta"},
        {"DCMIMG", "IMAGER", "Local imager"},
        {"DCMIMG", "TCPIP", "10.0.0.5"},
        {"DCMIMG", "8INX10IN", "1"},
        {"DCMIMG", "DPY8X10", "81"},
        {"DCMIMG", "14INX17IN", "0"},
        {"DCMIMG", "DDX14X17", kNone},
        {"DCMIMG", "DDY14X17", kNone},
        {"DCMIMG2", "24CMX30CM", "0"},
        {"SendTo", "Name0", "Archive"},
        {"SendTo", "Pfad0", "\\\\m1\\archiv"},
        {"SendTo", "AESCP0", ""},
        {"SendTo", "Name1", kNone},
        {"SendTo", "Pfad1", kNone},
        {"MULTISCRIBOR", "MSCRBTN0", "Button"},
        {"MULTISCRIBOR", "MSCRTXT0", kNone},
        {"MULTIPRX", "prxkurz0", "P0"},
        {"MULTIPRX", "prxarchiv0", "1"},
        {"MULTIPRX", "prxftp0", "0"},
        {"MULTIPRX", "prxip0", "10.0.0.9"},
        // A server row with an empty id removes the filled local row.
        {"MULTIPRX", "prxkurz3", kNone},
        {"MULTIPRX", "prxscrib3", kNone},
        {"MULTIPRX", "prxpwd3", kNone},
        {"MULTIPRX", "prxip3", kNone},
        {"nuropath", "praxiskennung", "SRVID"},
        {"Mode", "veterinaer", "1"},
        {"Mode", "gdt", "0"},
        {"nuroremote", "dicom_root", "1.2.3"},
    };
    for (const Key& k : keys) EXPECT_EQ(Local(k.section, k.key), k.expected) << k.section << " " << k.key;

    // From here on the globals are checked: what was taken over has to be in force in the same
    // run, not only at the next start.
    EXPECT_STREQ(shell::Folders.diagnosisFolder, "\\\\m1\\diag");
    EXPECT_STREQ(shell::Site.practiceName, "Local practice");
    EXPECT_STREQ(shell::Site.practiceId, "SRVID");
    EXPECT_STREQ(shell::PracticeTable[0].displayName, "Practice zero");
    // The row deleted from the file must be empty in memory too, or the practice would stay
    // selectable for this run.
    EXPECT_STREQ(shell::PracticeTable[3].id, "");
    EXPECT_STREQ(shell::PracticeTable[3].displayName, "");
    EXPECT_EQ(shell::VeterinaryVersion, 1);
    EXPECT_STREQ(shell::RemoteNodes.dicomRoot, "1.2.3");
}

// Goes through the cases in which one of the two conditions fails. After a first full takeover the
// local file is edited, and any later takeover would show by undoing those edits.
TEST_F(StartupSettingsTest, NothingIsTakenOverWithoutBothFlags) {
    fs::copy_file(Fixture("kolvanto.ini"), root_ + "/kolvanto.ini");
    MakeServer();
    Install();
    // Brings the workstation up to date with the server file; the starts below are measured
    // against this one.
    Run();
    // The local file is edited after the first start.
    kv::IniWriteString("SendTo", "Name0", nullptr, "kolvanto.ini");
    // The edits are chosen to contradict the server, which has 1 here and an empty id for practice
    // row 3, so a takeover could not go unnoticed.
    kv::IniWriteString("DCMIMG", "8INX10IN", "0", "kolvanto.ini");
    kv::IniWriteString("MULTIPRX", "prxkurz3", "L3", "kolvanto.ini");
    kv::IniWriteString("MULTIPRX", "prxscrib3", "Local three", "kolvanto.ini");

    // Second start on the same day, the server file unchanged: even "install.txt" takes
    // nothing over.
    Install();
    shell::SettingsRun run = Run();
    // The two flags are independent: the server file is unchanged, so refresh is off, while
    // "install.txt" alone still sets serverFlag.
    EXPECT_FALSE(run.refresh);
    EXPECT_TRUE(run.serverFlag);
    EXPECT_EQ(Local("SendTo", "Name0"), kNone);
    EXPECT_EQ(Local("DCMIMG", "8INX10IN"), "0");
    EXPECT_STREQ(shell::PracticeTable[3].displayName, "Local three");
    // The practice taken over at the first start is still there, now read from the local file.
    EXPECT_STREQ(shell::PracticeTable[0].id, "P0");

    // The server file changed, but without "install.txt": still nothing.
    const fs::path serverFile = server_ + "/nuropath.ini";
    // Moves the time stamp ahead by ten seconds, because a rewrite within the same moment might
    // leave it equal on a file system with coarse times.
    fs::last_write_time(serverFile, fs::last_write_time(serverFile) + std::chrono::seconds(10));
    run = Run();
    EXPECT_TRUE(run.refresh);
    // The second start has therefore used up "install.txt" although it took nothing over.
    EXPECT_FALSE(run.serverFlag);
    EXPECT_EQ(Local("SendTo", "Name0"), kNone);
    EXPECT_EQ(Local("DCMIMG", "8INX10IN"), "0");

    // A multiple-start workstation never takes over.
    fs::last_write_time(serverFile, fs::last_write_time(serverFile) + std::chrono::seconds(10));
    Install();
    // Set after the earlier starts and valid for this one only. The server file is changed and
    // "install.txt" is there, so the switch alone explains why serverFlag is off.
    shell::MultipleStart = 1;
    run = Run();
    EXPECT_TRUE(run.refresh);
    EXPECT_FALSE(run.serverFlag);
    EXPECT_EQ(Local("SendTo", "Name0"), kNone);
}

TEST_F(StartupSettingsTest, WorklistOperationRewritesTheOrderFoldersAtEveryStart) {
    shell::WorklistOperation = 1;
    WriteLocal("[nuropath]\naufnpath=c:\\orders\nrntapath=c:\\xray\nunixpath=c:\\unix\n");
    const std::string wlout = root_ + "/wlout";
    // The second pass matters: the entry is spoilt at the end of the first, and the start has to
    // put it right again instead of trusting what the file says.
    for (int start = 0; start < 2; ++start) {
        Run();
        EXPECT_EQ(Local("nuropath", "aufnpath"), wlout);
        EXPECT_EQ(Local("nuropath", "rntapath"), wlout);
        EXPECT_STREQ(shell::Folders.aufnPath, wlout.c_str());
        EXPECT_STREQ(shell::Folders.rntaPath, wlout.c_str());
        kv::IniWriteString("nuropath", "aufnpath", "elsewhere", "kolvanto.ini");
    }

    // Without it an empty order folder takes the archive query folder.
    shell::WorklistOperation = 0;
    WriteLocal("[nuropath]\nunixpath=c:\\unix\n");
    Run();
    // The replacement is written to the file as well, whereas the missing rntapath below stays
    // missing.
    EXPECT_EQ(Local("nuropath", "aufnpath"), "c:\\unix");
    EXPECT_EQ(Local("nuropath", "rntapath"), kNone);
}

// The server folder does not exist here, so the workstation has to work from its own file, and the
// request for a takeover must not get lost.
TEST_F(StartupSettingsTest, UnreachableServerTakesNothingOver) {
    WriteLocal(
        "[nuropath]\nzqvanpc0=\\\\A\\c\nzqvanpc2=\\\\B\\c\npraxiskennung=LOCAL\n"
        "[MULTIPRX]\nprxkurz1=L1\nprxscrib1=One\nprxpath2=orphan\n[Mode]\nveterinaer=1\n");
    Install();
    const shell::SettingsRun run = Run();
    EXPECT_FALSE(run.refresh);
    // Although "install.txt" is there, the flag stays off because the server is out of reach.
    EXPECT_FALSE(run.serverFlag);
    // Unlike after a start with a server, the file stays, so the request is still there for a
    // later one.
    EXPECT_TRUE(fs::exists(root_ + "/install.txt"));
    // Entries keep their numbers: 0 and 2 are filled from the file, and the gap at 1 does not pull
    // the later one forward.
    EXPECT_STREQ(shell::WorkstationTable[0], "\\\\A\\c");
    EXPECT_STREQ(shell::WorkstationTable[2], "\\\\B\\c");
    EXPECT_STREQ(shell::PracticeTable[1].displayName, "One");
    EXPECT_STREQ(shell::Site.practiceId, "LOCAL");
    EXPECT_EQ(shell::VeterinaryVersion, 1);
    // A local row without an id loses its other keys.
    EXPECT_EQ(Local("MULTIPRX", "prxpath2"), kNone);
    // Row 1 has an id and keeps its keys; only the row without one is cleaned up.
    EXPECT_EQ(Local("MULTIPRX", "prxscrib1"), "One");
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// The own entry is found without regard to upper and lower case. "\\ws1\C" is the short name and
// becomes the long one, "\\ws1\c\KV" is already the long one and keeps its spelling. With no own
// entry the first gap is filled, and a list from another day is emptied first.
TEST_F(StartupSettingsTest, WorkstationRegistersInTheServerList) {
    // Comes from the fixed clock, so the rows that use it count as lists of the same day.
    const std::string today = std::to_string(shell::TodayNumber());
    struct Case {
        const char* name;
        std::string list;  // the server list before the start
        std::vector<std::string> serverAfter;  // zqvanpc0 ..
        // Differs from the server's side where the own entry is newly added: the table holds the
        // list as it was before that. In the third row entry 1 is filled on the server but empty
        // here.
        std::vector<std::string> tableAfter;
    } cases[] = {
        {"short name replaced", "[nuropath]\nuptime=" + today + "\nzqvanpc0=\\\\OTHER\\c\nzqvanpc1=\\\\ws1\\C\n",
         {"\\\\OTHER\\c", "\\\\WS1\\c\\kv", kNone},
         {"\\\\OTHER\\c", "\\\\WS1\\c\\kv", ""}},
        {"long name kept", "[nuropath]\nuptime=" + today + "\nzqvanpc0=\\\\ws1\\c\\KV\nzqvanpc2=\\\\X\\d\n",
         {"\\\\ws1\\c\\KV", kNone, "\\\\X\\d"},
         {"\\\\ws1\\c\\KV", "", "\\\\X\\d"}},
        {"added to the first free entry", "[nuropath]\nuptime=" + today + "\nzqvanpc0=\\\\A\\c\nzqvanpc2=\\\\B\\c\n",
         {"\\\\A\\c", "\\\\WS1\\c\\kv", "\\\\B\\c"},
         {"\\\\A\\c", "", "\\\\B\\c"}},
        {"emptied on a new day", "[nuropath]\nuptime=20240314\nzqvanpc0=\\\\A\\c\nzqvanpc1=\\\\WS1\\c\n",
         {"\\\\WS1\\c\\kv", kNone, kNone},
         {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::ResetStartupSettings();
        // Entry 5 is in none of the server lists, so it has to disappear from the local file; the
        // last check of the loop looks for that.
        WriteLocal("[nuropath]\nzqvanpc5=\\\\STALE\\c\n");
        // Without a settings file on the server nothing else is taken over, and the list alone is
        // tested.
        MakeServer(false);
        kvtest::WriteFileBytes(server_ + "/kolvanpc.ini", c.list);
        Run();
        const std::string list = server_ + "/kolvanpc.ini";
        // The date is brought up to today in every row, also in the one that began with the day
        // before.
        EXPECT_EQ(Local("nuropath", "uptime", list), today);
        for (std::size_t n = 0; n < c.serverAfter.size(); ++n) {
            const std::string key = "zqvanpc" + std::to_string(n);
            EXPECT_EQ(Local("nuropath", key.c_str(), list), c.serverAfter[n]) << key;
            EXPECT_STREQ(shell::WorkstationTable[n], c.tableAfter[n].c_str()) << key;
            // "kolvanto.ini" mirrors the server list as it was read.
            EXPECT_EQ(Local("nuropath", key.c_str()), c.tableAfter[n].empty() ? kNone : c.tableAfter[n]) << key;
        }
        EXPECT_EQ(Local("nuropath", "zqvanpc5"), kNone);
    }
}

TEST_F(StartupSettingsTest, RaidFailureOnTheServerIsReported) {
    MakeServer();
    // Two lines with Windows line ends: the box is to show the first one without its carriage
    // return, and none of the second.
    kvtest::WriteFileBytes(server_ + "/raidfail.txt", "Disk 2 failed\r\nsecond line\r\n");
    Run();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Disk 2 failed\n\nInform the service personnel!");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
    // The failure also goes to the protocol, so it can be found after the box has been closed.
    EXPECT_NE(kvtest::ReadFileBytes(root_ + "/proto/kolvanto.pro").find("Disk 2 failed"), std::string::npos);

    boxes_.Clear();
    // The file was written once, before the first run, and the test does not remove it; a viewer
    // start shows no box for it.
    shell::ViewerMode = 1;
    Run();
    EXPECT_TRUE(boxes_.Boxes().empty());
}
