// Own-format files whose headers declare images far larger than the file can hold: refused
// before the image is made, plain and gzip alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "document/gzip_reader.h"
#include "document/own_formats.h"
#include "document/spool_format.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/allocation_watch.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"

namespace {

using fixtures::Gzip;

// The gzip PGM header is read from the first 128 inflated bytes.
std::string PgmHeader(int width, int height) {
    // The header takes 19 bytes for 30000 x 30000, and the zeros up to 200 fill the probe. That
    // leaves 181 bytes where 900,000,000 samples are declared.
    std::string b = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    b.resize(200, '\0');
    return b;
}

// The declared pixels come to 900,000,000 bytes for the grey images and 18,000 x 18,000 x 3 =
// 972,000,000 for the colour one, against files of a few hundred bytes or less. A loader must
// compare the two before it creates the image, so the test looks at the largest allocation as well
// as at the return code.
TEST(OwnFormatLimits, ImagesTheFileCannotHoldAreRefusedBeforeTheyAreMade) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const struct Case {
        const char* what;
        std::string file;
        bool pgm;
    } cases[] = {
        {"gzip PGM of 30,000 x 30,000", Gzip(PgmHeader(30000, 30000)), true},
        {"print capture PRF of 30,000 x 30,000", fixtures::SpoolFile("PRF", 30000, 30000, 8, "") + std::string(100, '\0'), false},
        {"gzip print capture PRC of 18,000 x 18,000", Gzip(fixtures::SpoolFile("PRC", 18000, 18000, 24, "") + std::string(100, '\0')),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "hostile";
        kvtest::WriteFileBytes(path, c.file);
        // Started after the file is written, so that building the case is not measured. The
        // refusal has to stay below 1 MiB, far under the 64 MiB given here.
        imaging::AllocationWatch watch(std::size_t{64} << 20);
        imaging::ImageHandle image = 0;
        const int rc = c.pgm ? document::LoadPgmImage(path.c_str(), &image)
                             : document::LoadPrintCaptureImage(path.c_str(), &image);
        EXPECT_EQ(rc, document::kLoadDataShort);
        EXPECT_EQ(image, 0);
        EXPECT_LT(watch.Largest(), std::size_t{1} << 20);
    }
    // The loaders report through their return code alone; showing a message is left to the caller.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(GzipReaderBound, PlainFilesTheirSizeCompressedOnesDeflatesBestRatio) {
    kvtest::TempFolder dir;
    const std::string plain = fixtures::Noise(1000);
    kvtest::WriteFileBytes(dir / "plain", plain);
    const std::string packed = Gzip(std::string(100000, 'a'));
    kvtest::WriteFileBytes(dir / "packed", packed);
    document::GzipReader a((dir / "plain").c_str());
    EXPECT_EQ(a.ContentBound(), 1000u);
    document::GzipReader b((dir / "packed").c_str());
    // Deflate's longest match yields 258 bytes from as little as two bits, 258 * 8 / 2 = 1032
    // bytes for each packed byte. The product is an upper bound and not the real size, so the next
    // check only asks that it covers the 100,000 bytes packed.
    EXPECT_EQ(b.ContentBound(), packed.size() * 1032u);
    EXPECT_GE(b.ContentBound(), 100000u);
    document::GzipReader missing((dir / "missing").c_str());
    EXPECT_EQ(missing.ContentBound(), 0u);
}

// Whole files into memory within the limits: a bomb is refused once it passes the packing real
// images have, and room is never made beyond the bound.
TEST(GzipReaderBound, InflateStopsAtItsBound) {
    kvtest::TempFolder dir;
    const std::string noise = fixtures::Noise(5000);
    const std::string packed = Gzip(noise);
    // Two bytes in the middle are changed and the gzip header stays intact, so the reader opens
    // the file and fails only while inflating.
    std::string damaged = packed;
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[damaged.size() / 2 + 1] ^= 0x55;
    // 128 bytes of preamble and the four letters make 132, exactly the headBytes set below.
    std::string dicomStart(128, '\0');
    dicomStart += "DICM";
    const auto yes = [](const unsigned char*, std::size_t) { return true; };
    const auto no = [](const unsigned char*, std::size_t) { return false; };
    using R = document::InflateResult;
    // The room expected is the smaller of maxBytes and 100 times the file size, plus one byte:
    // 500,001 for the plain 5000 bytes, 1001 for the limit of 1000. It is 0 where the reading ends
    // at the head, because the head was refused or the content is shorter than it.
    const struct Case {
        const char* what;
        std::string file;
        std::uint64_t maxBytes;
        std::function<bool(const unsigned char*, std::size_t)> head;
        R result;
        std::string kept;            // what is in memory afterwards
        std::size_t largestRoom;     // the room asked for
    } cases[] = {
        {"whole", packed, imaging::kMaxImageBytes, nullptr, R::kWhole, noise, 100 * packed.size() + 1},
        {"a plain file passes through", noise, imaging::kMaxImageBytes, nullptr, R::kWhole, noise, 100 * 5000 + 1},
        {"cut at its bound", packed, 1000, nullptr, R::kCut, noise.substr(0, 1000), 1001},
        {"head accepted", packed, imaging::kMaxImageBytes, yes, R::kWhole, noise, 100 * packed.size() + 1},
        {"head refused", packed, imaging::kMaxImageBytes, no, R::kHeadRefused, "", 0},
        {"shorter than its head", Gzip("abc"), imaging::kMaxImageBytes, yes, R::kWhole, "abc", 0},
        // 16 MiB behind a DICOM start pack into some 16 KB: refused at 100 times the file.
        {"bomb behind a good head", Gzip(dicomStart + std::string(std::size_t{16} << 20, '\0')),
         imaging::kMaxImageBytes, yes, R::kTooPacked, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::WriteFileBytes(dir / "f", c.file);
        document::GzipReader reader((dir / "f").c_str());
        document::InflateLimits limits;
        limits.maxBytes = c.maxBytes;
        limits.headBytes = 132;
        limits.headAccepted = c.head;
        imaging::AllocationWatch watch(std::size_t{512} << 20);
        std::vector<unsigned char> out;
        EXPECT_EQ(reader.InflateBounded(limits, &out), c.result);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.kept);
        // The packed size of the bomb is known only once it is built, so its room is worked out
        // here instead of in the table.
        const std::size_t room = c.result == R::kTooPacked ? 100 * c.file.size() + 1 : c.largestRoom;
        EXPECT_EQ(watch.Largest(), room);
    }
    std::vector<unsigned char> out;
    kvtest::WriteFileBytes(dir / "damaged", damaged);
    document::GzipReader broken((dir / "damaged").c_str());
    EXPECT_EQ(broken.InflateBounded(document::InflateLimits{}, &out), R::kDamaged);
    // Unlike a refused head or a bomb, which leave the output empty, damage may leave the part
    // inflated before it.
    EXPECT_LT(out.size(), noise.size());
    document::GzipReader missing((dir / "missing").c_str());
    EXPECT_EQ(missing.InflateBounded(document::InflateLimits{}, &out), R::kCannotOpen);
    // Data that stops early counts as whole and says so.
    kvtest::WriteFileBytes(dir / "short", packed.substr(0, packed.size() - 100));
    // The cut removes the 8-byte gzip trailer and the end of the packed data. The result is still
    // kWhole, so a caller that needs complete content must also ask CutShort.
    document::GzipReader cut((dir / "short").c_str());
    EXPECT_EQ(cut.InflateBounded(document::InflateLimits{}, &out), R::kWhole);
    EXPECT_TRUE(cut.CutShort());
    EXPECT_LT(out.size(), noise.size());
}

}  // namespace
