#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"

namespace {

constexpr const char* kHoldVar = "KV_TEST_LOCK_HOLD";

std::string SelfPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(path)) return true;
        platform::Sleep(10);
    }
    return false;
}

int OpenFor(const std::string& path, char mode) {
    return ::open(path.c_str(), (mode == 'w' ? O_RDWR : O_RDONLY) | O_CLOEXEC);
}

// A file with some content and a descriptor per test, closed at the end.
class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override { kvtest::WriteFileBytes(path_, std::string(2048, 'x')); }
    void TearDown() override {
        for (int fd : fds_) ::close(fd);
    }
    int Open(char mode) {
        int fd = OpenFor(path_, mode);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }

    kvtest::TempFolder tmp_;
    std::string path_ = tmp_ / "file.dat";
    std::vector<int> fds_;
};

}  // namespace

// Skipped in a normal run. Started as a child with KV_TEST_LOCK_HOLD =
// "path offset length mode marker stop": opens the file read-only (mode r) or for writing
// (w), locks the range, writes "locked" or "refused" to the marker file and keeps the lock
// until the stop file appears (30 s at most).
TEST(FileLockHelper, Hold) {
    const char* request = std::getenv(kHoldVar);
    if (!request) GTEST_SKIP() << "runs as a child of the file lock tests only";
    std::istringstream in(request);
    std::string path, marker, stop;
    std::int64_t offset = 0, length = 0;
    char mode = 'r';
    in >> path >> offset >> length >> mode >> marker >> stop;
    int fd = OpenFor(path, mode);
    bool locked = fd >= 0 && platform::TryLockRange(fd, offset, length);
    // Written aside and renamed, so that the parent never reads a half-written marker.
    kvtest::WriteFileBytes(marker + ".part", locked ? "locked" : "refused");
    std::filesystem::rename(marker + ".part", marker);
    WaitForFile(stop);
    std::_Exit(locked ? 0 : 1);
}

TEST_F(FileLockTest, AgainstAnotherProcess) {
    struct Case {
        char childMode;
        std::int64_t childOffset, childLength;
        char ourMode;
        std::int64_t ourOffset, ourLength;
        bool free;
    } cases[] = {
        {'w', 0, 1024, 'w', 0, 1024, false},   // exclusive against exclusive
        {'r', 0, 1024, 'r', 0, 1024, true},    // shared with shared
        {'r', 0, 1024, 'w', 0, 1024, false},   // shared against exclusive
        {'w', 0, 1024, 'r', 0, 1024, false},   // exclusive against shared
        {'w', 0, 1, 'w', 0, 1024, false},      // overlap of one byte
        {'w', 0, 1, 'w', 1, 1023, true},       // adjacent ranges
        {'w', 1024, 1024, 'w', 0, 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.childMode << c.childOffset << "+" << c.childLength << " / "
                                        << c.ourMode << c.ourOffset << "+" << c.ourLength);
        kvtest::TempFolder run;
        std::string marker = run / "marker", stop = run / "stop";
        std::ostringstream request;
        request << kHoldVar << "=" << path_ << ' ' << c.childOffset << ' ' << c.childLength << ' ' << c.childMode
             << ' ' << marker << ' ' << stop;
        platform::ProcessOptions o;
        o.argv = {SelfPath(), "--gtest_filter=FileLockHelper.Hold"};
        o.extraEnvironment = {request.str()};
        platform::Process child;
        ASSERT_TRUE(child.Start(o));
        ASSERT_TRUE(WaitForFile(marker));
        ASSERT_EQ(kvtest::ReadFileBytes(marker), "locked");

        int fd = Open(c.ourMode);
        EXPECT_EQ(platform::RangeIsFree(fd, c.ourOffset, c.ourLength), c.free);
        EXPECT_EQ(platform::TryLockRange(fd, c.ourOffset, c.ourLength), c.free);
        if (c.free) {
            EXPECT_TRUE(platform::UnlockRange(fd, c.ourOffset, c.ourLength));
        }

        kvtest::WriteFileBytes(stop, "");
        EXPECT_EQ(child.Wait(30000), 0);
        // The child's end releases its lock.
        EXPECT_TRUE(platform::RangeIsFree(fd, c.ourOffset, c.ourLength));
    }
}

TEST_F(FileLockTest, TwoDescriptorsInOneProcess) {
    struct Case {
        char first, second;
        bool compatible;
    } cases[] = {
        {'w', 'w', false},
        {'w', 'r', false},
        {'r', 'w', false},
        {'r', 'r', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        int a = Open(c.first);
        int b = Open(c.second);
        ASSERT_TRUE(platform::TryLockRange(a, 0, 1024));
        EXPECT_EQ(platform::RangeIsFree(b, 0, 1024), c.compatible);
        EXPECT_EQ(platform::TryLockRange(b, 0, 1024), c.compatible);
        if (c.compatible) {
            EXPECT_TRUE(platform::UnlockRange(b, 0, 1024));
        }
        // Unlocking releases the range for the other descriptor.
        EXPECT_TRUE(platform::UnlockRange(a, 0, 1024));
        EXPECT_TRUE(platform::RangeIsFree(b, 0, 1024));
        EXPECT_TRUE(platform::TryLockRange(b, 0, 1024));
        EXPECT_TRUE(platform::UnlockRange(b, 0, 1024));
    }
}

TEST_F(FileLockTest, FileLockHoldsWhileItLives) {
    int a = Open('w');
    int b = Open('w');
    {
        platform::FileLock lock;
        EXPECT_FALSE(lock.Held());
        ASSERT_TRUE(lock.TryLock(a, 0, 1));
        EXPECT_TRUE(lock.Held());
        EXPECT_FALSE(platform::RangeIsFree(b, 0, 1));

        platform::FileLock other;
        EXPECT_FALSE(other.TryLock(b, 0, 1));
        EXPECT_FALSE(other.Held());

        lock.Unlock();
        EXPECT_FALSE(lock.Held());
        EXPECT_TRUE(other.TryLock(b, 0, 1));
        EXPECT_FALSE(platform::RangeIsFree(a, 0, 1));
    }
    EXPECT_TRUE(platform::RangeIsFree(a, 0, 1));
}

TEST_F(FileLockTest, InvalidRequestsFail) {
    int fd = Open('w');
    EXPECT_FALSE(platform::TryLockRange(fd, 0, 0));   // fcntl would take it as "to the end"
    EXPECT_FALSE(platform::TryLockRange(fd, -1, 10));
    EXPECT_FALSE(platform::TryLockRange(-1, 0, 10));
    EXPECT_FALSE(platform::RangeIsFree(-1, 0, 10));
    EXPECT_TRUE(platform::RangeIsFree(fd, 0, 1024));
}
