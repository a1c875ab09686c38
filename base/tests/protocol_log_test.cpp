#include "base/protocol_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/standing_clock.h"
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
        // Tue 2011-02-01 13:14:15 UTC, standing: a stamp a second later on a busy machine is no fault.
        clock_.emplace(1296566055);
    }
    void TearDown() override {
        kv::BindProtocolFailureNotice({});
        kv::DiscardPendingProtocolLines();
        clock_.reset();
        platform::SetCurrentFolder(saved_);
        kv::LibraryLog() = kv::LibraryLogSettings();
        std::setlocale(LC_TIME, savedTime_.c_str());
        tz_.reset();
        tzset();
    }
    // The log holds exactly these lines, stamped at the test time.
    void ExpectLines(const std::string& log, const std::vector<std::string>& texts) {
        std::string expected;
        for (const std::string& t : texts) expected += "Tue Feb  1 13:14:15 2011 - " + t + "\n";
        EXPECT_EQ(log, expected);
    }

    kvtest::TempFolder tmp_;
    std::optional<kvtest::ScopedEnv> tz_;
    std::optional<kvtest::StandingClock> clock_;
    std::string saved_;
    std::string savedTime_;
};

}  // namespace

TEST_F(ProtocolLogTest, LineForm) {
    EXPECT_EQ(kv::WriteProtocol(kv::kProtocolPath, "first event"), 1);
    EXPECT_EQ(kv::WriteProtocol("12140\nError during file copy a InputFileOpenRAW"), 1);
    ExpectLines(kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro"),
                {"first event", "12140 | Error during file copy a InputFileOpenRAW"});
}

// A line break within an entry (a peer's character set, accession number or name, a message of
// several lines) never starts a line of its own: the entry stays one line, each break " | ".
TEST_F(ProtocolLogTest, EveryEntryIsOneLine) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"character set ISO_IR 100\r\nTue Feb  1 13:14:15 2011 - forged",
         "character set ISO_IR 100 | Tue Feb  1 13:14:15 2011 - forged"},
        {"accession A1\nB2", "accession A1 | B2"},
        {"name Muster\rMax", "name Muster | Max"},
        {"breaks\v\fend\n", "breaks |  | end | "},
        // Unicode's line breaks as well; a terminal's controls are written as their codes.
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85" "d", "a | b | c | d"},
        {"peer \x1B[2J\x1B]0;title\x07" "end\x7F", "peer \\x1B[2J\\x1B]0;title\\x07end\\x7F"},
        {"csi \xC2\x9B" "2J, tab\tkept, 1252 \x85 kept", "csi \\u009B2J, tab\tkept, 1252 \x85 kept"},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        EXPECT_EQ(kv::WriteProtocol(c.text), 1);
        lines.push_back(c.line);
    }
    ExpectLines(kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro"), lines);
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
                {"11015 | Unable to create backup directory.",
                 "11953 | The server that holds the diagnoses worklist is not available!"});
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

// The event texts of a log's lines; a line that is not whole ("<time> - <text>\n") stands as
// "CUT".
std::vector<std::string> EventsOf(const std::string& log) {
    std::vector<std::string> events;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(" - ");
        events.push_back(at == std::string::npos || in.eof() ? "CUT" : line.substr(at + 3));
    }
    if (!log.empty() && log.back() != '\n' && !events.empty()) events.back() = "CUT";
    return events;
}

// A disk that fills while the program logs: each line is in the log whole or not at all, the
// call says which, the program is told once (a box that writes no line itself), and the lines
// not written follow once there is room again. Without a disk of its own to fill, the log is
// the system's full device, on which every write fails.
TEST_F(ProtocolLogTest, AFullDiskIsAFailureToldOnceAndLeavesNoCutLine) {
    platform::MessageBoxRecorder boxes;
    kv::BindProtocolFailureNotice(kv::ShowProtocolFailureBox);
    kvtest::SmallDisk disk(64 * 1024);
    std::string root = disk.Path();
    if (disk.Mounted()) {
        std::filesystem::create_directories(disk / "proto");
        ASSERT_TRUE(disk.Fill(6000));
    } else {
        root = tmp_ / "full";
        std::filesystem::create_directories(root + "/proto");
        std::filesystem::create_symlink("/dev/full", root + "/proto/kolvanto.pro");
    }
    platform::SetCurrentFolder(root);
    const std::string log = root + "/proto/kolvanto.pro";

    std::vector<std::string> texts;
    std::vector<int> results;
    for (int i = 0; i < 200; ++i) {
        texts.push_back("event " + std::to_string(i) + " " + std::string(100, 'x'));
        results.push_back(kv::WriteProtocol(texts.back().c_str()));
    }
    const auto written = static_cast<std::size_t>(std::count(results.begin(), results.end(), 1));
    EXPECT_LT(written, texts.size());
    // Once full, no later line gets in before the earlier ones.
    EXPECT_TRUE(std::is_sorted(results.begin(), results.end(), std::greater<int>()));
    const std::vector<std::string> events = EventsOf(kvtest::ReadFileBytes(log));
    EXPECT_EQ(events, std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(written)));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(log), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].caption, "ERROR");

    // Room again: the kept lines come first, in their order.
    if (disk.Mounted()) {
        std::filesystem::remove(disk / "filler");
    } else {
        std::filesystem::remove(log);
    }
    texts.push_back("room again");
    EXPECT_EQ(kv::WriteProtocol(texts.back().c_str()), 1);
    EXPECT_EQ(EventsOf(kvtest::ReadFileBytes(log)), texts);
    EXPECT_EQ(kv::FlushPendingProtocolLines(), 0);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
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
    EXPECT_EQ(log, pid + " 01.02.11 13:14:15 written\n");
}
