// BMP files whose headers declare more than the file holds, or sizes and colour counts that do
// not fit together: refused before room is made for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/dib_file.h"
#include "imaging/allocation_watch.h"
#include "platform/testsupport/test_support.h"

namespace {

using kvtest::Bytes;
using kvtest::U16;
using kvtest::U32;

// File header (bits at 54) and information header.
Bytes Bmp(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t sizeImage, std::uint32_t clrUsed) {
    // The result is exactly 54 bytes, 14 of file header and 40 of information header, with no
    // colour table or bits. A case that needs some bytes behind the headers appends them itself.
    Bytes b{'B', 'M'};
    U32(b, 0);
    U32(b, 0);
    U32(b, 54);
    U32(b, 40);
    U32(b, static_cast<std::uint32_t>(width));
    U32(b, static_cast<std::uint32_t>(height));
    U16(b, 1);
    U16(b, bits);
    U32(b, 0);
    U32(b, sizeImage);
    U32(b, 0);
    U32(b, 0);
    U32(b, clrUsed);
    U32(b, 0);
    return b;
}

TEST(DibFileLimits, InconsistentHeadersAreRefusedBeforeMemoryIsTaken) {
    kvtest::TempFolder folder;
    const struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"54 bytes declaring 256 MB of bits", Bmp(1, 1, 24, 0x0FFFFFF0u, 0)},
        {"58 bytes declaring 65,536 colours", [] {
             Bytes b = Bmp(1, 1, 8, 0, 65536);
             b.insert(b.end(), {0, 0, 0, 0});
             return b;
         }()},
        {"300 colours for 8 bits", [] {
             // The table's 1200 bytes and one padded row are really there, so the refusal does not
             // hang on a file that is too short: 8-bit pixels can index no more than 256 colours.
             Bytes b = Bmp(1, 1, 8, 0, 300);
             b.resize(b.size() + 1200 + 4, 0);
             return b;
         }()},
        {"width times height overflows", Bmp(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 0)},
        {"width times bits overflows", Bmp(0x7FFFFFFF, 3, 0xFFFF, 0, 0)},
        {"bit count no picture has", [] {
             // A 1 x 1 picture needs one row of 4 bytes at this depth, and the row is supplied,
             // which leaves the depth itself as the odd value.
             Bytes b = Bmp(1, 1, 7, 0, 0);
             b.resize(b.size() + 4, 0);
             return b;
         }()},
        {"no pixels", Bmp(0, 1, 24, 0, 0)},
        {"geometry larger than the file", Bmp(4000, 4000, 8, 0, 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / ("h" + std::to_string(++n) + ".bmp");
        kvtest::WriteFileBytes(path, std::string(c.bytes.begin(), c.bytes.end()));
        // The watch is set up after the file has been written, just ahead of the load. A 1 MiB
        // bound on the largest request is far below what the headers ask for: 4000 x 4000 at 8
        // bits alone would be 16,000,000 bytes.
        imaging::AllocationWatch watch(std::size_t{64} << 20);
        EXPECT_FALSE(controls::LoadDibFile(path));
        EXPECT_LT(watch.Largest(), std::size_t{1} << 20);
    }
}

TEST(DibFileLimits, ColourCountsKeepTheirWidth) {
    // 65536 is the smallest count that a 16-bit result would turn into 0. At 4 bytes an entry the
    // table comes to 262144 bytes, which does not fit 16 bits either.
    const Bytes file = Bmp(1, 1, 8, 0, 65536);
    // The two functions expect a pointer to the information header, so the 14 bytes of file header
    // are cut off.
    const Bytes header(file.begin() + 14, file.end());
    EXPECT_EQ(controls::DibColorCount(header.data()), 65536u);
    EXPECT_EQ(controls::DibColorTableSize(header.data()), 262144u);
}

}  // namespace
