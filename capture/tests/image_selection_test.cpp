// The video image selection: the pages shown eight at a time, dropping and keeping pages, and
// the kept pages written in their order to the "video" folder with their measurement texts.
#include "capture/image_selection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/tests/capture_fixture.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using capturetest::CaptureRoot;

// Start reads a series from the inbox, Toggle drops or restores the page in a slot, and Save
// writes the kept pages to the video folder. The record belongs to the fixture and points to its
// suffix list and text block, so both must outlive the use of the record.
class ImageSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root / "inbox");
        record.suffixList = &suffixes;
        kv::ListInit(&suffixes, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        record.documentedMeasurements = texts.get();
    }
    void TearDown() override {
        // The list is freed and the text pointer cleared while their owners still exist, so the
        // record does not keep a pointer into a released block.
        kv::SuffixFree(&suffixes);
        record.documentedMeasurements = nullptr;
    }
    // A series of n pages, page p (from 0) p + 1 pixels wide, in the inbox.
    void Series(int n, const char* name = "20261214.10v") {
        const std::string path = (root / "inbox") + "/" + name;
        for (int p = 0; p < n; ++p) {
            imaging::ImageHandle image{};
            // A failed ASSERT here leaves this helper alone; the calling test carries on and meets
            // a shorter series.
            ASSERT_EQ(imaging::CreateImage(p + 1, 3, 8, &image), 0);
            ASSERT_EQ(imaging::SaveImage(image, path, imaging::kSaveTiffAppend), 0);
            imaging::DeleteImage(image);
        }
        kv::CopyText(record.filePath, path.c_str());
        kv::CopyText(record.fileName, name);
    }
    std::vector<int> TargetWidths(const char* name = "20261214.10v") const {
        std::ifstream f((root / "video") + "/" + name, std::ios::binary);
        const std::vector<char> data{std::istreambuf_iterator<char>(f), {}};
        std::vector<int> widths;
        // Without a target file the data is empty and the list of widths too. A page that cannot
        // be loaded appears as width 0 and still keeps its place.
        const int pages = data.empty() ? 0 : imaging::CountPages(data.data(), data.size());
        for (int p = 1; p <= pages; ++p) {
            imaging::ImageHandle image{};
            int w = 0, h = 0, b = 0;
            if (imaging::LoadPage(data.data(), data.size(), p, &image) == 0) imaging::GetImageSize(image, &w, &h, &b);
            imaging::DeleteImage(image);
            widths.push_back(w);
        }
        return widths;
    }
    std::vector<int> Shown(const capture::ImageSelection& s) const {
        std::vector<int> pages;
        // SlotPage counts from 0. Adding 1 gives the page number a user sees and turns the -1 of
        // an empty slot into 0.
        for (int slot = 0; slot < capture::kSelectionSlots; ++slot) pages.push_back(s.SlotPage(slot) + 1);
        return pages;
    }

    CaptureRoot root;
    ImageRecord record;
    kv::SuffixList suffixes;
    // The closing parentheses zero the block, so texts that no test sets compare as empty.
    std::unique_ptr<char[][kMeasurementTextSize]> texts{new char[kMeasurementCount][kMeasurementTextSize]()};
    platform::MessageBoxRecorder boxes;
    capture::ImageSelection selection;
};

// The tighter side decides and the other follows the ratio: 640x480 in 100x100 is limited by
// width, and 480 * 100 / 640 = 75. In a box 20 high, 100x400 becomes 100 * 20 / 400 = 5 wide. A
// box without width gives 0x0.
TEST_F(ImageSelectionTest, ThumbnailsFitTheButton) {
    struct Case {
        int w, h, W, H, tw, th;
    } cases[] = {
        {640, 480, 100, 100, 100, 75}, {480, 640, 100, 100, 75, 100}, {100, 400, 100, 20, 5, 20},
        {400, 100, 20, 100, 20, 5},    {50, 50, 30, 40, 30, 30},       {640, 480, 0, 40, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that both results are written even when they are 0.
        int tw = -1, th = -1;
        capture::FitThumbnail(c.w, c.h, c.W, c.H, &tw, &th);
        EXPECT_EQ(std::make_pair(tw, th), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h << " in " << c.W << "x" << c.H;
    }
}

// Start answers false without a box, so a single page is a normal outcome and not an error.
TEST_F(ImageSelectionTest, OnePageHasNothingToChoose) {
    Series(1);
    EXPECT_FALSE(selection.Start(&record));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Pages are kept from the outset, hence five selected without a toggle, and slots beyond the last
// page are empty.
TEST_F(ImageSelectionTest, FivePagesFillFiveSlots) {
    Series(5);
    ASSERT_TRUE(selection.Start(&record));
    EXPECT_EQ(Shown(selection), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_FALSE(selection.CanGoBack());
    EXPECT_FALSE(selection.CanGoOn());
    EXPECT_EQ(selection.SelectedCount(), 5);
}

// Next moves by eight but stops where the last eight pages fill the slots. From the second view,
// first index 8, the step would reach 16 and is held at 20 - 8 = 12, which shows pages 13 to 20.
TEST_F(ImageSelectionTest, TwentyPagesAreLeafedThroughByEight) {
    Series(20);
    ASSERT_TRUE(selection.Start(&record));
    bool failed = false;
    const std::vector<std::vector<int>> expected = {
        {9, 10, 11, 12, 13, 14, 15, 16}, {13, 14, 15, 16, 17, 18, 19, 20}};
    for (const auto& pages : expected) {
        EXPECT_TRUE(selection.Next(&failed));
        EXPECT_EQ(Shown(selection), pages);
    }
    EXPECT_FALSE(selection.CanGoOn());
    // At the end Next answers false and failed stays false: having nowhere to go is not an error.
    EXPECT_FALSE(selection.Next(&failed));
    // Going back subtracts eight from index 12 and gives 4, so pages 5 to 12 appear and not the
    // view seen before. The next step would be -4 and is held at 0.
    EXPECT_TRUE(selection.Previous(&failed));
    EXPECT_EQ(Shown(selection), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(selection.Previous(&failed));
    EXPECT_EQ(Shown(selection), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(selection.CanGoBack());
    EXPECT_FALSE(failed);
}

TEST_F(ImageSelectionTest, KeptPagesAndTheirTextsCloseUp) {
    Series(5);
    // The number in the key is the page index from 0: BM003 belongs to the fourth page, BM004 to
    // the fifth.
    kv::SuffixSet(&suffixes, "BM003", "four");
    kv::SuffixSet(&suffixes, "BM004", "five");
    ASSERT_TRUE(selection.Start(&record));
    // Toggle returns the new state, so false means the page is now dropped. Indexes 1 and 2 go and
    // 0, 3 and 4 remain.
    EXPECT_FALSE(selection.Toggle(1));
    EXPECT_FALSE(selection.Toggle(2));
    EXPECT_EQ(selection.SelectedCount(), 3);
    ASSERT_TRUE(selection.Save());
    EXPECT_EQ(TargetWidths(), (std::vector<int>{1, 4, 5}));
    // The texts move with their pages: index 3 becomes 1 and index 4 becomes 2. Index 0 has no
    // text, and the entries after the last kept page are empty.
    EXPECT_STREQ(record.documentedMeasurements[1], "four");
    EXPECT_STREQ(record.documentedMeasurements[2], "five");
    for (int i = 3; i < kMeasurementCount; ++i) ASSERT_EQ(record.documentedMeasurements[i][0], 0) << i;
    // The source stays as it was.
    EXPECT_EQ(selection.PageCount(), 5);
}

// An empty selection is a valid one: Save succeeds, leaves no target file and clears the text of
// the dropped page as well.
TEST_F(ImageSelectionTest, DroppingEveryPageLeavesNoTarget) {
    Series(3);
    kv::SuffixSet(&suffixes, "BM000", "one");
    ASSERT_TRUE(selection.Start(&record));
    for (int s = 0; s < 3; ++s) selection.Toggle(s);
    ASSERT_TRUE(selection.Save());
    EXPECT_FALSE(std::filesystem::exists((root / "video") + "/20261214.10v"));
    for (int i = 0; i < kMeasurementCount; ++i) ASSERT_EQ(record.documentedMeasurements[i][0], 0) << i;
}

TEST_F(ImageSelectionTest, FailedSaveKeepsTheEarlierSelection) {
    Series(4);
    ASSERT_TRUE(selection.Start(&record));
    // One Start serves several saves. This one writes the four pages that the failing save below
    // must leave untouched.
    ASSERT_TRUE(selection.Save());
    boxes.Clear();  // where the selection went
    // The temporary file's name is taken by a folder: the save fails, the earlier file stays.
    std::filesystem::create_directories((root / "video") + "/20261214.10v.sel");
    selection.Toggle(0);
    EXPECT_FALSE(selection.Save());
    EXPECT_EQ(TargetWidths(), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 5), "11058");
}

// An opened document's name list begins empty: its series is named by its file, in the copy
// the video station works on and in the selection written, never by the folders themselves.
TEST_F(ImageSelectionTest, AnEmptyNameListNamesTheSeriesByItsFile) {
    // The parentheses zero the names, so the record has a name list with nothing but empty
    // entries, unlike the other tests, where it has no list.
    std::unique_ptr<char[][kRecordPathSize]> names(new char[kImageNameCount][kRecordPathSize]());
    record.imageNames = names.get();
    const int savedMode = shell::OperatingMode;
    for (const int mode : {shell::kModeNormal, shell::kModeVideo}) {
        SCOPED_TRACE(mode);
        shell::OperatingMode = mode;
        // Series appends to its file, so without this removal the second pass would work on six
        // pages.
        std::filesystem::remove((root / "inbox") + "/20261214.10v");
        Series(3);
        // Removing the earlier result makes sure that the widths checked below come from this
        // pass.
        std::filesystem::remove((root / "video") + "/20261214.10v");
        ASSERT_TRUE(selection.Start(&record));
        // In video mode Start leaves the record pointing to a copy in tomoin; in normal mode it
        // stays with the file in the inbox.
        const std::string worked = mode == shell::kModeVideo ? (root / "tomoin") + "/20261214.10v"
                                                             : (root / "inbox") + "/20261214.10v";
        EXPECT_STREQ(record.filePath, worked.c_str());
        selection.Toggle(1);
        ASSERT_TRUE(selection.Save());
        EXPECT_EQ(TargetWidths(), (std::vector<int>{1, 3}));
        // Had the empty name been joined to a folder path, the folder itself would be the target;
        // both must still be directories.
        EXPECT_TRUE(std::filesystem::is_directory(root / "video"));
        EXPECT_TRUE(std::filesystem::is_directory(root / "tomoin"));
    }
    shell::OperatingMode = savedMode;
    // The name block is local to this test while the record lives in the fixture, so the pointer
    // is cleared before the block goes.
    record.imageNames = nullptr;
    // The viewing mode's box says where the selection went; the video station's series lie there.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find((root / "video") + "/20261214.10v"), std::string::npos) << boxes.Boxes()[0].text;
}

TEST_F(ImageSelectionTest, RefusedSeries) {
    // Already in the folder the selection is written to.
    const std::string inVideo = (root / "video") + "/20261214.11v";
    kv::CopyText(record.filePath, inVideo.c_str());
    kv::CopyText(record.fileName, "20261214.11v");
    EXPECT_FALSE(selection.Start(&record));
    // A file that is not there.
    kv::CopyText(record.filePath, ((root / "inbox") + "/none.v").c_str());
    kv::CopyText(record.fileName, "none.v");
    EXPECT_FALSE(selection.Start(&record));
    std::vector<std::string> codes;
    for (const auto& b : boxes.Boxes()) codes.push_back(b.text.substr(0, 5));
    EXPECT_EQ(codes, (std::vector<std::string>{"11689", "11645"}));
}

}  // namespace
