#include "processing/geometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell_state.h"
#include "app/start_word.h"
#include "base/suffix_block.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "platform/message_box.h"

namespace {

using kvtest::Record;

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    void Reset() {
        app::OperatingMode = 0;
        app::OperatingSubMode = 0;
        app::pVData = nullptr;
    }
    // A raw image of w x h with the values 1, 2, 3 ... row by row, an 8-bit shown image and
    // the X-ray flags of a grey DICOM image.
    static void MakeRaw(Record& rec, int w, int h, const std::vector<int>& values) {
        rec->width = w;
        rec->height = h;
        rec->rawBuffer = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(w) * h, 2));
        for (int i = 0; i < w * h; ++i) rec->rawBuffer[i] = static_cast<std::uint16_t>(values[i]);
        ASSERT_EQ(imaging::CreateImage(w, h, 8, &rec->displayImage), 0);
        std::vector<std::uint8_t> shown(values.begin(), values.end());
        imaging::WritePixelRect(rec->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, shown.data());
        rec->xray = 1;
        rec->has16BitPlane = 1;
    }
    static std::vector<int> Raw(Record& rec) {
        return std::vector<int>(rec->rawBuffer, rec->rawBuffer + rec->width * rec->height);
    }
    static std::vector<int> ShownPixels(Record& rec) {
        int w = 0, h = 0, bpp = 0;
        imaging::GetImageSize(rec->displayImage, &w, &h, &bpp);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h);
        imaging::ReadPixelRect(rec->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, bytes.data());
        return std::vector<int>(bytes.begin(), bytes.end());
    }
    static std::string Key(Record& rec, const char* key) {
        char v[32] = {};
        kv::SuffixGet(rec->suffixList, key, v, sizeof v);
        return v;
    }
    platform::MessageBoxRecorder boxes;
};

struct TurnCase {
    int degrees;
    int width, height;
    std::vector<int> pixels;
};

TEST_F(GeometryTest, QuarterTurnsMoveEveryPixel) {
    const TurnCase cases[] = {
        {90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {270, 2, 3, {3, 6, 2, 5, 1, 4}},
        {180, 3, 2, {6, 5, 4, 3, 2, 1}},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.degrees);
        Record rec;
        MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
        ASSERT_EQ(processing::RotateImage(rec.get(), c.degrees, 0), 0);
        EXPECT_EQ(rec->width, c.width);
        EXPECT_EQ(rec->height, c.height);
        EXPECT_EQ(Raw(rec), c.pixels);
        EXPECT_EQ(ShownPixels(rec).size(), 6u);
    }
}

TEST_F(GeometryTest, AbsoluteRotationsFollowTheirTable) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 1);
    EXPECT_EQ(rec->rotation, 90);
    EXPECT_EQ(Key(rec, "DCM_GRD"), "90");
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 0);
    EXPECT_EQ(processing::RotateImageTo270(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(processing::RotateImageTo0(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Key(rec, "DCM_GRD"), "0");

    // A stored angle of 45 only records the target.
    rec->rotation = 45;
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 1);
    EXPECT_EQ(rec->rotation, 90);
    EXPECT_EQ(Key(rec, "DCM_GRD"), "90");
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(GeometryTest, MirroringTwiceRestoresThePixels) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(processing::FlipImageVertical(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(ShownPixels(rec), (std::vector<int>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(Key(rec, "DCM_SPX"), "1");
    ASSERT_EQ(processing::FlipImageVertical(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Key(rec, "DCM_SPX"), "0");
    ASSERT_EQ(processing::FlipImageHorizontal(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Key(rec, "DCM_SPY"), "1");
}

TEST_F(GeometryTest, HorizontalFlipMovesColourTriplets) {
    Record rec;
    rec->width = 2;
    rec->height = 1;
    rec->has24BitPlane = 1;
    rec->pixelPlane = static_cast<std::uint8_t*>(std::malloc(6));
    const std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(rec->pixelPlane, rgb, 6);
    ASSERT_EQ(imaging::CreateImage(2, 1, 24, &rec->displayImage), 0);
    ASSERT_EQ(processing::FlipImageHorizontal(rec.get(), 0), 1);
    EXPECT_EQ(std::vector<int>(rec->pixelPlane, rec->pixelPlane + 6), (std::vector<int>{4, 5, 6, 1, 2, 3}));
}

TEST_F(GeometryTest, QuarterTurnExchangesASingleMirrorFlag) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    rec->verticalMirror = 1;
    ASSERT_EQ(processing::RotateImage(rec.get(), 90, 0), 0);
    EXPECT_EQ(rec->verticalMirror, 0);
    EXPECT_EQ(rec->horizontalMirror, 1);
    EXPECT_EQ(Key(rec, "DCM_SPX"), "0");
    EXPECT_EQ(Key(rec, "DCM_SPY"), "1");
    rec->verticalMirror = 1;
    ASSERT_EQ(processing::RotateImage(rec.get(), 270, 0), 0);
    EXPECT_EQ(rec->verticalMirror, 1);
    EXPECT_EQ(rec->horizontalMirror, 1);
}

TEST_F(GeometryTest, KeyRule) {
    // An image that is neither acquired nor a grey DICOM X-ray changes in memory only.
    Record plain;
    MakeRaw(plain, 3, 2, {1, 2, 3, 4, 5, 6});
    plain->xray = 0;
    ASSERT_EQ(processing::FlipImageVertical(plain.get(), 0), 1);
    EXPECT_EQ(plain->verticalMirror, 1);
    EXPECT_EQ(kv::SuffixFindKey(plain->suffixList, "DCM_SPX"), -1);

    // Acquisition modes write into the acquisition record as well.
    Record acquisition;
    app::pVData = acquisition.get();
    app::OperatingMode = 3;
    app::OperatingSubMode = 2;
    ASSERT_EQ(processing::FlipImageHorizontal(plain.get(), 0), 1);
    EXPECT_EQ(Key(plain, "DCM_SPY"), "1");
    EXPECT_EQ(Key(acquisition, "DCM_SPY"), "1");
}

TEST_F(GeometryTest, CollageIsRefused) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    rec->tileCount = 4;
    EXPECT_EQ(processing::FlipImageVertical(rec.get(), 0), -1);
    EXPECT_EQ(processing::FlipImageHorizontal(rec.get(), 0), -1);
    EXPECT_EQ(processing::RotateImage(rec.get(), 90, 0), -1);
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 0);
    EXPECT_EQ(rec->rotation, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12157\nError when rotating the image!");
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
