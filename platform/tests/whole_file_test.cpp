#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        if (w.Open(path)) {
            w.Write("new ");
            w.Write("settings that are longer");
            w.Commit();
        }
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

TEST(WholeFile, TemporaryNames) {
    EXPECT_TRUE(platform::IsWholeFileTemporary("~kva.dcm.0123abcd.part"));
    EXPECT_FALSE(platform::IsWholeFileTemporary("a.part"));
    EXPECT_FALSE(platform::IsWholeFileTemporary("~kv.part"));
    EXPECT_FALSE(platform::IsWholeFileTemporary("~kvimage.dcm"));
}

}  // namespace
