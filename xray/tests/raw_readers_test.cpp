/*
 * Tests the STOE and 16-bit TIFF loaders by writing small files into a scratch folder, loading
 * them into a fresh record and comparing pixels, window, keys and return codes. STOE files come
 * from a shared builder, TIFF files from libtiff or, where the header must lie about its contents,
 * from a byte-by-byte builder. The STOE cases also go through process-wide state: the operating
 * mode, organ program and patient context must be set before the load, and the load reads and
 * changes them. Refused files must leave the record without a raw buffer or a valid display image.
 */
#include "xray/raw_readers.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/allocation_watch.h"
#include "imaging/image.h"
#include "processing/filter_history.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

using rawtest::ExpectCountedAndShown;
using rawtest::RawFileTest;

class RawReadersTest : public RawFileTest {};

// A 4 x 3 STOE file (pixels 0 to 11, window 100 to 4000 in the header) with the block given.
std::string Stoe(int blockLength, const std::string& block) { return fixtures::StoeFile(4, 3, blockLength, block); }

// The block opens with one zero byte, followed by tagged items. The load turns 0x85 into T-VName,
// 0x87 into T-FName and splits the eight digits of 0x88 into day 03, month 04 and year 1970.
std::string PatientBlock() {
    return std::string(1, '\0') + fixtures::TrailerEntry(0x85, "Anna") + fixtures::TrailerEntry(0x87, "Meier") +
           fixtures::TrailerEntry(0x88, "03041970");
}

// ---- STOE ------------------------------------------------------------------------------------

TEST_F(RawReadersTest, StoePixelsWindowAndPatientBlock) {
    const std::string block = PatientBlock();
    // The same bytes are loaded plain and gzip-packed under the same name, so each expectation
    // below has to hold for both forms.
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        // The load fills the process-wide patient context; without the reset the second pass could
        // find the short code left by the first one.
        context::ResetPatientContext();
        // The file name carries the time: month 03, day 12, hour 10, minute 15, and in the
        // extension year 11 and second 4. The expected name and stamp further down are computed
        // from these digits.
        const std::string path = root_ + "/03121015.114";
        const std::string bytes = Stoe(static_cast<int>(block.size()), block);
        kvtest::WriteFileBytes(path, gzip ? fixtures::Gzip(bytes) : bytes);
        kvtest::Record r;
        ASSERT_EQ(xray::LoadStoeImage(path.c_str(), r.get()), 0);
        EXPECT_EQ(r->width, 4);
        EXPECT_EQ(r->height, 3);
        EXPECT_EQ(r->pixelSize, 85.0);
        EXPECT_EQ(r->rawBuffer[11], 11);
        EXPECT_EQ(r->stoe, 1);
        EXPECT_EQ(r->rawXray, 1);
        EXPECT_TRUE(document::HoldsRawAcquisition(r.get()));
        // The header's window 100 to 4000 clamped into the values 0 to 11.
        EXPECT_EQ(r->windowMinimum, 10);
        // The minimum stops one below the maximum, so the window keeps a width of 1 instead of
        // collapsing to nothing at 11.
        EXPECT_EQ(r->windowMaximum, 11);
        EXPECT_EQ(r->windowWidth, 1);
        // Curve, slope and shift as they come out when the test loads no organ program; the
        // acquisition test below gets 1, 800 and 300 in their place.
        EXPECT_EQ(r->curveType, 0);
        EXPECT_EQ(r->slope, 10000);
        EXPECT_EQ(r->shift, 500);
        EXPECT_EQ(Key(r.get(), "T-VName"), "Anna");
        EXPECT_EQ(Key(r.get(), "T-FName"), "Meier");
        EXPECT_EQ(Key(r.get(), "T-GTag"), "03");
        EXPECT_EQ(Key(r.get(), "T-GMon"), "04");
        EXPECT_EQ(Key(r.get(), "T-GJhr"), "1970");
        // The short code joins three letters of the family name, three of the first name, the last
        // two digits of the year and the month: MEI, ANN, 70, 04.
        EXPECT_EQ(Key(r.get(), "PKZL"), "MEIANN7004");
        EXPECT_STREQ(context::PatientContext.shortCode, "MEIANN7004");
        EXPECT_STREQ(r->source, "ROENTGEN");
        EXPECT_STREQ(r->device, "CR");
        EXPECT_EQ(r->bitsStored, 16);
        // Months count as 31 days (2678400 s), and 2764800 s is one such month plus one day,
        // because months and days start at 1. Here 2 x 31 + 11 = 73 days and 10:15:04 give
        // 6344104, hence the name 06344104.11r and the stamp 0634410411.
        const unsigned long n = 4 + 15 * 60 + 10 * 3600 + 12 * 86400 + 3 * 2678400UL - 2764800;
        char name[32], stamp[32];
        std::snprintf(name, sizeof name, "%08lu.11r", n);
        std::snprintf(stamp, sizeof stamp, "%08lu11", n);
        EXPECT_STREQ(r->acquiredName, name);
        EXPECT_STREQ(r->imageTimeStamp, stamp);
    }
}

// A patient block that cannot be used costs only the names: the load still returns 0. The block of
// 129 bytes holds all the items and is padded to its declared length, so its length alone rules it
// out. After a first tag 0x86 even a complete 0x85 item is not taken.
TEST_F(RawReadersTest, StoePatientBlocksThatGiveNoNames) {
    const std::string names = PatientBlock();
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length 2", Stoe(2, names.substr(0, 2))},
        {"length 129", Stoe(129, names + std::string(129 - names.size(), '\0'))},
        {"first tag 0x86", Stoe(20, std::string(1, '\0') + fixtures::TrailerEntry(0x86, "x") +
                                        fixtures::TrailerEntry(0x85, "Anna") + std::string(10, '\0'))},
        // An item that runs past its block: the reading ends there.
        {"item past the block", Stoe(8, std::string(1, '\0') + fixtures::TrailerEntry(0x85, "Annabella"))},
        {"no block", Stoe(-1, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/p.stoe";
        kvtest::WriteFileBytes(path, c.bytes);
        kvtest::Record r;
        ASSERT_EQ(xray::LoadStoeImage(path.c_str(), r.get()), 0);
        // The keys must be missing altogether, not present with an empty or half-read text.
        EXPECT_EQ(Key(r.get(), "T-VName"), "<none>");
        EXPECT_EQ(Key(r.get(), "T-FName"), "<none>");
        EXPECT_STREQ(r->firstName, "");
    }
}

// Digits are taken in pairs from the left, and those that are absent count as zero. "0312" has
// neither hour nor minute and gives 12 x 86400 + 3 x 2678400 - 2764800 = 6307200, which is exactly
// 73 days.
TEST_F(RawReadersTest, StoeTimeFromShortNamesCountsMissingDigitsAsZero) {
    int year = -1;
    EXPECT_EQ(xray::StoeNameSeconds("03121015.114", &year), 4 + 15 * 60 + 10 * 3600 + 12 * 86400 + 3 * 2678400UL - 2764800);
    EXPECT_EQ(year, 11);
    EXPECT_EQ(xray::StoeNameSeconds("0312", &year), 12 * 86400 + 3 * 2678400UL - 2764800);
    // The call before left 11 here, so the 0 shows that the year is written even when the name has
    // no extension.
    EXPECT_EQ(year, 0);
    // Without digits the sum would be minus 2764800, which wraps to a huge number in unsigned
    // arithmetic; the result has to stop at 0 instead.
    EXPECT_EQ(xray::StoeNameSeconds("a.stoe", &year), 0u);  // before the start of the year
}

// The codes tell the stage that failed: -2030 for a file that is not there, -2100 for a header cut
// short, -2061 for another kind of file and -2110 for missing pixels.
TEST_F(RawReadersTest, StoeFailures) {
    // 64 header bytes and 4 x 3 x 2 = 24 pixel bytes. Cutting at 64 + 20 therefore leaves the
    // pixels 4 bytes short, while cutting at 30 already breaks the header.
    const std::string good = Stoe(-1, "");
    struct Case {
        const char* name;
        std::string bytes;
        int rc;
    } cases[] = {
        {"short plain file", good.substr(0, 64 + 20), -2110},
        {"short gzip stream", fixtures::Gzip(fixtures::StoeFile(100, 100, -1, "").substr(0, 64) + fixtures::Noise(300)), -2110},
        {"header short", good.substr(0, 30), -2100},
        {"not STOE", fixtures::StoeFile(4, 3, -1, "", "RRAW"), -2061},
        {"gzip of another kind", fixtures::Gzip(fixtures::StoeFile(4, 3, -1, "", "RRAW") + fixtures::Noise(100)), -2061},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/bad.stoe";
        kvtest::WriteFileBytes(path, c.bytes);
        // Emptied for each case, so that the entry searched for below can only come from this
        // load.
        kvtest::WriteFileBytes(root_ + "/proto/kolvanto.pro", "");
        kvtest::Record r;
        EXPECT_EQ(xray::LoadStoeImage(path.c_str(), r.get()), c.rc);
        EXPECT_EQ(r->rawBuffer, nullptr);
        EXPECT_FALSE(imaging::IsValidImage(r->displayImage));
        EXPECT_NE(Protocol().find("LoadStoeImage"), std::string::npos);
    }
    kvtest::Record r;
    EXPECT_EQ(xray::LoadStoeImage((root_ + "/none.stoe").c_str(), r.get()), -2030);
}

// In acquisition mode the settings and the patient come from the process-wide contexts instead of
// the file. The test fills those first, loads once, then checks the record, the turned pixels and
// what is left of the organ program.
TEST_F(RawReadersTest, StoeInTheAcquisitionTakesOrganProgramAndPatient) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    auto& o = processing::OrganProgram;
    o.OrganLoaded = 1;
    o.KURVE = 1;
    o.STEIL = 800;
    o.SHIFT = 300;
    o.MIN = 2;
    o.MAX = 9;
    o.kV = 77;
    // Held in tenths: 125 becomes the key text "12.5". The kV value above is in whole units and is
    // written as it stands.
    o.mAs = 125;
    o.APrae = 5;
    o.DREH = 1 | 4;  // a quarter turn, then mirrored top to bottom
    std::snprintf(o.DCMORG, sizeof o.DCMORG, "CHEST");
    std::snprintf(context::ExposureContext.checkText, sizeof context::ExposureContext.checkText, "check");
    auto& p = context::PatientContext;
    std::snprintf(p.surname, sizeof p.surname, "Huber");
    std::snprintf(p.firstName, sizeof p.firstName, "Karl");
    std::snprintf(p.title, sizeof p.title, "Dr.");
    std::snprintf(p.memberNumber, sizeof p.memberNumber, "M-1");
    std::snprintf(p.owner[6], sizeof p.owner[6], "0301");
    // Built before the load, because the load changes the organ program. The text may be empty,
    // and then the key FILTER0 must be absent.
    const std::string filter = processing::BuildOrganFilterString(5);

    const std::string path = root_ + "/a.stoe";
    kvtest::WriteFileBytes(path, Stoe(-1, ""));
    kvtest::Record r;
    // An angle already present in the record, so that the "0" expected after the load proves it
    // was overwritten.
    kv::SuffixSet(r->suffixList, "DCM_GRD", "90");
    ASSERT_EQ(xray::LoadStoeImage(path.c_str(), r.get()), 0);
    EXPECT_EQ(r->curveType, 1);
    EXPECT_EQ(r->slope, 800);
    EXPECT_EQ(r->shift, 300);
    // MIN and MAX of the organ program lie within the pixel values 0 to 11 and replace the
    // header's window unchanged.
    EXPECT_EQ(r->windowMinimum, 2);
    EXPECT_EQ(r->windowMaximum, 9);
    EXPECT_STREQ(r->surname, "Huber");
    EXPECT_STREQ(r->title, "Dr.");
    EXPECT_EQ(Key(r.get(), "KV_1"), "77");
    EXPECT_EQ(Key(r.get(), "MAS1"), "12.5");
    EXPECT_EQ(Key(r.get(), "CHECK"), "check");
    EXPECT_EQ(Key(r.get(), "BODYPART"), "CHEST");
    EXPECT_EQ(Key(r.get(), "PRAE"), "5");
    EXPECT_EQ(Key(r.get(), "FILTER0"), filter.empty() ? "<none>" : filter);
    EXPECT_EQ(Key(r.get(), "TITEL"), "Dr.");
    EXPECT_EQ(Key(r.get(), "Mitgliedsnummer"), "M-1");
    EXPECT_EQ(Key(r.get(), "H-Tel"), "0301");

    // Turned by 90 degrees clockwise (new (x, y) = old (y, 2 - x)), then mirrored top to
    // bottom: the 4 x 3 image is 3 x 4.
    ASSERT_EQ(r->width, 3);
    ASSERT_EQ(r->height, 4);
    // Old pixels have the value y * 4 + x. Turning and mirroring together take new (x, y) from old
    // (3 - y, 2 - x), so the top left corner shows (2 - 0) * 4 + 3 - 0 = 11, formerly the bottom
    // right pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(r->rawBuffer[y * 3 + x], (2 - x) * 4 + 3 - y) << x << "," << y;
    // The turned pixels count as unturned, also for the next opening.
    EXPECT_EQ(r->rotation, 0);
    EXPECT_EQ(r->verticalMirror, 0);
    EXPECT_EQ(Key(r.get(), "DCM_GRD"), "0");
    EXPECT_NE(Key(r.get(), "DCM_SPX"), "1");
    EXPECT_NE(Key(r.get(), "DCM_SPY"), "1");
    // The load uses the organ program up: with both fields back at 0, a second load finds neither
    // the quarter turn nor the loaded flag.
    EXPECT_EQ(o.DREH, 0);
    EXPECT_EQ(o.OrganLoaded, 0);
}

// ---- 16-bit TIFF -----------------------------------------------------------------------------

using rawtest::TiffLayout;
using rawtest::WriteTiff;

// Pixel size is in micrometres: 100 per centimetre and 254 per inch both give 100. The high bit is
// the number of bits the largest value needs, held at 15: 4000 gives 12, 300 gives 9 and 40000
// gives 15. The inversion word is 0xFFFF for photometric 1 and 0 for photometric 0.
TEST_F(RawReadersTest, TiffPixelSizeWindowAndBits) {
    struct Case {
        const char* name;
        TiffLayout layout;
        double pixelSize;
        std::uint16_t inversion;
        int highBit;
    } cases[] = {
        {"centimetre", {4, 3, 16, 1, COMPRESSION_NONE, 1, RESUNIT_CENTIMETER, 100.0f, 4000}, 100.0, 0xFFFF, 12},
        {"inch", {4, 3, 16, 1, COMPRESSION_NONE, 0, RESUNIT_INCH, 254.0f, 40000}, 100.0, 0, 15},
        {"no unit", {4, 3, 16, 1, COMPRESSION_NONE, 1, RESUNIT_NONE, 100.0f, 300}, 0.0, 0xFFFF, 9},
        {"no resolution", {4, 3, 16, 1, COMPRESSION_NONE, 1, RESUNIT_CENTIMETER, 0.0f, 11}, 0.0, 0xFFFF, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/t.tif";
        WriteTiff(path, c.layout);
        kvtest::Record r;
        ASSERT_EQ(xray::LoadTiff16Image(path.c_str(), r.get()), 0);
        EXPECT_EQ(r->width, 4);
        EXPECT_EQ(r->height, 3);
        EXPECT_DOUBLE_EQ(r->pixelSize, c.pixelSize);
        EXPECT_EQ(r->inversionWord, c.inversion);
        EXPECT_EQ(r->rawBuffer[8], c.layout.largest);
        // Pixel 1 holds 101, in a ramp that starts at 100 and is broken only by the chosen value
        // at pixel 8.
        EXPECT_EQ(r->rawBuffer[1], 101);
        EXPECT_EQ(r->highBit, c.highBit);
        EXPECT_EQ(r->bitsStored, c.highBit + 1);
        EXPECT_EQ(r->bitsAllocated, 16);
        EXPECT_EQ(r->windowMinimum, r->smallestPixelValue);
        // The ramp ends at 111, so a chosen value of 11 does not set the maximum. That is also why
        // the last case expects high bit 7: 111 needs seven bits.
        EXPECT_EQ(r->windowMaximum, static_cast<int>(std::max(c.layout.largest, 111u)));
        // One more than the other readers (the table builder keeps its own width).
        EXPECT_EQ(r->replayWindowWidth, r->windowMaximum + 1 - r->windowMinimum);
        imaging::Resolution res;
        imaging::GetResolution(r->displayImage, &res);
        // Pixels per metre: 1000000 / 100 micrometres = 10000. Without a calibration the display
        // image must carry 0, not a made-up resolution.
        EXPECT_EQ(res.xNumerator, c.pixelSize > 0 ? 10000 : 0);
    }
}

TEST_F(RawReadersTest, TiffCountsAndShownImage) {
    const std::string path = root_ + "/t.tif";
    // An odd width and height, with a value at the very top of the 16-bit range. The shared helper
    // checks the counts and the shown image as a whole.
    WriteTiff(path, TiffLayout{317, 211, 16, 1, COMPRESSION_NONE, 0, -1, 0, 65535});
    kvtest::Record r;
    ASSERT_EQ(xray::LoadTiff16Image(path.c_str(), r.get()), 0);
    ExpectCountedAndShown(r.get());
}

// Only uncompressed 16-bit images with one sample per pixel are taken. The rejected layouts get
// -2061, the same code as a file that is no TIFF at all.
TEST_F(RawReadersTest, TiffKindsThatAreRefused) {
    struct Case {
        const char* name;
        TiffLayout layout;
        int rc;
    } cases[] = {
        {"LZW", {4, 3, 16, 1, COMPRESSION_LZW, 1, -1, 0, 11}, -2061},
        {"8 bits", {4, 3, 8, 1, COMPRESSION_NONE, 1, -1, 0, 11}, -2061},
        {"two samples per pixel", {4, 3, 16, 2, COMPRESSION_NONE, 1, -1, 0, 11}, -2061},
        {"RGB", {4, 3, 16, 3, COMPRESSION_NONE, 2, -1, 0, 11}, -2061},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/r.tif";
        WriteTiff(path, c.layout);
        kvtest::Record r;
        EXPECT_EQ(xray::LoadTiff16Image(path.c_str(), r.get()), c.rc);
        EXPECT_EQ(r->rawBuffer, nullptr);
    }

    const std::string good = root_ + "/g.tif";
    WriteTiff(good, TiffLayout{});
    const std::string bytes = kvtest::ReadFileBytes(good);
    kvtest::Record r;
    // A TIFF packed with gzip is refused, unlike STOE files, which load in that form.
    kvtest::WriteFileBytes(root_ + "/z.tif", fixtures::Gzip(bytes));
    EXPECT_EQ(xray::LoadTiff16Image((root_ + "/z.tif").c_str(), r.get()), -2100);
    // A TIFF cut off after 20 bytes reports -2100, while 100 bytes of another kind report -2061
    // below.
    kvtest::WriteFileBytes(root_ + "/s.tif", bytes.substr(0, 20));
    EXPECT_EQ(xray::LoadTiff16Image((root_ + "/s.tif").c_str(), r.get()), -2100);
    kvtest::WriteFileBytes(root_ + "/n.tif", std::string(100, 'n'));
    EXPECT_EQ(xray::LoadTiff16Image((root_ + "/n.tif").c_str(), r.get()), -2061);
    EXPECT_EQ(xray::LoadTiff16Image((root_ + "/none.tif").c_str(), r.get()), -2030);
}

// A little-endian 16-bit grey TIFF written byte by byte, as a hostile file would be: one strip
// of stripBytes bytes at offset 8, whatever the header declares; XResolution num/den in inches.
std::string HandTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes, std::uint32_t xNum = 0,
                     std::uint32_t xDen = 1) {
    // The little-endian mark and the number 42 ('*') as two bytes. Its zero byte is added
    // separately, since a string literal would end there.
    std::string b = "II*";
    b.push_back('\0');
    // Both helpers copy the value as it lies in memory, which gives the file's byte order only on
    // a little-endian machine.
    auto put32 = [&b](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&b](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    // The directory follows directly behind the strip, so its offset depends on the bytes really
    // written and not on the declared width and height.
    const std::uint32_t ifd = 8 + stripBytes;
    put32(ifd);
    b.append(stripBytes, '\x11');
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    // TIFF wants directory entries in ascending tag order. The two resolution entries, 282 and
    // 296, are appended later and keep that order.
    std::vector<Entry> entries = {{256, 4, width}, {257, 4, height}, {258, 3, 16},        {259, 3, 1},
                                  {262, 3, 1},     {273, 4, 8},      {277, 3, 1},         {278, 4, height},
                                  {279, 4, stripBytes}};
    const bool resolution = xNum != 0;
    // The fraction lies behind the entry count (2 bytes), 12 bytes per entry and the 4-byte link
    // to the next directory. The two entries not yet added must be counted: with a 24-byte strip
    // that is 32 + 2 + 12 x 11 + 4 = 170.
    const std::uint32_t rational = ifd + 2 + 12 * static_cast<std::uint32_t>(entries.size() + (resolution ? 2 : 0)) + 4;
    if (resolution) {
        entries.push_back({282, 5, rational});
        entries.push_back({296, 3, 2});
    }
    put16(static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        // A 16-bit value sits in the first half of the 4-byte value field, so the second half is
        // filled with zeros.
        if (e.type == 3) {
            put16(static_cast<std::uint16_t>(e.value));
            put16(0);
        } else {
            put32(e.value);
        }
    }
    // Offset 0 for the next directory ends the chain; the fraction must come after it to match the
    // offset computed above.
    put32(0);
    if (resolution) {
        put32(xNum);
        put32(xDen);
    }
    return b;
}

// The first case claims 800000000 pixel bytes and has 16. The other two do hold their 400002
// bytes, so only the size limit of the imaging layer can turn them down, and its error code comes
// through unchanged.
TEST_F(RawReadersTest, TiffHeaderSizesTheFileCannotHoldAreRefusedBeforeMemoryIsTaken) {
    struct Case {
        const char* name;
        std::uint32_t width, height, stripBytes;
        int rc;
    } cases[] = {
        {"20000 x 20000 in one 16-byte strip", 20000, 20000, 16, -2110},
        {"wider than the imaging layer", 200001, 1, 400002, imaging::kErrorArgument},
        {"higher than the imaging layer", 1, 200001, 400002, imaging::kErrorArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/h.tif";
        kvtest::WriteFileBytes(path, HandTiff(c.width, c.height, c.stripBytes));
        kvtest::Record r;
        // Started after the file and the record exist, so that what it measures belongs to the
        // load; no single request may exceed 1 MiB.
        imaging::AllocationWatch watch(std::size_t{8} << 20);  // stands for the machine's memory
        EXPECT_EQ(xray::LoadTiff16Image(path.c_str(), r.get()), c.rc);
        EXPECT_LE(watch.Largest(), std::size_t{1} << 20);
        EXPECT_EQ(r->rawBuffer, nullptr);
        EXPECT_FALSE(imaging::IsValidImage(r->displayImage));
    }
    // The same layout with all its bytes loads.
    const std::string path = root_ + "/whole.tif";
    // The counter-check: 4 x 3 x 2 = 24 bytes are all there, so the refusals above come from the
    // sizes and not from the hand-made layout.
    kvtest::WriteFileBytes(path, HandTiff(4, 3, 24));
    kvtest::Record r;
    EXPECT_EQ(xray::LoadTiff16Image(path.c_str(), r.get()), 0);
}

// The fractions are in pixels per inch. The first gives about 1.7e11 per metre, too much for a
// 32-bit number, and the last rounds to 0 per metre; both count as uncalibrated. 254 per inch
// gives 100 micrometres and 10000 per metre.
TEST_F(RawReadersTest, TiffResolutionBeyondThePixelsPerMetreIsNoCalibration) {
    struct Case {
        std::uint32_t numerator, denominator;
        double pixelSize;
        std::int32_t perMetre;
    } cases[] = {{4294967295u, 1, 0.0, 0}, {254, 1, 100.0, 10000}, {1, 4294967295u, 0.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numerator);
        const std::string path = root_ + "/res.tif";
        kvtest::WriteFileBytes(path, HandTiff(4, 3, 24, c.numerator, c.denominator));
        kvtest::Record r;
        ASSERT_EQ(xray::LoadTiff16Image(path.c_str(), r.get()), 0);
        EXPECT_NEAR(r->pixelSize, c.pixelSize, 1e-9);
        imaging::Resolution res;
        imaging::GetResolution(r->displayImage, &res);
        EXPECT_EQ(res.xNumerator, c.perMetre);
    }
}

TEST_F(RawReadersTest, TiffRowThatCannotBeReadFailsTheLoad) {
    // One row per strip; the last strip's offset is moved beyond the end of the file.
    const std::string path = root_ + "/cut.tif";
    TiffLayout layout;
    layout.width = 2000;
    layout.height = 4;
    WriteTiff(path, layout);
    std::string bytes = kvtest::ReadFileBytes(path);
    // A row takes 2000 x 2 = 4000 bytes and the strips start at offset 8, so the fourth one begins
    // at 12008.
    const std::uint32_t lastStrip = 8 + 3 * 4000;
    const std::string needle(reinterpret_cast<const char*>(&lastStrip), 4);
    // The search starts behind the pixels, so that four pixel bytes that happen to equal the
    // offset are not patched instead.
    const std::size_t at = bytes.find(needle, 8 + 4 * 4000);
    ASSERT_NE(at, std::string::npos);
    const std::uint32_t beyond = 0x00F00000;
    bytes.replace(at, 4, reinterpret_cast<const char*>(&beyond), 4);
    kvtest::WriteFileBytes(path, bytes);
    kvtest::Record r;
    EXPECT_EQ(xray::LoadTiff16Image(path.c_str(), r.get()), -2110);
    // The first three rows are readable, yet nothing of them may stay in the record.
    EXPECT_EQ(r->rawBuffer, nullptr);
    EXPECT_FALSE(imaging::IsValidImage(r->displayImage));
}

}  // namespace
