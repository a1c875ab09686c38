/*
 * Checks the spool file header in both directions and the small helpers around it. One header is
 * encoded, compared byte by byte and decoded again, so writer and reader are held to the same
 * layout. The second test maps magic letters to a file state and computes page sizes from row
 * bytes.
 */
#include "print/spool_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace print;
using namespace document;
using namespace std::string_literals;

// Numbers are stored low byte first: 300 is 0x012C and becomes 2C 01, and -2 becomes FE FF, which
// shows that x keeps its sign.
TEST(SpoolFileHeader, EncodesTheTwentySixBytesExactly) {
    SpoolFileHeader header;
    header.x = -2;
    header.y = 300;
    header.printWidth = 4800;
    header.printHeight = 6600;
    header.imageWidth = 100;
    header.imageRows = 50;
    header.pixelBytes = 15000;
    unsigned char bytes[kSpoolHeaderSize];
    EncodeSpoolFileHeader(header, bytes);
    // The length is passed explicitly and the literal ends in `s`, because the header contains
    // zero bytes that would end a C string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes),
              "PRW"
              "\x00"
              "\x00\x00"
              "\xfe\xff"
              "\x2c\x01"
              "\xc0\x12"
              "\xc8\x19"
              "\x00\x00"
              "\x00\x00"
              "\x64\x00"
              "\x32\x00"
              "\x98\x3a\x00\x00"s);

    SpoolFileHeader back;
    ASSERT_TRUE(DecodeSpoolFileHeader(bytes, sizeof bytes, &back));
    EXPECT_EQ(std::string(back.magic, 3), "PRW");
    EXPECT_EQ(back.x, -2);
    EXPECT_EQ(back.y, 300);
    EXPECT_EQ(back.printWidth, 4800);
    EXPECT_EQ(back.printHeight, 6600);
    EXPECT_EQ(back.imageWidth, 100);
    EXPECT_EQ(back.imageRows, 50);
    EXPECT_EQ(back.pixelBytes, 15000u);
    // One byte short, 25 instead of 26, is refused.
    EXPECT_FALSE(DecodeSpoolFileHeader(bytes, sizeof bytes - 1, &back));
}

TEST(SpoolFileHeader, MagicTellsTheStateOfTheFile) {
    struct Case {
        const char* magic;
        SpoolMagic expected;
    } cases[] = {
        {"PRW", SpoolMagic::kWriting},
        {"PRC", SpoolMagic::kComplete24},
        {"PRF", SpoolMagic::kComplete8},
        {"PRX", SpoolMagic::kUnknown},
        {"prf", SpoolMagic::kUnknown},
    };
    for (const Case& c : cases) {
        SpoolFileHeader header;
        // Copies three letters without a terminator; the comparison is case-sensitive, so "prf" is
        // unknown.
        std::memcpy(header.magic, c.magic, 3);
        EXPECT_EQ(SpoolMagicOf(header), c.expected) << c.magic;
    }
    EXPECT_STREQ(CompleteSpoolMagic(24), "PRC");
    EXPECT_STREQ(CompleteSpoolMagic(8), "PRF");
    // A page of 100 x 50 pixels: 5000 bytes at 8 bits, 15000 at 24.
    EXPECT_EQ(SpoolRowBytes(8, 100) * 50, 5000u);
    EXPECT_EQ(SpoolRowBytes(24, 100) * 50, 15000u);
    EXPECT_EQ(SpoolRowBytes(24, 0), 0u);
}

}  // namespace
