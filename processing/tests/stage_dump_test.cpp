/*
 * Checks how an intermediate image passes through files in the folder "zwischenbild". A dump
 * writes a text header and a raw pixel file, shows a message box, and afterwards reads the pixel
 * file back into the caller's buffer. The fixture points the shell's root folder at a temporary
 * folder, and the tests take over the message box to inspect it or to change the file while it is
 * up. The last test checks the order of the stage table.
 */
#include "processing/stage_dump.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace {

using processing::DumpZwischenbild;

class StageDump : public ::testing::Test {
protected:
    // The folder is created here because a dump does not create it, as
    // MissingFolderStillShowsTheBox shows.
    void SetUp() override {
        shell::SetRootFolder(root.Path());
        platform::CreateFolder(root / "zwischenbild");
    }
    // The root folder is state outside the fixture, so it is reset while the temporary folder
    // still exists.
    void TearDown() override { shell::SetRootFolder(""); }
    std::string DumpFile(const std::string& name) { return kvtest::ReadFileBytes(root / ("zwischenbild/" + name)); }

    kvtest::TempFolder root;
};

TEST_F(StageDump, FourByTwoImageByteForByte) {
    // High and low bytes differ in these values, so the byte order shows in the file: 0x0102 must
    // be stored as 02 01.
    std::vector<std::uint16_t> pixels = {0x0102, 0x0304, 0xFFFE, 0x0000, 0x1234, 0x00FF, 0xFF00, 0x8001};
    const std::vector<std::uint16_t> before = pixels;
    platform::MessageBoxRecorder boxes;
    DumpZwischenbild(processing::kDumpAfterReading.tag, processing::kDumpAfterReading.comment, 4, 2, pixels.data());

    EXPECT_EQ(DumpFile("040_nach_einles.txt"),
              "Komm: nach Rohbild Einlesen\r\ndx= 4\r\ndy= 2\r\ndata= 16 Bit\r\nfile= 040_nach_einles.img\r\n");
    // The length 16 (8 pixels of 2 bytes) is needed because the data contains zero bytes; without
    // it the string would end after six bytes.
    EXPECT_EQ(DumpFile("040_nach_einles.img"),
              std::string("\x02\x01\x04\x03\xFE\xFF\x00\x00\x34\x12\xFF\x00\x00\xFF\x01\x80", 16));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The literal is split after \xfc because the following "c" would otherwise be read as another
    // hex digit.
    EXPECT_EQ(boxes.Boxes()[0].text,
              "nach Rohbild Einlesen\nFile 040_nach_einles.img geschrieben.\n"
              "Wiedereinlesen des Files nach dr\xfc" "cken von 'OK'.");
    EXPECT_EQ(boxes.Boxes()[0].type & platform::MB_TYPEMASK, platform::MB_OK);
    EXPECT_EQ(pixels, before);
}

// A file of 4 bytes replaces just the first two pixels: 10 and 20 become 9 and 8, and 30 to 60
// stay.
TEST_F(StageDump, EditedFileIsReadBack) {
    struct Case {
        const char* name;
        std::string replacement;
        std::vector<std::uint16_t> expected;
    } cases[] = {
        {"whole file", std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00", 12), {1, 2, 3, 4, 5, 6}},
        {"shorter file keeps the rest", std::string("\x09\x00\x08\x00", 4), {9, 8, 30, 40, 50, 60}},
        {"removed file keeps everything", "", {10, 20, 30, 40, 50, 60}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> pixels = {10, 20, 30, 40, 50, 60};
        const std::string img = root / "zwischenbild/160_nach_murip.img";
        // The user edits the file while the box is up.
        auto previous = platform::SetMessageBoxHandler([&](const std::string&, const std::string&, unsigned) {
            // An empty replacement stands for a deleted file, not for a file of length zero.
            if (c.replacement.empty()) platform::DeleteFile(img);
            else kvtest::WriteFileBytes(img, c.replacement);
            return platform::IDOK;
        });
        DumpZwischenbild(processing::kDumpAfterMultiscale.tag, processing::kDumpAfterMultiscale.comment, 3, 2,
                         pixels.data());
        // The handler refers to locals of this round, so it must be gone before the round ends.
        platform::SetMessageBoxHandler(previous);
        EXPECT_EQ(pixels, c.expected) << c.name;
    }
}

TEST_F(StageDump, MissingFolderStillShowsTheBox) {
    platform::RemoveFolder(root / "zwischenbild");
    std::vector<std::uint16_t> pixels = {1, 2};
    platform::MessageBoxRecorder boxes;
    DumpZwischenbild("090_vor_linear", "vor Linearisierung", 2, 1, pixels.data());
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(pixels, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_FALSE(platform::PathExists(root / "zwischenbild"));
}

TEST(StageDumpTable, SeventeenStagesInPipelineOrder) {
    ASSERT_EQ(std::size(processing::kStageDumps), 17u);
    std::set<std::string> tags;
    std::string previous;
    for (const auto& s : processing::kStageDumps) {
        // Comparing the tags as text follows the stage numbers because they are padded to three
        // digits, as in "040" and "190".
        EXPECT_LT(previous, std::string(s.tag));
        previous = s.tag;
        tags.insert(s.tag);
    }
    EXPECT_EQ(tags.size(), 17u);
    EXPECT_STREQ(processing::kDumpBeforeDefects.comment, "vor St\xf6rpixelunterdr\xfc" "ckung (optional)");
    EXPECT_STREQ(processing::kDumpAfterPostfilterExpansion.tag, "190_nach_expand");
}

}  // namespace
