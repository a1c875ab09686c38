// The daily jobs with an injected date: the new-day clean-up once a day, the update archive,
// the configuration backup with its pruning, and the automatic update through the updater.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/daily_jobs.h"
#include "app/startup_sequence.h"
#include "app/tests/startup_root_fixture.h"
#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/standing_clock.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

namespace fs = std::filesystem;

// 2024-03-15 12:00 local time, whatever the zone.
std::time_t Day(int day) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class DailyJobs : public kvtest::StartupRootTest {
protected:
    void SetUp() override {
        StartupRootTest::SetUp();
        platform::CreateFolder(root / "proto");
        platform::SetTestNow(Day(15));
        platform::CreateFolders(drives / "m1/nuro/bild/path");
        // The server as the settings name it ("\\\\m1", "nuro\\bild"), mapped below the drives.
        shell::ServerLocation.folder = platform::NormalizeSeparators("\\\\m1/nuro/bild");
        shell::ServerLocation.updateFile = platform::NormalizeSeparators("\\\\m1/nuro/bild/upd/kolvan/update.ini");
        run.settings.today = shell::TodayNumber();
        run.settings.computerName = "WS1";
    }
    std::string Update(const char* key) {
        char value[64];
        kv::IniReadString("kolvanto", key, "", value, sizeof value, (root / "update.ini").c_str());
        return value;
    }

    kvtest::TempFolder drives;
    kvtest::ScopedEnv drivesEnv{"KOLVANTO_DRIVES", drives.Path().c_str()};
    platform::MessageBoxRecorder boxes;
    app::StartupRun run;
    app::DailyJobHooks hooks;
};

TEST_F(DailyJobs, NewDayCleanUpRunsOnceADay) {
    kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nuptime=20240314\nsmptetime=20240314\n");
    kvtest::WriteFileBytes(root / "osseinst.txt", "");
    shell::Screen.befund = 1;
    ASSERT_TRUE(app::RunDailyJobs(&run, hooks).proceed);
    EXPECT_TRUE(run.newDay);
    EXPECT_TRUE(run.smpteDue);
    EXPECT_FALSE(platform::FileExists(root / "osseinst.txt"));
    EXPECT_EQ(Update("uptime"), "20240315");
    EXPECT_EQ(Update("smptetime"), "20240315");
    EXPECT_EQ(Update("aktversion").substr(0, 2), "0.");

    // The second start of the day does nothing of that.
    kvtest::WriteFileBytes(root / "osseinst.txt", "");
    app::StartupRun second;
    second.settings = run.settings;
    ASSERT_TRUE(app::RunDailyJobs(&second, hooks).proceed);
    EXPECT_FALSE(second.newDay);
    EXPECT_FALSE(second.smpteDue);
    EXPECT_TRUE(platform::FileExists(root / "osseinst.txt"));

    // The next day is a new day again.
    platform::SetTestNow(Day(16));
    app::StartupRun third;
    third.settings.today = shell::TodayNumber();
    app::RunDailyJobs(&third, hooks);
    EXPECT_TRUE(third.newDay);
    EXPECT_EQ(Update("uptime"), "20240316");
}

TEST_F(DailyJobs, UpdateLockFromVersion9999) {
    kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nversion=9999\nuptime=20240315\n");
    app::RunDailyJobs(&run, hooks);
    EXPECT_EQ(app::UpdateLock, 1);
}

TEST_F(DailyJobs, RestartWordIsPassedOnlyWhenKnown) {
    struct Case {
        const char* word;
        const char* passed;
    } cases[] = {{"SVIDEO", "SVIDEO"}, {"SROENTXY", "SROENTXY"}, {"SROENTXYZ", ""}, {"SROENT;x", ""},
                 {"EVIL", ""},         {"", ""},                 {"sroent", ""},     {"SROENT\"a", ""}};
    for (const Case& c : cases) EXPECT_EQ(app::RestartWord(c.word), c.passed) << c.word;
}

TEST_F(DailyJobs, UpdateArchiveIsTestedUnpackedAndDeleted) {
    kvtest::TempFolder work;
    kvtest::WriteFileBytes(work / "newsettings.txt", "new");
    platform::ProcessOptions zip;
    zip.argv = {"zip", "-qq", "-j", root / "update.zip", work / "newsettings.txt"};
    ASSERT_EQ(platform::RunProcess(zip, 30000), 0);
    kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nuptime=20240315\n");
    ASSERT_TRUE(app::RunDailyJobs(&run, hooks).proceed);
    EXPECT_EQ(kvtest::ReadFileBytes(root / "newsettings.txt"), "new");
    EXPECT_FALSE(platform::FileExists(root / "update.zip"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DailyJobs, ArchivesThatFailTheirTestAreDeleted) {
    kvtest::TempFolder work;
    // A broken archive, and one that carries a link out of the root.
    fs::create_symlink("/etc", work / "escape");
    struct Case {
        const char* name;
        bool link;
    } cases[] = {{"broken", false}, {"link", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        if (c.link) {
            platform::ProcessOptions zip;
            zip.argv = {"zip", "-qq", "-y", root / "update.zip", "escape"};
            zip.workingFolder = work.Path();
            ASSERT_EQ(platform::RunProcess(zip, 30000), 0);
        } else {
            kvtest::WriteFileBytes(root / "update.zip", "PK\x03\x04 not really");
        }
        app::RunDailyJobs(&run, hooks);
        EXPECT_FALSE(platform::FileExists(root / "update.zip"));
        EXPECT_FALSE(platform::PathExists(root / "escape"));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.rfind("11010\n", 0), 0u);
    }
}

TEST_F(DailyJobs, BackupGoesToSaveAndServerAndOldSetsArePruned) {
    kvtest::WriteFileBytes(root / "kolvanto.ini", "[a]\nb=1\n");
    kvtest::WriteFileBytes(root / "note.txt", "t");
    kvtest::WriteFileBytes(root / "srv.cfg", "c");
    platform::CreateFolder(root / "ini");
    kvtest::WriteFileBytes(root / "ini/data.ini", "d");
    platform::CreateFolder(root / "save");
    for (int day = 1; day <= 10; ++day)
        for (const char* kind : {"inis", "txts", "cfgs", "dini", "dorx"})
            kvtest::WriteFileBytes(root / ("save/202403" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                                           "_" + kind + ".zip"),
                                   "old");
    run.newDay = true;
    // On the real clock each zip run ends well within its first poll of 500 ms: every pause
    // of the wait ends when the run ends, not at the next poll. A run that ended before its
    // first poll needs no pause at all (a loaded machine may schedule it so).
    platform::SetTimeScale(1);
    platform::ResetSleepCount();
    app::RunConfigurationBackup(run, hooks);
    EXPECT_EQ(platform::SleepCount(), platform::WokenSleepCount());
    EXPECT_LE(platform::WokenSleepCount(), 5u);
    platform::SetTimeScale(1000);
    for (const char* kind : {"inis", "txts", "cfgs", "dini"}) {
        const std::string name = std::string("20240315_") + kind + ".zip";
        EXPECT_TRUE(platform::FileExists(root / ("save/" + name))) << name;
        EXPECT_TRUE(platform::FileExists(drives / ("m1/nuro/bild/path/WS1/" + name))) << name;
        EXPECT_FALSE(platform::FileExists(root / name)) << name;
    }
    // Nothing in "orexctrl": no archive, and nothing shown.
    EXPECT_FALSE(platform::FileExists(root / "save/20240315_dorx.zip"));
    EXPECT_FALSE(platform::FileExists(root / "save/20240301_inis.zip"));
    EXPECT_TRUE(platform::FileExists(root / "save/20240302_inis.zip"));
    EXPECT_TRUE(boxes.Boxes().empty());

    // Not a new day: no backup.
    platform::DeleteFile(root / "save/20240315_inis.zip");
    run.newDay = false;
    app::RunConfigurationBackup(run, hooks);
    EXPECT_FALSE(platform::FileExists(root / "save/20240315_inis.zip"));
}

TEST_F(DailyJobs, MissingServerBackupFolderIsReported) {
    fs::remove_all(drives / "m1/nuro/bild/path");
    run.newDay = true;
    app::RunConfigurationBackup(run, hooks);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("11015\n", 0), 0u);
}

// The update folder on the server with a newer version; the restarted "program" is `touch`,
// which leaves a file named after the start word it got.
class AutomaticUpdate : public DailyJobs {
protected:
    void SetUp() override {
        DailyJobs::SetUp();
        server = drives / "m1/nuro/bild/upd/kolvan";
        platform::CreateFolders(server);
        kvtest::WriteFileBytes(server + "/update.ini", "[kolvanto]\nversion=5\n");
        kvtest::WriteFileBytes(server + "/newprogram.dat", "new");
        // Every folder of the server's path is the user's alone, whatever the umask.
        for (const char* folder : {"m1", "m1/nuro", "m1/nuro/bild", "m1/nuro/bild/upd", "m1/nuro/bild/upd/kolvan"})
            ::chmod((drives / folder).c_str(), 0755);
        kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nversion=3\nuptime=20240314\n");
        fs::copy_file(kvtest::InstallFolder() + "/updcpy", root / "updcpy");
        fs::copy_file("/usr/bin/touch", root / "kolvanto");
        std::strcpy(shell::StartWord, "SVIDEO");
        hooks.closeSettingsFiles = [this] { closed = true; };
    }
    bool WaitFor(const std::string& path) {
        for (int i = 0; i < 300 && !platform::FileExists(path); ++i) platform::Sleep(100000);  // 100 ms scaled
        return platform::FileExists(path);
    }

    std::string server;
    bool closed = false;
    kvtest::ScopedEnv scale{"KOLVANTO_TEST_TIME_SCALE", "100"};
};

TEST_F(AutomaticUpdate, FoundAndStarted) {
    const app::StartOutcome o = app::RunDailyJobs(&run, hooks);
    ASSERT_FALSE(o.proceed);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(closed);
    ASSERT_TRUE(WaitFor(root / "SVIDEO"));
    EXPECT_EQ(kvtest::ReadFileBytes(root / "newprogram.dat"), "new");
    EXPECT_EQ(Update("version"), "5");
    const std::string log = kvtest::ReadFileBytes(drives / "m1/nuro/bild/path/kolupd.txt");
    EXPECT_EQ(log.rfind("20240315 ", 0), 0u) << log;
    EXPECT_NE(log.find("- 3 > 5 - WS1\n"), std::string::npos) << log;
}

TEST_F(AutomaticUpdate, RefusedFromAFolderOthersMayWrite) {
    ::chmod(server.c_str(), 0777);
    const app::StartOutcome o = app::RunDailyJobs(&run, hooks);
    EXPECT_TRUE(o.proceed);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(platform::FileExists(root / "newprogram.dat"));
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("Update refused"), std::string::npos);
}

// A folder higher up that the group may write (or that another account owns) lets it swap the
// update folder after the check: neither the program nor the copy tool takes the update.
TEST_F(AutomaticUpdate, RefusedBelowAFolderOthersMayChange) {
    ::chmod((drives / "m1/nuro").c_str(), 0775);
    EXPECT_TRUE(app::RunDailyJobs(&run, hooks).proceed);
    EXPECT_FALSE(closed);
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("Update refused: \"" + drives / "m1/nuro"),
              std::string::npos)
        << kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
    // The copy tool started by hand checks the same way and copies nothing.
    platform::ProcessOptions o;
    o.argv = {root / "updcpy", server + "/*.*", root.Path(), "0", "0", "none"};
    o.logFile = root / "updcpy.log";
    EXPECT_EQ(platform::RunProcess(o, 20000), 1);
    EXPECT_FALSE(platform::FileExists(root / "newprogram.dat"));
    EXPECT_NE(kvtest::ReadFileBytes(root / "updcpy.log").find("may be changed by other users"), std::string::npos);
    // Another account owning it: only where this test may give a folder away.
    ::chmod((drives / "m1/nuro").c_str(), 0755);
    if (::chown((drives / "m1/nuro").c_str(), 65534, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "another account's folder needs the administrator to give it away";
    }
    EXPECT_EQ(platform::RunProcess(o, 20000), 1);
    EXPECT_FALSE(platform::FileExists(root / "newprogram.dat"));
    ::chown((drives / "m1/nuro").c_str(), ::geteuid(), static_cast<gid_t>(-1));
}

TEST_F(AutomaticUpdate, OnlyTheFirstStartOfTheDayUpdates) {
    kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nversion=3\nuptime=20240315\n");
    EXPECT_TRUE(app::RunDailyJobs(&run, hooks).proceed);
    EXPECT_FALSE(closed);
}

TEST_F(AutomaticUpdate, CommandAsksByVersionsOrRefusesALockedWorkstation) {
    struct Case {
        int local, server;
        const char* shown;  // what the one box shows
    };
    const Case cases[] = {{9999, 11000, "11337"}, {120, 118, "11336"}, {118, 120, "Do you really want to carry out an update ?"}};
    for (const Case& c : cases) {
        kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nversion=" + std::to_string(c.local) + "\n");
        kvtest::WriteFileBytes(server + "/update.ini", "[kolvanto]\nversion=" + std::to_string(c.server) + "\n");
        boxes.Clear();
        boxes.Answer({platform::IDNO});
        EXPECT_FALSE(app::RunSoftwareUpdate("WS7")) << c.local;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.local;
        EXPECT_NE(boxes.Boxes()[0].text.find(c.shown), std::string::npos) << boxes.Boxes()[0].text;
        EXPECT_FALSE(platform::FileExists(drives / "m1/nuro/bild/path/kolupd.txt"));
    }
}

TEST_F(AutomaticUpdate, CommandLogsAndStartsTheCopyTool) {
    // The log line carries the second (on a busy machine the running clock had passed it).
    const kvtest::StandingClock noon(Day(15));
    boxes.Answer({platform::IDYES});
    ASSERT_TRUE(app::RunSoftwareUpdate("WS7"));
    EXPECT_EQ(kvtest::ReadFileBytes(drives / "m1/nuro/bild/path/kolupd.txt"), "20240315 12:00.00- 3 > 5 - WS7\n");
    EXPECT_EQ(Update("uptime"), "20240315");
    EXPECT_TRUE(WaitFor(root / "SVIDEO"));
}

// The box names the folder that stopped the update, not only the protocol.
TEST_F(AutomaticUpdate, CommandRefusedFromAFolderOthersMayChangeSaysWhich) {
    ::chmod((drives / "m1/nuro").c_str(), 0775);
    boxes.Answer({platform::IDYES});
    EXPECT_FALSE(app::RunSoftwareUpdate("WS7"));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "The update was refused: \"" + drives / "m1/nuro" + "\" may be changed by other users.");
    EXPECT_FALSE(platform::FileExists(drives / "m1/nuro/bild/path/kolupd.txt"));
}

TEST_F(AutomaticUpdate, CommandWithoutCopyToolKeepsTheProgramOpenAndSaysSo) {
    fs::remove(root / "updcpy");
    boxes.Answer({platform::IDYES});
    EXPECT_FALSE(app::RunSoftwareUpdate("WS7"));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "The update could not be started!");
}

}  // namespace

namespace {

// The organ-program converter as installed, on an organ file of the old layout. Its run is
// bounded on the program's clock: on the tests' fast clock the bound is well under a second,
// which a loaded machine's start of the converter can take.
class OrganConversion : public DailyJobs {
protected:
    void SetUp() override {
        DailyJobs::SetUp();
        fs::copy_file(kvtest::InstallFolder() + "/rkonvert", root / "rkonvert");
        platform::SetTimeScale(1);
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        DailyJobs::TearDown();
    }
};

TEST_F(OrganConversion, OldFileGetsItsVersionAndKeepsItsKeys) {
    kvtest::WriteFileBytes(root / "rntorgan.ini", "[ORGAN1-1]\nAUFNAHME=Thorax\nkV=90\n[Fileinfo]\nAuthor=x\n");
    const app::StartOutcome o = app::ConvertOrganPrograms(hooks);
    EXPECT_TRUE(o.proceed);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;
    const std::string file = root / "rntorgan.ini";
    EXPECT_EQ(kv::IniReadInt("Fileinfo", "Version", 0, file.c_str()), 100);
    EXPECT_EQ(kv::IniReadInt("Fileinfo", "Author", 0, file.c_str()), 0);
    char value[32] = {};
    kv::IniReadString("ORGAN1-1", "AUFNAHME", "", value, sizeof value, file.c_str());
    EXPECT_STREQ(value, "Thorax");
    EXPECT_EQ(kv::IniReadInt("ORGAN1-1", "kV", 0, file.c_str()), 90);
    kv::IniReadString("Fileinfo", "Author", "", value, sizeof value, file.c_str());
    EXPECT_STREQ(value, "x");
}

TEST_F(OrganConversion, FileInTheIniFolderIsTheOneConverted) {
    platform::CreateFolder(root / "ini");
    kvtest::WriteFileBytes(root / "ini/rntorgan.ini", "[ORGAN1-1]\nkV=70\n");
    EXPECT_TRUE(app::ConvertOrganPrograms(hooks).proceed);
    EXPECT_EQ(kv::IniReadInt("Fileinfo", "Version", 0, (root / "ini/rntorgan.ini").c_str()), 100);
    EXPECT_FALSE(platform::FileExists(root / "rntorgan.ini"));
}

TEST_F(OrganConversion, MissingFileEndsWithOne) {
    platform::ProcessOptions options;
    options.argv = {root / "rkonvert"};
    options.workingFolder = root.Path();
    EXPECT_EQ(platform::RunProcess(options, 60000), 1);
}

}  // namespace
