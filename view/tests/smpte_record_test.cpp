/*
 * Checks what answering the SMPTE test question leaves behind: the day and result in update.ini
 * and a line in smptelog.txt. The fixture points the root folder at a temporary folder and seeds
 * an old day. The tests then call the answer function with scripted message box replies and read
 * both files back from disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"
#include "view/smpte_record.h"

namespace {

class SmpteRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::SetRootFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nsmptetime=20200101\n");
        // Taken once and passed to the code under test, so a run across midnight cannot make the
        // recorded day differ from the expected one.
        when = platform::Now();
        const std::tm t = platform::LocalTime(when);
        // Builds the day as one number, yyyymmdd: tm_year 111, tm_mon 1 and tm_mday 3 give
        // 20110000 + 200 + 3 = 20110203.
        today = std::to_string((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
    }
    void TearDown() override { shell::SetRootFolder(""); }

    std::string Update(const char* section, const char* key) {
        char value[64] = {};
        kv::IniReadString(section, key, "<none>", value, sizeof value, (root / "update.ini").c_str());
        return value;
    }
    std::string Log() {
        return platform::FileExists(root / "smptelog.txt") ? kvtest::ReadFileBytes(root / "smptelog.txt") : "<none>";
    }

    kvtest::TempFolder root;
    std::time_t when = 0;
    std::string today;
};

TEST_F(SmpteRecordTest, LogLinesCarryTheComputerAndTheTime) {
    std::tm t{};
    t.tm_year = 111, t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 4, t.tm_min = 5, t.tm_sec = 6;
    EXPECT_EQ(view::SmpteLogLine("ws1", t, true), "[ws1] 2011/02/03 04:05.06 - SMPTE: OK\n");
    EXPECT_EQ(view::SmpteLogLine("ws1", t, false), "[ws1] 2011/02/03 04:05.06 - SMPTE: ERROR\n");
}

TEST_F(SmpteRecordTest, AnswerSequencesAndWhatTheyRecord) {
    struct Case {
        const char* name;
        bool seen;
        std::vector<int> answers;  // to the boxes after "No"
        // A yes to the first box is enough for this: the withdrawn case still replaces 20200101
        // with today, yet leaves neither a log line nor diag_ok.
        bool dayWritten;
        const char* line;          // nullptr: no line
        const char* diag;
    } cases[] = {
        {"yes", true, {}, true, "OK", "1"},
        {"no, not warm", false, {platform::IDNO}, false, nullptr, "<none>"},
        {"no, warm, corrected", false, {platform::IDYES, platform::IDYES}, true, "OK", "1"},
        {"no, warm, not visible, confirmed", false, {platform::IDYES, platform::IDNO, platform::IDYES}, true, "ERROR", "0"},
        {"no, warm, not visible, withdrawn", false, {platform::IDYES, platform::IDNO, platform::IDNO}, true, nullptr,
         "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. Rewriting the file also drops the smpte section, so a
        // diag_ok from the case before cannot satisfy this one.
        kvtest::WriteFileBytes(root / "update.ini", "[kolvanto]\nsmptetime=20200101\n");
        std::filesystem::remove(root / "smptelog.txt");
        platform::MessageBoxRecorder boxes;
        boxes.Answer(c.answers);
        view::AnswerSmpteTest(c.seen, "ws1", when);
        // Equal counts mean that no scripted reply was left over and no further box came up; a
        // seen pattern asks nothing.
        EXPECT_EQ(boxes.Boxes().size(), c.answers.size());
        EXPECT_EQ(Update("kolvanto", "smptetime"), c.dayWritten ? today : "20200101");
        EXPECT_EQ(Update("smpte", "diag_ok"), c.diag);
        if (c.line) {
            const std::string log = Log();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // the prefix.
            EXPECT_EQ(log.rfind("[ws1] ", 0), 0u) << log;
            EXPECT_NE(log.find(std::string("- SMPTE: ") + c.line + "\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(Log().find("SMPTE:"), std::string::npos);
        }
    }
}

TEST_F(SmpteRecordTest, TheResultFollowsTheAnswerWhenTheLogCannotBeOpened) {
    std::filesystem::create_directory(root / "smptelog.txt");  // a folder cannot be appended to
    // Starts as passed, so the 0 expected below can come only from the failed answer.
    kvtest::WriteFileBytes(root / "update.ini", "[smpte]\ndiag_ok=1\n");
    platform::MessageBoxRecorder boxes;
    boxes.Answer({platform::IDYES, platform::IDNO, platform::IDYES});
    view::AnswerSmpteTest(false, "ws1", when);
    EXPECT_EQ(Update("smpte", "diag_ok"), "0") << "a failed test must not stay recorded as passed";
    view::AnswerSmpteTest(true, "ws1", when);
    EXPECT_EQ(Update("smpte", "diag_ok"), "1");
}

TEST_F(SmpteRecordTest, ThePatternIsLookedForInTheRootFolder) {
    EXPECT_FALSE(view::SmptePatternPresent());
    kvtest::WriteFileBytes(root / "SMPTE1K.PGZ", "x");
    EXPECT_TRUE(view::SmptePatternPresent());
}

}  // namespace
