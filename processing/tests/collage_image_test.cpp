// The collage of a multi-page file: cells filled row by row, empty cells, the inverted
// background, grey pages, compressed files, a missing file, too few cells, too few pages, and
// the single page reloaded.
#include "processing/collage_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace {

// Cell() samples one pixel in from a cell's corner, so the edge has to be at least 2 for that
// sample to stay inside the cell.
constexpr int kTile = 4;

struct Colour {
    int r, g, b;
    bool operator==(const Colour&) const = default;
};

// gtest finds this operator by argument lookup and prints a failed comparison as (r,g,b) instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Gives each test its own folder, record and message box recorder. The tests write TIFF pages,
// describe them in the record with Prepare(), build the collage and read pixels back from the
// record's display image.
class CollageImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::SetRootFolder(folder.Path());
        // Kollbk starts at 0, which leaves unfilled cells black; a test that wants the white
        // background rewrites the key before building.
        kvtest::WriteFileBytes(folder / "kolvanto.ini", "[serie]\nKollbk=0\n");
    }
    void TearDown() override { shell::SetRootFolder(""); }

    // A TIFF of `pages` pages of kTile × kTile pixels; page p is the colour (p*10, p*20, p*30),
    // or grey p*40 in 8 bits when grey is set.
    std::string WritePages(int pages, bool grey = false, const std::string& name = "pages.tif") {
        const std::string path = folder / name;
        for (int p = 1; p <= pages; ++p) {
            imaging::ImageHandle h = 0;
            EXPECT_EQ(imaging::CreateImage(kTile, kTile, grey ? 8 : 24, &h), imaging::kOk);
            std::vector<unsigned char> px;
            for (int i = 0; i < kTile * kTile; ++i) {
                // Colour bytes are stored blue, green, red: page 2 is written as 60, 40, 20 and
                // read back as (20, 40, 60). Grey values fit a byte up to page 6 (240) and colours
                // up to page 8.
                if (grey) px.push_back(static_cast<unsigned char>(p * 40));
                else px.insert(px.end(), {static_cast<unsigned char>(p * 30), static_cast<unsigned char>(p * 20),
                                          static_cast<unsigned char>(p * 10)});
            }
            EXPECT_EQ(imaging::WritePixelRect(h, imaging::Rect{0, 0, kTile - 1, kTile - 1}, px.data()), imaging::kOk);
            // Pages are appended to whatever the path already holds, so a second call in one test
            // needs another name or its pages land behind the first ones.
            EXPECT_EQ(imaging::SaveImage(h, path, imaging::kSaveTiffAppend), imaging::kOk);
            imaging::DeleteImage(h);
        }
        return path;
    }
    // Describes the file to the collage code. pageCount is 1 for several tiles and 5 for one tile,
    // so a collage that shows four pages proves that tileCount decides how many are read.
    void Prepare(const std::string& path, int tiles, int columns, int rows) {
        std::snprintf(rec->filePath, sizeof rec->filePath, "%s", path.c_str());
        rec->dataLength = static_cast<std::int32_t>(kvtest::ReadFileBytes(path).size());
        rec->tileCount = tiles;
        rec->pageCount = tiles > 1 ? 1 : 5;
        rec->tileWidth = rec->tileHeight = kTile;
        rec->collageColumns = columns;
        rec->collageRows = rows;
    }
    // Reads from the finished 24-bit collage, so a grey page comes back with three equal
    // components.
    Colour At(int x, int y) {
        imaging::PixelValue v{};
        EXPECT_EQ(imaging::ReadPixel(rec->displayImage, x, y, &v), imaging::kOk);
        return {v.red, v.green, v.blue};
    }
    // Column 1, row 0 is sampled at pixel (5, 1).
    Colour Cell(int column, int row) { return At(column * kTile + 1, row * kTile + 1); }
    static Colour Page(int p) { return {p * 10, p * 20, p * 30}; }

    kvtest::TempFolder folder;
    kvtest::Record rec;
    platform::MessageBoxRecorder boxes;
};

// The cell index runs along a row first: with 3 columns, index 4 is column 1 of row 1, and index 5
// is the cell left without a page.
TEST_F(CollageImageTest, CellsAreFilledRowByRow) {
    struct Case {
        const char* name;
        int pages, columns, rows;
        bool grey;
        int background;  // Kollbk
        std::vector<Colour> cells;  // row by row
    };
    const Colour black{0, 0, 0}, white{255, 255, 255};
    const Case cases[] = {
        {"4 pages 2x2", 4, 2, 2, false, 0, {Page(1), Page(2), Page(3), Page(4)}},
        {"5 pages 3x2", 5, 3, 2, false, 0, {Page(1), Page(2), Page(3), Page(4), Page(5), black}},
        {"inverted background", 3, 2, 2, false, 1, {Page(1), Page(2), Page(3), white}},
        {"8-bit grey pages", 2, 2, 1, true, 0, {{40, 40, 40}, {80, 80, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is written before each build, because the same record and folder serve all four
        // cases.
        kv::IniWriteString("serie", "Kollbk", std::to_string(c.background).c_str(), (folder / "kolvanto.ini").c_str());
        // The case name becomes the file name, which keeps the appended pages of one case out of
        // the next.
        Prepare(WritePages(c.pages, c.grey, std::string(c.name) + ".tif"), c.pages, c.columns, c.rows);
        ASSERT_EQ(processing::BuildCollageImage(rec.get()), 0);
        EXPECT_EQ(rec->width, kTile * c.columns);
        EXPECT_EQ(rec->height, kTile * c.rows);
        EXPECT_EQ(rec->bitsPerPixel, 24);
        for (std::size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(Cell(static_cast<int>(i) % c.columns, static_cast<int>(i) / c.columns), c.cells[i]) << i;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(CollageImageTest, CompressedFileIsReadThroughItsInflatedCopy) {
    const std::string plain = kvtest::ReadFileBytes(WritePages(2));
    const std::string path = folder / "pages.tif.gz";
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, plain.data(), static_cast<unsigned>(plain.size()));
    gzclose(gz);
    Prepare(path, 2, 2, 1);
    // Prepare() stored the size of the compressed file; the record is to carry the length of the
    // inflated data instead.
    rec->dataLength = static_cast<std::int32_t>(plain.size());
    ASSERT_EQ(processing::BuildCollageImage(rec.get()), 0);
    EXPECT_EQ(Cell(0, 0), Page(1));
    EXPECT_EQ(Cell(1, 0), Page(2));
}

TEST_F(CollageImageTest, FailuresAreReportedWithTheirCodes) {
    // With one tile, Prepare() sets pageCount to 5, so the reload of a single page is really tried
    // and reports its error instead of returning early.
    Prepare(folder / "missing.tif", 1, 1, 1);
    EXPECT_EQ(processing::BuildCollageImage(rec.get()), -1);
    Prepare(folder / "missing.tif", 4, 2, 2);
    EXPECT_EQ(processing::BuildCollageImage(rec.get()), -1);
    // Too few cells for the tiles: nothing is written outside the image.
    Prepare(WritePages(4), 4, 1, 2);
    EXPECT_EQ(processing::BuildCollageImage(rec.get()), -1);
    kvtest::WriteFileBytes(folder / "text.tif", "no image at all, just text");
    Prepare(folder / "text.tif", 2, 2, 1);
    EXPECT_EQ(processing::BuildCollageImage(rec.get()), -1);
    // The boxes are compared in build order: 11662 for the single page, 11664 for the collage,
    // 12155 for four tiles on two cells, 11882 for the text file.
    std::vector<std::string> shown;
    for (const auto& b : boxes.Boxes()) {
        EXPECT_EQ(b.caption, "ERROR");
        shown.push_back(b.text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"11662\nError when loading image!\nFile cannot be opened!",
                                               "11664\nError when loading image!\nFile cannot be opened!",
                                               "12155\nError when creating the image!",
                                               "11882\nError when loading image or wrong file type!"}));
}

// Running out of pages is no error: the build returns 0 without a message, and the fourth cell
// keeps the background.
TEST_F(CollageImageTest, MoreTilesThanPagesEndAtTheLastPage) {
    Prepare(WritePages(3), 4, 2, 2);
    ASSERT_EQ(processing::BuildCollageImage(rec.get()), 0);
    EXPECT_EQ(Cell(0, 1), Page(3));
    EXPECT_EQ(Cell(1, 1), (Colour{0, 0, 0}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(CollageImageTest, PageLargerThanItsCellIsCutAtTheCell) {
    Prepare(WritePages(2), 2, 2, 1);
    // Cells of 2 x 2 now receive pages of 4 x 4. Pixel (1, 1) is the last one of the first cell
    // and (2, 0) the first one of the second.
    rec->tileWidth = rec->tileHeight = 2;
    ASSERT_EQ(processing::BuildCollageImage(rec.get()), 0);
    EXPECT_EQ(At(1, 1), Page(1));
    EXPECT_EQ(At(2, 0), Page(2));
}

TEST_F(CollageImageTest, SingleTileReloadsTheFirstPage) {
    Prepare(WritePages(3), 1, 2, 2);
    rec->pageCount = 3;
    ASSERT_EQ(processing::BuildCollageImage(rec.get()), 0);
    // The image has the size of one page, 4 pixels, and not the 8 that two columns would give.
    EXPECT_EQ(rec->width, kTile);
    EXPECT_EQ(At(0, 0), Page(1));
    // One tile of a one-page file returns -1 without a message box, so -1 alone does not mean that
    // the user was told of an error.
    rec->pageCount = 1;
    EXPECT_EQ(processing::BuildCollageImage(rec.get()), -1);  // nothing to do
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
