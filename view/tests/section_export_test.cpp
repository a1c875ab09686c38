// The section table written into the export folder: its bytes, the name questions (Cancel,
// empty or unsafe names, an existing file kept or overwritten), a missing folder, a record
// without raw data, and no half table or lost file when the write fails.
#include "view/section_export.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "document/tests/record_fixture.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"

namespace {

class SectionExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        platform::CreateFolder(folder / "export");
        // Two columns, three rows: 10 20 / 30 40 / 50 60.
        rec->width = 2;
        rec->height = 3;
        rec->rawBuffer = static_cast<std::uint16_t*>(std::malloc(6 * sizeof(std::uint16_t)));
        for (int i = 0; i < 6; ++i) rec->rawBuffer[i] = static_cast<std::uint16_t>(10 * (i + 1));
    }
    void TearDown() override { platform::SetProgramFolder(savedProgram); }

    // Names typed one after the other; Cancel once they run out.
    bool Write(std::deque<std::string> names, const view::SectionRect& s = {0, 0, 1, 2}) {
        return view::WriteSectionFile(rec.get(), s, [&names](std::string* name) {
            if (names.empty()) return false;
            *name = names.front();
            names.pop_front();
            return true;
        });
    }
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (const auto& b : boxes.Boxes()) codes.push_back(b.text.substr(0, b.text.find('\n')));
        return codes;
    }
    // Every file in the export folder, temporaries too.
    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder / "export")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Export(const char* name) const { return kvtest::ReadFileBytes(folder / ("export/" + std::string(name))); }

    kvtest::TempFolder folder;
    std::string savedProgram;
    kvtest::Record rec;
    platform::MessageBoxRecorder boxes;
};

TEST_F(SectionExportTest, TableHasQuotedValuesCommasAndCrLf) {
    ASSERT_TRUE(Write({"table.txt"}));
    EXPECT_EQ(Export("table.txt"), "\"10\",\"20\"\r\n\"30\",\"40\"\r\n\"50\",\"60\"\r\n\r\n");
    ASSERT_TRUE(Write({"column.txt"}, {1, 1, 1, 2}));
    EXPECT_EQ(Export("column.txt"), "\"40\"\r\n\"60\"\r\n\r\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Left(), (std::vector<std::string>{"column.txt", "table.txt"}));
}

TEST_F(SectionExportTest, NameQuestions) {
    EXPECT_FALSE(Write({}));  // Cancel
    EXPECT_TRUE(Codes().empty());

    // Empty and unsafe names are asked again after No, and end the tool after Yes.
    boxes.Answer({platform::IDNO, platform::IDNO, platform::IDNO});
    ASSERT_TRUE(Write({"", "../outside.txt", "a/b", "good.txt"}));
    EXPECT_EQ(Codes(), (std::vector<std::string>{"12267", "12267", "12267"}));
    // A name with a folder is told where the file goes.
    EXPECT_EQ(boxes.Boxes()[0].text, "12267\nNo filename!\nAbort? (Y/N)");
    EXPECT_NE(boxes.Boxes()[1].text.find("Give a file name without a folder; the file is written into \"" +
                                         platform::JoinPath(platform::ProgramFolder(), "export") + "\"."),
              std::string::npos)
        << boxes.Boxes()[1].text;
    EXPECT_FALSE(platform::FileExists(folder / "outside.txt"));
    EXPECT_FALSE(platform::FileExists(folder / "export/a/b"));
    boxes.Clear();
    boxes.Answer({platform::IDYES});
    EXPECT_FALSE(Write({""}));

    // An existing file is kept after No, replaced after Yes.
    kvtest::WriteFileBytes(folder / "export/kept.txt", "old");
    boxes.Clear();
    boxes.Answer({platform::IDNO});
    ASSERT_TRUE(Write({"kept.txt", "other.txt"}));
    EXPECT_EQ(Export("kept.txt"), "old");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"12330"}));
    boxes.Answer({platform::IDYES});
    ASSERT_TRUE(Write({"kept.txt"}));
    EXPECT_EQ(Export("kept.txt").substr(0, 4), "\"10\"");
}

TEST_F(SectionExportTest, FailuresLeaveNoTableBehind) {
    // No export folder: the file cannot be opened; Yes gives up.
    platform::RemoveFolder(folder / "export");
    boxes.Answer({platform::IDYES});
    EXPECT_FALSE(Write({"t.txt"}));
    EXPECT_EQ(Codes(), (std::vector<std::string>{"11216"}));
    platform::CreateFolder(folder / "export");

    // No raw data: the opened file goes again, an existing one stays.
    kvtest::WriteFileBytes(folder / "export/kept.txt", "old");
    std::free(rec->rawBuffer);
    rec->rawBuffer = nullptr;
    boxes.Clear();
    boxes.Answer({platform::IDYES});
    EXPECT_FALSE(Write({"kept.txt"}));
    EXPECT_EQ(Codes(), (std::vector<std::string>{"12330", "11217"}));
    EXPECT_EQ(Export("kept.txt"), "old");
    EXPECT_EQ(Left(), (std::vector<std::string>{"kept.txt"}));
}

TEST_F(SectionExportTest, WriteFailureKeepsTheExistingFile) {
    // Files may not grow beyond 4 bytes while the table is written: the write fails.
    kvtest::WriteFileBytes(folder / "export/kept.txt", "old");
    boxes.Answer({platform::IDYES});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = Write({"kept.txt"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    const std::vector<std::string> codes = Codes();
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], "12330");
    EXPECT_TRUE(codes[1] == "11218" || codes[1] == "12334" || codes[1] == "12335") << codes[1];
    EXPECT_EQ(boxes.Boxes()[1].type & platform::MB_ICONERROR, platform::MB_ICONERROR);
    EXPECT_EQ(Export("kept.txt"), "old");
    EXPECT_EQ(Left(), (std::vector<std::string>{"kept.txt"}));
}

}  // namespace
