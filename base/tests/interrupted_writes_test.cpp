// The base library's writers on a bad day: a disk that fills part way and a process killed
// between its writes. Each leaves the old content or the new, never none and never a cut file
// under the final name: the settings files, the suffix block and the outbox copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"

namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size, int seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + seed + i / 509) & 0xFF);
    return s;
}

std::string Trailer(std::size_t count) {
    char t[21];
    std::snprintf(t, sizeof t, "V001BILD_ENDE%06zu\n", count);
    return t;
}

// Image data with a block of the given keys, as the program writes it.
std::string Image(const std::string& data, const std::string& lines) { return data + lines + Trailer(lines.size()); }

// The names a listing of the program shows (the writers' own temporaries pass unseen).
std::vector<std::string> Listed(const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::FileEntry& e : platform::ListFolder(folder)) names.push_back(e.name);
    return names;
}

struct SeamReset {
    ~SeamReset() { platform::SetTestWriteFailure(0); }
};

// Runs the write in a child killed at its Nth counted write of a file whose path holds
// pathPart. True when the child was killed there (it did not get to the end).
bool KilledAt(int write, const std::string& pathPart, const std::function<void()>& run) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        platform::SetTestWriteKill(write, pathPart);
        run();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class InterruptedWrites : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        platform::SetCurrentFolder(tmp_.Path());
        fs::create_directories(tmp_ / "proto");
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        for (int h = 0; h < kv::kIniSlotCount; ++h) kv::IniClose(h);
        platform::SetTimeScale(0);
        platform::SetCurrentFolder(saved_);
    }

    kvtest::TempFolder tmp_;
    platform::MessageBoxRecorder boxes_;
    std::string saved_;
};

// ---- settings files --------------------------------------------------------------------------

constexpr const char* kOldSettings = "[Main]\nkey=old\n[Other]\nx=1\n";
constexpr const char* kNewSettings = "[Main]\nkey=new value, somewhat longer than the old one\n[Other]\nx=1\n";

std::string SaveNewSettings(const std::string& path) {
    const int h = kv::IniOpen(path.c_str());
    if (h < 0) return "open " + std::to_string(h);
    kv::IniSetString(h, "Main", "key", "new value, somewhat longer than the old one", 0, 0);
    return std::to_string(kv::IniClose(h));
}

// A save killed at its copy or at the rewrite leaves the file whole, old or new; the reader
// and the next save go on from there.
TEST_F(InterruptedWrites, SettingsSaveKilledBetweenItsWrites) {
    for (int write : {1, 2}) {
        SCOPED_TRACE(write);
        const std::string folder = tmp_ / ("kill" + std::to_string(write));
        fs::create_directories(folder);
        const std::string path = folder + "/station.ini";
        kvtest::WriteFileBytes(path, kOldSettings);
        ASSERT_TRUE(KilledAt(write, "station.ini", [&] { SaveNewSettings(path); }));
        const std::string bytes = kvtest::ReadFileBytes(path);
        EXPECT_TRUE(bytes == kOldSettings || bytes == kNewSettings) << bytes;
        char value[80];
        EXPECT_EQ(kv::IniReadString("Main", "key", "", value, sizeof value, path.c_str()), 1);
        EXPECT_EQ(std::string("[Main]\nkey=") + value + "\n[Other]\nx=1\n", bytes);
        // A copy that is there is whole.
        if (fs::exists(path + ".0")) {
            EXPECT_EQ(kvtest::ReadFileBytes(path + ".0"), kNewSettings);
        }
        EXPECT_EQ(SaveNewSettings(path), "0");
        EXPECT_EQ(kvtest::ReadFileBytes(path), kNewSettings);
    }
}

// A disk that fills at the copy keeps the old file and leaves no copy; one that fills at the
// rewrite puts the complete copy in the file's place.
TEST_F(InterruptedWrites, SettingsSaveOnAFullDisk) {
    SeamReset reset;
    struct Case {
        int failFrom;
        const char* result;
        const char* content;
    } cases[] = {{1, "-4", kOldSettings}, {2, "0", kNewSettings}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failFrom);
        const std::string path = tmp_ / "seam.ini";
        kvtest::WriteFileBytes(path, kOldSettings);
        platform::SetTestWriteFailure(c.failFrom, "seam.ini");
        EXPECT_EQ(SaveNewSettings(path), c.result);
        platform::SetTestWriteFailure(0);
        EXPECT_EQ(kvtest::ReadFileBytes(path), c.content);
        EXPECT_EQ(Listed(tmp_.Path()), (std::vector<std::string>{"proto", "seam.ini"}));
        // The handle let go of the file: it opens again at once.
        const int h = kv::IniOpen(path.c_str());
        EXPECT_GE(h, 0);
        kv::IniClose(h);
    }

    kvtest::SmallDisk disk(64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP()
            << "the full-disk case needs a tmpfs of its own, which may not be mounted here; the seam cases ran";
    const std::string path = disk / "full.ini";
    kvtest::WriteFileBytes(path, kOldSettings);
    ASSERT_TRUE(disk.Fill(0));
    EXPECT_EQ(SaveNewSettings(path), "-4");
    EXPECT_EQ(kvtest::ReadFileBytes(path), kOldSettings);
    EXPECT_EQ(Listed(disk.Path()), (std::vector<std::string>{"filler", "full.ini"}));
}

// What an interrupted save of an older run left: the file empty or cut during its rewrite,
// the complete copy beside it. Readers take the copy, and a handle puts it in the file's place;
// a copy that does not continue the file, or that is newer than it (cut while it was written
// itself), is passed over.
TEST_F(InterruptedWrites, SettingsFileCutByAnOlderRunIsReadFromItsCompleteCopy) {
    const std::string whole = "[Main]\nkey=complete\nmore=1\n";
    struct Case {
        const char* name;
        std::string file;
        std::string copy;
        bool copyNewer;
        const char* value;  // what the readers find
    } cases[] = {
        {"empty", "", whole, false, "complete"},
        {"cut in a line", whole.substr(0, 14), whole, false, "complete"},
        {"cut at a line end", whole.substr(0, 20), whole, false, "complete"},
        {"copy cut while written", "[Main]\nkey=kept\n", "[Main]\nkey=kept\nmo", true, "kept"},
        {"copy of other lines", "[Main]\nkey=kept\n", whole, false, "kept"},
        {"copy newer", "[Main]\nkey=com", whole, true, "com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp_ / "cut.ini";
        fs::remove(path + ".0");
        kvtest::WriteFileBytes(path + ".0", c.copy);
        kvtest::WriteFileBytes(path, c.file);
        const auto now = fs::last_write_time(path);
        fs::last_write_time(path + ".0", c.copyNewer ? now + std::chrono::seconds(5) : now - std::chrono::seconds(5));

        char value[40];
        kv::IniReadString("Main", "key", "", value, sizeof value, path.c_str());
        EXPECT_STREQ(value, c.value);
        const int h = kv::IniOpen(path.c_str());
        ASSERT_GE(h, 0);
        EXPECT_GE(kv::IniGetString(h, "Main", "key", value, sizeof value, "", 0), 0);
        EXPECT_STREQ(value, c.value);
        // The copy has taken the file's place, and the handle holds the file it reads.
        const bool taken = std::string(c.value) == "complete";
        EXPECT_EQ(kvtest::ReadFileBytes(path), taken ? whole : c.file);
        EXPECT_EQ(fs::exists(path + ".0"), !taken);
        EXPECT_EQ(kv::IniOpen(path.c_str()), -2);
        EXPECT_EQ(kv::IniClose(h), 0);
    }
}

// ---- the suffix block ------------------------------------------------------------------------

std::string OldKeys() { return "PATNAME=Old^Patient\nT-BTime=1200\n"; }

// The new list: big enough that its block outgrows the room left on the disk.
void FillNewKeys(kv::SuffixList* list, std::size_t valueBytes) {
    kv::SuffixSet(list, "PATNAME", "New^Patient");
    kv::SuffixSet(list, "THUMB", std::string(valueBytes, 'T').c_str());
}

void ExpectOldBlock(const std::string& path, const std::string& data) {
    EXPECT_EQ(kvtest::ReadFileBytes(path), Image(data, OldKeys()));
    kv::SuffixList list{};
    std::int64_t length = 0;
    EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &list, &length), 1);
    char name[40];
    EXPECT_EQ(kv::SuffixGet(&list, "PATNAME", name, sizeof name), 1);
    EXPECT_STREQ(name, "Old^Patient");
    EXPECT_EQ(length, static_cast<std::int64_t>(data.size()));
    kv::SuffixFree(&list);
}

TEST_F(InterruptedWrites, SuffixBlockOnAFullDiskKeepsTheOldBlock) {
    const std::string data = Pattern(100 * 1024, 1);
    kv::SuffixList list{};
    FillNewKeys(&list, 60 * 1024);
    {
        SeamReset reset;
        for (int failFrom : {1, 2}) {
            SCOPED_TRACE(failFrom);
            const std::string path = tmp_ / "seam.raw";
            kvtest::WriteFileBytes(path, Image(data, OldKeys()));
            platform::SetTestWriteFailure(failFrom, "seam.raw");
            EXPECT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 0);
            platform::SetTestWriteFailure(0);
            ExpectOldBlock(path, data);
            EXPECT_EQ(Listed(tmp_.Path()), (std::vector<std::string>{"proto", "seam.raw"}));
        }
    }
    kvtest::SmallDisk disk(512 * 1024);
    if (disk.Mounted()) {
        // Room for the new block behind the old data, not for a second image.
        const std::string path = disk / "full.raw";
        kvtest::WriteFileBytes(path, Image(data, OldKeys()));
        ASSERT_TRUE(disk.Fill(40 * 1024));
        EXPECT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 0);
        ExpectOldBlock(path, data);
        EXPECT_EQ(Listed(disk.Path()), (std::vector<std::string>{"filler", "full.raw"}));
    }
    // With room the new block replaces the old one, the data untouched.
    const std::string path = tmp_ / "room.raw";
    kvtest::WriteFileBytes(path, Image(data, OldKeys()));
    ::chmod(path.c_str(), 0444);
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    const std::string lines = "PATNAME=New^Patient\nTHUMB=" + std::string(60 * 1024, 'T') + "\n";
    EXPECT_EQ(kvtest::ReadFileBytes(path), Image(data, lines));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));  // made writable
    kv::SuffixFree(&list);
}

TEST_F(InterruptedWrites, SuffixBlockWriteKilledLeavesTheOldBlock) {
    const std::string data = Pattern(100 * 1024, 2);
    for (int write : {1, 2}) {
        SCOPED_TRACE(write);
        const std::string path = tmp_ / "kill.raw";
        kvtest::WriteFileBytes(path, Image(data, OldKeys()));
        ASSERT_TRUE(KilledAt(write, "kill.raw", [&] {
            kv::SuffixList list{};
            FillNewKeys(&list, 100);
            kv::WriteSuffixBlock(path.c_str(), &list);
        }));
        ExpectOldBlock(path, data);
        EXPECT_EQ(Listed(tmp_.Path()), (std::vector<std::string>{"kill.raw", "proto"}));
    }
}

// ---- the outbox copy -------------------------------------------------------------------------

TEST_F(InterruptedWrites, OutboxCopyOnAFullDiskLeavesTheOldDestination) {
    const std::string source = tmp_ / "source.raw";
    kvtest::WriteFileBytes(source, Pattern(200 * 1024, 3));
    {
        SeamReset reset;
        fs::create_directories(tmp_ / "picout");
        const std::string destination = tmp_ / "picout/image.raw";
        for (bool hasOld : {false, true}) {
            SCOPED_TRACE(hasOld);
            fs::remove(destination);
            if (hasOld) kvtest::WriteFileBytes(destination, "old copy");
            platform::SetTestWriteFailure(5, "picout");
            platform::ResetSleepCount();
            EXPECT_EQ(kv::CopyFileRobust(source.c_str(), destination.c_str(), 0), 0);
            platform::SetTestWriteFailure(0);
            EXPECT_EQ(platform::SleepCount(), 5u);  // six passes, then given up
            EXPECT_EQ(Listed(tmp_ / "picout"), hasOld ? std::vector<std::string>{"image.raw"}
                                                      : std::vector<std::string>{});
            if (hasOld) {
                EXPECT_EQ(kvtest::ReadFileBytes(destination), "old copy");
            }
        }
        EXPECT_NE(kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro").find("OutputFileOpen"), std::string::npos);
    }
    kvtest::SmallDisk disk(512 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP()
            << "the full-disk case needs a tmpfs of its own, which may not be mounted here; the seam cases ran";
    const std::string destination = disk / "image.raw";
    kvtest::WriteFileBytes(destination, "old copy");
    ASSERT_TRUE(disk.Fill(64 * 1024));
    EXPECT_EQ(kv::CopyFileRobust(source.c_str(), destination.c_str(), 0), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(destination), "old copy");
    EXPECT_EQ(Listed(disk.Path()), (std::vector<std::string>{"filler", "image.raw"}));
    // Room made while the copy waits between its passes is used by the next pass.
    fs::remove(disk / "filler");
    EXPECT_EQ(kv::CopyFileRobust(source.c_str(), destination.c_str(), 0), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(destination), Pattern(200 * 1024, 3));
}

TEST_F(InterruptedWrites, OutboxCopyKilledLeavesNothingUnderTheFinalName) {
    const std::string source = tmp_ / "source.raw";
    kvtest::WriteFileBytes(source, Pattern(200 * 1024, 4));
    fs::create_directories(tmp_ / "picout");
    const std::string destination = tmp_ / "picout/image.raw";
    for (int write : {1, 2, 13}) {
        SCOPED_TRACE(write);
        ASSERT_TRUE(KilledAt(write, "picout", [&] { kv::CopyFileRobust(source.c_str(), destination.c_str(), 0); }));
        EXPECT_TRUE(Listed(tmp_ / "picout").empty());
    }
    EXPECT_EQ(kv::CopyFileRobust(source.c_str(), destination.c_str(), 0), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(destination), Pattern(200 * 1024, 4));
}

}  // namespace
