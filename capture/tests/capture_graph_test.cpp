// Driver kind 1 on the pattern device: the pins' sizes from and into "video.ini", the still from
// the grabber in the delivered frame's geometry, the bounded still wait, the options menu, and
// the section written on closing.
#include "capture/capture_graph_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/settings_file.h"
#include "capture/capture_driver.h"
#include "capture/tests/capture_fixture.h"
#include "platform/capture_graph.h"
#include "platform/message_box.h"

namespace {

using capturetest::CaptureRoot;
using capturetest::RecordingHost;
using capturetest::RecordingOwner;

constexpr const char* kPattern = "Kolvanto test pattern";

class CaptureGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
        capture::VideoDriverKind = 1;
        ini = root / "video.ini";
        // Real time: a still waits for a frame of the streaming thread, which the sanitizers slow.
        platform::SetTimeScale(1);
    }
    void Section(std::initializer_list<std::pair<const char*, const char*>> keys) {
        for (const auto& [k, v] : keys) kv::IniWriteString(kPattern, k, v, ini.c_str());
    }
    bool Open() {
        capture::SetVideoCaptureContext(root.Root().Path().c_str(), 40, 50, &host, &owner, 0, 32958);
        return capture::LoadVideoDriver() == 1 && capture::OpenVideoDevice(0, kPattern) == 1;
    }
    static std::vector<std::uint8_t> ReadAll(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    }
    CaptureRoot root;
    RecordingHost host;
    RecordingOwner owner;
    platform::MessageBoxRecorder boxes;
    std::string ini;
};

TEST_F(CaptureGraphTest, DevicesAreListedByTheirNames) {
    ASSERT_EQ(capture::LoadVideoDriver(), 1);
    ASSERT_EQ(capture::EnumVideoDevices(), 1);
    EXPECT_STREQ(capture::VideoDeviceTable[0], kPattern);
    kvtest::ScopedEnv none("KOLVANTO_TEST_CAPTURE", nullptr);
    EXPECT_EQ(capture::EnumVideoDevices(), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No DeviceEnumerator found!");
}

TEST_F(CaptureGraphTest, UnsetSizesAreTakenFromThePinsAndWrittenOnClosing) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(capture::VideoDeviceOpen());
    int w = 0, h = 0;
    capture::graph::GetVideoCaptureSize(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 240));
    // No preview size stored: the preview pin's, which starts at the capture size.
    capture::GetVideoPreviewSize(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 240));
    EXPECT_EQ(host.placed.back(), (std::vector<int>{40, 50, 320, 240}));
    EXPECT_EQ(host.shown, 1);
    EXPECT_NE(host.source, nullptr);
    capture::CloseVideoDriver();
    EXPECT_EQ(host.source, nullptr);
    EXPECT_EQ(kv::IniReadInt(kPattern, "CapDx", 0, ini.c_str()), 320);
    EXPECT_EQ(kv::IniReadInt(kPattern, "CapDy", 0, ini.c_str()), 240);
    EXPECT_EQ(kv::IniReadInt(kPattern, "PinInp", 0, ini.c_str()), -1);
    // Closed again without a load: the device's section is still written.
    std::filesystem::remove(ini);
    capture::CloseVideoDriver();
    EXPECT_EQ(kv::IniReadInt(kPattern, "PrevDx", 0, ini.c_str()), 320);
}

TEST_F(CaptureGraphTest, StoredSizesAreForcedOnThePinsKeepingTheRowOrder) {
    Section({{"CapDx", "640"}, {"CapDy", "480"}, {"PrevDx", "320"}, {"PrevDy", "240"}});
    ASSERT_TRUE(Open());
    platform::VideoPinFormat pin;
    ASSERT_TRUE(capture::graph::CurrentCaptureGraph()->CapturePinFormat(&pin));
    EXPECT_EQ(pin.width, 640);
    EXPECT_EQ(pin.height, -480);
    ASSERT_TRUE(capture::graph::CurrentCaptureGraph()->PreviewPinFormat(&pin));
    EXPECT_EQ(pin.width, 320);
    EXPECT_EQ(pin.height, -240);
    EXPECT_EQ(host.sizes.back(), std::make_pair(320, 240));

    // The still has the capture's geometry whatever the preview's, with the pattern's pixels.
    const std::string still = root / "still.bmp";
    ASSERT_EQ(capture::SaveVideoStill(still.c_str()), 1);
    const std::vector<std::uint8_t> b = ReadAll(still);
    constexpr std::size_t stride = 640 * 3;
    ASSERT_EQ(b.size(), 54 + stride * 480);
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 18), 640u);
    EXPECT_EQ(Le32(b, 22), 480u);
    EXPECT_EQ(b[28], 24);
    // Top row, x = 100: the second bar (yellow) as blue, green, red, in the last stored row.
    const std::size_t top = 54 + stride * 479 + 100 * 3;
    EXPECT_EQ((std::vector<int>{b[top], b[top + 1], b[top + 2]}), (std::vector<int>{0, 255, 255}));
    // Bottom row, x = 600: the last bar (black).
    const std::size_t bottom = 54 + 600 * 3;
    EXPECT_EQ((std::vector<int>{b[bottom], b[bottom + 1], b[bottom + 2]}), (std::vector<int>{0, 0, 0}));
}

TEST_F(CaptureGraphTest, StillWhileStoppedEndsAtTheBound) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(capture::StopVideoPreview(), 0);
    const std::string still = root / "none.bmp";
    platform::SetTimeScale(100);
    platform::ResetSleepCount();
    EXPECT_EQ(capture::SaveVideoStill(still.c_str()), 0);
    EXPECT_EQ(platform::SleepCount(), capture::graph::kStillWaitBound / 10);
    EXPECT_FALSE(std::filesystem::exists(still));
    // Running again, a still is written; a target that cannot be created fails at once.
    platform::SetTimeScale(1);
    ASSERT_EQ(capture::StartVideoPreview(), 0);
    EXPECT_EQ(capture::SaveVideoStill((root / "still.bmp").c_str()), 1);
    EXPECT_EQ(capture::SaveVideoStill((root / "no/such/folder/x.bmp").c_str()), 0);
    // Nothing open: no still at all.
    capture::CloseVideoDriver();
    EXPECT_EQ(capture::SaveVideoStill((root / "later.bmp").c_str()), 0);
}

TEST_F(CaptureGraphTest, FormatEntryRebuildsTheGraphAtTheNewSize) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(owner.entries.size(), 2u);
    EXPECT_EQ(owner.entries[0].text, "Video Format...");
    EXPECT_EQ(owner.entries[1].text, "Video Source...");
    EXPECT_EQ(owner.entries[1].id, 32959u);
    owner.formatChoice = 1;
    capture::OnVideoOptionsCommand(0);
    capture::OnVideoOptionsCommand(1);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"format", "source"}));
    int w = 0, h = 0;
    capture::graph::GetVideoCaptureSize(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 480));
    // The rebuilt preview branch starts at the new capture size.
    EXPECT_EQ(host.placed.back(), (std::vector<int>{40, 50, 640, 480}));
    EXPECT_TRUE(capture::graph::CurrentCaptureGraph()->Running());
    EXPECT_EQ(capture::SaveVideoStill((root / "big.bmp").c_str()), 1);
    EXPECT_EQ(std::filesystem::file_size(root / "big.bmp"), 54u + 640 * 3 * 480);
}

TEST_F(CaptureGraphTest, OpeningFailuresNameTheirCause) {
    capture::SetVideoCaptureContext(root.Root().Path().c_str(), 0, 0, nullptr, &owner, 0, 32958);
    EXPECT_EQ(capture::OpenVideoDevice(0, kPattern), 0);  // not loaded: no message
    capture::LoadVideoDriver();
    EXPECT_EQ(capture::OpenVideoDevice(0, kPattern), 0);
    capture::SetVideoCaptureContext(nullptr, 0, 0, &host, &owner, 0, 32958);
    EXPECT_EQ(capture::OpenVideoDevice(0, nullptr), 0);
    EXPECT_EQ(capture::OpenVideoDevice(0, ""), 0);
    EXPECT_EQ(capture::OpenVideoDevice(0, "Another camera"), 0);
    std::vector<std::string> texts;
    for (const auto& b : boxes.Boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"No VideoWindow!", "No DeviceString!", "No Device Name!",
                                               "Could not find the capture device!"}));
    EXPECT_FALSE(capture::VideoDeviceOpen());
}

}  // namespace
