// BMP files into packed device-independent bitmaps: both header forms, files with and without
// their file header, the derived sizes, palettes, and files that must not load.
#include "controls/dib_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testsupport/test_support.h"

namespace {

using kvtest::Bytes;
using kvtest::U16;
using kvtest::U32;

// headerSize changes the size field and not the number of bytes written, which is 40 in any case.
// A test that declares a longer header has to append the rest itself.
Bytes InfoHeader(int width, int height, int bits, std::uint32_t sizeImage, std::uint32_t clrUsed,
                 std::uint32_t headerSize = 40) {
    Bytes b;
    U32(b, headerSize);
    U32(b, static_cast<std::uint32_t>(width));
    U32(b, static_cast<std::uint32_t>(height));
    U16(b, 1);
    U16(b, static_cast<unsigned>(bits));
    U32(b, 0);  // BI_RGB
    U32(b, sizeImage);
    U32(b, 2835);
    U32(b, 2835);
    U32(b, clrUsed);
    U32(b, 0);
    return b;
}

// The fields add up to 14 bytes, so the information header starts at offset 14 and bits without a
// colour table at 54.
Bytes FileHeader(std::uint32_t fileSize, std::uint32_t bitsOffset) {
    Bytes b{'B', 'M'};
    U32(b, fileSize);
    U32(b, 0);
    U32(b, bitsOffset);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A 3 x 2 24-bit picture: rows of 9 bytes padded to 12, bottom row first.
const Bytes kBits24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};

class DibFileTest : public ::testing::Test {
protected:
    // The counter goes up before each name is made, so a test that writes several files gets a
    // path of its own for each one.
    std::string Write(const Bytes& bytes) {
        const std::string path = folder_ / ("p" + std::to_string(++n_) + ".bmp");
        kvtest::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    kvtest::TempFolder folder_;
    int n_ = 0;
};

// A colour count of 0 in the header stands for the full range of the depth, 2 to the power of the
// bits, up to 8 bits; above that it means no table. A count that is given wins: 20 at 8 bits makes
// 80 bytes. The last case is a 12-byte core header, whose entries take 3 bytes, so 16 colours make
// 48.
TEST_F(DibFileTest, ColourCountsFollowTheHeader) {
    struct Case {
        Bytes header;
        int count;
        int tableSize;
    } cases[] = {
        {InfoHeader(1, 1, 1, 0, 0), 2, 8},       {InfoHeader(1, 1, 4, 0, 0), 16, 64},
        {InfoHeader(1, 1, 8, 0, 0), 256, 1024},  {InfoHeader(1, 1, 8, 0, 20), 20, 80},
        {InfoHeader(1, 1, 24, 0, 0), 0, 0},      {InfoHeader(1, 1, 24, 0, 5), 5, 20},
        {InfoHeader(1, 1, 16, 0, 0), 0, 0},      {{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 4, 0}, 16, 48},
    };
    for (const Case& c : cases) {
        // The depth sits at offset 10 in a core header, which has 16-bit sizes, and at offset 14
        // in the 40-byte form.
        SCOPED_TRACE(testing::Message() << "bits " << int(c.header[0] == 12 ? c.header[10] : c.header[14]));
        EXPECT_EQ(controls::DibColorCount(c.header.data()), c.count);
        EXPECT_EQ(controls::DibColorTableSize(c.header.data()), c.tableSize);
    }
}

TEST_F(DibFileTest, A24BitFileLoadsIntoOneBlockWithTheHalftonePalette) {
    // The image size is left at 0, so the loader has to derive it: 3 pixels of 3 bytes are padded
    // to 12, and two such rows give the 24 expected below.
    const Bytes header = InfoHeader(3, 2, 24, 0, 0);
    const std::string path = Write(Join({FileHeader(14 + 40 + 24, 54), header, kBits24}));
    controls::HGLOBAL dib = controls::LoadDibFile(path);
    ASSERT_TRUE(dib);
    // The block: the header with its derived image size, no colour table, the bits.
    Bytes expected = InfoHeader(3, 2, 24, 24, 0);
    // The comparison covers the whole block, so the 14 bytes of the file header must not be
    // carried into it.
    expected.insert(expected.end(), kBits24.begin(), kBits24.end());
    EXPECT_EQ(dib->bytes, expected);

    controls::BITMAPINFOHEADER h;
    ASSERT_TRUE(controls::GetDibHeader(dib.get(), &h));
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biSizeImage, 24u);
    EXPECT_EQ(h.biClrUsed, 0u);

    // A 24-bit picture has no table to build a palette from, so the result is checked against the
    // size of the halftone palette.
    controls::HPALETTE palette = controls::MakePaletteFromDib(dib.get());
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->version, 0x300);
    EXPECT_EQ(palette->entries.size(), 256u);
    EXPECT_EQ(palette->entries.size(), controls::HalftonePalette()->entries.size());
}

TEST_F(DibFileTest, AFileWithoutItsFileHeaderReadsTheBitsAfterTheColourTable) {
    Bytes table;
    // Each entry has different values in its channels, so a shifted or reordered copy of the table
    // would not compare equal.
    for (int i = 0; i < 16; ++i) table.insert(table.end(), {std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i), 0});
    const Bytes bits = {0x12, 0x30, 0, 0};  // one row of three 4-bit pixels
    const std::string path = Write(Join({InfoHeader(3, 1, 4, 0, 0), table, bits}));
    controls::HGLOBAL dib = controls::LoadDibFile(path);
    ASSERT_TRUE(dib);
    // The bits are expected at 104, right behind 40 bytes of header and 16 entries of 4 bytes.
    // Three 4-bit pixels take 2 bytes, padded to 4.
    ASSERT_EQ(dib->bytes.size(), 40u + 64u + 4u);
    EXPECT_EQ(Bytes(dib->bytes.begin() + 40, dib->bytes.begin() + 104), table);
    EXPECT_EQ(Bytes(dib->bytes.begin() + 104, dib->bytes.end()), bits);
    controls::BITMAPINFOHEADER h;
    ASSERT_TRUE(controls::GetDibHeader(dib.get(), &h));
    EXPECT_EQ(h.biClrUsed, 16u);  // widened from 0 when loaded
    EXPECT_EQ(h.biSizeImage, 4u);
}

TEST_F(DibFileTest, AnOs2CoreHeaderIsWidenedWithFourByteColourEntries) {
    // A core header is 12 bytes long: its own size in four, then width, height, planes and depth
    // in two each.
    Bytes core;
    U32(core, 12);
    U16(core, 2);  // width
    U16(core, 2);  // height
    U16(core, 1);
    U16(core, 1);  // 1 bit
    const Bytes triples = {10, 20, 30, 40, 50, 60};  // blue, green, red
    const Bytes bits = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    // Enough bytes after the core header for the 40-byte read.
    Bytes file = Join({FileHeader(0, 14 + 12 + 6), core, triples, bits, Bytes(32, 0xEE)});
    const std::string path = Write(file);
    controls::HGLOBAL dib = controls::LoadDibFile(path);
    ASSERT_TRUE(dib);
    // The expected header has the values the loader must derive: two 1-bit rows padded to 4 bytes
    // make an image size of 8, and the depth gives 2 colours.
    Bytes expected = InfoHeader(2, 2, 1, 8, 2);
    // InfoHeader writes its resolutions at offsets 24 and 28. The value 2835 is 0x0B13, so
    // clearing the two low bytes of each field makes it zero.
    expected[24] = expected[28] = 0;  // no resolutions in a core header
    expected[25] = expected[29] = 0;
    expected[36] = 2;  // colours important = colour count
    // Each triple gains a zero fourth byte. The exact comparison also proves that none of the 0xEE
    // filler ends up in the block.
    expected.insert(expected.end(), {10, 20, 30, 0, 40, 50, 60, 0});
    expected.insert(expected.end(), bits.begin(), bits.end());
    EXPECT_EQ(dib->bytes, expected);

    controls::HPALETTE palette = controls::MakePaletteFromDib(dib.get());
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->entries.size(), 2u);
    // The table runs blue, green, red, so 40, 50, 60 must come out with red 60 and blue 40.
    EXPECT_EQ(palette->entries[1].peRed, 60);
    EXPECT_EQ(palette->entries[1].peGreen, 50);
    EXPECT_EQ(palette->entries[1].peBlue, 40);
}

TEST_F(DibFileTest, An8BitPictureGetsOnePaletteEntryPerTableEntry) {
    Bytes table;
    // The three channels follow different rules so that a swap would show. Entry 200 has blue 255
    // - 200 = 55, green 200 / 2 = 100 and red 200.
    for (int i = 0; i < 256; ++i) table.insert(table.end(), {std::uint8_t(255 - i), std::uint8_t(i / 2), std::uint8_t(i), 0});
    const std::string path = Write(Join({FileHeader(0, 14 + 40 + 1024), InfoHeader(1, 1, 8, 4, 0), table, {7, 0, 0, 0}}));
    controls::HGLOBAL dib = controls::LoadDibFile(path);
    ASSERT_TRUE(dib);
    controls::HPALETTE palette = controls::MakePaletteFromDib(dib.get());
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->entries.size(), 256u);
    EXPECT_EQ(palette->entries[200].peRed, 200);
    EXPECT_EQ(palette->entries[200].peGreen, 100);
    EXPECT_EQ(palette->entries[200].peBlue, 55);
    EXPECT_EQ(palette->entries[200].peFlags, 0);
}

TEST_F(DibFileTest, FilesThatCannotBeReadGiveNothing) {
    // The cases are variations of this complete file of 14 + 40 + 24 = 78 bytes. Cut at 40 it
    // keeps 26 bytes of the information header; one byte less at the end leaves 23 of the 24 bytes
    // of bits.
    const Bytes good = Join({FileHeader(0, 54), InfoHeader(3, 2, 24, 0, 0), kBits24});
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", Bytes(good.begin(), good.begin() + 40)},
        {"bits cut short", Bytes(good.begin(), good.end() - 1)},
        {"unknown header size", Join({FileHeader(0, 122), InfoHeader(3, 2, 24, 0, 0, 108), Bytes(68, 0), kBits24})},
        {"image size of gigabytes", Join({FileHeader(0, 54), InfoHeader(3, 2, 24, 0xF0000000u, 0), kBits24})},
        {"geometry of gigabytes", Join({FileHeader(0, 54), InfoHeader(60000, 60000, 24, 0, 0), kBits24})},
    };
    // In the 108-byte case the extra 68 header bytes and the bits are present, so the header size
    // is what the loader has to object to. 60000 x 60000 at 24 bits needs 10,800,000,000 bytes,
    // more than 32 bits can count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(controls::LoadDibFile(Write(c.bytes)));
    }
    EXPECT_FALSE(controls::LoadDibFile(folder_ / "missing.bmp"));
    controls::BITMAPINFOHEADER h;
    EXPECT_FALSE(controls::GetDibHeader(nullptr, &h));
    EXPECT_FALSE(controls::MakePaletteFromDib(nullptr));
}

TEST_F(DibFileTest, A16BitPictureWithoutColourTableHasNoPalette) {
    // Two 16-bit pixels fill a 4-byte row without padding. Unlike the 24-bit picture, this depth
    // must not fall back on the halftone palette.
    const std::string path = Write(Join({FileHeader(0, 54), InfoHeader(2, 1, 16, 0, 0), {1, 2, 3, 4}}));
    controls::HGLOBAL dib = controls::LoadDibFile(path);
    ASSERT_TRUE(dib);
    EXPECT_FALSE(controls::MakePaletteFromDib(dib.get()));
}

// The saved file is the block behind a file header whose size counts the whole block, even
// when the block holds more than header, table and bits; a write that comes up short leaves
// no file behind and reports failure.
TEST_F(DibFileTest, SaveWritesFileHeaderAndWholeBlockAndDetectsShortWrites) {
    controls::PackedDib dib;
    // The block has 40 bytes of header, 8 of table, 4 of bits and 2 that belong to none of them:
    // 54 in all, so the saved file must have 68.
    dib.bytes = Join({InfoHeader(1, 1, 8, 4, 2), {1, 2, 3, 0, 4, 5, 6, 0}, {9, 0, 0, 0}, {0xEE, 0xEE}});
    const std::string path = folder_ / "saved.bmp";
    ASSERT_TRUE(controls::SaveDibFile(path, &dib));
    const std::string file = kvtest::ReadFileBytes(path);
    ASSERT_EQ(file.size(), dib.bytes.size() + 14);
    EXPECT_EQ(file.substr(0, 2), "BM");
    Bytes head;
    // The size field counts the two extra bytes as well, while the offset of the bits is 14 + 40 +
    // 8 = 62 and is not affected by them.
    U32(head, static_cast<std::uint32_t>(dib.bytes.size() + 14));
    U32(head, 0);
    U32(head, 14 + 40 + 8);
    EXPECT_EQ(file.substr(2, 12), std::string(head.begin(), head.end()));
    EXPECT_EQ(file.substr(14), std::string(dib.bytes.begin(), dib.bytes.end()));
    controls::HGLOBAL back = controls::LoadDibFile(path);
    ASSERT_TRUE(back);
    // Index 48 is the first byte behind header and table, so the pixel value 9 shows that the
    // saved offset led the loader to the right place.
    EXPECT_EQ(back->bytes[40 + 8], 9);

    EXPECT_FALSE(controls::SaveDibFile(path, nullptr));
    EXPECT_FALSE(controls::SaveDibFile(folder_ / "no/such/folder.bmp", &dib));

    // A file-size limit makes the write come up short (SIGXFSZ ignored: the write fails).
    controls::PackedDib big;
    // Rows of 768 bytes need no padding. The 196,608 bytes of bits are far beyond the 4096-byte
    // limit set below, so the write cannot complete.
    big.bytes = Join({InfoHeader(256, 256, 24, 0, 0), Bytes(256 * 256 * 3, 7)});
    const std::string cut = folder_ / "cut.bmp";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit returns
    // an error that the save function can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowering just the soft limit keeps the hard one as it was, so the process may raise the soft
    // limit again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit holds for the whole process and has
    // to be lifted before the test goes on. The limit is restored ahead of the signal handler, so
    // no write meets the small limit with the default action back in place.
    const bool saved = controls::SaveDibFile(cut, &big);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::filesystem::exists(cut));
}

}  // namespace
