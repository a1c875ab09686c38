#include "dicom/dicom_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "base/suffix_block.h"
#include "context/pending_gradation.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dicom/dicom_internal.h"
#include "dicom/series_load.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/kept_dicom_headers.h"
#include "imaging/allocation_watch.h"
#include "imaging/image.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/start_word.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;
using kvtest::Record;

class LoadDicomImageTest : public dicomtest::DicomTest {
protected:
    // The record's pixels of every page: raw values, or plane bytes.
    static std::vector<int> Samples(ImageRecord* r) {
        std::vector<int> out;
        const std::size_t n = static_cast<std::size_t>(r->width) * r->height * r->pageCount;
        if (r->rawBuffer) out.assign(r->rawBuffer, r->rawBuffer + n);
        else if (r->pixelPlane) out.assign(r->pixelPlane, r->pixelPlane + n * (r->has24BitPlane ? 3 : 1));
        return out;
    }
    // The shown image as bytes (three per pixel, red first, for colour).
    static std::vector<std::uint8_t> Shown(ImageRecord* r) {
        int w = 0, h = 0, bpp = 0;
        imaging::GetImageSize(r->displayImage, &w, &h, &bpp);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * (bpp / 8));
        imaging::ReadPixelRect(r->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, out.data());
        if (bpp == 24)
            for (std::size_t i = 0; i + 2 < out.size(); i += 3) std::swap(out[i], out[i + 2]);
        return out;
    }
    // DCMTK's own rendering at 8 bits (modality and polarity applied).
    static std::vector<std::uint8_t> Reference(const std::string& path, double centre = 0, double width = 0) {
        DicomImage image(path.c_str());
        EXPECT_EQ(image.getStatus(), EIS_Normal);
        if (width > 0) image.setWindow(centre, width);
        const unsigned long size = image.getOutputDataSize(8);
        std::vector<std::uint8_t> out(size);
        EXPECT_TRUE(image.getOutputData(out.data(), size, 8));
        return out;
    }
    // What the loader must hold for the kind (raw values, or plane bytes).
    static std::vector<int> Expected(const ImageSpec& shape) {
        std::vector<int> out;
        const int samples = dicomtest::IsColourKind(shape.kind) ? 3 : 1;
        for (int f = 0; f < shape.frames; ++f)
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x)
                    for (int s = 0; s < samples; ++s) {
                        int v = dicomtest::SourceSample(shape, x, y, shape.kind == Kind::kRgb || shape.kind == Kind::kRgbPlanar ? s : 0, f);
                        if (shape.kind == Kind::kSigned12 || shape.kind == Kind::kSigned16) v += 32768;
                        if (shape.kind == Kind::kPalette8 || shape.kind == Kind::kPalette16)
                            v = s == 0 ? v : s == 1 ? 255 - v : (v * 3) % 256;
                        out.push_back(v);
                    }
        return out;
    }
};

struct SyntaxKinds {
    Syntax syntax;
    std::vector<Kind> kinds;
};

// Every transfer syntax with the kinds DCMTK's encoders take for it: the loaded pixels equal
// the source (lossy JPEG: nearly).
TEST_F(LoadDicomImageTest, EveryTransferSyntaxAndKindGivesTheSourcePixels) {
    const std::vector<Kind> all = {Kind::kMono8,      Kind::kMono1_8,  Kind::kUnsigned12, Kind::kSigned12,
                                   Kind::kUnsigned16, Kind::kSigned16, Kind::kMono1_16,   Kind::kPalette8,
                                   Kind::kPalette16,  Kind::kRgb,      Kind::kRgbPlanar,  Kind::kYbrFull};
    const std::vector<SyntaxKinds> table = {
        {Syntax::kImplicit, all},
        {Syntax::kExplicit, all},
        {Syntax::kBigEndian, all},
        {Syntax::kDeflated, all},
        {Syntax::kAcrNema, all},
        {Syntax::kRle, all},
        {Syntax::kJpegBaseline, {Kind::kMono8, Kind::kRgb}},
        {Syntax::kJpegLossless, {Kind::kMono8, Kind::kMono1_8, Kind::kUnsigned12, Kind::kUnsigned16, Kind::kMono1_16,
                                 Kind::kPalette8, Kind::kRgb}},
        {Syntax::kJpegLs, {Kind::kMono8, Kind::kMono1_8, Kind::kUnsigned12, Kind::kUnsigned16, Kind::kRgb}},
    };
    for (const SyntaxKinds& row : table) {
        for (Kind kind : row.kinds) {
            SCOPED_TRACE(std::string(dicomtest::SyntaxName(row.syntax)) + " " + dicomtest::KindName(kind));
            const ImageSpec shape{kind};
            const std::string path = Path(std::string(dicomtest::SyntaxName(row.syntax)) + dicomtest::KindName(kind));
            ASSERT_TRUE(dicomtest::WriteImage(shape, row.syntax, path));
            Record rec;
            ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
            EXPECT_EQ(rec->width, shape.width);
            EXPECT_EQ(rec->height, shape.height);
            EXPECT_EQ(rec->has16BitPlane, dicomtest::IsGrey16(kind) ? 1 : 0);
            EXPECT_EQ(rec->has24BitPlane, dicomtest::IsColourKind(kind) ? 1 : 0);
            EXPECT_EQ(rec->keysRead, 1);
            EXPECT_STREQ(rec->source, row.syntax == Syntax::kAcrNema ? "ACR-NEMA: " : "DICOM: ");
            const std::vector<int> got = Samples(rec.get());
            if (kind == Kind::kYbrFull) {
                // DCMTK's conversion to RGB is the reference.
                const std::vector<std::uint8_t> ref = Reference(path);
                ASSERT_EQ(got.size(), ref.size());
                for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ref[i]) << i;
                continue;
            }
            const std::vector<int> want = Expected(shape);
            ASSERT_EQ(got.size(), want.size());
            if (row.syntax == Syntax::kJpegBaseline) {
                // Lossy: DCMTK's own decoding of the same file is the reference.
                const std::vector<std::uint8_t> ref = Reference(path);
                ASSERT_EQ(got.size(), ref.size());
                for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ref[i]) << i;
                continue;
            }
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
            if (kind == Kind::kMono1_8) {
                // The plane keeps the file's values; the shown image is their complement.
                const std::vector<std::uint8_t> shown = Shown(rec.get());
                EXPECT_EQ(rec->inversionWord, 0);
                for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], 255 - got[i]);
            }
        }
    }
}

struct WindowCase {
    Kind kind;
    const char* centre;
    const char* width;
    const char* intercept;
};

// The 16-bit display through the program's window follows DCMTK's own windowed rendering
// within one grey level (modality, polarity and signed data included).
TEST_F(LoadDicomImageTest, SixteenBitDisplayFollowsDcmtkWindowing) {
    const WindowCase cases[] = {
        {Kind::kUnsigned12, "2048", "4096", nullptr}, {Kind::kUnsigned12, "1000", "600", nullptr},
        {Kind::kSigned12, "40", "400", "-1024"},      {Kind::kSigned12, "0", "4000", nullptr},
        {Kind::kUnsigned16, "30000", "20000", nullptr}, {Kind::kSigned16, "-1000", "30000", nullptr},
        {Kind::kMono1_16, "2000", "3000", nullptr},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(std::string(dicomtest::KindName(c.kind)) + " " + c.centre + "/" + c.width);
        const ImageSpec shape{c.kind, 64, 48};
        const std::string path = Path("window.dcm");
        ASSERT_TRUE(dicomtest::WriteImage(shape, Syntax::kExplicit, path, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_WindowCenter, c.centre);
            ds->putAndInsertString(DCM_WindowWidth, c.width);
            if (c.intercept) {
                ds->putAndInsertString(DCM_RescaleIntercept, c.intercept);
                ds->putAndInsertString(DCM_RescaleSlope, "1");
            }
        }));
        Record rec;
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
        const std::vector<std::uint8_t> shown = Shown(rec.get());
        const std::vector<std::uint8_t> ref = Reference(path, std::atof(c.centre), std::atof(c.width));
        ASSERT_EQ(shown.size(), ref.size());
        for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_LE(std::abs(shown[i] - ref[i]), 1) << i;
    }
}

// An image's load keeps the header it parsed (without its pixels) for the view's tables and the
// data overlay, found under the record's spelling of the path too: a first look at a file parses
// it once. A file written just now is not kept.
TEST_F(LoadDicomImageTest, TheLoadKeepsItsHeaderForTheView) {
    const std::string path = Path("kept.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, path));
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "settled" : "written just now");
        document::ForgetDicomHeaders();
        if (settled)
            std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        Record rec;
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
        std::string recordPath = path;
        std::replace(recordPath.begin(), recordPath.end(), '/', '\\');
        const std::shared_ptr<DcmFileFormat> kept = document::KeptDicomHeader(recordPath);
        ASSERT_EQ(kept != nullptr, settled);
        if (kept) {
            EXPECT_FALSE(kept->getDataset()->tagExists(DCM_PixelData));
        }
    }
    document::ForgetDicomHeaders();
}

// The window a CT file names is in rescaled units: with slopes other than 1 the display still
// shows what DCMTK's dcm2pnm shows for the file's own window (within a grey level or two of
// rounding), here for a ramp of -400 to 480 HU around the window 40/400.
TEST_F(LoadDicomImageTest, CtWindowFollowsTheRescaleSlope) {
    constexpr int kWidth = 64, kHeight = 8;
    for (const char* slope : {"1", "2", "0.5"}) {
        SCOPED_TRACE(std::string("slope ") + slope);
        const double s = std::atof(slope);
        std::vector<Uint16> stored(kWidth * kHeight);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const double hu = -400.0 + 880.0 * static_cast<double>(i) / (stored.size() - 1);
            stored[i] = static_cast<Uint16>(static_cast<Sint16>(std::lround((hu + 1024) / s)));
        }
        const std::string path = Path(std::string("slope") + slope + ".dcm");
        ASSERT_TRUE(dicomtest::WriteImage({Kind::kSigned16, kWidth, kHeight}, Syntax::kExplicit, path, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_Modality, "CT");
            ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
            ds->putAndInsertString(DCM_RescaleSlope, slope);
            ds->putAndInsertString(DCM_WindowCenter, "40");
            ds->putAndInsertString(DCM_WindowWidth, "400");
            ds->putAndInsertUint16Array(DCM_PixelData, stored.data(), stored.size());
        }));
        Record rec;
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
        const std::vector<std::uint8_t> shown = Shown(rec.get());
        const std::string pgm = Path("dcm2pnm.pgm");
        platform::ProcessOptions run;
        run.argv = {"dcm2pnm", "+Wi", "1", "+op", path, pgm};
        ASSERT_TRUE(platform::RunProcess(run, platform::RunBound{60000}).ExitedWith(0));
        const std::string bytes = kvtest::ReadFileBytes(pgm);
        const std::string header = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        ASSERT_EQ(bytes.rfind(header, 0), 0u) << bytes.substr(0, 20);
        ASSERT_EQ(bytes.size(), header.size() + shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            ASSERT_LE(std::abs(shown[i] - static_cast<std::uint8_t>(bytes[header.size() + i])), 2) << i;
    }
}

TEST_F(LoadDicomImageTest, SignedCtWindowIsInStoredUnitsWithOffset) {
    const std::string path = Path("ct.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kSigned16}, Syntax::kExplicit, path, [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
        ds->putAndInsertString(DCM_WindowCenter, "40");
        ds->putAndInsertString(DCM_WindowWidth, "400");
    }));
    Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->signedPixels, 1);
    EXPECT_EQ(rec->windowMinimum, 32768 + 1024 - 200 + 40);
    EXPECT_EQ(rec->windowMaximum, 32768 + 1024 + 200 + 40);
    EXPECT_EQ(rec->savedWindowMinimum, rec->windowMinimum);
    EXPECT_DOUBLE_EQ(rec->rescaleIntercept, -1024.0);
}

TEST_F(LoadDicomImageTest, PixelRangeIsClippedAndAConstantImageGetsTheFullRange) {
    const std::string path = Path("const.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12}, Syntax::kExplicit, path, [](DcmDataset* ds) {
        std::vector<Uint16> pixels(40 * 30, 100);
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    }));
    Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->smallestPixelValue, 0);
    EXPECT_EQ(rec->largestPixelValue, 4095);
    // Without a window the window is the pixel range.
    EXPECT_EQ(rec->windowMinimum, 0);
    EXPECT_EQ(rec->windowMaximum, 4095);
}

struct FrameTimeCase {
    int frames;
    Uint16 element;  // 0: no Frame Increment Pointer
    const char* frameTime;
    const char* cineRate;
    const char* frameDelay;
    const char* duration;
    double expected;  // 123 = left as it was
};

TEST_F(LoadDicomImageTest, FrameTimeFollowsTheFrameIncrementPointer) {
    const FrameTimeCase cases[] = {
        {10, 0x1063, "33.3", nullptr, nullptr, nullptr, 33.0},
        {3, 0x0040, nullptr, "25", nullptr, nullptr, 40.0},
        {3, 0x0040, nullptr, "0", nullptr, nullptr, 123.0},
        {3, 0x1066, nullptr, nullptr, "12.9", nullptr, 12.0},
        {3, 0x1242, nullptr, nullptr, nullptr, "99.99", 99.0},
        {3, 0x9999, "33.3", nullptr, nullptr, nullptr, 200.0},
        {3, 0, "33.3", nullptr, nullptr, nullptr, 200.0},
        {1, 0x1063, "33.3", nullptr, nullptr, nullptr, 200.0},
    };
    for (const FrameTimeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, element " << std::hex << c.element);
        const ImageSpec shape{Kind::kMono8, 20, 10, c.frames};
        const std::string path = Path("frames.dcm");
        ASSERT_TRUE(dicomtest::WriteImage(shape, Syntax::kExplicit, path, [&](DcmDataset* ds) {
            if (c.element) ds->putAndInsertTagKey(DCM_FrameIncrementPointer, DcmTagKey(0x0018, c.element));
            if (c.frameTime) ds->putAndInsertString(DCM_FrameTime, c.frameTime);
            if (c.cineRate) ds->putAndInsertString(DCM_CineRate, c.cineRate);
            if (c.frameDelay) ds->putAndInsertString(DCM_FrameDelay, c.frameDelay);
            if (c.duration) ds->putAndInsertString(DCM_ActualFrameDuration, c.duration);
        }));
        Record rec;
        rec->cineInterval = 123.0;
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0);
        EXPECT_EQ(rec->pageCount, c.frames);
        EXPECT_DOUBLE_EQ(rec->cineInterval, c.expected);
        // Every page is in the plane.
        const std::vector<int> want = Expected(shape);
        ASSERT_EQ(Samples(rec.get()), want);
    }
}

TEST_F(LoadDicomImageTest, NumberOfFramesRules) {
    const std::string path = Path("frames.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 20, 10, 1}, Syntax::kExplicit, path,
                                      [](DcmDataset* ds) { ds->putAndInsertString(DCM_NumberOfFrames, "0"); }));
    Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->pageCount, 1);
    // More frames named than the pixel data holds: a damaged file, not black pages.
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 20, 10, 2}, Syntax::kExplicit, path,
                                      [](DcmDataset* ds) { ds->putAndInsertString(DCM_NumberOfFrames, "50"); }));
    EXPECT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), dicom::kDicomLoadError);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "File load error!");
}

// A CR image with a stored rotation and mirror is shown as it was left; a non-X-ray image
// keeps its pixels.
TEST_F(LoadDicomImageTest, StoredOrientationOfXrayImagesIsApplied) {
    for (const char* modality : {"CR", "MR"}) {
        SCOPED_TRACE(modality);
        const ImageSpec shape{Kind::kUnsigned12, 5, 3};
        const std::string path = Path("orient.dcm");
        ASSERT_TRUE(dicomtest::WriteImage(shape, Syntax::kExplicit, path,
                                          [&](DcmDataset* ds) { ds->putAndInsertString(DCM_Modality, modality); }));
        Record rec;
        kv::SuffixSet(rec->suffixList, "DCM_GRD", "270");
        kv::SuffixSet(rec->suffixList, "DCM_SPY", "1");
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0);
        const bool xray = std::strcmp(modality, "CR") == 0;
        EXPECT_EQ(rec->xray, xray ? 1 : 0);
        ASSERT_EQ(rec->width, xray ? 3 : 5);
        ASSERT_EQ(rec->height, xray ? 5 : 3);
        for (int y = 0; y < rec->height; ++y)
            for (int x = 0; x < rec->width; ++x) {
                // 270 degrees: (sx, sy) went to column sy, row W - 1 - sx; then mirrored left-right.
                const int sx = xray ? shape.width - 1 - y : x;
                const int sy = xray ? rec->width - 1 - x : y;
                ASSERT_EQ(rec->rawBuffer[y * rec->width + x], dicomtest::SourceSample(shape, sx, sy, 0, 0) % 4096)
                    << x << "," << y;
            }
        EXPECT_EQ(rec->rotation, xray ? 270 : 0);
        EXPECT_EQ(rec->horizontalMirror, xray ? 1 : 0);
    }
}

TEST_F(LoadDicomImageTest, PendingGradationIsConsumed) {
    const std::string path = Path("g.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12}, Syntax::kExplicit, path));
    context::PendingGradation = {1, 1, 4321, 777};
    Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->curveType, 1);
    EXPECT_EQ(rec->slope, 4321);
    EXPECT_EQ(rec->shift, 777);
    EXPECT_EQ(context::PendingGradation.pending, 0);
    Record second;
    ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), second.get()), 0);
    EXPECT_EQ(second->curveType, 0);
    EXPECT_EQ(second->slope, 10000);
    EXPECT_EQ(second->shift, 500);
}

// Damaged input gives its code and a message, and the record is left without image.
// Subsampled YBR holds two luminance samples and one chroma pair for every two pixels: data of
// that length loads as DCMTK renders it; a pair short is still refused.
TEST_F(LoadDicomImageTest, SubsampledYbrDataOfItsOwnLengthLoads) {
    const int w = 100, h = 100;
    std::vector<Uint8> pairs(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<Uint8>(i % 4 < 2 ? (i * 7) % 220 + 16 : 100 + i % 50);
    for (const char* photometric : {"YBR_FULL_422", "YBR_PARTIAL_422"}) {
        for (const std::size_t cut : {std::size_t{0}, std::size_t{4}}) {
            SCOPED_TRACE(std::string(photometric) + (cut ? " a pair short" : ""));
            boxes.Clear();
            const std::string path = Path("ybr422.dcm");
            ASSERT_TRUE(dicomtest::WriteImage({Kind::kYbrFull, w, h}, Syntax::kExplicit, path, [&](DcmDataset* ds) {
                ds->putAndInsertString(DCM_PhotometricInterpretation, photometric);
                ds->putAndInsertUint8Array(DCM_PixelData, pairs.data(), pairs.size() - cut);
            }));
            Record rec;
            const int rc = dicom::LoadDicomImage(path.c_str(), rec.get());
            if (cut) {
                EXPECT_EQ(rc, dicom::kDicomLoadError);
                EXPECT_EQ(BoxTexts(), "File load error!|");
                continue;
            }
            ASSERT_EQ(rc, 0) << BoxTexts();
            EXPECT_EQ(rec->has24BitPlane, 1);
            const std::vector<int> got = Samples(rec.get());
            const std::vector<std::uint8_t> ref = Reference(path);
            ASSERT_EQ(got.size(), ref.size());
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ref[i]) << i;
        }
    }
}

TEST_F(LoadDicomImageTest, DamagedFilesFailCleanly) {
    const std::string good = Path("good.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 64, 64}, Syntax::kExplicit, good));
    const std::string bytes = kvtest::ReadFileBytes(good);
    const std::string jpeg = Path("good-jpeg.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 64, 64}, Syntax::kJpegLossless, jpeg));
    const std::string jpegBytes = kvtest::ReadFileBytes(jpeg);

    struct Damage {
        const char* name;
        std::string content;
    };
    std::vector<Damage> damages = {
        {"empty", ""},
        {"random", std::string(5000, '\0')},
        {"cut in the preamble", bytes.substr(0, 100)},
        {"cut in the meta header", bytes.substr(0, 200)},
        {"cut in the pixel data", bytes.substr(0, bytes.size() - 3000)},
        {"cut compressed pixel data", jpegBytes.substr(0, jpegBytes.size() - 1500)},
    };
    std::srand(7);
    for (char& c : damages[1].content) c = static_cast<char>(std::rand());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        boxes.Clear();
        const std::string path = Path("damaged.dcm");
        kvtest::WriteFileBytes(path, d.content);
        Record rec;
        const int rc = dicom::LoadDicomImage(path.c_str(), rec.get());
        EXPECT_EQ(rc, dicom::kDicomLoadError);
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_FALSE(boxes.Boxes().back().text.empty());
        EXPECT_FALSE(imaging::IsValidImage(rec->displayImage));
        EXPECT_EQ(rec->rawBuffer, nullptr);
    }

    // Pixel data that cannot be rendered are a damaged file's.
    struct Attribute {
        const char* name;
        std::function<void(DcmDataset*)> change;
        int code;
    };
    const Attribute attributes[] = {
        {"rows and columns beyond the data", [](DcmDataset* ds) { ds->putAndInsertUint16(DCM_Rows, 4000); },
         dicom::kDicomLoadError},
        {"bits allocated 0", [](DcmDataset* ds) { ds->putAndInsertUint16(DCM_BitsAllocated, 0); }, dicom::kDicomDamaged},
        {"one row", [](DcmDataset* ds) { ds->putAndInsertUint16(DCM_Rows, 1); }, dicom::kDicomLoadError},
    };
    for (const Attribute& a : attributes) {
        SCOPED_TRACE(a.name);
        boxes.Clear();
        const std::string path = Path("attr.dcm");
        ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 64, 64}, Syntax::kExplicit, path, a.change));
        Record rec;
        EXPECT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), a.code);
        ASSERT_FALSE(boxes.Boxes().empty()) << a.name;
    }

    boxes.Clear();
    Record rec;
    EXPECT_EQ(dicom::LoadDicomImage(Path("missing.dcm").c_str(), rec.get()), dicom::kDicomCannotOpen);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(LoadDicomImageTest, OneRowImageIsRefusedSilentlyInMode12) {
    const std::string path = Path("row.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kMono8, 20, 1}, Syntax::kExplicit, path));
    shell::OperatingMode = shell::kModeFileSeries;
    Record rec;
    EXPECT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), dicom::kDicomLoadError);
    EXPECT_TRUE(boxes.Boxes().empty());
    shell::OperatingMode = shell::kModeNormal;
    EXPECT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), dicom::kDicomLoadError);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No image data (row and/or col < 2)!");
}

TEST_F(LoadDicomImageTest, ThirtyTwoBitDataRendersAtSixteenBits) {
    const std::string path = Path("32.dcm");
    DcmDataset ds;
    dicomtest::FillImage(&ds, {Kind::kUnsigned12, 16, 8});
    ds.putAndInsertUint16(DCM_BitsAllocated, 32);
    ds.putAndInsertUint16(DCM_BitsStored, 32);
    ds.putAndInsertUint16(DCM_HighBit, 31);
    std::vector<Uint32> pixels(16 * 8);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint32>(i) << 20;
    ds.putAndInsertUint32Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(dicomtest::WriteFile(&ds, Syntax::kExplicit, path));
    Record rec;
    const int rc = dicom::LoadDicomImage(path.c_str(), rec.get());
    if (rc == 0) {
        EXPECT_EQ(rec->has16BitPlane, 1);
        EXPECT_EQ(rec->highBit, 31);
        EXPECT_LE(rec->largestPixelValue, 65535);
    } else {
        EXPECT_EQ(rc, dicom::kDicomLoadError);
        EXPECT_FALSE(boxes.Boxes().empty());
    }
}

}  // namespace

namespace {

// 16-bit samples of only 8 bits depth are rendered at that depth and widened; a 3 x 3 frame
// has no tenth for the progress and still loads.
TEST_F(LoadDicomImageTest, ShallowSixteenBitDataIsWidenedAndTinyFramesLoad) {
    const std::string path = Path("shallow.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 3, 3}, Syntax::kExplicit, path, [](DcmDataset* ds) {
        ds->putAndInsertUint16(DCM_BitsStored, 8);
        ds->putAndInsertUint16(DCM_HighBit, 7);
        const Uint16 pixels[9] = {0, 10, 20, 30, 40, 50, 60, 70, 255};
        ds->putAndInsertUint16Array(DCM_PixelData, pixels, 9);
    }));
    Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
    ASSERT_EQ(rec->has16BitPlane, 1);
    EXPECT_EQ(Samples(rec.get()), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 255}));
    EXPECT_EQ(rec->largestPixelValue, 255);
}

}  // namespace

namespace {

// Window and intercept numbers that no integer of the record holds are clamped or left out,
// never cast as they stand (a centre of 1e300 once became INT_MIN, a width of 70000 4464).
TEST_F(LoadDicomImageTest, WindowAndInterceptNumbersBeyondTheRecordAreClampedOrLeftOut) {
    // Signed CT data: the window runs from 32768 - intercept + centre - width / 2, clipped to
    // the 16 bits; -1 takes the window from the pixel range.
    const struct {
        const char* centre;
        const char* width;
        const char* intercept;
        std::int32_t minimum, maximum;
        double rescaleIntercept;
    } cases[] = {
        {"40", "400", "-1024", 33632, 34032, -1024.0},
        {"1e300", "400", "-1024", 65533, 65535, -1024.0},
        {"-1e300", "400", "0", 0, 2, 0.0},
        {"40", "70000", "0", 41, 65535, 0.0},
        {"40", "1e300", "0", 41, 65535, 0.0},
        {"NaN", "400", "0", -1, -1, 0.0},
        {"40", "NaN", "0", -1, -1, 0.0},
        {"40", "400", "1e300", 32608, 33008, 0.0},
        {"40", "400", "NaN", 32608, 33008, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.centre) + "/" + c.width + "/" + c.intercept);
        const std::string path = Path("numbers.dcm");
        ASSERT_TRUE(dicomtest::WriteImage({Kind::kSigned16}, Syntax::kExplicit, path, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_Modality, "CT");
            ds->putAndInsertString(DCM_WindowCenter, c.centre);
            ds->putAndInsertString(DCM_WindowWidth, c.width);
            ds->putAndInsertString(DCM_RescaleIntercept, c.intercept);
        }));
        Record rec;
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
        EXPECT_DOUBLE_EQ(rec->rescaleIntercept, c.rescaleIntercept);
        EXPECT_EQ(rec->windowMinimum, c.minimum < 0 ? rec->smallestPixelValue : c.minimum);
        EXPECT_EQ(rec->windowMaximum, c.maximum < 0 ? rec->largestPixelValue : c.maximum);
    }
}

// Compressed pixel data are decoded at the header's size before the loader's own checks: a
// header the record cannot hold, an RLE image far beyond its fragments or a JPEG header beyond
// its stream's frame is refused first.
TEST_F(LoadDicomImageTest, CompressedPixelDataOfImpossibleSizesAreRefusedBeforeDecoding) {
    const struct {
        const char* name;
        Syntax syntax;
        Kind kind;
        Uint16 rows, columns;
        const char* frames;
    } cases[] = {
        {"RLE 20000 x 20000 from a few hundred bytes", Syntax::kRle, Kind::kMono8, 20000, 20000, nullptr},
        {"RLE with more frames than its fragments hold", Syntax::kRle, Kind::kMono8, 30, 40, "100000"},
        {"JPEG lossless beyond 1 GiB", Syntax::kJpegLossless, Kind::kUnsigned12, 40000, 40000, nullptr},
        {"JPEG lossless beyond its stream", Syntax::kJpegLossless, Kind::kUnsigned12, 20000, 20000, nullptr},
        {"JPEG baseline beyond its stream", Syntax::kJpegBaseline, Kind::kMono8, 20000, 20000, nullptr},
        {"JPEG-LS beyond its stream", Syntax::kJpegLs, Kind::kMono8, 20000, 20000, nullptr},
        {"JPEG-LS beyond 1 GiB", Syntax::kJpegLs, Kind::kUnsigned12, 40000, 40000, nullptr},
        {"JPEG-LS frames beyond 1 GiB", Syntax::kJpegLs, Kind::kMono8, 30, 40, "2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        const std::string path = Path("big.dcm");
        ASSERT_TRUE(dicomtest::WriteImage({c.kind, 40, 30}, c.syntax, path));
        {
            // The header changed after encoding, as a hostile file has it.
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(path.c_str()).good());
            DcmDataset* ds = file.getDataset();
            ds->putAndInsertUint16(DCM_Rows, c.rows);
            ds->putAndInsertUint16(DCM_Columns, c.columns);
            if (c.frames) ds->putAndInsertString(DCM_NumberOfFrames, c.frames);
            ASSERT_TRUE(file.saveFile(path.c_str(), ds->getOriginalXfer()).good());
        }
        Record rec;
        imaging::AllocationWatch watch(std::size_t{8} << 20);  // stands for the machine's memory
        EXPECT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), dicom::kDicomLoadError);
        EXPECT_LE(watch.Largest(), std::size_t{1} << 20);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
        EXPECT_EQ(boxes.Boxes()[0].text, kv::Translate(dicom::kDicomTooLargeText));
        EXPECT_FALSE(imaging::IsValidImage(rec->displayImage));
        boxes.Clear();
        // The series loader decodes the first frame only.
        if (c.frames && c.syntax != Syntax::kRle) continue;
        Record page;
        EXPECT_EQ(dicom::LoadDicomFrame(path.c_str(), page.get(), 1, 0, 0, 0), dicom::kDicomLoadError);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
        EXPECT_EQ(boxes.Boxes()[0].text, kv::Translate(dicom::kDicomTooLargeText));
    }
}

}  // namespace
