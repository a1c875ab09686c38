#include "base/protocol_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"

namespace {

// A current folder with a "proto" folder, UTC and a fixed clock.
class ProtocolLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        platform::SetCurrentFolder(tmp_.Path());
        std::filesystem::create_directories(tmp_ / "proto");
        tz_.emplace("TZ", "UTC0");
        tzset();
        // "%c" in the C locale.
        savedTime_ = std::setlocale(LC_TIME, nullptr);
        std::setlocale(LC_TIME, "C");
        // Tue 2011-02-01 13:14:15 UTC.
        platform::SetTestNow(1296566055);
    }
    void TearDown() override {
        kv::DiscardPendingProtocolLines();
        platform::SetTestNow(0);
        platform::SetCurrentFolder(saved_);
        kv::LibraryLog() = kv::LibraryLogSettings();
        std::setlocale(LC_TIME, savedTime_.c_str());
        tz_.reset();
        tzset();
    }
    // The log holds exactly these lines, stamped at the test time (or the second after it:
    // the test clock runs on).
    void ExpectLines(const std::string& log, const std::vector<std::string>& texts) {
        std::string at15, at16;
        for (const std::string& t : texts) {
            at15 += "Tue Feb  1 13:14:15 2011 - " + t + "\n";
            at16 += "Tue Feb  1 13:14:16 2011 - " + t + "\n";
        }
        EXPECT_TRUE(log == at15 || log == at16) << log;
    }

    kvtest::TempFolder tmp_;
    std::optional<kvtest::ScopedEnv> tz_;
    std::string saved_;
    std::string savedTime_;
};

}  // namespace

TEST_F(ProtocolLogTest, LineForm) {
    EXPECT_EQ(kv::WriteProtocol(kv::kProtocolPath, "first event"), 1);
    EXPECT_EQ(kv::WriteProtocol("12140\nError during file copy a InputFileOpenRAW"), 1);
    ExpectLines(kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro"),
                {"first event", "12140\nError during file copy a InputFileOpenRAW"});
}

TEST_F(ProtocolLogTest, MissingArgumentsAndUnopenableFiles) {
    EXPECT_EQ(kv::WriteProtocol(nullptr, "x"), 0);
    EXPECT_EQ(kv::WriteProtocol(kv::kProtocolPath, nullptr), 0);
    EXPECT_EQ(kv::WriteProtocol(".\\missing\\kolvanto.pro", "x"), 0);
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "missing"));
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "proto/kolvanto.pro"));
}

// The start-up reports before it makes "proto": those lines are kept, in order and with their
// own time, and reach the log once the folder is there, even after the current folder moved.
TEST_F(ProtocolLogTest, LinesBeforeTheFolderExistsAreKeptUntilItDoes) {
    std::filesystem::remove_all(tmp_ / "proto");
    EXPECT_EQ(kv::WriteProtocol("11015\nUnable to create backup directory."), 0);
    EXPECT_EQ(kv::WriteProtocol("11953\nThe server that holds the diagnoses worklist is not available!"), 0);
    EXPECT_EQ(kv::FlushPendingProtocolLines(), 2);
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "proto"));

    // Flushed once the folder exists.
    std::filesystem::create_directories(tmp_ / "proto");
    kvtest::TempFolder elsewhere;
    platform::SetCurrentFolder(elsewhere.Path());
    EXPECT_EQ(kv::FlushPendingProtocolLines(), 0);
    ExpectLines(kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro"),
                {"11015\nUnable to create backup directory.",
                 "11953\nThe server that holds the diagnoses worklist is not available!"});
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "proto"));
}

TEST_F(ProtocolLogTest, KeptLinesGoFirstWhenTheNextLineIsWritten) {
    std::filesystem::remove_all(tmp_ / "proto");
    EXPECT_EQ(kv::WriteProtocol("early"), 0);
    std::filesystem::create_directories(tmp_ / "proto");
    EXPECT_EQ(kv::WriteProtocol("later"), 1);
    ExpectLines(kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro"), {"early", "later"});
    EXPECT_EQ(kv::FlushPendingProtocolLines(), 0);
}

TEST_F(ProtocolLogTest, LibraryLogIsSilentUntilSwitchedOn) {
    const std::string path = tmp_ / "lib.log";
    kv::WriteLibraryLog(9, "not written");
    kv::LibraryLog().filePath = path;
    kv::WriteLibraryLog(9, "still not written");
    EXPECT_FALSE(std::filesystem::exists(path));

    kv::LibraryLog().enabled = true;
    kv::LibraryLog().minimumLevel = 2;
    kv::WriteLibraryLog(1, "below the level");
    kv::WriteLibraryLog(2, "written");
    const std::string pid = std::to_string(::getpid());
    const std::string log = kvtest::ReadFileBytes(path);
    EXPECT_TRUE(log == pid + " 01.02.11 13:14:15 written\n" || log == pid + " 01.02.11 13:14:16 written\n") << log;
}
