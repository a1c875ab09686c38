// Own-format files whose headers declare images far larger than the file can hold: refused
// before the image is made, plain and gzip alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/gzip_reader.h"
#include "document/own_formats.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/allocation_watch.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "print/spool_file.h"

namespace {

using fixtures::Gzip;

// The gzip PGM header is read from the first 128 inflated bytes.
std::string PgmHeader(int width, int height) {
    std::string b = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    b.resize(200, '\0');
    return b;
}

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
        imaging::AllocationWatch watch(std::size_t{64} << 20);
        imaging::ImageHandle image = 0;
        const int rc = c.pgm ? document::LoadPgmImage(path.c_str(), &image)
                             : document::LoadPrintCaptureImage(path.c_str(), &image);
        EXPECT_EQ(rc, document::kLoadDataShort);
        EXPECT_EQ(image, 0);
        EXPECT_LT(watch.Largest(), std::size_t{1} << 20);
    }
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
    EXPECT_EQ(b.ContentBound(), packed.size() * 1032u);
    EXPECT_GE(b.ContentBound(), 100000u);
    document::GzipReader missing((dir / "missing").c_str());
    EXPECT_EQ(missing.ContentBound(), 0u);
}

}  // namespace
