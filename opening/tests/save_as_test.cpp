// "Save as": scaling of small images, the extension of the chosen filter, and a failure that
// keeps the file it would have replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "opening/document_lifecycle.h"
#include "platform/message_box.h"
#include "platform/whole_file.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace {

namespace fs = std::filesystem;

class SaveAsTest : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / ("kv_saveas_" + std::to_string(::getpid()));
    void SetUp() override {
        fs::create_directories(folder);
        shell::SetRootFolder(folder.string());
    }
    void TearDown() override {
        shell::SetRootFolder("");
        fs::remove_all(folder);
    }
    static void Shown(kvtest::Record& rec, int w, int h) {
        ASSERT_EQ(imaging::CreateImage(w, h, 8, &rec->displayImage), 0);
        imaging::SetGreyPalette(rec->displayImage);
        rec->tileWidth = w;
        rec->tileHeight = h;
    }
    static void SizeOf(const fs::path& p, int* w, int* h) {
        imaging::ImageHandle img = 0;
        ASSERT_EQ(imaging::LoadImageFile(p.string(), &img), 0) << p;
        int bits = 0;
        imaging::GetImageSize(img, w, h, &bits);
        imaging::DeleteImage(img);
    }
};

TEST_F(SaveAsTest, SmallImagesScaleToTheirShorterSideOf256AndTheFilterExtensionIsAppended) {
    struct Case {
        int w, h, filter;
        const char* name;
        const char* saved;
        int outW, outH;
    };
    const Case cases[] = {
        {200, 100, 7, "small", "small.png", 512, 256},   // scale 2.56 from the shorter side
        {300, 300, 7, "big", "big.png", 300, 300},       // unscaled
        {300, 300, 2, "plain", "plain.bmp", 300, 300},   // BMP by its code
        {300, 300, 4, "paper", "paper.eps", 0, 0},       // EPS by extension (written only)
        {300, 300, 9, "named.png", "named.png", 300, 300},  // a name with a '.' stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        Shown(rec, c.w, c.h);
        platform::MessageBoxRecorder boxes;
        std::string saved;
        ASSERT_EQ(opening::SaveRecordAs(rec.get(), (folder / c.name).string(), c.filter, &saved), 0);
        EXPECT_EQ(fs::path(saved).filename().string(), c.saved);
        EXPECT_TRUE(fs::exists(folder / c.saved));
        EXPECT_TRUE(boxes.Boxes().empty());
        if (c.outW) {
            int w = 0, h = 0;
            SizeOf(folder / c.saved, &w, &h);
            EXPECT_EQ(w, c.outW);
            EXPECT_EQ(h, c.outH);
        }
        // Only the file is left behind, no temporary.
        int files = 0;
        for (const auto& e : fs::directory_iterator(folder)) files += platform::IsWholeFileTemporary(e.path().filename().string());
        EXPECT_EQ(files, 0);
    }
}

TEST_F(SaveAsTest, DotInTheFolderOnlyStillGetsTheExtensionAndTheFolderIsRemembered) {
    kvtest::Record rec;
    Shown(rec, 300, 300);
    const fs::path dotted = folder / "v1.2";
    fs::create_directories(dotted);
    std::string saved;
    ASSERT_EQ(opening::SaveRecordAs(rec.get(), (dotted / "scan").string(), 1, &saved), 0);
    EXPECT_TRUE(fs::exists(dotted / "scan.jpg"));
    EXPECT_NE(std::string(shell::Folders.picExPath).find("v1.2"), std::string::npos);
}

// A format the image cannot take, or a disk that fills while the file is written: the old file
// stays as it was, nothing else is left beside it, and the box tells the user.
TEST_F(SaveAsTest, FailureKeepsTheOldFileAndShows11189) {
    struct Case {
        const char* file;
        int filter;
        int failAt;  // 0: no write fails, the format refuses
    } cases[] = {{"old.bmp", 3, 0}, {"old.jpg", 1, 1}, {"old.bmp", 2, 1}, {"old.png", 7, 1}, {"old.tif", 8, 1},
                 {"old.tif", 8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.failAt));
        const fs::path target = folder / c.file;
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(target) << "the user's old file";
        kvtest::Record rec;
        // RLE BMP takes no 24-bit image.
        ASSERT_EQ(imaging::CreateImage(300, 300, 24, &rec->displayImage), 0);
        platform::MessageBoxRecorder boxes;
        platform::SetTestWriteFailure(c.failAt, c.file);
        EXPECT_EQ(opening::SaveRecordAs(rec.get(), target.string(), c.filter, nullptr), -1);
        platform::SetTestWriteFailure(0);
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's old file");
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("11189"), std::string::npos);
        int leftovers = 0;
        for (const auto& e : fs::directory_iterator(folder)) leftovers += e.path() != target;
        EXPECT_EQ(leftovers, 0);
    }
}

}  // namespace
