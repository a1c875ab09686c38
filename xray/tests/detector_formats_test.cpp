/*
 * Takes detector images from their file to a pixel buffer and checks the result at each stage
 * against generated files whose pixel values can be computed. A kind is chosen first. Raw kinds
 * then need a layout read before their pixels, while TIFF and DICOM kinds are loaded into a record
 * in one call. Both ways end in the value convention, which relies on the 16-bit flag found while
 * reading. Borders, the Kodak switch and the grid parameters are program-wide settings, so they
 * have to be set before the read they should affect. Failures are told apart by return code and by
 * the message codes the fixture collects.
 */
#include "xray/detector_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/text_utils.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "processing/grid_suppression.h"
#include "processing/organ_program.h"
#include "xray/raw_readers.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

using rawtest::RawFileTest;
using rawtest::TiffLayout;
using rawtest::WriteTiff;
using xray::DetectorKind;

// Border and reader settings are shared by the whole program, so they are saved and put back
// around each test. The base class is set up first and torn down last.
class DetectorFormatsTest : public RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        savedPixelClean_ = shell::PixelClean;
        savedReader_ = shell::CrReader;
        // Default-made settings keep a border or Kodak switch left by other tests from changing
        // the layouts expected here.
        shell::PixelClean = shell::PixelCleanSettings{};
        shell::CrReader = shell::CrReaderSettings{};
    }
    void TearDown() override {
        shell::PixelClean = savedPixelClean_;
        shell::CrReader = savedReader_;
        RawFileTest::TearDown();
    }
    // A name used twice replaces the earlier file, which the test of a shrinking file relies on.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = root_ + "/" + name;
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }
    // Layout and pixels of a raw kind; the raw buffer empty when either failed.
    int ReadRaw(DetectorKind kind, const std::string& path, int width, int height, int pixelSize, bool header,
                xray::RawDetectorLayout* layout, std::vector<std::uint16_t>* raw) {
        // Emptied first, so a refused layout does not leave the pixels of an earlier call in the
        // caller's buffer.
        raw->clear();
        if (const int rc = xray::ReadRawDetectorLayout(kind, path.c_str(), width, height, pixelSize, header, layout))
            return rc;
        // The size is that of the image after the border is cut, not of the full image in the
        // file. The fill value makes a pixel the reader skipped stand out in the comparison.
        raw->assign(std::size_t(layout->width) * layout->height, 0xDEAD);
        return xray::ReadRawDetectorPixels(kind, path.c_str(), *layout, raw->data());
    }

    shell::PixelCleanSettings savedPixelClean_;
    shell::CrReaderSettings savedReader_;
};

// ---- the kind and its texts -----------------------------------------------------------------

TEST_F(DetectorFormatsTest, KindIsTheFirstConditionThatHolds) {
    // The rows fix an order of precedence: the words for Thales, Icr and Xcan beat the Kodak
    // switch, and the switch beats DRTRNT. Words that match no kind, as well as empty and null
    // ones, end at Zevo when the switch is off.
    struct Case {
        const char* word;
        bool kodak;
        DetectorKind kind;
    } cases[] = {
        {"TROENT", false, DetectorKind::Thales},
        {"TROENT", true, DetectorKind::Thales},
        {"CROENT", true, DetectorKind::Icr},
        {"XROENT", true, DetectorKind::Xcan},
        {"SROENT", true, DetectorKind::Kodak},
        {"DRTRNT", true, DetectorKind::Kodak},
        {"DRTRNT", false, DetectorKind::DrTech},
        {"TRXRNT", false, DetectorKind::Trixell},
        {"AGFRNT", false, DetectorKind::QuiltoAgfa},
        {"SROENT", false, DetectorKind::Zevo},
        {"", false, DetectorKind::Zevo},
        {nullptr, false, DetectorKind::Zevo},
        // Six letters decide (the letter options follow them); case counts.
        {"DRTRNTX", false, DetectorKind::DrTech},
        {"drtrnt", false, DetectorKind::Zevo},
        {"DRTRN", false, DetectorKind::Zevo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word ? c.word : "(null)");
        SCOPED_TRACE(c.kodak);
        EXPECT_EQ(xray::ChooseDetectorKind(c.word, c.kodak), c.kind);
    }
}

// For Kodak and Zevo the name changes with the two switches, while the modality stays CR. The file
// column tells which reading path a kind takes: true means LoadDetectorFile, false the pair of
// layout and pixel calls.
TEST_F(DetectorFormatsTest, ManufacturerModalityAndLoaderOfEachKind) {
    struct Case {
        DetectorKind kind;
        bool header, exposureIndex;
        const char* manufacturer;
        const char* modality;
        bool file;
    } cases[] = {
        {DetectorKind::Thales, false, false, "THALES", "DX", true},
        {DetectorKind::Icr, false, false, "ICR", "DX", true},
        {DetectorKind::Xcan, false, false, "XCAN", "DX", true},
        {DetectorKind::Kodak, false, true, "KODAK", "CR", true},
        {DetectorKind::Kodak, true, false, "KODAK_ZEVO", "CR", true},
        {DetectorKind::DrTech, false, false, "DRTech", "DX", false},
        {DetectorKind::Trixell, false, false, "Trixell", "DX", false},
        {DetectorKind::QuiltoAgfa, true, true, "QUILTO-AGFA", "DX", false},
        {DetectorKind::Zevo, false, true, "ZEVO", "CR", false},
        {DetectorKind::Zevo, true, false, "ZEVO_KODAK", "CR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manufacturer);
        EXPECT_STREQ(xray::DetectorManufacturer(c.kind, c.header, c.exposureIndex), c.manufacturer);
        EXPECT_STREQ(xray::DetectorModality(c.kind), c.modality);
        EXPECT_EQ(xray::IsFileKind(c.kind), c.file);
    }
}

// ---- raw kinds ------------------------------------------------------------------------------

TEST_F(DetectorFormatsTest, RawKindsLayoutAndPixelsWithTheirBorders) {
    // In the header rows the arguments are deliberately wrong, such as 99 x 99 for a 6 x 4 image,
    // to prove that the file decides. Spacings of 0.1 and 0.2 mm have the mean 0.15 mm, thus 150
    // µm. For Trixell the data offset is the 128 header bytes plus the gap, so a gap of 10 gives
    // 138.
    struct Case {
        const char* name;
        DetectorKind kind;
        bool header;
        std::string bytes;
        int width, height, pixelSize;  // the hand-over arguments
        // Each raw kind that cuts a border has its own setting. The settings of the other kinds
        // are often given a different value, such as 9 in the first row: a border of 9 taken by
        // mistake would leave nothing of a 7 x 5 image.
        int zevoBorder, trixellBorder, bildrand;
        // The full sizes describe the image in the file. The sizes after the cut are derived from
        // them below.
        int fullWidth, fullHeight, border, expectedPixelSize;
        std::int64_t offset;
        int highBit, bitsStored;
        // Not the same as 16 bits allocated, which holds for every row: 14-bit data from DRTech
        // and Trixell has this flag false.
        bool sixteenBit;
    } cases[] = {
        {"ZEVO", DetectorKind::Zevo, false, rawtest::DetectorPixelBytes(7, 5), 7, 5, 120, 0, 9, 9, 7, 5, 0, 120, 0, 11,
         12, false},
        {"ZEVO border 1", DetectorKind::Zevo, false, rawtest::DetectorPixelBytes(7, 5), 7, 5, 120, 1, 0, 0, 7, 5, 1,
         120, 0, 11, 12, false},
        // The header's sizes and spacings count, not the arguments; byte 32 = 12 is 12-bit data.
        {"ZEVO header 12", DetectorKind::Zevo, true,
         rawtest::ZevoHeaderBytes(6, 4, 0.1f, 0.2f, 12) + rawtest::DetectorPixelBytes(6, 4), 99, 99, 7, 0, 0, 0, 6, 4,
         0, 150, 728, 11, 12, false},
        {"ZEVO header 16 border 1", DetectorKind::Zevo, true,
         rawtest::ZevoHeaderBytes(6, 4, 0.1f, 0.1f, 16) + rawtest::DetectorPixelBytes(6, 4), 0, 0, 0, 1, 0, 0, 6, 4, 1,
         100, 728, 15, 16, true},
        // Width 0: a 2048 x 2560 file whatever the height says; 168 µm without a pixel size.
        {"DRTech default size", DetectorKind::DrTech, false, rawtest::DetectorPixelBytes(2048, 2560), 0, 77, 0, 5, 5, 0,
         2048, 2560, 0, 168, 0, 13, 14, false},
        {"DRTech bildrand 2", DetectorKind::DrTech, false, rawtest::DetectorPixelBytes(8, 6), 8, 6, 139, 0, 0, 2, 8, 6,
         2, 139, 0, 13, 14, false},
        // A gap of 0 puts the pixels right behind the 128 header bytes; 143 µm whatever is given.
        {"Trixell gap 0", DetectorKind::Trixell, false,
         rawtest::TrixellHeaderBytes(5, 3, 0) + rawtest::DetectorPixelBytes(5, 3), 9, 9, 100, 1, 0, 1, 5, 3, 0, 143,
         128, 13, 14, false},
        {"Trixell gap 10 border 1", DetectorKind::Trixell, true,
         rawtest::TrixellHeaderBytes(6, 4, 10) + rawtest::DetectorPixelBytes(6, 4), 0, 0, 0, 0, 1, 0, 6, 4, 1, 143, 138,
         13, 14, false},
        // No border for this kind, and no header whatever the header switch says.
        {"QUILTO-AGFA", DetectorKind::QuiltoAgfa, true, rawtest::DetectorPixelBytes(4, 3), 4, 3, 80, 1, 1, 1, 4, 3, 0,
         80, 0, 15, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three are written for each row before the layout is read, because the layout call
        // takes the border from them and no row may inherit one from the row before.
        shell::PixelClean.oxOff = c.zevoBorder;
        shell::PixelClean.txOff = c.trixellBorder;
        processing::PipelineSettings.bildrand = c.bildrand;
        const std::string path = Write("raw.img", c.bytes);
        xray::RawDetectorLayout l;
        std::vector<std::uint16_t> raw;
        // A failure has to end the test here, since the pixel loop would otherwise index an empty
        // or half-filled buffer.
        ASSERT_EQ(ReadRaw(c.kind, path, c.width, c.height, c.pixelSize, c.header, &l, &raw), 0);
        EXPECT_EQ(l.fullWidth, c.fullWidth);
        EXPECT_EQ(l.fullHeight, c.fullHeight);
        EXPECT_EQ(l.border, c.border);
        // The border comes off on both sides: 6 x 4 with a border of 1 leaves 4 x 2.
        EXPECT_EQ(l.width, c.fullWidth - 2 * c.border);
        EXPECT_EQ(l.height, c.fullHeight - 2 * c.border);
        EXPECT_EQ(l.pixelSize, c.expectedPixelSize);
        EXPECT_EQ(l.dataOffset, c.offset);
        EXPECT_EQ(l.bitsAllocated, 16);
        EXPECT_EQ(l.highBit, c.highBit);
        EXPECT_EQ(l.bitsStored, c.bitsStored);
        EXPECT_EQ(l.sixteenBit, c.sixteenBit);
        // Mismatches are counted and reported once. The DRTech default image has 2048 x 2560 =
        // 5,242,880 pixels, and a check of its own for each could flood the output.
        int wrong = 0;
        // With a border of 1, buffer position (0, 0) must hold file pixel (1, 1). The row stride
        // of the file stays the full width, while that of the buffer is the cut width.
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                wrong += raw[std::size_t(y) * l.width + x] !=
                         rawtest::DetectorFilePixel(c.fullWidth, x + c.border, y + c.border);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(Codes(), "");
    }
}

TEST_F(DetectorFormatsTest, DrTechSaturatedPixelsScatterBelowMaxpix) {
    // Pixels 3999, 4000, 4001, 65535 repeated over a 16 x 16 image.
    auto value = [](int, int x, int y) {
        // One below the limit of the second case, the limit itself, one above it and the largest
        // 16-bit value. Over 16 x 16 pixels each occurs 64 times.
        static constexpr std::uint16_t kValues[] = {3999, 4000, 4001, 65535};
        return kValues[(x + y) % 4];
    };
    const std::string path = Write("dr.raw", rawtest::DetectorPixelBytes(16, 16, value));
    struct Case {
        // With 65535 no 16-bit pixel can exceed the limit, so the image must come back unchanged.
        // With 4000 the pixels of 4001 and 65535 are replaced, but 4000 itself is kept.
        long maxpix;
        bool scattered;
    } cases[] = {{65535, false}, {4000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxpix);
        processing::PipelineSettings.maxpix = c.maxpix;
        xray::RawDetectorLayout l;
        std::vector<std::uint16_t> raw;
        ASSERT_EQ(ReadRaw(DetectorKind::DrTech, path, 16, 16, 0, false, &l, &raw), 0);
        std::vector<int> seen;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int read = value(16, x, y), v = raw[y * 16 + x];
                if (!c.scattered || read <= 4000) {
                    EXPECT_EQ(v, read) << x << "," << y;
                } else {
                    // The replacement values are drawn from 3980 to 4000, so a range is checked
                    // instead of one value.
                    EXPECT_GE(v, 3980) << x << "," << y;
                    EXPECT_LE(v, 4000) << x << "," << y;
                    seen.push_back(v);
                }
            }
        // 128 draws over 21 values: the scatter really spreads.
        if (c.scattered) {
            // A constant replacement would pass the range check above but fail here. The draws are
            // random, yet the chance that all of them fall within 11 neighbouring values is
            // negligible.
            EXPECT_GT(*std::max_element(seen.begin(), seen.end()) - *std::min_element(seen.begin(), seen.end()), 10);
        }
    }
}

// The size is the mean of both spacings in micrometres with the fraction dropped: 0.1 and 0.3 mm
// give 200, 0.1439 mm gives 143. Converting NaN, infinity or 1e30 mm to an integer is undefined in
// C++, so such a header has to yield 0 before any conversion.
TEST_F(DetectorFormatsTest, ZevoHeaderSpacingsThatAreNoNumbersGiveNoPixelSize) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float first, second;
        int pixelSize;
    } cases[] = {
        {"mean", 0.1f, 0.3f, 200},  {"truncated", 0.1439f, 0.1439f, 143},   {"NaN", nan, 0.1f, 0},
        {"infinite", 0.1f, inf, 0}, {"beyond an integer", 1e30f, 1e30f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            Write("z.raw", rawtest::ZevoHeaderBytes(3, 3, c.first, c.second, 12) + rawtest::DetectorPixelBytes(3, 3));
        xray::RawDetectorLayout l;
        // A useless spacing is no reason to refuse the image: the layout still succeeds, with 0 as
        // the pixel size.
        ASSERT_EQ(xray::ReadRawDetectorLayout(DetectorKind::Zevo, path.c_str(), 0, 0, 0, true, &l), 0);
        EXPECT_EQ(l.pixelSize, c.pixelSize);
    }
}

// A file that does not hold what it announces is refused before anything is allocated for it.
TEST_F(DetectorFormatsTest, ShortFilesAndUnusableSizesAreRefused) {
    // Two refusals are kept apart: -2110 for a file with fewer bytes than its sizes need, -2100
    // for sizes, borders or gaps that cannot describe an image. The first row drops a single byte,
    // leaving 31 of the 4 x 4 x 2 = 32. A border of 2 on a height of 4 leaves 4 - 2 x 2 = 0 rows,
    // which is already unusable.
    struct Case {
        const char* name;
        DetectorKind kind;
        bool header;
        std::string bytes;
        int width, height;
        int zevoBorder;
        int result;
    } cases[] = {
        {"ZEVO one pixel short", DetectorKind::Zevo, false, rawtest::DetectorPixelBytes(4, 4).substr(1), 4, 4, 0,
         -2110},
        {"ZEVO header pixels short", DetectorKind::Zevo, true,
         rawtest::ZevoHeaderBytes(4, 4, 0.1f, 0.1f, 12) + rawtest::DetectorPixelBytes(4, 3), 0, 0, 0, -2110},
        {"ZEVO shorter than its header", DetectorKind::Zevo, true,
         rawtest::ZevoHeaderBytes(4, 4, 0.1f, 0.1f, 12).substr(0, 100), 0, 0, 0, -2110},
        {"DRTech default size short", DetectorKind::DrTech, false, rawtest::DetectorPixelBytes(64, 64), 0, 0, 0, -2110},
        {"Trixell shorter than its header", DetectorKind::Trixell, false,
         rawtest::TrixellHeaderBytes(2, 2, 0).substr(0, 127), 0, 0, 0, -2110},
        {"Trixell pixels short", DetectorKind::Trixell, false,
         rawtest::TrixellHeaderBytes(4, 4, 6) + rawtest::DetectorPixelBytes(4, 3), 0, 0, 0, -2110},
        {"QUILTO-AGFA width 0", DetectorKind::QuiltoAgfa, false, rawtest::DetectorPixelBytes(4, 4), 0, 4, 0, -2100},
        {"ZEVO negative height", DetectorKind::Zevo, false, rawtest::DetectorPixelBytes(4, 4), 4, -4, 0, -2100},
        {"ZEVO header width 0", DetectorKind::Zevo, true,
         rawtest::ZevoHeaderBytes(0, 4, 0.1f, 0.1f, 12) + rawtest::DetectorPixelBytes(4, 4), 4, 4, 0, -2100},
        {"ZEVO header negative width", DetectorKind::Zevo, true,
         rawtest::ZevoHeaderBytes(-4, 4, 0.1f, 0.1f, 12) + rawtest::DetectorPixelBytes(4, 4), 0, 0, 0, -2100},
        {"border half the height", DetectorKind::Zevo, false, rawtest::DetectorPixelBytes(8, 4), 8, 4, 2, -2100},
        {"border half the width", DetectorKind::Zevo, false, rawtest::DetectorPixelBytes(4, 8), 4, 8, 2, -2100},
        {"negative border", DetectorKind::Zevo, false, rawtest::DetectorPixelBytes(4, 4), 4, 4, -1, -2100},
        {"Trixell negative gap", DetectorKind::Trixell, false,
         rawtest::TrixellHeaderBytes(2, 2, -8) + rawtest::DetectorPixelBytes(2, 2), 0, 0, 0, -2100},
        {"Trixell gap beyond the file", DetectorKind::Trixell, false,
         rawtest::TrixellHeaderBytes(2, 2, 0).substr(0, 128) + std::string(20, '\0'), 0, 0, 0, -2100},
    };
    // Not const, because the bytes of one row are changed before they are written.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has 128 header bytes and 20 more, 148 in all. A gap of 21 puts the first pixel
        // at 149, just past the end, and this counts as an unusable gap (-2100) rather than as
        // missing pixels.
        if (std::string(c.name) == "Trixell gap beyond the file") rawtest::PutLe32(c.bytes, 32, 21);
        shell::PixelClean.oxOff = c.zevoBorder;
        const std::string path = Write("bad.raw", c.bytes);
        xray::RawDetectorLayout l;
        // A width that no successful read could give, so even a partly filled layout would be
        // noticed.
        l.width = -7;
        EXPECT_EQ(xray::ReadRawDetectorLayout(c.kind, path.c_str(), c.width, c.height, 100, c.header, &l), c.result);
        EXPECT_EQ(l.width, -7);  // the layout is left as it was
        EXPECT_EQ(Codes(), "");
    }
    // A file that shrinks between layout and read is still caught by the read.
    const std::string path = Write("shrinks.raw", rawtest::DetectorPixelBytes(4, 4));
    // The layout is accepted while the file still has its 32 bytes. The replacement has 24, so the
    // pixel read must compare the size again instead of relying on the earlier answer.
    xray::RawDetectorLayout l;
    ASSERT_EQ(xray::ReadRawDetectorLayout(DetectorKind::QuiltoAgfa, path.c_str(), 4, 4, 0, false, &l), 0);
    Write("shrinks.raw", rawtest::DetectorPixelBytes(4, 3));
    std::vector<std::uint16_t> raw(16, 7);
    EXPECT_EQ(xray::ReadRawDetectorPixels(DetectorKind::QuiltoAgfa, path.c_str(), l, raw.data()), -2110);
}

TEST_F(DetectorFormatsTest, ZevoHeaderOfAnotherLengthAndMissingFile) {
    // A header that announces 727 bytes instead of 728, or a file too short to give a usable
    // length, is reported with a message. A missing file returns the same code without one. This
    // differs from a file that is cut off after a proper length, which the previous test expects
    // as -2110.
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        std::string codes;
    } cases[] = {
        {"length 727", rawtest::ZevoHeaderBytes(4, 4, 0.1f, 0.1f, 12, 727) + rawtest::DetectorPixelBytes(4, 4),
         "11326"},
        {"three bytes", std::string("\xD8\x02\x00", 3), "11326"},
        {"no file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        // The row number in the name keeps the last row from finding a file that an earlier row
        // wrote.
        const std::string path = root_ + "/h" + std::to_string(&c - cases) + ".raw";
        if (!c.bytes.empty()) kvtest::WriteFileBytes(path, c.bytes);
        xray::RawDetectorLayout l;
        EXPECT_EQ(xray::ReadRawDetectorLayout(DetectorKind::Zevo, path.c_str(), 4, 4, 100, true, &l), -2030);
        EXPECT_EQ(Codes(), c.codes);
    }
    std::vector<std::uint16_t> raw(16);
    xray::RawDetectorLayout l;
    // Filled by hand, since no layout can be read from a file that does not exist. The sizes are
    // usable, so the missing file is what makes the read fail.
    l.fullWidth = l.fullHeight = l.width = l.height = 4;
    EXPECT_EQ(xray::ReadRawDetectorPixels(DetectorKind::Zevo, (root_ + "/none.raw").c_str(), l, raw.data()), -2030);
}

// ---- value conventions ----------------------------------------------------------------------

TEST_F(DetectorFormatsTest, ValueConventionOfEachKind) {
    // The values surround the 12-bit limit of 4095 and include both ends of the 16-bit range,
    // because the conventions differ in what they do above 12 bits.
    const std::vector<std::uint16_t> input = {0, 1, 4000, 4095, 4096, 5000, 65535};
    // Four kinds keep their values. Full inversion is 65535 - v, so 4000 becomes 61535, and ICR
    // does this even with the 16-bit flag off. For 12-bit Kodak data 5000 AND 4095 is 904, and
    // 4095 - 904 gives 3191. 12-bit ZEVO data limits 5000 to 4095 first and so ends at 0.
    struct Case {
        const char* name;
        DetectorKind kind;
        bool sixteenBit;
        std::vector<std::uint16_t> output;
        std::string codes;
    } cases[] = {
        {"THALES", DetectorKind::Thales, true, input, ""},
        {"DRTech", DetectorKind::DrTech, false, input, ""},
        {"Trixell", DetectorKind::Trixell, false, input, ""},
        {"QUILTO-AGFA", DetectorKind::QuiltoAgfa, true, input, ""},
        {"ICR", DetectorKind::Icr, false, {65535, 65534, 61535, 61440, 61439, 60535, 0}, ""},
        {"XCAN", DetectorKind::Xcan, true, {65535, 65534, 61535, 61440, 61439, 60535, 0}, ""},
        {"ZEVO 16", DetectorKind::Zevo, true, {65535, 65534, 61535, 61440, 61439, 60535, 0}, ""},
        {"Kodak 16", DetectorKind::Kodak, true, {65535, 65534, 61535, 61440, 61439, 60535, 0}, ""},
        // 4095 - (v AND 4095): above 12 bits the low bits count.
        {"Kodak 12", DetectorKind::Kodak, false, {4095, 4094, 95, 0, 4095, 3191, 0}, ""},
        // Above 4095 is full scale, 0 once inverted; three such pixels, one warning.
        {"ZEVO 12", DetectorKind::Zevo, false, {4095, 4094, 95, 0, 0, 0, 0}, "11669"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        // The convention works in place, so each row needs a fresh copy of the input.
        std::vector<std::uint16_t> raw = input;
        xray::ApplyDetectorValueConvention(c.kind, c.sixteenBit, raw.data(), raw.size());
        EXPECT_EQ(raw, c.output);
        EXPECT_EQ(Codes(), c.codes);
    }
    // Within 12 bits nothing is wrong, and the pass reports its twentieths.
    boxes_.Clear();
    // The rows above ran the same pass and may have left reports behind, which would spoil the
    // count below.
    progress_.clear();
    // 4095 is the largest value that needs no limiting, so it becomes 0 without a warning. A
    // hundred pixels divide evenly into twenty parts.
    std::vector<std::uint16_t> raw(100, 4095);
    xray::ApplyDetectorValueConvention(DetectorKind::Zevo, false, raw.data(), raw.size());
    EXPECT_EQ(raw, std::vector<std::uint16_t>(100, 0));
    EXPECT_EQ(Codes(), "");
    EXPECT_EQ(progress_.size(), 20u);
}

// ---- file kinds -----------------------------------------------------------------------------

TEST_F(DetectorFormatsTest, TiffKindsTakeThePixelSizeGivenAndSixteenBits) {
    const std::string path = root_ + "/icr.tif";
    // 100 pixels per centimetre are 0.1 mm or 100 µm each, chosen to differ from the 150 handed
    // over, so that the source of the record's pixel size is clear.
    WriteTiff(path, TiffLayout{5, 4, 16, 1, COMPRESSION_NONE, 1, RESUNIT_CENTIMETER, 100.0f, 3000});
    for (const DetectorKind kind : {DetectorKind::Icr, DetectorKind::Xcan}) {
        SCOPED_TRACE(static_cast<int>(kind));
        kvtest::Record r;
        // The three texts are filled beforehand, otherwise the check that loading clears them
        // would prove nothing.
        kv::CopyText(r->detectorType, "T");
        kv::CopyText(r->deviceNumber, "D");
        kv::CopyText(r->serialNumber, "S");
        bool sixteen = false;
        ASSERT_EQ(xray::LoadDetectorFile(kind, path.c_str(), r.get(), 150, "200", &sixteen), 0);
        EXPECT_TRUE(sixteen);
        EXPECT_EQ(r->width, 5);
        EXPECT_EQ(r->height, 4);
        EXPECT_EQ(r->pixelSize, 150.0);  // the file says 100
        EXPECT_EQ(r->bitsAllocated, 16);
        EXPECT_EQ(r->highBit, 15);
        EXPECT_EQ(r->bitsStored, 16);
        EXPECT_EQ(r->inversionWord, 0);
        EXPECT_EQ(r->windowMinimum, 0);
        EXPECT_EQ(r->windowMaximum, 65535);
        EXPECT_STREQ(r->detectorType, "");
        EXPECT_STREQ(r->deviceNumber, "");
        EXPECT_STREQ(r->serialNumber, "");
        EXPECT_STREQ(r->sensitivity, "200");
        EXPECT_EQ(r->rawBuffer[1], 101);
        // Index 15 is the first pixel of the fourth row, 3 x 5 + 0, and holds the 3000 given in
        // the layout.
        EXPECT_EQ(r->rawBuffer[15], 3000);
        // Loading leaves the values as the file has them; the inversion is a separate step that
        // needs the flag from the load. The count is 5 x 4 = 20 pixels, and 101 becomes 65434.
        xray::ApplyDetectorValueConvention(kind, sixteen, r->rawBuffer, 20);
        EXPECT_EQ(r->rawBuffer[1], 65535 - 101);
    }
    kvtest::Record r;
    bool sixteen = false;
    EXPECT_EQ(xray::LoadDetectorFile(DetectorKind::Icr, (root_ + "/none.tif").c_str(), r.get(), 150, "", &sixteen),
              -2030);
}

// A grey DICOM image, by default 10 x 8 with pixel (x, y) = 100 + 10 y + x; bits stored as given;
// exposure is the Relative X-Ray Exposure, left out when empty.
bool WriteDetectorDicom(const std::string& path, int bitsStored, const char* exposure, int width = 10, int height = 8,
                        std::vector<Uint16> pixels = {}) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.26");
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_PatientName, "Datei^Kurt");
    // In millimetres, so the loaded record must show 100 µm.
    ds->putAndInsertString(DCM_PixelSpacing, "0.1\\0.1");
    // Leaving the element out is different from writing "0"; the exposure index test needs both
    // forms.
    if (exposure && exposure[0]) ds->putAndInsertString(DCM_RelativeXRayExposure, exposure);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(height));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(width));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bitsStored));
    // The highest bit follows from the depth: 12 stored bits end at bit 11, although 16 are
    // allocated.
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // At the default width the running number equals 10 y + x. The largest value is 179, which
    // fits 12 bits as well as 16.
    if (pixels.empty())
        for (int i = 0; i < width * height; ++i) pixels.push_back(static_cast<Uint16>(100 + i));
    // The length is the number of 16-bit values, not of bytes.
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The border is cut from all four sides of the 10 x 8 image: 2 leaves 6 x 4, 1 leaves 8 x 6.
TEST_F(DetectorFormatsTest, DicomKindsCutTheZevoBorderAndTakeTheBitDepth) {
    struct Case {
        const char* name;
        DetectorKind kind;
        int kodakReader, border, bitsStored;
        int width, height;
        bool sixteenBit;
    } cases[] = {
        {"Kodak border 2", DetectorKind::Kodak, 1, 2, 12, 6, 4, false},
        {"Kodak 16 bits border 0", DetectorKind::Kodak, 1, 0, 16, 10, 8, true},
        // THALES always cuts, whatever the Kodak setting says.
        {"THALES border 1", DetectorKind::Thales, 0, 1, 16, 8, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::CrReader.kodak = c.kodakReader;
        shell::PixelClean.oxOff = c.border;
        const std::string path = root_ + "/k.dcm";
        ASSERT_TRUE(WriteDetectorDicom(path, c.bitsStored, ""));
        kvtest::Record r;
        // Starts as the opposite of what is expected, so a load that does not set the flag fails
        // the check.
        bool sixteen = !c.sixteenBit;
        ASSERT_EQ(xray::LoadDetectorFile(c.kind, path.c_str(), r.get(), 999, "400", &sixteen), 0);
        EXPECT_EQ(sixteen, c.sixteenBit);
        EXPECT_EQ(r->bitsStored, c.bitsStored);
        EXPECT_EQ(r->pixelSize, 100.0);  // the file's, not the argument
        // The loop below indexes the buffer by the expected sizes, so a smaller image must stop
        // the test first.
        ASSERT_EQ(r->width, c.width);
        ASSERT_EQ(r->height, c.height);
        int wrong = 0;
        // With a border of 2, buffer position (0, 0) is file pixel (2, 2), which holds 100 + 20 +
        // 2 = 122.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                wrong += r->rawBuffer[y * c.width + x] != 100 + (y + c.border) * 10 + x + c.border;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(r->inversionWord, 0);
        EXPECT_EQ(r->windowMinimum, 0);
        EXPECT_EQ(r->windowMaximum, 65535);
        EXPECT_STREQ(r->sensitivity, "400");
    }
    // A border that would leave no image is refused.
    shell::CrReader.kodak = 1;
    // The height decides: 8 - 2 x 4 leaves no rows, although two columns would remain.
    shell::PixelClean.oxOff = 4;
    const std::string path = root_ + "/small.dcm";
    ASSERT_TRUE(WriteDetectorDicom(path, 12, ""));
    kvtest::Record r;
    bool sixteen = false;
    EXPECT_EQ(xray::LoadDetectorFile(DetectorKind::Kodak, path.c_str(), r.get(), 0, "", &sixteen), -2100);
    EXPECT_EQ(xray::LoadDetectorFile(DetectorKind::Kodak, (root_ + "/none.dcm").c_str(), r.get(), 0, "", &sixteen),
              -2030);
}

TEST_F(DetectorFormatsTest, KodakExposureIndexFromTheHandOverWhenTheFileHasNone) {
    // A file value other than 0 wins. Without one, the hand-over value is used, but only if the
    // reader has an index of its own; if that is empty or missing too, the field stays empty and
    // no SWERT key is written. The unit is EI for such a reader. Otherwise it is S without a file
    // value and empty with one.
    struct Case {
        const char* name;
        int expoIndex;
        const char* fileExposure;
        const char* ei360;
        const char* swert;
        const char* key;  // the SWERT key after the call
        const char* eunit;
        const char* manufacturer;
    } cases[] = {
        {"file has none", 1, "", "360", "360", "360", "EI", "KODAK"},
        {"file says 0", 1, "0", "360", "360", "360", "EI", "KODAK"},
        {"file has one", 1, "250", "360", "250", "250", "EI", "KODAK"},
        {"hand-over empty", 1, "", "", "", "<none>", "EI", "KODAK"},
        {"hand-over missing", 1, "", nullptr, "", "<none>", "EI", "KODAK"},
        {"reader without its own index", 0, "", "360", "", "<none>", "S", "KODAK_ZEVO"},
        {"reader without index, file value", 0, "250", "360", "250", "250", "", "KODAK_ZEVO"},
    };
    shell::CrReader.kodak = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::CrReader.expoIndex = c.expoIndex;
        const std::string path = root_ + "/ei.dcm";
        ASSERT_TRUE(WriteDetectorDicom(path, 12, c.fileExposure));
        // A new record for each row, so an index or key stored by the row before cannot pass for a
        // result of this one.
        kvtest::Record r;
        bool sixteen = true;
        ASSERT_EQ(xray::LoadDetectorFile(DetectorKind::Kodak, path.c_str(), r.get(), 0, "", &sixteen, c.ei360), 0);
        EXPECT_STREQ(r->SWERT, c.swert);
        EXPECT_EQ(Key(r.get(), "SWERT"), c.key);
        EXPECT_STREQ(r->EUNIT, c.eunit);
        EXPECT_STREQ(r->manufacturer, c.manufacturer);
    }
}

// The first grid suppression runs on the loaded (and cut) image only when Raster is 1, with
// the organ program's parameters; Raster 2 waits for the linearisation of the import.
TEST_F(DetectorFormatsTest, FileKindsSuppressTheGridOnceWithRaster1) {
    // The image measures 256 x 200 after the cut, the size the expected result is computed for.
    constexpr int w = 260, h = 204, b = 2;
    std::vector<Uint16> pixels(std::size_t(w) * h);
    // A smooth background, repeatable noise of 0 to 40 and a slightly tilted grid of 0.42 periods
    // per pixel across. The sum stays between 1200 and 2840, so the conversion to 16 bits cannot
    // wrap.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[std::size_t(y) * w + x] =
                static_cast<Uint16>(2000 + 500 * std::sin(x / 40.0) * std::cos(y / 55.0) + (x * 7 + y * 13) % 41 +
                                    300 * std::sin(2 * 3.14159265358979323846 * (0.42 * x + 0.03 * y)));
    const std::string path = root_ + "/grid.dcm";
    ASSERT_TRUE(WriteDetectorDicom(path, 16, "", w, h, pixels));
    shell::PixelClean.oxOff = b;
    // The same four values are passed to the direct call below; changing them in one place alone
    // would break the comparison.
    processing::OrganProgram.rmodus = 0;
    processing::OrganProgram.rpfa = 0.1;
    processing::OrganProgram.rcmodus = 0;
    processing::OrganProgram.rcleanf = 2.0;
    // Loads the file anew into its own record, so one run cannot filter the result of another.
    // ASSERT cannot be used here because the lambda returns a value.
    auto load = [&](int raster) {
        processing::OrganProgram.Raster = raster;
        kvtest::Record r;
        bool sixteen = false;
        EXPECT_EQ(xray::LoadDetectorFile(DetectorKind::Thales, path.c_str(), r.get(), 0, "", &sixteen), 0);
        EXPECT_EQ(r->width, w - 2 * b);
        // A missing buffer gives an empty vector, so a failed load shows as a mismatch instead of
        // a crash.
        return r->rawBuffer ? std::vector<std::uint16_t>(r->rawBuffer, r->rawBuffer + std::size_t(r->width) * r->height)
                            : std::vector<std::uint16_t>();
    };
    const std::vector<std::uint16_t> plain = load(0);
    std::vector<std::uint16_t> expected = plain;
    // Input and output are the same buffer. The filter gets the cut sizes, so it has to run after
    // the border is removed for the results to agree.
    processing::SuppressRaster(expected.data(), expected.data(), w - 2 * b, h - 2 * b, 0, 0.1, 0, 2.0);
    // If the filter changed nothing, the comparisons below would hold whether or not loading had
    // called it.
    ASSERT_NE(expected, plain);
    EXPECT_EQ(load(1), expected);
    EXPECT_EQ(load(2), plain);
}

}  // namespace
