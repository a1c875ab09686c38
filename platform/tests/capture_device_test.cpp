// The capture devices: the built-in test device listed only when KOLVANTO_TEST_CAPTURE names
// it, its pattern with rising frame numbers, a picture file shown as it is, and its settings.
#include "platform/capture_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testsupport/test_support.h"

namespace {

// Looks for a device node in each slot. A real one could take index 0 or lengthen the list, so the
// tests below skip when one exists.
bool NoRealVideoDevices() {
    for (int i = 0; i < platform::kCaptureDeviceSlots; ++i)
        if (std::filesystem::exists("/dev/video" + std::to_string(i))) return false;
    return true;
}

TEST(CaptureDevice, TestDeviceListedOnlyWhenNamed) {
    if (!NoRealVideoDevices()) GTEST_SKIP() << "a real video device is present";
    {
        // The inner block ends this setting before the next one is made.
        kvtest::ScopedEnv none("KOLVANTO_TEST_CAPTURE", nullptr);
        EXPECT_TRUE(platform::ListCaptureDevices().empty());
        EXPECT_FALSE(platform::CaptureDevice::Open(0));
    }
    kvtest::ScopedEnv pattern("KOLVANTO_TEST_CAPTURE", "pattern");
    const auto list = platform::ListCaptureDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_EQ(list[0].card, "Kolvanto test pattern");
    // The test device opens only at the index it is listed under.
    EXPECT_FALSE(platform::CaptureDevice::Open(1));
    EXPECT_FALSE(platform::CaptureDevice::Open(10));
    // A value that is neither "pattern" nor an existing picture lists no device.
    kvtest::ScopedEnv missing("KOLVANTO_TEST_CAPTURE", "/no/such/picture.ppm");
    EXPECT_TRUE(platform::ListCaptureDevices().empty());
}

TEST(CaptureDevice, PatternFramesCarryRisingNumbersAndFollowTheFormat) {
    if (!NoRealVideoDevices()) GTEST_SKIP() << "a real video device is present";
    kvtest::ScopedEnv pattern("KOLVANTO_TEST_CAPTURE", "pattern");
    auto device = platform::CaptureDevice::Open(0);
    ASSERT_TRUE(device);
    platform::CaptureFrame frame;
    EXPECT_FALSE(device->GrabStill(&frame));  // not streaming
    ASSERT_TRUE(device->Start());
    std::uint64_t last = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(device->GrabStill(&frame));
        EXPECT_EQ(frame.width, 320);
        EXPECT_EQ(frame.height, 240);
        // The number read out of the picture must match the frame's own, which ties the pixels to
        // that frame.
        EXPECT_EQ(platform::PatternFrameNumber(frame), frame.number);
        // last starts at 0, so the first frame's number must be at least 1.
        EXPECT_GT(frame.number, last);
        last = frame.number;
    }
    // The first bar is white, the last black.
    const std::size_t row = 120 * 320 * 3;
    EXPECT_EQ(frame.rgb[row + 0], 255);
    EXPECT_EQ(frame.rgb[row + 319 * 3 + 2], 0);

    const auto formats = device->Formats();
    // An ASSERT, because formats[1] is read below.
    ASSERT_GE(formats.size(), 2u);
    ASSERT_TRUE(device->SetFormat(1));
    EXPECT_EQ(device->Width(), formats[1].width);
    // Grabs without a new Start: a change of format must keep the stream running.
    ASSERT_TRUE(device->GrabStill(&frame));
    EXPECT_EQ(frame.width, formats[1].width);
    EXPECT_FALSE(device->SetFormat(99));

    const auto controls = device->Controls();
    ASSERT_EQ(controls.size(), 1u);
    ASSERT_TRUE(device->SetControl(controls[0].id, 0));
    ASSERT_TRUE(device->GrabStill(&frame));
    EXPECT_EQ(frame.rgb[row + 0], 127);  // white bar darkened by 128
    EXPECT_FALSE(device->SetControl(controls[0].id, 999));
    device->Stop();
    // After Stop not even the last frame may be handed out.
    EXPECT_FALSE(device->LatestFrame(&frame));
}

TEST(CaptureDevice, PictureFileIsShownAsItIs) {
    if (!NoRealVideoDevices()) GTEST_SKIP() << "a real video device is present";
    kvtest::TempFolder folder;
    // 2 x 1: a red and a blue pixel.
    const std::string ppm = folder / "p.ppm";
    // The length 6 is needed because the pixels contain zero bytes, at which a plain C string
    // would end. The "# test" line makes the reader skip a header comment.
    kvtest::WriteFileBytes(ppm, std::string("P6\n# test\n2 1\n255\n") + std::string("\xFF\x00\x00\x00\x00\xFF", 6));
    kvtest::ScopedEnv picture("KOLVANTO_TEST_CAPTURE", ppm.c_str());
    auto device = platform::CaptureDevice::Open(0);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Info().card, "Kolvanto test picture");
    device->Start();
    platform::CaptureFrame frame;
    ASSERT_TRUE(device->GrabStill(&frame));
    EXPECT_EQ(frame.width, 2);
    // Red before blue shows that the byte order is kept.
    EXPECT_EQ(frame.rgb, (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
}

}  // namespace
