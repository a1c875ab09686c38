// Small files whose headers declare far more than they hold: every reader refuses them before
// it makes room for what the header claims. An allocation watch on the test thread records the
// largest request (and refuses anything above its cap, so nothing large is really taken).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/allocation_watch.h"
#include "imaging/image.h"
#include "imaging/image_file.h"

namespace imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCap = std::size_t{64} << 20;
constexpr std::size_t kSmall = std::size_t{4} << 20;

void Be32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Be16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Le16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PNG chunk with its CRC.
void PngChunk(Bytes& b, const char* type, const Bytes& data) {
    Be32(b, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    Be32(b, static_cast<std::uint32_t>(crc32(0, b.data() + at, static_cast<uInt>(b.size() - at))));
}

Bytes PngHead(std::uint32_t width, std::uint32_t height) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    Be32(ihdr, width);
    Be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey
    PngChunk(b, "IHDR", ihdr);
    return b;
}

// 41 bytes: the signature, the header and the start of an iTXt chunk of 2 GB.
Bytes PngHugeText() {
    Bytes b = PngHead(1, 1);
    Be32(b, 0x7FFFFFFF);
    b.insert(b.end(), {'i', 'T', 'X', 't'});
    return b;
}

// A grey picture of 30,000 x 30,000 pixels whose data is one empty IDAT chunk.
Bytes PngHugeGeometry() {
    Bytes b = PngHead(30000, 30000);
    PngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(b, "IEND", {});
    return b;
}

// A little-endian TIFF with one directory of the given (tag, type, value) entries.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 short, 4 long
    std::uint32_t value;
};
Bytes Tiff(const std::vector<Entry>& entries, std::size_t padding = 0) {
    Bytes b = {'I', 'I', 42, 0};
    Le32(b, 8);
    Le16(b, static_cast<unsigned>(entries.size()));
    for (const Entry& e : entries) {
        Le16(b, e.tag);
        Le16(b, e.type);
        Le32(b, 1);
        if (e.type == 3) {
            Le16(b, e.value);
            Le16(b, 0);
        } else {
            Le32(b, e.value);
        }
    }
    Le32(b, 0);
    b.resize(b.size() + padding, 0);
    return b;
}

// 256 samples per pixel, 2,000 x 2,000, and a strip that the file does not hold.
Bytes TiffManySamplesNoStrips() {
    return Tiff({{256, 4, 2000}, {257, 4, 2000}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2}, {273, 4, 8},
                 {277, 3, 256}, {278, 4, 2000}, {279, 4, 400}},
                450);
}

// An LZW-compressed 8-bit grey page of 20,000 x 20,000 pixels from a strip of 100 bytes.
Bytes TiffCompressedClaim() {
    return Tiff({{256, 4, 20000}, {257, 4, 20000}, {258, 3, 8}, {259, 3, 5}, {262, 3, 1}, {273, 4, 8},
                 {277, 3, 1}, {278, 4, 20000}, {279, 4, 100}},
                120);
}

void JpegSegment(Bytes& b, std::uint8_t marker, const Bytes& data) {
    b.insert(b.end(), {0xFF, marker});
    Be16(b, static_cast<unsigned>(data.size() + 2));
    b.insert(b.end(), data.begin(), data.end());
}

// A baseline grey JPEG of 30,000 x 30,000 pixels with no entropy-coded data behind its scan
// header.
Bytes JpegHugeGeometry() {
    Bytes b = {0xFF, 0xD8};
    Bytes dqt = {0};
    dqt.resize(65, 1);
    JpegSegment(b, 0xDB, dqt);
    Bytes sof = {8};
    Be16(sof, 30000);
    Be16(sof, 30000);
    sof.insert(sof.end(), {1, 1, 0x11, 0});
    JpegSegment(b, 0xC0, sof);
    Bytes dht = {0x00, 1};
    dht.resize(17, 0);
    dht.push_back(0);
    JpegSegment(b, 0xC4, dht);
    dht[0] = 0x10;
    JpegSegment(b, 0xC4, dht);
    JpegSegment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
    b.insert(b.end(), {0x00, 0xFF, 0xD9});
    return b;
}

// An RLE8 bitmap of 30,000 x 30,000 pixels whose data is the end-of-bitmap mark.
Bytes BmpRleHugeGeometry() {
    Bytes b = {'B', 'M'};
    Le32(b, 0);
    Le32(b, 0);
    Le32(b, 14 + 40 + 1024);
    Le32(b, 40);
    Le32(b, 30000);
    Le32(b, 30000);
    Le16(b, 1);
    Le16(b, 8);
    Le32(b, 1);
    for (int i = 0; i < 5; ++i) Le32(b, 0);
    b.resize(b.size() + 1024, 0);
    b.insert(b.end(), {0, 1});
    return b;
}

TEST(HostileFiles, RefusedBeforeMemoryIsTaken) {
    const struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"PNG text chunk of 2 GB", PngHugeText()},
        {"PNG of 900 megapixels without data", PngHugeGeometry()},
        {"TIFF of 256 samples without strip data", TiffManySamplesNoStrips()},
        {"TIFF claiming 400 MB from a strip of 100 bytes", TiffCompressedClaim()},
        {"JPEG of 900 megapixels without data", JpegHugeGeometry()},
        {"RLE8 bitmap of 900 megapixels from 2 bytes", BmpRleHugeGeometry()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllocationWatch watch(kCap);
        ImageHandle img = 0;
        const int rc = LoadPage(c.bytes.data(), c.bytes.size(), 1, &img);
        EXPECT_LT(rc, 0);
        EXPECT_NE(rc, kErrorNoMemory) << "refused only by the watch";
        EXPECT_EQ(img, 0);
        EXPECT_LT(watch.Largest(), kSmall);
    }
    EXPECT_EQ(PngHugeText().size(), 41u);
}

// The checks leave room for what real files compress to.
TEST(HostileFiles, HighlyCompressedRealFilesStillLoad) {
    ImageHandle img = 0;
    ASSERT_EQ(CreateImage(3000, 2000, 8, &img), kOk);
    for (const char* name : {"flat.png", "flat.tif", "flat.jpg", "flat.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = ::testing::TempDir() + name;
        const int code = std::string(name).ends_with(".bmp") ? kSaveBmpRle8 : kSaveByExtension;
        ASSERT_EQ(SaveImage(img, path, code), kOk);
        ImageHandle back = 0;
        EXPECT_EQ(LoadImageFile(path, &back), kOk);
        int w = 0, h = 0;
        EXPECT_EQ(GetImageSize(back, &w, &h, nullptr), kOk);
        EXPECT_EQ(w, 3000);
        EXPECT_EQ(h, 2000);
        DeleteImage(back);
        std::remove(path.c_str());
    }
    DeleteImage(img);
}

TEST(AllocationWatchTest, RecordsTheLargestRequestAndRefusesAboveItsCap) {
    EXPECT_TRUE(AllocationAllowed(std::size_t{1} << 40));  // no watch: allowed
    AllocationWatch outer(1000);
    {
        AllocationWatch inner(10);
        EXPECT_TRUE(AllocationAllowed(10));
        EXPECT_FALSE(AllocationAllowed(11));
        EXPECT_EQ(inner.Largest(), 11u);
    }
    EXPECT_TRUE(AllocationAllowed(500));
    EXPECT_EQ(outer.Largest(), 500u);
}

}  // namespace
}  // namespace imaging
