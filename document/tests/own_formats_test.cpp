/*
 * Exercises the PGM and print-capture loaders, the reader of the STOE patient trailer and the
 * conversion of an image's resolution to micrometres. Each file test builds its input as bytes in
 * memory, writes it to a temporary folder and hands the path to the reader, then compares pixels,
 * return code or texts with the values it started from. Gzip-wrapped inputs go through the same
 * calls as plain ones. Refused pictures must leave the caller's handle at 0. The shell settings
 * are process-wide variables, so tests that change them put the old value back.
 */
#include "document/own_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/spool_format.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/settings_startup.h"

namespace {

using namespace document;
using fixtures::Gzip;

// Deletes the image at the end of a test.
struct Image {
    // Zero means no image. The loaders write into this member directly, and the validity test in
    // the destructor covers a load that failed or a handle that was already released.
    imaging::ImageHandle handle = 0;
    ~Image() {
        if (imaging::IsValidImage(handle)) imaging::DeleteImage(handle);
    }
};

// Copies the whole image into one packed buffer, three bytes a pixel for 24 bits and one
// otherwise. The rectangle's corners are inclusive, hence w - 1 and h - 1. A 5 by 3 colour image
// gives 45 bytes without padding between rows, so the result compares directly with the bytes put
// into the file.
std::vector<std::uint8_t> Pixels(imaging::ImageHandle image) {
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(imaging::GetImageSize(image, &w, &h, &bits), 0);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * (bits == 24 ? 3 : 1));
    EXPECT_EQ(imaging::ReadPixelRect(image, imaging::Rect{0, 0, w - 1, h - 1}, out.data()), 0);
    return out;
}

// Samples both ends, the second entry and the middle of the palette; index 127 must be (127, 127,
// 127). ASSERT leaves only this helper, so the calling test goes on after a failure here.
void ExpectGreyPalette(imaging::ImageHandle image) {
    for (int i : {0, 1, 127, 255}) {
        imaging::PaletteEntry e;
        ASSERT_EQ(imaging::GetPaletteEntry(image, i, &e), 0);
        EXPECT_EQ(e, (imaging::PaletteEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)})) << i;
    }
}

// ---- PGM ----

TEST(LoadPgmImage, ReadsEightAndSixteenBitSamplesPlainAndCompressed) {
    kvtest::TempFolder dir;
    const std::string bytes8 = fixtures::Noise(16 * 10, 7);
    std::string bytes16;
    // The same high byte goes before each 8-bit sample, so 160 samples become 320 bytes and both
    // depths share one expected result. The 16-bit cases declare maxima of 65535 and 4095 and
    // still expect the plain low byte, so samples are not scaled by the declared maximum.
    for (char c : bytes8) bytes16 += std::string{char(0x5A), c};  // the second byte of each pair counts
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"P5 8-bit", fixtures::PgmFile("P5", 16, 10, 255, bytes8)},
        {"P5 16-bit", fixtures::PgmFile("P5", 16, 10, 65535, bytes16)},
        {"P2 read as binary", fixtures::PgmFile("P2", 16, 10, 255, bytes8)},
        {"gzip P5", Gzip(fixtures::PgmFile("P5", 16, 10, 255, bytes8))},
        {"gzip P5 16-bit", Gzip(fixtures::PgmFile("P5", 16, 10, 4095, bytes16))},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "image.pgm";
        kvtest::WriteFileBytes(path, c.file);
        Image image;
        // A failed load ends the test, because the size and pixel checks need a valid handle.
        ASSERT_EQ(LoadPgmImage(path.c_str(), &image.handle), 0) << c.name;
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(image.handle, &w, &h, &bits);
        EXPECT_EQ(w, 16) << c.name;
        EXPECT_EQ(h, 10) << c.name;
        // Sixteen-bit input also ends up as an 8-bit image.
        EXPECT_EQ(bits, 8) << c.name;
        EXPECT_EQ(Pixels(image.handle), std::vector<std::uint8_t>(bytes8.begin(), bytes8.end())) << c.name;
        ExpectGreyPalette(image.handle);
    }
}

TEST(LoadPgmImage, RefusesFilesItCannotRead) {
    kvtest::TempFolder dir;
    const std::string samples = fixtures::Noise(16 * 10);
    // Truncation is measured against exact needs: 16 by 10 samples take 160 bytes, so 150 are too
    // few, and with a maximum of 1023 each sample takes two bytes, so 160 are too few as well. A
    // '#' line in the header is not skipped and ends in an error. The damaged gzip case has the
    // gzip signature 1F 8B followed by noise, so no header can be unpacked from it.
    struct Case {
        const char* name;
        std::string file;
        int expected;  // 1: any imaging-layer code
    } cases[] = {
        {"other magic", fixtures::PgmFile("P6", 16, 10, 255, samples), kLoadWrongKind},
        {"rows short", fixtures::PgmFile("P5", 16, 10, 255, samples.substr(0, 150)), kLoadDataShort},
        {"16-bit rows short", fixtures::PgmFile("P5", 16, 10, 1023, samples), kLoadDataShort},
        {"header cut", "P5\n16 10", kLoadHeaderShort},
        {"comment line", "P5\n# scanner\n16 10\n255\n" + samples, 1},
        {"gzip magic line with a blank", Gzip("P5 \n16 10\n255\n" + samples), kLoadWrongKind},
        {"gzip under 128 bytes", Gzip(fixtures::PgmFile("P5", 8, 8, 255, fixtures::Noise(64))), kLoadHeaderShort},
        {"gzip rows short", Gzip(fixtures::PgmFile("P5", 16, 10, 255, samples.substr(0, 150))), kLoadDataShort},
        {"gzip damaged", std::string("\x1f\x8b", 2) + fixtures::Noise(300), kLoadHeaderShort},
    };
    // The gzip file of 8 by 8 pixels holds all its 64 samples and is still refused with the header
    // code, because its unpacked size stays under 128 bytes.
    for (const Case& c : cases) {
        const std::string path = dir / "bad.pgm";
        kvtest::WriteFileBytes(path, c.file);
        imaging::ImageHandle image = 0;
        const int rc = LoadPgmImage(path.c_str(), &image);
        // The value 1 is only a marker in the table: the exact code comes from the imaging layer,
        // so any negative result passes.
        if (c.expected == 1) EXPECT_LT(rc, 0) << c.name;
        else EXPECT_EQ(rc, c.expected) << c.name;
        EXPECT_EQ(image, 0) << c.name;
    }
    imaging::ImageHandle image = 0;
    EXPECT_EQ(LoadPgmImage((dir / "missing.pgm").c_str(), &image), kLoadCannotOpen);
}

// ---- print-capture files ----

using fixtures::SpoolFile;

// Five pixels a row make 15 bytes in colour, which is not a multiple of four, so a loader that
// assumed padded rows would give shifted pixels. The recorder collects message boxes, and good
// files must raise none.
TEST(LoadPrintCaptureImage, LoadsGreyAndColourPagesPlainAndCompressed) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const std::string grey = fixtures::Noise(5 * 3, 3);
    const std::string colour = fixtures::Noise(5 * 3 * 3, 4);
    struct Case {
        const char* name;
        std::string file;
        int bits;
        const std::string& pixels;
    } cases[] = {
        {"PRF", SpoolFile("PRF", 5, 3, 8, grey), 8, grey},
        {"PRC", SpoolFile("PRC", 5, 3, 24, colour), 24, colour},
        {"gzip PRF", Gzip(SpoolFile("PRF", 5, 3, 8, grey)), 8, grey},
        {"gzip PRC", Gzip(SpoolFile("PRC", 5, 3, 24, colour)), 24, colour},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "page.00p";
        kvtest::WriteFileBytes(path, c.file);
        Image image;
        ASSERT_EQ(LoadPrintCaptureImage(path.c_str(), &image.handle), 0) << c.name;
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(image.handle, &w, &h, &bits);
        EXPECT_EQ(w, 5) << c.name;
        EXPECT_EQ(h, 3) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        EXPECT_EQ(Pixels(image.handle), std::vector<std::uint8_t>(c.pixels.begin(), c.pixels.end())) << c.name;
        // Colour pages hold their values directly, so the palette is checked at 8 bits only.
        if (c.bits == 8) ExpectGreyPalette(image.handle);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Follows one file through two states. The mark PRW gives kLoadWrongKind and one message box; the
// mark PRF on otherwise equal bytes loads.
TEST(LoadPrintCaptureImage, RefusesAFileStillBeingWrittenUntilItIsComplete) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const std::string path = dir / "page.00p";
    const std::string pixels = fixtures::Noise(4 * 2);
    std::string file = SpoolFile("PRW", 4, 2, 8, pixels);
    kvtest::WriteFileBytes(path, file);

    // The image the caller held is released even when the file is refused.
    Image image;
    ASSERT_EQ(imaging::CreateImage(2, 2, 8, &image.handle), 0);
    // Kept apart because the loader sets the caller's handle to 0, and the old value is needed to
    // prove that the image itself is gone.
    const imaging::ImageHandle old = image.handle;
    EXPECT_EQ(LoadPrintCaptureImage(path.c_str(), &image.handle), kLoadWrongKind);
    EXPECT_EQ(image.handle, 0);
    EXPECT_FALSE(imaging::IsValidImage(old));
    // ASSERT guards the index [0] in the checks that follow.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11250\nPrinted file is still being written. Repeat at a later time!");
    EXPECT_EQ(boxes.Boxes()[0].type, platform::MB_OK);

    // Only the three mark bytes change, so header and pixels were valid all along and the mark
    // alone caused the refusal.
    file.replace(0, 3, "PRF");
    kvtest::WriteFileBytes(path, file);
    EXPECT_EQ(LoadPrintCaptureImage(path.c_str(), &image.handle), 0);
    EXPECT_EQ(Pixels(image.handle), std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
    // Still the one box from the first attempt; the successful load adds none.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// The short cases miss by as little as one byte: 6 by 4 grey pixels need 24 bytes and get 23,
// colour needs 72 and gets 71. A width of 0 comes back with the imaging layer's argument code
// instead of a loader code. No case here shows a message box, unlike the unfinished file above.
TEST(LoadPrintCaptureImage, EndsShortAndForeignFilesWithTheirCodes) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const std::string pixels = fixtures::Noise(6 * 4 * 3);
    struct Case {
        const char* name;
        std::string file;
        int expected;
    } cases[] = {
        {"other magic", SpoolFile("PRX", 6, 4, 8, pixels.substr(0, 24)), kLoadWrongKind},
        {"header short", SpoolFile("PRF", 6, 4, 8, "").substr(0, 25), kLoadHeaderShort},
        {"rows short", SpoolFile("PRF", 6, 4, 8, pixels.substr(0, 23)), kLoadDataShort},
        {"colour rows short", SpoolFile("PRC", 6, 4, 24, pixels.substr(0, 71)), kLoadDataShort},
        {"gzip rows short", Gzip(SpoolFile("PRC", 6, 4, 24, pixels.substr(0, 50))), kLoadDataShort},
        {"no pixels", SpoolFile("PRF", 0, 4, 8, pixels), imaging::kErrorArgument},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "page.00p";
        kvtest::WriteFileBytes(path, c.file);
        imaging::ImageHandle image = 0;
        EXPECT_EQ(LoadPrintCaptureImage(path.c_str(), &image), c.expected) << c.name;
        EXPECT_EQ(image, 0) << c.name;
    }
    imaging::ImageHandle image = 0;
    EXPECT_EQ(LoadPrintCaptureImage((dir / "missing.00p").c_str(), &image), kLoadCannotOpen);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// ---- STOE patient trailer ----

struct Trailer {
    char first[64], last[64], day[kStoeDayMonthSize], month[kStoeDayMonthSize], year[kStoeYearSize];
    // Returns the reader's result: 1 for a patient that was read, 0 otherwise. The structure holds
    // nothing but char arrays, so memset over the whole object is allowed, and it also wipes what
    // an earlier call left.
    int Read(const std::string& path) {
        std::memset(this, 'x', sizeof *this);  // the outputs must be terminated by the call
        return ReadStoePatientTrailer(path.c_str(), first, sizeof first, last, sizeof last, day, month, year);
    }
};

// Builds a leading byte 1 and then entries of tag, length and text: first name (85), last name
// (87) and birth date (88), written as day, month and year. The sizes are 1 + 6 + 8 + 10 = 25
// bytes.
std::string FullTrailer() {
    return std::string(1, '\x01') + fixtures::TrailerEntry(0x85, "anna") + fixtures::TrailerEntry(0x87, "m\x81ller") +
           fixtures::TrailerEntry(0x88, "07031961");
}

TEST(ReadStoePatientTrailer, ReadsNamesInCapitalsAndTheBirthDate) {
    kvtest::TempFolder dir;
    const bool german = shell::GermanVersion;
    shell::GermanVersion = true;
    const std::string trailer = FullTrailer();
    // The stored length counts two bytes more than the trailer text, here 25 + 2 = 27.
    const int length = static_cast<int>(trailer.size()) + 2;
    for (const std::string& file : {fixtures::StoeFile(300, 200, length, trailer),
                                    Gzip(fixtures::StoeFile(300, 200, length, trailer))}) {
        kvtest::WriteFileBytes(dir / "raw.stoe", file);
        Trailer t;
        ASSERT_EQ(t.Read(dir / "raw.stoe"), 1);
        EXPECT_STREQ(t.first, "ANNA");
        EXPECT_STREQ(t.last, "M\x9aLLER");  // OEM u-umlaut becomes the OEM capital
        EXPECT_STREQ(t.day, "07");
        EXPECT_STREQ(t.month, "03");
        EXPECT_STREQ(t.year, "1961");
    }
    shell::GermanVersion = german;
}

TEST(ReadStoePatientTrailer, DamagedOrMissingTrailersYieldNoPatient) {
    kvtest::TempFolder dir;
    const std::string full = FullTrailer();
    const int fullLength = static_cast<int>(full.size()) + 2;
    std::string overlong = std::string(1, '\x01') + fixtures::TrailerEntry(0x85, "anna");
    // The length argument 2 and the separate "abc" are needed because a, b and c are hex digits
    // and would be drawn into the \x7f escape.
    overlong += std::string("\x87\x7f", 2) + "abc";  // claims 127 bytes
    // The trailer cut to 9 bytes holds the leading byte, the 6 bytes of the first name, and the
    // tag and length of the last name. ANNA is therefore already stored when the data runs out.
    struct Case {
        const char* name;
        std::string file;
        const char* first;  // expected first name
    } cases[] = {
        {"length 2", fixtures::StoeFile(4, 4, 2, full), "???"},
        {"length 129", fixtures::StoeFile(4, 4, 129, full + std::string(129 - full.size(), '\0')), "???"},
        {"entry reaches past the trailer", fixtures::StoeFile(4, 4, int(overlong.size()) + 2, overlong), "ANNA"},
        {"trailer cut short", fixtures::StoeFile(4, 4, fullLength, full.substr(0, 9)), "ANNA"},
        {"file ends in the pixels", fixtures::StoeFile(40, 40, fullLength, full).substr(0, 1000), "???"},
        {"unknown tag first", fixtures::StoeFile(4, 4, 12, "\x01\x90\x02zz" + full.substr(1)), "???"},
        {"gzip cut in the pixels", Gzip(fixtures::StoeFile(400, 400, fullLength, full)).substr(0, 600), "???"},
    };
    for (const Case& c : cases) {
        kvtest::WriteFileBytes(dir / "raw.stoe", c.file);
        Trailer t;
        EXPECT_EQ(t.Read(dir / "raw.stoe"), 0) << c.name;
        EXPECT_STREQ(t.first, c.first) << c.name;
        EXPECT_STREQ(t.day, "00") << c.name;
        EXPECT_STREQ(t.month, "00") << c.name;
        EXPECT_STREQ(t.year, "0000") << c.name;
    }
}

TEST(ReadStoePatientTrailer, OtherFilesAndTheVeterinaryVersionLeaveTheOutputsEmpty) {
    kvtest::TempFolder dir;
    Trailer t;
    kvtest::WriteFileBytes(dir / "raw.rraw", fixtures::StoeFile(4, 4, 5, "\x01\x85\x01z", "RRAW"));
    EXPECT_EQ(t.Read(dir / "raw.rraw"), 0);
    for (const char* text : {t.first, t.last, t.day, t.month, t.year}) EXPECT_STREQ(text, "");
    // Read fills the arrays with 'x' again, so the empty text checked next comes from this call
    // and not from the one before.
    EXPECT_EQ(t.Read(dir / "missing"), 0);
    EXPECT_STREQ(t.first, "");

    const int veterinary = shell::VeterinaryVersion;
    shell::VeterinaryVersion = 1;
    kvtest::WriteFileBytes(dir / "raw.stoe", fixtures::StoeFile(4, 4, 2, ""));
    EXPECT_EQ(t.Read(dir / "raw.stoe"), 0);
    for (const char* text : {t.first, t.last, t.day, t.month, t.year}) EXPECT_STREQ(text, "");
    shell::VeterinaryVersion = veterinary;
}

TEST(ReadStoePatientTrailer, CutsNamesToTheirDestinations) {
    kvtest::TempFolder dir;
    const std::string trailer = std::string(1, '\x01') + fixtures::TrailerEntry(0x85, std::string(40, 'a')) +
                                fixtures::TrailerEntry(0x87, "b") + fixtures::TrailerEntry(0x88, "0102");
    kvtest::WriteFileBytes(dir / "raw.stoe", fixtures::StoeFile(2, 2, int(trailer.size()) + 2, trailer));
    // Names get eight bytes, so the 40 letters are cut to seven plus the terminator. The date
    // fields have just room for two, two and four digits with their terminators.
    char first[8], last[8], day[3], month[3], year[5];
    // A date of only four digits still counts as a patient that was read, so the result is 1.
    EXPECT_EQ(ReadStoePatientTrailer((dir / "raw.stoe").c_str(), first, sizeof first, last, sizeof last, day, month,
                                     year),
              1);
    EXPECT_STREQ(first, "AAAAAAA");
    EXPECT_STREQ(last, "B");
    EXPECT_STREQ(day, "01");
    EXPECT_STREQ(month, "02");
    EXPECT_STREQ(year, "0000");  // a date without its year
}

// ---- pixel size ----

TEST(GetImagePixelSizeUm, ConvertsTheResolutionUnits) {
    Image image;
    ASSERT_EQ(imaging::CreateImage(4, 4, 8, &image.handle), 0);
    // Unit 3 divides 25400 by the resolution, unit 4 divides 10000 (100 gives 100), unit 2 divides
    // 1000000 (2000 gives 500), unit 5 divides 254000 (50 gives 5080) and unit 6 divides 100000
    // (500 gives 200). Numerator and denominator are divided as integers, so 601/2 counts as 300
    // and 1/2 as 0. A zero or negative resolution, a zero denominator and unit 1 all give a size
    // of 0.
    struct Case {
        std::int32_t numerator, denominator;
        int unit;
        double expected;
    } cases[] = {
        {300, 1, 3, 25400.0 / 300}, {100, 1, 4, 100.0}, {2000, 1, 2, 500.0}, {50, 1, 5, 5080.0},
        {500, 1, 6, 200.0},         {601, 2, 3, 25400.0 / 300},  // integer division first
        {300, 1, 1, 0.0},           {300, 0, 3, 0.0},            {1, 2, 3, 0.0},
        {-300, 1, 3, 0.0},
    };
    for (const Case& c : cases) {
        imaging::Resolution r;
        // Both axes get the same value, so the expected sizes do not depend on which axis is used.
        r.xNumerator = c.numerator;
        r.xDenominator = c.denominator;
        r.yNumerator = c.numerator;
        r.yDenominator = c.denominator;
        r.unit = c.unit;
        ASSERT_EQ(imaging::SetResolution(image.handle, r), 0);
        EXPECT_DOUBLE_EQ(GetImagePixelSizeUm(image.handle), c.expected) << c.numerator << "/" << c.denominator << " unit " << c.unit;
    }
    // Handle 0 gives the same answer as an image without a usable resolution.
    EXPECT_EQ(GetImagePixelSizeUm(0), 0.0);
}

}  // namespace
