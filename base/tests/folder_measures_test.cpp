// Free space and folder sizes: a path that does not exist yet is measured on its nearest
// existing folder; a query or a listing that fails gives -1, never a number that looks real.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/file_utils.h"
#include "base/tests/without_access_override.h"
#include "platform/disk_space.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"

namespace fs = std::filesystem;

namespace {

class FolderMeasures : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        platform::SetCurrentFolder(tmp_.Path());
        fs::create_directories(tmp_ / "data/sub");
        fs::create_directories(tmp_ / "locked/inner");
        kvtest::WriteFileBytes(tmp_ / "data/a.bin", std::string(100, 'a'));
        kvtest::WriteFileBytes(tmp_ / "data/sub/b.bin", std::string(23, 'b'));
        kvtest::WriteFileBytes(tmp_ / "locked/c.bin", std::string(7, 'c'));
        ::chmod((tmp_ / "locked").c_str(), 0);
    }
    void TearDown() override {
        ::chmod((tmp_ / "locked").c_str(), 0755);
        platform::SetTestFreeSpace(UINT64_MAX);
        platform::SetCurrentFolder(saved_);
    }
    kvtest::TempFolder tmp_;
    std::string saved_;
};

TEST_F(FolderMeasures, AFolderNotYetMadeIsMeasuredOnItsNearestExistingFolder) {
    platform::SetTestFreeSpace(987654321);
    for (const std::string& path : {tmp_ / "data", tmp_ / "data/new", tmp_ / "new/deeper/file.img",
                                    std::string("new-relative/x"), tmp_ / "data/a.bin/below"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(kv::GetDiskFreeBytes(path.c_str()), 987654321);
    }
    // The real reading of a missing folder is that of the disk it would be made on.
    platform::SetTestFreeSpace(UINT64_MAX);
    EXPECT_GT(kv::GetDiskFreeBytes((tmp_ / "new/deeper").c_str()), 0);
}

TEST_F(FolderMeasures, AFailingQueryGivesMinusOne) {
    std::int64_t behindLock = 0, lockedFolder = 0;
    ASSERT_TRUE(kvtest::RunWithoutAccessOverride([&] {
        behindLock = kv::GetDiskFreeBytes((tmp_ / "locked/inner/new").c_str());
        lockedFolder = kv::GetDiskFreeBytes((tmp_ / "locked").c_str());
    }));
    // Nothing can be found out below a folder that may not be searched.
    EXPECT_EQ(behindLock, -1);
    EXPECT_GT(lockedFolder, 0);
}

TEST_F(FolderMeasures, AFolderThatCannotBeListedHasNoSize) {
    EXPECT_EQ(kv::GetFolderSize((tmp_ / "data").c_str()), 123);
    std::int64_t locked = 0, above = 0, data = 0;
    ASSERT_TRUE(kvtest::RunWithoutAccessOverride([&] {
        locked = kv::GetFolderSize((tmp_ / "locked").c_str());
        above = kv::GetFolderSize(tmp_.Path().c_str());
        data = kv::GetFolderSize((tmp_ / "data").c_str());
    }));
    EXPECT_EQ(locked, -1);
    // A sum that left out a folder below would be too small to rely on.
    EXPECT_EQ(above, -1);
    EXPECT_EQ(data, 123);
}

}  // namespace
