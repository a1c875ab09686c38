/*
 * Runs the file helpers of kv on real files below temporary folders and judges them by what is
 * left on disk, by the recorded message boxes, by the protocol file and by the number of counted
 * pauses. The fixture sets up the folders the helpers look at and speeds up their pauses. The lock
 * tests need a second process, so LockHolder starts this same test program again with a filter for
 * HoldImageLock and talks to it through a ready file and a stop file. The path and update folder
 * tests need no such surroundings and use plain TEST.
 */
#include "base/file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/allocation_watch.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/file_lock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/start_word.h"

namespace {

namespace fs = std::filesystem;

// LockHolder sets this variable in the child's environment alone. Its presence is what tells
// HoldImageLock to take a lock instead of skipping itself.
constexpr const char* kImageLockHoldVar = "KV_TEST_IMAGE_LOCK_HOLD";

// Compresses in one step: deflateBound plus a reserve gives enough room for a single deflate call
// with Z_FINISH to reach the end, and total_out then cuts the string to the bytes written. The
// window bits are 15 for the largest window, and the added 16 asks zlib for a gzip header and
// trailer instead of its own.
std::string Gzip(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The i / 251 term keeps the bytes from repeating every 256 positions: byte 0 is 0, while byte 256
// is (1792 + 1) & 0xFF = 1. A block copied to the wrong offset therefore shows up in a comparison.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// A child process of this test program that holds the image lock of a file (an exclusive lock
// on its first 1024 bytes, as a writer does) until it is told to stop.
class LockHolder {
public:
    // Blocks until the child has reported, so the lock is in place when the constructor returns
    // and Started() is true. Started() is false when the child did not start, did not report in
    // time or was refused the lock, so a test must check it before relying on the lock. The child
    // splits the variable at blanks, so none of the three paths may contain one.
    explicit LockHolder(const std::string& path) {
        std::ostringstream hold;
        hold << kImageLockHoldVar << "=" << path << ' ' << run_.Path() << "/ready " << run_.Path() << "/stop";
        platform::ProcessOptions o;
        o.argv = {kvtest::SelfExecutable(), "--gtest_filter=FileUtilsHelper.HoldImageLock"};
        o.extraEnvironment = {hold.str()};
        started_ = child_.Start(o) && kvtest::WaitForFile(run_ / "ready") && kvtest::ReadFileBytes(run_ / "ready") == "locked";
    }
    // The lock lasts as long as this object, which is why the tests put it in a block of its own.
    // The stop file lets the child end by itself; one that is still running after 30 seconds is
    // terminated. The wait also ensures the lock is gone before the next statement of the test.
    ~LockHolder() {
        kvtest::WriteFileBytes(run_ / "stop", "");
        if (child_.Wait(30000) == platform::Process::StillActive) child_.Terminate();
    }
    bool Started() const { return started_; }

private:
    // Declared before child_, so it is destroyed after it: the folder with the ready and stop
    // files outlasts the process object.
    kvtest::TempFolder run_;
    platform::Process child_;
    bool started_ = false;
};

// A work folder below a temporary root that stands for RootFolder, a Windows folder, the
// protocol folder, fast retry pauses and recorded boxes.
class FileUtilsTest : public ::testing::Test {
protected:
    // The old current folder has to be read before it is changed. The sleep counter is
    // process-wide, so it is reset here to keep pauses of an earlier test out of the counts.
    void SetUp() override {
        savedCurrent_ = platform::CurrentFolder();
        platform::SetCurrentFolder(tmp_.Path());
        fs::create_directories(tmp_ / "proto");
        fs::create_directories(work_);
        fs::create_directories(tmp_ / "windows");
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time tmp_ goes away. The time scale goes back to 0 for tests outside this fixture.
    void TearDown() override {
        platform::SetTimeScale(0);
        platform::SetCurrentFolder(savedCurrent_);
    }
    std::string Protocol() { return kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro"); }
    void Write(const std::string& path, const std::string& bytes = "x") { kvtest::WriteFileBytes(path, bytes); }

    // Must stay the first member: the initialisers of work_ and windir_ use it, and members are
    // built in the order of their declaration.
    kvtest::TempFolder tmp_;
    std::string work_ = tmp_ / "work";
    kvtest::ScopedEnv windir_{"KOLVANTO_WINDIR", (tmp_ / "windows").c_str()};
    platform::MessageBoxRecorder boxes_;
    std::string savedCurrent_;
};

}  // namespace

// Skipped in a normal run. Started as a child with KV_TEST_IMAGE_LOCK_HOLD =
// "path ready stop": locks the file's first 1024 bytes for writing, writes "locked" or
// "refused" to the ready file and keeps the lock until the stop file appears (30 s at most).
TEST(FileUtilsHelper, HoldImageLock) {
    const char* hold = std::getenv(kImageLockHoldVar);
    if (!hold) GTEST_SKIP() << "runs as a child of the image lock tests only";
    std::istringstream in(hold);
    std::string path, ready, stop;
    in >> path >> ready >> stop;
    // The descriptor is deliberately kept open to the end of the process, because closing it would
    // give up the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool locked = fd >= 0 && platform::TryLockRange(fd, 0, 1024);
    // Written under another name and then renamed, so the waiting parent cannot find the ready
    // file while it is still empty or half written.
    kvtest::WriteFileBytes(ready + ".part", locked ? "locked" : "refused");
    fs::rename(ready + ".part", ready);
    kvtest::WaitForFile(stop);
    // Leaves at once, without the test framework's summary or static destructors. The parent
    // learns the outcome from the ready file, not from this exit code.
    std::_Exit(locked ? 0 : 1);
}

// The rows reach the protected folders by different spellings: other letter case, a detour through
// "..", a trailing slash and symbolic links. Comparing the given text alone would let these
// through, so the guard has to resolve the name first. A refusal means one box with the code of
// that function and folder, and both keep files still there.
TEST_F(FileUtilsTest, PurgeAndClearDirRefuseSystemAndRootFolders) {
    fs::create_directories(tmp_ / "windows/system32");
    Write(tmp_ / "windows/system32/keep.dll");
    Write(tmp_ / "keep.ini");
    // The file-system root is tried with Purge only, and with a pattern that matches
    // nothing there, so that a broken guard could do no harm.
    const char* none = "kvtest-never-*.none";
    struct Case {
        // Chooses between ClearDir and Purge; the pattern is not used for ClearDir.
        bool clear;
        std::string folder;
        const char* pattern;
        std::string text;
    } cases[] = {
        {false, tmp_ / "windows", "*.*", "11290\nPurge in windows directory!"},
        {false, tmp_ / "WINDOWS/system32", "*.*", "11290\nPurge in windows directory!"},
        {false, tmp_ / "work/../windows", "*.*", "11290\nPurge in windows directory!"},
        {false, tmp_ / "work/winlink", "*.*", "11290\nPurge in windows directory!"},
        {false, "/", none, "11290\nPurge in windows directory!"},
        {false, tmp_ / "work/slashlink", none, "11290\nPurge in windows directory!"},
        {false, tmp_.Path(), "*.*", "11293\nPurge in user directory!"},
        {false, tmp_.Path() + "/", "*.*", "11293\nPurge in user directory!"},
        {false, tmp_ / "work/..", "*.*", "11293\nPurge in user directory!"},
        {true, tmp_ / "windows/system32", "", "11292\nClearDir in windows directory!"},
        {true, tmp_ / "work/winlink", "", "11292\nClearDir in windows directory!"},
        {true, tmp_.Path(), "", "11294\nClearDir in user directory!"},
        {true, tmp_ / "work/..", "", "11294\nClearDir in user directory!"},
        {true, tmp_ / "work/rootlink", "", "11294\nClearDir in user directory!"},
    };
    // The links may be made after the table, since its rows hold nothing but path texts. They lie
    // inside the work folder, so their own location is harmless and just their target gives a
    // reason to refuse.
    fs::create_directory_symlink(tmp_ / "windows", work_ + "/winlink");
    fs::create_directory_symlink(tmp_.Path(), work_ + "/rootlink");
    fs::create_directory_symlink("/", work_ + "/slashlink");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        boxes_.Clear();
        if (c.clear) kv::ClearDir(c.folder.c_str());
        else kv::Purge(c.folder.c_str(), c.pattern);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.text);
        EXPECT_EQ(boxes_.Boxes()[0].type, platform::MB_OK);
        EXPECT_TRUE(fs::exists(tmp_ / "windows/system32/keep.dll"));
        EXPECT_TRUE(fs::exists(tmp_ / "keep.ini"));
    }
    // A pattern cannot reach outside the folder.
    boxes_.Clear();
    // The work folder itself may be purged, so no box appears here; keep.ini one level up must
    // survive whether the pattern uses a slash or a backslash.
    kv::Purge(work_.c_str(), "../*");
    kv::Purge(work_.c_str(), "..\\*.ini");
    EXPECT_TRUE(fs::exists(tmp_ / "keep.ini"));
    EXPECT_TRUE(boxes_.Boxes().empty());
    // Empty arguments do nothing at all.
    kv::Purge("", "*.*");
    kv::Purge(work_.c_str(), "");
    kv::ClearDir("");
    kv::Purge(nullptr, nullptr);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// Covers which entries a pattern takes: upper and lower case alike, read-only files and links to
// files, but neither folders, links to folders nor files in subfolders. A read-only file can go
// because deleting a name depends on the rights of its folder, not on those of the file.
TEST_F(FileUtilsTest, PurgeDeletesMatchingFilesAndNeverFollowsLinks) {
    fs::create_directories(work_ + "/sub");
    fs::create_directories(tmp_ / "outside");
    Write(tmp_ / "outside/target.txt");
    for (const char* name : {"a.TMP", "b.tmp", "c.txt", "noext", "sub/d.tmp"}) Write(work_ + "/" + name);
    Write(work_ + "/readonly.tmp");
    fs::permissions(work_ + "/readonly.tmp", fs::perms::owner_read);
    fs::create_symlink(tmp_ / "outside/target.txt", work_ + "/link.tmp");
    fs::create_directory_symlink(tmp_ / "outside", work_ + "/dirlink.tmp");

    kv::Purge(work_.c_str(), "*.tmp");
    EXPECT_TRUE(boxes_.Boxes().empty());
    for (const char* gone : {"a.TMP", "b.tmp", "readonly.tmp", "link.tmp"}) {
        // symlink_status looks at the link itself. A plain exists would follow link.tmp to its
        // target and so report on the wrong file.
        EXPECT_FALSE(fs::exists(fs::symlink_status(work_ + "/" + gone))) << gone;
    }
    // d.tmp shows that Purge does not descend into subfolders, and dirlink.tmp that a matching
    // name is not enough when the link leads to a folder.
    for (const char* kept : {"c.txt", "noext", "sub/d.tmp", "dirlink.tmp"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(work_ + "/" + kept))) << kept;
    }
    EXPECT_TRUE(fs::exists(tmp_ / "outside/target.txt"));

    // "*.*" takes names without a dot too, but no folder.
    kv::Purge(work_.c_str(), "*.*");
    EXPECT_FALSE(fs::exists(work_ + "/noext"));
    EXPECT_FALSE(fs::exists(work_ + "/c.txt"));
    EXPECT_TRUE(fs::exists(work_ + "/sub/d.tmp"));
    EXPECT_TRUE(fs::exists(tmp_ / "outside/target.txt"));
}

TEST_F(FileUtilsTest, PurgeWarnsForFilesItCannotDelete) {
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) Write(work_ + "/" + name);
    // Without the write right on the folder, deleting fails with EACCES, while read and execute
    // still let Purge list the names and reach them.
    fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec);
    kv::Purge(work_.c_str(), "*.*");
    // The rights come back before the first ASSERT, which may leave the test early; otherwise the
    // temporary folder could not be emptied.
    fs::permissions(work_, fs::perms::owner_all);
    ASSERT_EQ(boxes_.Boxes().size(), 3u);
    const std::string error = std::strerror(EACCES);
    // The first name has a code of its own and the later ones share another. The index into both
    // arrays also fixes the order of the boxes as a, b, c.
    const char* codes[] = {"11229", "12131", "12131"};
    const char* names[] = {"a.txt", "b.txt", "c.txt"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes_.Boxes()[i].text, std::string(codes[i]) + "\nDelete: " + work_ + "\\" + names[i] +
                                              "\nError: " + error + "\nWorkingDir: " + tmp_.Path());
        EXPECT_EQ(boxes_.Boxes()[i].caption, "ERROR");
        EXPECT_EQ(boxes_.Boxes()[i].type, platform::MB_OK | platform::MB_ICONWARNING);
    }
}

// ClearDir deletes the files in the folder and those in its direct subfolders, then tries to
// remove the subfolders. sub2 is empty by then and goes; sub1 still holds deep, so its removal
// fails with ENOTEMPTY and is reported. The code in the box depends on whether the entry that
// failed came first in name order: with a.txt before sub1 it is 12133, with z.txt behind it 11230.
TEST_F(FileUtilsTest, ClearDirEmptiesOneLevelAndReportsWhatStays) {
    struct Case {
        const char* firstFile;   // sorts before or after the folder that stays
        const char* keptFolder;
        const char* code;
    } cases[] = {
        {"a.txt", "sub1", "12133"},  // after the first file
        {"z.txt", "sub1", "11230"},  // before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        boxes_.Clear();
        fs::create_directories(work_ + "/sub1/deep");
        fs::create_directories(work_ + "/sub2");
        fs::create_directories(tmp_ / "outside");
        Write(work_ + "/" + c.firstFile);
        Write(work_ + "/sub1/b.txt");
        Write(work_ + "/sub1/deep/c.txt");
        Write(work_ + "/sub2/d.txt");
        Write(tmp_ / "outside/keep.txt");
        fs::create_directory_symlink(tmp_ / "outside", work_ + "/sub3link");

        kv::ClearDir(work_.c_str());
        EXPECT_FALSE(fs::exists(work_ + "/" + c.firstFile));
        EXPECT_FALSE(fs::exists(work_ + "/sub1/b.txt"));
        EXPECT_TRUE(fs::exists(work_ + "/sub1/deep/c.txt"));
        EXPECT_FALSE(fs::exists(work_ + "/sub2"));
        // The link is removed as an entry of the work folder, but its target is not entered, so
        // outside/keep.txt stays.
        EXPECT_FALSE(fs::exists(fs::symlink_status(work_ + "/sub3link")));
        EXPECT_TRUE(fs::exists(tmp_ / "outside/keep.txt"));
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, std::string(c.code) + "\nDelete: " + work_ + "\\" + c.keptFolder +
                                              "\nError: " + std::strerror(ENOTEMPTY) +
                                              "\nWorkingDir: " + tmp_.Path());
        // sub1 is still there, so the folder is rebuilt to give the next row an empty start.
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
}

// A gzip source arrives inflated, so the copy is compared with the expected contents and not with
// the source bytes. A copy that works reports nothing: no pause, no box and an empty protocol.
TEST_F(FileUtilsTest, CopyFileRobustCopiesPlainAndGzipSources) {
    const std::string big = Pattern(100000);
    struct Case {
        const char* name;
        std::string source;
        bool hasOld;
        std::string old;
        std::string expected;
    } cases[] = {
        {"plain", "hello world", false, "", "hello world"},
        {"empty", "", false, "", ""},
        {"gzip", Gzip(big), false, "", big},
        {"onto shorter", big, true, "old", big},
        // A longer old file is replaced, not written over: nothing of it stays behind.
        {"onto longer", "short", true, Pattern(50000), "short"},
        {"gzip onto longer", Gzip("abc"), true, Pattern(20000), "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = work_ + "/src.dat";
        const std::string dst = work_ + "/dst.dat";
        Write(src, c.source);
        fs::remove(dst);
        if (c.hasOld) Write(dst, c.old);
        platform::ResetSleepCount();
        EXPECT_EQ(kv::CopyFileRobust(src.c_str(), dst.c_str(), 1), 1);
        EXPECT_EQ(kvtest::ReadFileBytes(dst), c.expected);
        EXPECT_EQ(platform::SleepCount(), 0u);
        EXPECT_TRUE(boxes_.Boxes().empty());
        EXPECT_EQ(kvtest::ReadFileBytes(src), c.source);
    }
    EXPECT_EQ(Protocol(), "");
}

TEST_F(FileUtilsTest, CopyFileRobustReportsFailures) {
    const std::string src = work_ + "/src.dat";
    const std::string missing = work_ + "/missing.dat";
    const std::string noFolder = work_ + "/nofolder/dst.dat";
    const std::string dst = work_ + "/dst.dat";
    std::string cut = Gzip(Pattern(50000));
    // Half of the file still has its gzip header, so it is recognised as compressed and the copy
    // fails later, while inflating.
    cut.resize(cut.size() / 2);
    Write(src, "data");
    Write(work_ + "/cut.gz", cut);
    const std::string cutPath = work_ + "/cut.gz";
    struct Case {
        const char* name;
        std::string source, destination;
        std::vector<std::string> texts;
        // Pauses expected before the copy gives up. A missing source and damaged gzip data fail
        // without one; a destination that cannot be opened is tried again and costs six.
        std::uint64_t sleeps;
    } cases[] = {
        {"missing source", missing, dst,
         {"12140\nError during file copy " + missing + " InputFileOpenRAW",
          "12141\nError during file copy from: " + missing + "\n\nto  : " + dst},
         0},
        {"destination cannot be opened", src, noFolder,
         {"12138\nError during file copy " + noFolder + " OutputFileOpen",
          "12139\nError during file copy from: " + src + "\n\nto  : " + noFolder},
         6},
        {"cut gzip source", cutPath, dst, {"12135\nError during file copy InputFileOpenGZ"}, 0},
    };
    // Both values of the last argument must give the same result, pauses and protocol entries; it
    // decides just whether the texts are shown as boxes too.
    for (int show = 0; show <= 1; ++show) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (show ? " shown" : ""));
            boxes_.Clear();
            // Starts the protocol afresh, so entries of an earlier row cannot satisfy the search
            // below.
            fs::remove(tmp_ / "proto/kolvanto.pro");
            platform::ResetSleepCount();
            EXPECT_EQ(kv::CopyFileRobust(c.source.c_str(), c.destination.c_str(), show), 0);
            EXPECT_EQ(platform::SleepCount(), c.sleeps);
            // A cut copy never stays behind.
            EXPECT_FALSE(fs::exists(c.destination));
            // Each text is logged, and shown when asked, in order.
            const std::string log = Protocol();
            std::size_t at = 0;
            for (const std::string& text : c.texts) {
                // The protocol has each entry as one line.
                std::string entry;
                // Line feeds become " | " in the protocol, so "12140\nError" is looked up as
                // "12140 | Error", and a double line feed gives two bars.
                for (const char ch : text) entry += ch == '\n' ? std::string(" | ") : std::string(1, ch);
                const std::size_t found = log.find(" - " + entry + "\n", at);
                EXPECT_NE(found, std::string::npos) << text;
                // The next search starts behind this hit, so texts logged in the wrong order are
                // not found. After a miss the position stays, and the remaining texts are still
                // checked.
                at = found == std::string::npos ? at : found + 1;
            }
            if (show) {
                ASSERT_EQ(boxes_.Boxes().size(), c.texts.size());
                for (std::size_t i = 0; i < c.texts.size(); ++i) {
                    EXPECT_EQ(boxes_.Boxes()[i].text, c.texts[i]);
                    EXPECT_EQ(boxes_.Boxes()[i].caption, "ERROR");
                    EXPECT_EQ(boxes_.Boxes()[i].type, platform::MB_OK | platform::MB_ICONERROR);
                }
            } else {
                EXPECT_TRUE(boxes_.Boxes().empty());
            }
        }
    }
}

// Takes a file through free, held by another process and free again. A second process is needed
// because the helpers must run into a lock that is not their own.
TEST_F(FileUtilsTest, LockedImageFileIsNotReadyAndNotCopied) {
    const std::string src = work_ + "/image.dat";
    const std::string dst = work_ + "/copy.dat";
    Write(src, Pattern(4096));
    EXPECT_EQ(kv::IsFileReady(src.c_str()), 1);
    EXPECT_EQ(kv::CanLockFile(src.c_str()), 1);
    {
        LockHolder holder(src);
        ASSERT_TRUE(holder.Started());
        platform::ResetSleepCount();
        EXPECT_EQ(kv::IsFileReady(src.c_str()), 0);
        // Five pauses of 100 ms add up to the 500 ms checked next. The total is the nominal time
        // and is not shortened by the time scale.
        EXPECT_EQ(platform::SleepCount(), 5u);
        EXPECT_EQ(platform::SleptMilliseconds(), 500u);
        EXPECT_EQ(kv::CanLockFile(src.c_str()), 0);

        platform::ResetSleepCount();
        EXPECT_EQ(kv::CopyFileRobust(src.c_str(), dst.c_str(), 1), 0);
        EXPECT_EQ(platform::SleepCount(), 5u);  // six tries, one second apart
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "11233\nError during file copy FileOpenInLock ErrorCnt=6");
        EXPECT_FALSE(fs::exists(dst));
        EXPECT_NE(Protocol().find(" - 11233 | Error during file copy FileOpenInLock ErrorCnt=6\n"), std::string::npos);
    }
    // A destination that a writer holds is left as it is.
    Write(dst, "held by another");
    {
        LockHolder holder(dst);
        ASSERT_TRUE(holder.Started());
        boxes_.Clear();
        platform::ResetSleepCount();
        EXPECT_EQ(kv::CopyFileRobust(src.c_str(), dst.c_str(), 1), 0);
        // The source is free here, so the six pauses belong to opening the destination, as in the
        // row with the missing folder above. The unchanged text shows that the file is not cut
        // before its lock has been obtained.
        EXPECT_EQ(platform::SleepCount(), 6u);
        ASSERT_EQ(boxes_.Boxes().size(), 2u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "12138\nError during file copy " + dst + " OutputFileOpen");
        EXPECT_EQ(kvtest::ReadFileBytes(dst), "held by another");
    }
    fs::remove(dst);
    // Released with the writer's end.
    EXPECT_EQ(kv::IsFileReady(src.c_str()), 1);
    EXPECT_EQ(kv::CopyFileRobust(src.c_str(), dst.c_str(), 1), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(dst), Pattern(4096));
}

// Source and destination are the same file, so emptying the destination on opening would destroy
// the data to be copied. The call must fail as a destination that cannot be opened and leave the
// 3000 bytes as they were.
TEST_F(FileUtilsTest, CopyFileRobustOntoItselfKeepsTheFile) {
    const std::string src = work_ + "/same.dat";
    Write(src, Pattern(3000));
    EXPECT_EQ(kv::CopyFileRobust(src.c_str(), src.c_str(), 0), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(src), Pattern(3000));
    EXPECT_NE(Protocol().find("12138 | Error during file copy " + src + " OutputFileOpen"), std::string::npos);
}

TEST_F(FileUtilsTest, ReadinessOfMissingFilesAndFolders) {
    const std::string missing = work_ + "/missing";
    platform::ResetSleepCount();
    EXPECT_EQ(kv::IsFileReady(missing.c_str()), 0);
    // A missing file is retried just like a locked one, so the answer 0 comes after five pauses.
    EXPECT_EQ(platform::SleepCount(), 5u);
    EXPECT_EQ(kv::IsFileReady(work_.c_str()), 0);
    EXPECT_EQ(kv::CanLockFile(missing.c_str()), 0);
    EXPECT_EQ(kv::CanLockFile(work_.c_str()), 0);
    EXPECT_EQ(kv::IsFileReady(nullptr), 0);

    Write(work_ + "/f");
    EXPECT_EQ(kv::FileExists((work_ + "/f").c_str()), 1);
    // FileExists answers 1 for a folder as well, unlike IsFileReady and CanLockFile, so it does
    // not tell that a path can be opened as a file.
    EXPECT_EQ(kv::FileExists(work_.c_str()), 1);
    EXPECT_EQ(kv::FileExists(missing.c_str()), 0);
    EXPECT_EQ(kv::FileExists(nullptr), 0);
}

// A set is five files with the same number, one for each kind, and goes or stays as a whole. Up to
// nine sets stay untouched, ten lose one, and from eleven on the listed counts come down to ten.
// In the row with 15 the numbers end in 01 to 15; 01 to 05 are deleted. other.zip does not fit the
// name pattern and must stay.
TEST_F(FileUtilsTest, PruneIniBackupsKeepsTheNewestSets) {
    const char* kinds[] = {"inis", "txts", "cfgs", "dini", "dorx"};
    struct Case {
        int count;
        int deleted;  // the smallest numbers go
    } cases[] = {{9, 0}, {10, 1}, {11, 1}, {12, 2}, {15, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        fs::remove_all(work_);
        fs::create_directories(work_);
        for (int i = 0; i < c.count; ++i) {
            for (const char* kind : kinds) Write(work_ + "/" + std::to_string(20240101 + i) + "_" + kind + ".zip");
        }
        Write(work_ + "/other.zip");
        kv::PruneIniBackups(work_.c_str());
        for (int i = 0; i < c.count; ++i) {
            for (const char* kind : kinds) {
                const std::string name = work_ + "/" + std::to_string(20240101 + i) + "_" + kind + ".zip";
                EXPECT_EQ(fs::exists(name), i >= c.deleted) << name;
            }
        }
        EXPECT_TRUE(fs::exists(work_ + "/other.zip"));
    }
}

// Twelve files are more than the pruning leaves in the test above, so it has a reason to delete.
// The number 1 would give the name 1_inis.zip, though, while the file is called 00000001_inis.zip.
// A loop that waited for the count to fall would hang here.
TEST_F(FileUtilsTest, PruneIniBackupsEndsWhenNothingCanBeDeleted) {
    // Names with leading zeros are not their plain numbers; nothing matches, and the pruning
    // must end all the same.
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08d_inis.zip", i);
        Write(work_ + "/" + name);
    }
    kv::PruneIniBackups(work_.c_str());
    EXPECT_TRUE(fs::exists(work_ + "/00000001_inis.zip"));
}

// The sizes 100, 20 and 3 add up to 123, and a file that is missed or counted twice changes the
// sum. Starting from a gives 20 + 3, then the link leads up to work and adds 100, and a is not
// entered again. A missing folder gives -1, which keeps it apart from an empty one with size 0.
TEST_F(FileUtilsTest, FolderSizeCountsEachFolderOnceAcrossLinkLoops) {
    fs::create_directories(work_ + "/a/b");
    Write(work_ + "/one", std::string(100, 'x'));
    Write(work_ + "/a/two", std::string(20, 'x'));
    Write(work_ + "/a/b/three", std::string(3, 'x'));
    fs::create_directory_symlink(work_, work_ + "/a/b/loop");
    EXPECT_EQ(kv::GetFolderSize(work_.c_str()), 123);
    EXPECT_EQ(kv::GetFolderSize((work_ + "/a").c_str()), 123);  // the loop leads to work once
    EXPECT_EQ(kv::GetFolderSize((work_ + "/missing").c_str()), -1);
    EXPECT_EQ(kv::GetFolderSize(nullptr), -1);
}

// a-folder sorts before b-file, so a search that took the first entry would return the folder.
// Finding nothing gives an empty string, not a null pointer.
TEST_F(FileUtilsTest, FindAccessibleFileSkipsFolders) {
    EXPECT_STREQ(kv::FindAccessibleFile(work_.c_str()), "");
    fs::create_directories(work_ + "/a-folder");
    Write(work_ + "/b-file");
    EXPECT_EQ(std::string(kv::FindAccessibleFile(work_.c_str())), work_ + "/b-file");
    EXPECT_STREQ(kv::FindAccessibleFile((work_ + "/missing").c_str()), "");
}

TEST_F(FileUtilsTest, GzipTestAndItsRawModeException) {
    Write(work_ + "/g", Gzip("abc"));
    // Just the first of the two bytes a gzip file starts with; a file that ends there must not
    // count as gzip.
    Write(work_ + "/p", "\x1f");
    // Both modes are global. The loop uses EXPECT and not ASSERT, so a failing row cannot skip the
    // lines that put them back.
    const int mode = shell::OperatingMode;
    const int subMode = shell::OperatingSubMode;
    struct Case {
        int mode, subMode;
        const char* file;
        int expected;
    } cases[] = {
        {0, 0, "g", 1}, {0, 0, "p", 0}, {0, 0, "missing", 0}, {3, 8, "g", 0}, {5, 1, "g", 0},
        {6, 8, "g", 0}, {3, 2, "g", 1}, {4, 8, "g", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.subMode << " " << c.file);
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        EXPECT_EQ(kv::IsGzipFile((work_ + "/" + c.file).c_str()), c.expected);
    }
    shell::OperatingMode = mode;
    shell::OperatingSubMode = subMode;
}

TEST_F(FileUtilsTest, DiskFreeBytesAndDrives) {
    // Folders below this one stand for drives and network shares: c for C:, and server/share for
    // \\server\share. There is no d and no nohost, so paths on them give -1. A missing last part,
    // as in C:\data\file.dat, does no harm.
    kvtest::ScopedEnv drives("KOLVANTO_DRIVES", (tmp_ / "drives").c_str());
    fs::create_directories(tmp_ / "drives/c/data");
    fs::create_directories(tmp_ / "drives/server/share/x");
    platform::SetTestFreeSpace(123456789);
    struct Case {
        const char* path;
        std::int64_t expected;
    } cases[] = {
        {".", 123456789},           {"\\somewhere", 123456789}, {"C:\\data\\file.dat", 123456789},
        {"c:", 123456789},          {"D:\\data", -1},           {"\\\\server\\share\\x\\y", 123456789},
        {"\\\\nohost\\share", -1},  {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(kv::GetDiskFreeBytes(c.path), c.expected);
    }
    EXPECT_EQ(kv::GetDiskFreeBytes(tmp_.Path().c_str()), 123456789);
    EXPECT_EQ(kv::GetDiskFreeBytes(nullptr), -1);
    // Converted straight to a signed 64-bit number this would become -1, the value for failure, so
    // the result has to be held in the positive range.
    platform::SetTestFreeSpace(UINT64_MAX);
    EXPECT_GT(kv::GetDiskFreeBytes(tmp_.Path().c_str()), 0);

    // Drives are numbered from 1 for A, so 3 is C and 4 is D. 0 and 27 lie just outside the
    // alphabet and must be answered with 0.
    EXPECT_EQ(kv::IsDriveReady(3), 1);
    EXPECT_EQ(kv::IsDriveReady(4), 0);
    EXPECT_EQ(kv::IsDriveReady(0), 0);
    EXPECT_EQ(kv::IsDriveReady(27), 0);
}

TEST_F(FileUtilsTest, CheckFreeMemory) {
    EXPECT_EQ(kv::CheckFreeMemory(1 << 20), 1);
    EXPECT_TRUE(boxes_.Boxes().empty());
    // 2 to the power of 50 bytes is a pebibyte, which is refused with a box; the mebibyte above
    // passes silently.
    EXPECT_EQ(kv::CheckFreeMemory(std::uint64_t(1) << 50), 0);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text,
              "11776\nThere is no more storage space on the computer!\n"
              "Perhaps there are unnecessary files on the hard drive!");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
    // The probe goes through the imaging layer's allocation check: a watch sees and bounds it.
    imaging::AllocationWatch watch(std::size_t{4} << 20);
    EXPECT_EQ(kv::CheckFreeMemory(std::uint64_t{8} << 20), 0);
    EXPECT_EQ(watch.Largest(), std::size_t{8} << 20);
    EXPECT_EQ(kv::CheckFreeMemory(std::uint64_t{1} << 20), 1);
}

// Below the terabyte no request is refused beforehand: the system answers. One far beyond the
// machine's memory and swap is refused where the system does not grant every request.
TEST_F(FileUtilsTest, CheckFreeMemoryAsksTheSystem) {
    // Stays -1 when the file cannot be opened, and the test then runs. The value 1 tells Linux to
    // grant requests without checking them, so a refusal could not be expected.
    int policy = -1;
    std::ifstream("/proc/sys/vm/overcommit_memory") >> policy;
    if (policy == 1) GTEST_SKIP() << "this system grants every request";
    // 2 to the power of 39 bytes is 512 GiB, half of the terabyte from which a request would be
    // refused beforehand.
    EXPECT_EQ(kv::CheckFreeMemory(std::uint64_t{1} << 39), 0);
    EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

// The path is cut at its last separator of either kind, and slashes in what remains become
// backslashes: "a/b/c.txt" gives "a\b". A name without a separator comes back whole, and "/x"
// gives an empty text because the separator is its first character.
TEST(FileUtilsPaths, GetDirPart) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"file.txt", "file.txt"},  {"a/b/c.txt", "a\\b"},  {"C:\\x\\y.dat", "C:\\x"},
        {"/x", ""},                {"a\\b/", "a\\b"},      {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[kv::kMaxPath];
        kv::GetDirPart(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(kv::GetDirPart(c.path), c.expected);
    }
    char small[4];
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc" instead of
    // running past the buffer.
    kv::GetDirPart("abcdef/g", small, sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST(FileUtilsPaths, GetProgramDirIsTheProgramFolder) {
    char out[kv::kMaxPath * 4];
    kv::GetProgramDir(out, sizeof out);
    EXPECT_EQ(std::string(out), platform::ProgramFolder());
}

// The results are exactly -1, 0 or 1. "abcX" against "ABCy" shows the three ways apart: with case,
// a lies behind A and gives 1; without case, x lies before y and gives -1; and the first three
// characters are equal without case, giving 0.
TEST(FileUtilsPaths, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        int exact, noCase, prefix3;
    } cases[] = {
        {"C:/dir/file", "C:\\dir\\file", 0, 0, 0},
        {"c:\\DIR", "C:\\dir", 1, 0, 0},
        {"abc", "abd", -1, -1, -1},
        {"abcX", "ABCy", 1, -1, 0},
        {"ab", "abc", -1, -1, -1},
        {"\xE4", "a", 1, 1, 1},  // bytes compare unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        std::string a = c.a, b = c.b;
        EXPECT_EQ(kv::ComparePaths(a.data(), b.data()), c.exact);
        EXPECT_EQ(a.find('/'), std::string::npos);  // converted in place
        // The comparison before has already turned the slashes in both texts, so fresh copies are
        // needed to show that this function converts them itself.
        a = c.a, b = c.b;
        EXPECT_EQ(kv::ComparePathsNoCase(a.data(), b.data()), c.noCase);
        a = c.a, b = c.b;
        EXPECT_EQ(kv::ComparePathsPrefix(a.data(), b.data(), 3), c.prefix3);
    }
    struct Slash {
        const char* in;
        char character;
        // With a backslash as the character, slashes are replaced; with the other two, backslashes
        // are. That is why the underscore row leaves the slash in "a/b_c" alone.
        const char* out;
    } slashes[] = {{"a/b\\c", '\\', "a\\b\\c"}, {"a/b\\c", '/', "a/b/c"}, {"a/b\\c", '_', "a/b_c"}};
    for (const Slash& s : slashes) {
        std::string p = s.in;
        kv::ConvertSlashes(p.data(), s.character);
        EXPECT_EQ(p, s.out);
    }
}

// The answer is 1 when the first name is the later one and 0 otherwise, also for equal names. The
// two digits behind the dot are the year, with 93 and 98 read as 1993 and 1998 but 92 as 2092. The
// year counts before the number in front of the dot, so 99999999.93c is still earlier than
// 00000000.92c.
TEST(FileUtilsPaths, CompareImageNamesByTimeStamp) {
    struct Case {
        const char* a;
        const char* b;
        int later;
    } cases[] = {
        {"00000000.05c", "00000000.98c", 1},  // 2005 after 1998
        {"00000000.05c", "00000000.06c", 0},  // and before 2006
        {"00000000.06c", "00000000.05c", 1},
        {"00000001.05r", "00000000.05c", 1},  // later in the same year
        {"00000000.92c", "99999999.93c", 1},  // 2092 after 1993
        {"00000000.93c", "00000000.92c", 0},
        {"00000000.05c", "00000000.05c", 0},
        {"b.txt", "a.txt", 1},                // short names as they are
        {"a.txt", "00000000.05c", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(kv::CompareImageNames(c.a, c.b), c.later);
    }
}

// What the update may take files from: a real file of this user or the administrator that
// nobody else may write, whatever its permission bits say otherwise.
TEST(FileUtilsPaths, TrustedUpdateFilesCheckOwnerAndWriters) {
    kvtest::TempFolder root;
    struct Case {
        const char* name;
        mode_t mode;
        int owner;  // -1: this test's own user
        bool trusted;
    } cases[] = {
        {"own file", 0644, -1, true},
        {"administrator's file", 0755, 0, true},
        {"group may write", 0664, -1, false},
        {"others may write", 0646, -1, false},
        {"another account's file", 0755, 65534, false},
        {"another account's read-only file", 0444, 65534, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / c.name;
        kvtest::WriteFileBytes(path, "update");
        // The mode is set explicitly because the rights of a newly created file also depend on the
        // umask of the process.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // A group of -1 leaves the group as it is. The call fails for ordinary users, and the
        // assertion makes sure that this is the reason before the row is passed over.
        if (c.owner >= 0 && ::lchown(path.c_str(), static_cast<uid_t>(c.owner), static_cast<gid_t>(-1)) != 0) {
            ASSERT_NE(::geteuid(), 0u);
            continue;  // only the administrator may give files away
        }
        const kv::TrustedUpdateFolder folder(root.Path());
        ASSERT_TRUE(folder.Open()) << folder.Refused();
        const int fd = folder.OpenFile(c.name);
        EXPECT_EQ(fd >= 0, c.trusted);
        // A descriptor from OpenFile belongs to the caller and has to be closed here.
        if (fd >= 0) ::close(fd);
    }
    const kv::TrustedUpdateFolder folder(root.Path());
    std::filesystem::create_symlink(root / "own file", root / "link");
    EXPECT_EQ(folder.OpenFile("link"), -1);
    EXPECT_EQ(folder.OpenFile("missing"), -1);
    EXPECT_EQ(folder.OpenFile("../own file"), -1);
    // Opening a named pipe for reading normally waits until someone opens it for writing, so
    // without a check for a regular file the next line could hang.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(folder.OpenFile("fifo"), -1);  // refused at once, not waited on
}

// Every folder from the root down to the update folder is checked: one above it that another
// account owns or that group or others may write (not sticky) lets them swap the tree.
TEST(FileUtilsPaths, TrustedUpdateFolderChecksEveryFolderUpToTheRoot) {
    struct Case {
        const char* name;
        mode_t above, folder;  // a folder two levels up, the update folder
        int aboveOwner;        // -1: this test's own user
        bool trusted;
    } cases[] = {
        {"private tree", 0755, 0755, -1, true},
        {"group may write above", 0775, 0755, -1, false},
        {"others may write above", 0757, 0755, -1, false},
        {"sticky folder above others may write", 01777, 0755, -1, true},
        {"update folder itself sticky and open", 0755, 01777, -1, false},
        {"update folder group may write", 0755, 0775, -1, false},
        {"another account owns a folder above", 0755, 0755, 65534, false},
        {"administrator owns a folder above", 0755, 0755, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempFolder root;
        const std::string above = root / "server", middle = above + "/upd", folder = middle + "/kolvan";
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        // The modes are set one by one, independent of the umask, so that a refusal comes from the
        // folder the row is about and not from its neighbours.
        ASSERT_EQ(::chmod(root.Path().c_str(), 0700), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.above), 0);
        ASSERT_EQ(::chmod(middle.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        if (c.aboveOwner >= 0 && ::chown(above.c_str(), static_cast<uid_t>(c.aboveOwner), static_cast<gid_t>(-1)) != 0) {
            ASSERT_NE(::geteuid(), 0u);
            GTEST_LOG_(INFO) << c.name << ": skipped, only the administrator may give folders away";
            continue;
        }
        const kv::TrustedUpdateFolder update(folder);
        EXPECT_EQ(update.Open(), c.trusted) << update.Refused();
        if (!c.trusted) {
            EXPECT_FALSE(update.Refused().empty());
        }
        // A link in the configured path is followed once; the folders it leads to are checked.
        const std::string link = root / "link";
        // The link leads to the folder between above and the update folder. The answer must still
        // depend on above, which the path through the link does not name.
        std::filesystem::create_symlink(middle, link);
        EXPECT_EQ(kv::TrustedUpdateFolder(link + "/kolvan").Open(), c.trusted);
    }
    EXPECT_FALSE(kv::TrustedUpdateFolder("/nonexistent-kv/upd").Open());
}

// What was checked is what is copied: a file swapped for a link after the check is refused, and
// the folder renamed away and replaced by another account's tree still yields the checked file.
TEST(FileUtilsPaths, TrustedUpdateFolderCopiesWhatWasChecked) {
    kvtest::TempFolder root;
    ASSERT_EQ(::chmod(root.Path().c_str(), 0700), 0);
    const std::string folder = root / "upd", target = root / "target", foreign = root / "foreign";
    for (const std::string& f : {folder, target, foreign}) ASSERT_TRUE(std::filesystem::create_directory(f));
    kvtest::WriteFileBytes(folder + "/program", "checked");
    kvtest::WriteFileBytes(folder + "/other.dat", "checked too");
    kvtest::WriteFileBytes(foreign + "/program", "swapped in");
    kvtest::WriteFileBytes(foreign + "/secret", "not to be copied");
    ASSERT_EQ(::chmod((folder + "/program").c_str(), 0755), 0);

    // The object is opened before the swaps below and used after them, so the copies show whether
    // it holds on to the opened folder or goes by the path again.
    const kv::TrustedUpdateFolder update(folder);
    ASSERT_TRUE(update.Open()) << update.Refused();
    EXPECT_EQ(update.Names(), (std::vector<std::string>{"other.dat", "program"}));
    // A file replaced by a link after the check.
    std::filesystem::remove(folder + "/other.dat");
    std::filesystem::create_symlink(foreign + "/secret", folder + "/other.dat");
    // The name was a regular file when Names() listed it, so CopyFile has to look at it again when
    // it opens it. No empty target may be left behind either.
    EXPECT_FALSE(update.CopyFile("other.dat", target + "/other.dat"));
    EXPECT_FALSE(std::filesystem::exists(target + "/other.dat"));
    // The whole folder swapped for a link to another tree.
    std::filesystem::rename(folder, root / "moved");
    std::filesystem::create_symlink(foreign, folder);
    // The path now leads to foreign, whose program contains "swapped in". Reading "checked" proves
    // that the copy came from the renamed folder.
    ASSERT_TRUE(update.CopyFile("program", target + "/program"));
    EXPECT_EQ(kvtest::ReadFileBytes(target + "/program"), "checked");
    // The source was given mode 0755, and its execute right has to arrive with the copy so that
    // the program can be started.
    EXPECT_EQ(std::filesystem::status(target + "/program").permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
    // This name exists in foreign but not in the folder that was opened, so finding it would mean
    // that the path had been followed anew.
    EXPECT_FALSE(update.CopyFile("secret", target + "/secret"));
}
