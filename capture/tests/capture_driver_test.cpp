// The capture module over the pattern device: kinds 0 and 2 from loading to closing, the
// options menu and its commands, the still as a bitmap file and "video.ini".
#include "capture/capture_driver.h"

#include <gtest/gtest.h>

#include "base/settings_file.h"
#include "capture/tests/capture_fixture.h"
#include "controls/dib_file.h"
#include "platform/message_box.h"

namespace {

using capturetest::CaptureRoot;
using capturetest::RecordingHost;
using capturetest::RecordingOwner;

class CaptureDriverTest : public ::testing::Test {
protected:
    // The tests expect exactly one device, the pattern one, which holds only while no /dev/video
    // node exists. A skip here also keeps the test body from running.
    void SetUp() override {
        if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    }
    // Its constructor selects the pattern device and makes the temporary folder the current one;
    // its destructor resets the driver, so one test's settings do not reach the next.
    CaptureRoot root;
    RecordingHost host;
    RecordingOwner owner;
    platform::MessageBoxRecorder boxes;
};

// Follows kind 0 in the order the module is used: load, enumerate, set the context, open, work the
// menu, take a still, close.
TEST_F(CaptureDriverTest, VideoForWindowsKindRunsFromLoadToClose) {
    capture::VideoDriverKind = 0;
    capture::SetVideoOverlayMode(1);
    ASSERT_EQ(capture::LoadVideoDriver(), 1);
    ASSERT_EQ(capture::EnumVideoDevices(), 1);
    EXPECT_STREQ(capture::VideoDeviceTable[0], "Kolvanto test pattern 1.0.0");
    capture::SetVideoCaptureContext(root.Root().Path().c_str(), 40, 50, &host, &owner, 0, 32958);
    ASSERT_EQ(capture::OpenVideoDevice(0, "Kolvanto test pattern 1.0.0"), 1);
    // The preview takes the device's size; no overlay here, so preview mode whatever was set.
    ASSERT_FALSE(host.sizes.empty());
    // The size comes from the device, not from the host, whose client area is 180 x 160.
    EXPECT_EQ(host.sizes.back(), std::make_pair(320, 240));
    EXPECT_EQ(host.shown, 1);
    EXPECT_NE(host.source, nullptr);
    // Mode 1 was asked for before loading; opening has put it back to 0.
    EXPECT_EQ(capture::VideoOverlayMode(), 0);
    ASSERT_EQ(owner.entries.size(), 3u);
    EXPECT_EQ(owner.entries[0].text, "Video Format...");
    EXPECT_EQ(owner.entries[1].text, "Video Source...");
    EXPECT_EQ(owner.entries[2].text, "Video Display...");
    // Entry ids count up from the 32958 given with the context, so the third entry has 32958 + 2 =
    // 32960.
    EXPECT_EQ(owner.entries[2].id, 32960u);

    // The format entry: a new size for host and preview; the others run their dialogs.
    capture::OnVideoOptionsCommand(0);
    // The recording owner answers the format dialog with format 1, which is 640 x 480 on the
    // pattern device.
    int w = 0, h = 0;
    capture::GetVideoPreviewSize(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 480));
    EXPECT_EQ(host.sizes.back(), std::make_pair(640, 480));
    capture::OnVideoOptionsCommand(1);
    capture::OnVideoOptionsCommand(2);
    // There are only three entries, so index 7 must run nothing; the list below would show a
    // fourth run.
    capture::OnVideoOptionsCommand(7);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"format", "source", "display"}));

    // The still: a 24-bit bitmap file of the frame.
    const std::string still = root / "tomoin/still.dib";
    ASSERT_EQ(capture::SaveVideoStill(still.c_str()), 1);
    controls::HGLOBAL dib = controls::LoadDibFile(still);
    ASSERT_TRUE(dib);
    controls::BITMAPINFOHEADER header;
    ASSERT_TRUE(controls::GetDibHeader(dib.get(), &header));
    // The still has the size chosen through the format entry, not the 320 x 240 from opening.
    EXPECT_EQ(header.biWidth, 640);
    EXPECT_EQ(header.biHeight, 480);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(capture::StopVideoPreview(), 0);
    EXPECT_EQ(capture::SaveVideoStill(still.c_str()), 0);  // no picture, no still
    EXPECT_EQ(capture::StartVideoPreview(), 0);

    capture::CloseVideoDriver();
    EXPECT_FALSE(capture::VideoDeviceOpen());
    EXPECT_EQ(host.source, nullptr);
    const std::string ini = root / "video.ini";
    char text[64] = {};
    kv::IniReadString("VFW0", "Driver", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "Kolvanto test pattern 1.0.0");
    // The fallback is 0, so 640 can only come from a stored key.
    EXPECT_EQ(kv::IniReadInt("VFW0", "PrevDx", 0, ini.c_str()), 640);
    EXPECT_EQ(kv::IniReadInt("VFW0", "PrevDy", 0, ini.c_str()), 480);
    // Covers the whole run: even the refused still and the unknown menu index brought up no
    // message.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Kind 2 differs from kind 0 in three visible ways: the host is placed at a position instead of
// only sized, the menu has a single entry, and the settings go to another section.
TEST_F(CaptureDriverTest, FrameGrabberKindPlacesTheHostAndRemembersItsSection) {
    capture::VideoDriverKind = 2;
    // Enumerating before the driver is loaded finds nothing and reports it; the same call succeeds
    // after loading.
    EXPECT_EQ(capture::EnumVideoDevices(), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No MatrixVision Videodriver found!");
    ASSERT_EQ(capture::LoadVideoDriver(), 1);
    ASSERT_EQ(capture::EnumVideoDevices(), 1);
    capture::SetVideoCaptureContext(root.Root().Path().c_str(), 40, 50, &host, &owner, 0, 32958);
    ASSERT_EQ(capture::OpenVideoDevice(0, capture::VideoDeviceTable[0]), 1);
    ASSERT_FALSE(host.placed.empty());
    // 40 and 50 are the position from the context, followed by the device's size.
    EXPECT_EQ(host.placed.back(), (std::vector<int>{40, 50, 320, 240}));
    ASSERT_EQ(owner.entries.size(), 1u);
    EXPECT_EQ(owner.entries[0].text, "Video Options...");
    capture::OnVideoOptionsCommand(0);
    // A new format changes the size and leaves the position as it was.
    EXPECT_EQ(host.placed.back(), (std::vector<int>{40, 50, 640, 480}));
    capture::CloseVideoDriver();
    const std::string ini = root / "video.ini";
    EXPECT_EQ(kv::IniReadInt("MatrixVision", "PrevDx", 0, ini.c_str()), 640);
    // Read with fallback 0, so -1 shows that the key was really written.
    EXPECT_EQ(kv::IniReadInt("MatrixVision", "PinInp", 0, ini.c_str()), -1);
    EXPECT_FALSE(capture::VideoDriverLoaded());
}

// Each step replaces only part of the context, so the driver loaded at the start serves all the
// failures that follow.
TEST_F(CaptureDriverTest, FailuresOfTheDriverLayer) {
    // No preview host: no opening.
    capture::VideoDriverKind = 0;
    capture::LoadVideoDriver();
    capture::SetVideoCaptureContext(root.Root().Path().c_str(), 0, 0, nullptr, nullptr, 0, 32958);
    EXPECT_EQ(capture::OpenVideoDevice(0, "x"), 0);
    // A driver index without a device.
    capture::SetVideoCaptureContext(nullptr, 0, 0, &host, nullptr, 0, 32958);
    // The host is valid this time, so the refusal comes from the index.
    EXPECT_EQ(capture::OpenVideoDevice(3, "x"), 0);
    // The options menu: an owner that is no window, a missing submenu.
    owner.window = false;
    capture::SetVideoCaptureContext(nullptr, 0, 0, &host, &owner, 0, 32958);
    capture::BuildVideoOptionsMenu();
    owner.window = true;
    owner.subMenu = false;
    capture::BuildVideoOptionsMenu();
    // Exactly two boxes, one for each menu attempt: the two refused openings before them stayed
    // silent.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No valid DialogWindow-Handle!");
    EXPECT_EQ(boxes.Boxes()[1].text, "No valid SubMenu-Handle!");
    // No devices at all.
    kvtest::ScopedEnv none("KOLVANTO_TEST_CAPTURE", nullptr);
    // The pattern device is switched off for the rest of the test, and SetUp has ruled out real
    // ones, so the driver is loaded but has nothing to list.
    EXPECT_EQ(capture::EnumVideoDevices(), 0);
    EXPECT_EQ(boxes.Boxes().back().text, "No Video Devices found!");
}

}  // namespace
