// ClearDir of a relative folder: the refusal and the clearing must look at the same folder.
// Clearing works from RootFolder, so the guard resolves the name there too, and a folder that
// holds RootFolder (its parent, reached by "..") is refused like RootFolder itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file_utils.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace fs = std::filesystem;

namespace {

class ClearDirRelative : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        for (const char* f : {"root/proto", "root/windows", "root/work/sub", "sibling/sub", "elsewhere/deep"})
            fs::create_directories(tmp_ / f);
        for (const char* f : {"parent.txt", "root/keep.ini", "root/work/w.img", "root/work/sub/s.img",
                              "sibling/s.img", "sibling/sub/t.img", "elsewhere/e.txt"})
            kvtest::WriteFileBytes(tmp_ / f, "x");
        shell::SetRootFolder(tmp_ / "root");
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        shell::SetRootFolder("");
        platform::SetCurrentFolder(saved_);
    }
    bool Exists(const char* f) { return fs::exists(tmp_ / f); }

    kvtest::TempFolder tmp_;
    kvtest::ScopedEnv windir_{"KOLVANTO_WINDIR", (tmp_ / "root/windows").c_str()};
    platform::MessageBoxRecorder boxes_;
    std::string saved_;
};

TEST_F(ClearDirRelative, TheParentOfTheRootIsRefusedFromAnyCurrentFolder) {
    for (const char* current : {"root", "elsewhere/deep", "root/work"}) {
        SCOPED_TRACE(current);
        platform::SetCurrentFolder(tmp_ / current);
        boxes_.Clear();
        for (const char* folder : {"../a/..", "..", "work/../.."}) {
            SCOPED_TRACE(folder);
            kv::ClearDir(folder);
            ASSERT_EQ(boxes_.Boxes().size(), 1u);
            EXPECT_EQ(boxes_.Boxes()[0].text, "11294\nClearDir in user directory!");
            boxes_.Clear();
        }
        EXPECT_TRUE(Exists("parent.txt"));
        EXPECT_TRUE(Exists("sibling/s.img"));
        EXPECT_TRUE(Exists("root/keep.ini"));
        EXPECT_TRUE(Exists("elsewhere/e.txt"));
    }
}

TEST_F(ClearDirRelative, ARelativeFolderIsTheOneBelowTheRoot) {
    // The current folder is elsewhere; the folder cleared is the root's.
    platform::SetCurrentFolder(tmp_ / "elsewhere/deep");
    kv::ClearDir("work");
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_FALSE(Exists("root/work/w.img"));
    EXPECT_FALSE(Exists("root/work/sub"));
    EXPECT_TRUE(Exists("root/work"));
    kv::ClearDir("../sibling");
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_FALSE(Exists("sibling/s.img"));
    EXPECT_FALSE(Exists("sibling/sub"));
    EXPECT_TRUE(Exists("elsewhere/e.txt"));
    EXPECT_TRUE(Exists("parent.txt"));
}

}  // namespace
