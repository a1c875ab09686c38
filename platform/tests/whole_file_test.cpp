#include "platform/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/file_names.h"
#include "platform/testsupport/test_support.h"

namespace {

using kvtest::ReadFileBytes;
using kvtest::TempFolder;
using kvtest::WriteFileBytes;

// Every name in the folder, temporaries included.
std::vector<std::string> AllNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct SeamReset {
    ~SeamReset() { platform::SetTestWriteFailure(0); }
};

TEST(WholeFile, WritesNewAndReplacesOldWithTheModeAsked) {
    TempFolder dir;
    const std::string path = dir / "a.ini";
    ASSERT_TRUE(platform::WriteWholeFile(path, "first"));
    EXPECT_EQ(ReadFileBytes(path), "first");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(platform::WriteWholeFile(path, "second, longer", {0600, true}));
    EXPECT_EQ(ReadFileBytes(path), "second, longer");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // a rewrite keeps the file's permissions
    platform::WholeFileOptions imposed;
    imposed.mode = 0600;
    imposed.keepMode = false;
    ASSERT_TRUE(platform::WriteWholeFile(path, "third", imposed));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(AllNames(dir.Path()), std::vector<std::string>{"a.ini"});
}

// Only a durable commit syncs, and its sync is counted, so that a measurement can set the sync
// apart from the write.
TEST(WholeFile, TheSyncOfDurableCommitsIsTimed) {
    TempFolder dir;
    const std::string path = dir / "a.dcm";
    const platform::WholeFileSyncTime before = platform::WholeFileSyncTotals();
    ASSERT_TRUE(platform::WriteWholeFile(path, "plain"));
    const platform::WholeFileSyncTime plain = platform::WholeFileSyncTotals();
    EXPECT_EQ(plain.wallNs, before.wallNs);
    EXPECT_EQ(plain.processorNs, before.processorNs);
    platform::WholeFileOptions durable;
    durable.durable = true;
    ASSERT_TRUE(platform::WriteWholeFile(path, "patient data", durable));
    const platform::WholeFileSyncTime synced = platform::WholeFileSyncTotals();
    EXPECT_GT(synced.wallNs, plain.wallNs);
    EXPECT_GE(synced.processorNs, plain.processorNs);
    EXPECT_EQ(ReadFileBytes(path), "patient data");
}

TEST(WholeFile, StreamAndSeekBackFillAHeaderAtTheEnd) {
    TempFolder dir;
    const std::string path = dir / "b.bin";
    platform::WholeFileWriter w;
    ASSERT_TRUE(w.Open(path));
    std::FILE* f = w.Stream();
    ASSERT_NE(f, nullptr);
    std::fputs("....body", f);
    std::fseek(f, 0, SEEK_SET);
    std::fputs("HEAD", f);
    EXPECT_FALSE(platform::FileExists(path));  // nothing under the final name before the commit
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(ReadFileBytes(path), "HEADbody");
}

// A disk that fills at the Nth write: the old file stays, the temporary is gone, the writer
// says so. Table over where the failure strikes.
TEST(WholeFile, AFailedWriteKeepsTheOldFile) {
    SeamReset reset;
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        TempFolder dir;
        const std::string path = dir / "c.dat";
        WriteFileBytes(path, "old content");
        platform::SetTestWriteFailure(failAt);
        platform::WholeFileWriter w;
        ASSERT_TRUE(w.Open(path));
        const bool written = w.Write("one,") && w.Write("two,") && w.Write("three");
        EXPECT_FALSE(written);
        EXPECT_FALSE(w.Commit());
        EXPECT_EQ(w.Error(), ENOSPC);
        EXPECT_EQ(ReadFileBytes(path), "old content");
        EXPECT_EQ(AllNames(dir.Path()), std::vector<std::string>{"c.dat"});
        platform::SetTestWriteFailure(0);
    }
}

TEST(WholeFile, TheSeamCountsOnlyTheNamedFiles) {
    SeamReset reset;
    TempFolder dir;
    platform::SetTestWriteFailure(1, "picout");
    EXPECT_TRUE(platform::WriteWholeFile(dir / "other.txt", "x"));
    EXPECT_FALSE(platform::WriteWholeFile(dir / "picout.txt", "x"));
}

TEST(WholeFile, ALengthOtherThanMeantIsRefused) {
    TempFolder dir;
    const std::string path = dir / "d.dat";
    platform::WholeFileWriter w;
    ASSERT_TRUE(w.Open(path));
    ASSERT_TRUE(w.Write("12345"));
    EXPECT_FALSE(w.Commit(6));
    EXPECT_FALSE(platform::PathExists(path));
    EXPECT_TRUE(AllNames(dir.Path()).empty());
}

TEST(WholeFile, AFolderThatRefusesLeavesNothing) {
    TempFolder dir;
    platform::WholeFileWriter w;
    EXPECT_FALSE(w.Open(dir / "missing/e.dat"));
    EXPECT_FALSE(w.Write("x"));
    EXPECT_FALSE(w.Commit());
}

// The real thing: a small tmpfs filled part way through a write.
TEST(WholeFile, AFullDiskKeepsTheOldFile) {
    kvtest::SmallDisk disk(64 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "this test may not mount a tmpfs; the seam cases cover the writer";
    const std::string path = disk / "f.dat";
    WriteFileBytes(path, "old");
    const std::string big(200 * 1024, 'x');
    EXPECT_FALSE(platform::WriteWholeFile(path, big));
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(AllNames(disk.Path()), std::vector<std::string>{"f.dat"});
}

// A process killed in the middle of a write leaves the old file whole; its temporary is not
// listed.
TEST(WholeFile, AKillDuringTheWriteLeavesTheOldFile) {
    TempFolder dir;
    const std::string path = dir / "g.ini";
    WriteFileBytes(path, "old settings");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::SetTestWriteKill(2);
        platform::WholeFileWriter w;
        // Killed at the second write: nothing after it runs.
        if (w.Open(path)) static_cast<void>(w.Write("new ") && w.Write("settings that are longer") && w.Commit());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFileBytes(path), "old settings");
    const auto listed = platform::ListFolder(dir.Path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "g.ini");
}

TEST(WholeFile, ALinkKeepsPointingAtTheRewrittenFile) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "shared");
    WriteFileBytes(dir / "shared/real.ini", "old");
    std::filesystem::create_symlink(dir / "shared/real.ini", dir / "link.ini");
    ASSERT_TRUE(platform::WriteWholeFile(dir / "link.ini", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadFileBytes(dir / "shared/real.ini"), "new");
}

// A link under the final name is followed only where nobody else could have put it: in a folder
// others may write (a shared temporary folder, one of another account's) the link itself is
// replaced and the file it points at stays as it was.
TEST(WholeFile, ALinkInAFolderOthersMayWriteIsNotFollowed) {
    struct Case {
        const char* what;
        mode_t mode;
        bool foreign;  // the folder belongs to another account
    } cases[] = {
        {"open to all", 0777, false},
        {"shared and sticky", 01777, false},
        {"open to the group", 0770, false},
        {"another account's", 0755, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::filesystem::create_directory(dir / "own");
        std::filesystem::create_directory(dir / "shared");
        WriteFileBytes(dir / "own/patient.dat", "the user's own file");
        std::filesystem::create_symlink(dir / "own/patient.dat", dir / "shared/picture.tmp");
        ASSERT_EQ(chmod((dir / "shared").c_str(), c.mode), 0);
        if (c.foreign && chown((dir / "shared").c_str(), 65534, static_cast<gid_t>(-1)) != 0)
            GTEST_SKIP() << "another owner needs root";
        const bool written = platform::WriteWholeFile(dir / "shared/picture.tmp", "planted over");
        EXPECT_EQ(ReadFileBytes(dir / "own/patient.dat"), "the user's own file");
        if (written) {
            EXPECT_FALSE(std::filesystem::is_symlink(dir / "shared/picture.tmp"));
            EXPECT_EQ(ReadFileBytes(dir / "shared/picture.tmp"), "planted over");
        }
    }
}

// The temporaries a killed writer left are removed when they are the user's and older than the
// start; a fresh one (a writer still at work) and another account's stay, as do other files.
TEST(WholeFile, TemporariesLeftByAKilledWriterAreRemoved) {
    TempFolder dir;
    const std::string path = dir / "outbox.dcm";
    for (int kill = 0; kill < 2; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::SetTestWriteKill(2);
            platform::WholeFileWriter w;
            if (w.Open(path)) static_cast<void>(w.Write("DICM") && w.Write(std::string(4096, 'x')));
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    const std::vector<std::string> left = AllNames(dir.Path());
    ASSERT_EQ(left.size(), 2u);
    const std::time_t start = std::time(nullptr);
    const auto age = [&](const std::string& name, std::time_t when) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    for (const std::string& name : left) age(name, start - 3600);
    WriteFileBytes(dir / "~kvfresh.dcm.0000abcd.part", "a writer at work");
    age("~kvfresh.dcm.0000abcd.part", start + 60);
    WriteFileBytes(dir / "~kvother.dcm.1111abcd.part", "another account's");
    age("~kvother.dcm.1111abcd.part", start - 3600);
    const bool foreign = chown((dir / "~kvother.dcm.1111abcd.part").c_str(), 65534, static_cast<gid_t>(-1)) == 0;
    WriteFileBytes(dir / "kept.dcm", "a whole file");
    age("kept.dcm", start - 3600);
    std::filesystem::create_symlink(dir / "kept.dcm", dir / "~kvlink.dcm.2222abcd.part");

    EXPECT_EQ(platform::RemoveWholeFileTemporaries(dir.Path(), start), foreign ? 2 : 3);
    std::vector<std::string> expected = {"kept.dcm", "~kvfresh.dcm.0000abcd.part", "~kvlink.dcm.2222abcd.part"};
    if (foreign) expected.push_back("~kvother.dcm.1111abcd.part");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(AllNames(dir.Path()), expected);
}

// Only the writer's own form of name is a temporary: "~kv", the final name, a dot, its eight-digit
// random tag, ".part". A user's file that merely looks like one is a file like any other.
TEST(WholeFile, TemporaryNames) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {"~kva.dcm.0123abcd.part", true},
        {"~kvx.0123abcd.part", true},
        {"a.part", false},
        {"~kv.part", false},
        {"~kvimage.dcm", false},
        {"~kvnotes.part", false},
        {"~kv.0123abcd.part", false},        // no final name
        {"~kvnotes.0123abc.part", false},    // a tag too short
        {"~kvnotes.0123abcde.part", false},  // too long
        {"~kvnotes.0123ABCD.part", false},   // the writer's tags are lower case
        {"~kvnotes_0123abcd.part", false},
        {"~kvnotes.0123abgd.part", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::IsWholeFileTemporary(c.name), c.temporary) << c.name;
}

// The sweep leaves a user's file that only resembles a temporary, and a temporary whose writer
// still holds it open, however long ago it last wrote; that writer's save then succeeds.
TEST(WholeFile, SweepLeavesLookAlikesAndTemporariesOfRunningWriters) {
    TempFolder dir;
    const std::time_t start = std::time(nullptr);
    const auto age = [&](const std::string& path) {
        const struct timespec times[2] = {{start - 3600, 0}, {start - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    for (const char* name : {"~kvnotes.part", "~kvnotes.0123ABCD.part", "~kv.0123abcd.part"}) {
        WriteFileBytes(dir / name, "the user's own");
        age(dir / name);
    }
    platform::WholeFileWriter running;
    ASSERT_TRUE(running.Open(dir / "series.dcm"));
    ASSERT_TRUE(running.Write("first half "));
    std::vector<std::string> names = AllNames(dir.Path());
    ASSERT_EQ(names.size(), 4u);
    for (const std::string& name : names)
        if (platform::IsWholeFileTemporary(name)) age(dir / name);

    EXPECT_EQ(platform::RemoveWholeFileTemporaries(dir.Path(), start), 0);
    EXPECT_EQ(AllNames(dir.Path()), names);
    ASSERT_TRUE(running.Write("second half"));
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(ReadFileBytes(dir / "series.dcm"), "first half second half");
}

}  // namespace
