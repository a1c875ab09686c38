// Settings files that can only be read: a handle still excludes every other user of the
// library, and a save never replaces such a file; a file that can neither be rewritten nor
// deleted ends the save within a few seconds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/settings_file.h"
#include "base/tests/without_access_override.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kContent = "[Main]\nkey=old\n";

class SettingsReadOnly : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        platform::SetCurrentFolder(tmp_.Path());
        fs::create_directories(folder_);
        kvtest::WriteFileBytes(file_, kContent);
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
    }
    void TearDown() override {
        for (int h = 0; h < kv::kIniSlotCount; ++h) kv::IniClose(h);
        ::chmod(folder_.c_str(), 0755);
        platform::SetTimeScale(0);
        platform::SetCurrentFolder(saved_);
    }
    std::string Temporaries() {
        std::string names;
        for (const auto& e : fs::directory_iterator(folder_))
            if (e.path().filename() != "station.ini") names += e.path().filename().string() + " ";
        return names;
    }

    kvtest::TempFolder tmp_;
    std::string folder_ = tmp_ / "cfg";
    std::string file_ = tmp_ / "cfg/station.ini";
    std::string saved_;
};

TEST_F(SettingsReadOnly, TwoHandlesOfAReadOnlyFileExcludeEachOther) {
    ::chmod(file_.c_str(), 0444);
    int first = -9, second = -9, afterClose = -9;
    ASSERT_TRUE(kvtest::RunWithoutAccessOverride([&] {
        first = kv::IniOpen(file_.c_str());
        second = kv::IniOpen(file_.c_str());
        kv::IniClose(first);
        afterClose = kv::IniOpen(file_.c_str());
        kv::IniClose(afterClose);
    }));
    ASSERT_GE(first, 0);
    EXPECT_EQ(second, -2);
    EXPECT_GE(afterClose, 0);
    // One-off readers never wait for the lock.
    char value[16];
    const int h = kv::IniOpen(file_.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(kv::IniReadString("Main", "key", "", value, sizeof value, file_.c_str()), 1);
    EXPECT_STREQ(value, "old");
    kv::IniClose(h);
}

TEST_F(SettingsReadOnly, AReadOnlyFileIsNeverReplaced) {
    ::chmod(file_.c_str(), 0444);
    // Once without the right to write it, once with it (the file's own attribute still holds).
    for (bool override : {false, true}) {
        SCOPED_TRACE(override ? "with the right to write past permissions" : "without");
        int rc = 0;
        auto save = [&] {
            const int h = kv::IniOpen(file_.c_str());
            ASSERT_GE(h, 0);
            ASSERT_GE(kv::IniSetString(h, "Main", "key", "new", 0, 0), 0);
            rc = kv::IniClose(h);
        };
        if (override) save();
        else ASSERT_TRUE(kvtest::RunWithoutAccessOverride(save));
        EXPECT_EQ(rc, -5);
        EXPECT_EQ(kvtest::ReadFileBytes(file_), kContent);
        EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms(0444));
    }
}

TEST_F(SettingsReadOnly, AFileThatStaysInPlaceEndsTheSaveWithinSeconds) {
    // A folder of another user with the sticky bit: new files may be made in it, but the
    // settings file, once it belongs to another user too, can neither be rewritten nor deleted.
    ::chown(folder_.c_str(), 65534, 65534);
    ::chmod(folder_.c_str(), 01777);
    int rc = 0;
    ASSERT_TRUE(kvtest::RunWithoutAccessOverride([&] {
        const int h = kv::IniOpen(file_.c_str());
        ASSERT_GE(h, 0);
        ASSERT_GE(kv::IniSetString(h, "Main", "key", "new", 0, 0), 0);
        ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0);
        platform::ResetSleepCount();
        rc = kv::IniClose(h);
    }));
    EXPECT_EQ(rc, -5);
    EXPECT_EQ(kvtest::ReadFileBytes(file_), kContent);
    // 10 ms pauses for at most a few seconds, not 100,000 of them.
    EXPECT_GT(platform::SleepCount(), 0u);
    EXPECT_LE(platform::SleepCount(), 500u);
    // The new content stays in the temporary file.
    EXPECT_EQ(kvtest::ReadFileBytes(folder_ + "/station.ini.0"), "[Main]\nkey=new\n");
}

}  // namespace
