// The dermatology camera's VISCA channel against a scripted camera on the other side of a
// pseudo-terminal: command bytes, replies, retries, the initialisation thread and the lens
// switch that the single-image foot switch runs.
#include "capture/derma_camera.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/foot_switch.h"
#include "capture/tests/capture_fixture.h"
#include "capture/tests/scripted_camera.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "platform/threads.h"

namespace {

using Bytes = capturetest::ViscaBytes;

// The VISCA commands the tests compare against most often. The first byte addresses the receiver,
// 0x88 for a broadcast and 0x81 for the first camera, and 0xFF ends each message.
const Bytes kAddressSet{0x88, 0x30, 0x01, 0xFF};
const Bytes kInterfaceClear{0x81, 0x01, 0x00, 0x01, 0xFF};
const Bytes kFocusAuto{0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};

using capturetest::ScriptedCamera;

// A healthy camera: the address reply, acknowledge and completion.
Bytes HealthyReply(const Bytes& command) { return capturetest::HealthyViscaReply(command); }

// Saves and restores the global shell state that the camera and foot switch threads share with the
// test. Tests that run DermaCameraBody put the pty path in footSwitch2 and let the thread open the
// port; tests that call the commands directly open it with OpenCameraPort first.
class DermaCameraTest : public ::testing::Test {
protected:
    // The stop flag has to be 0 before a test starts a thread, as TearDown leaves it at 1. The
    // device settings are saved whole because tests write ports, zoom and white balance straight
    // into them.
    void SetUp() override {
        saved_ = shell::Devices;
        shell::ThreadStopFlag = 0;
        shell::DermaCameraReady = 0;
        platform::ClearScriptedModemLines();
    }
    // The order matters: raise the stop flag, join the threads, and only then close the port and
    // put the settings back, so that no running thread loses its port or sees the settings change
    // under it.
    void TearDown() override {
        shell::ThreadStopFlag = 1;
        platform::JoinThreads(20000);
        platform::ResetShutdownForTests();
        capture::CloseSerialPort(capture::kDermaCameraPort);
        shell::Devices = saved_;
        shell::DermaCameraReady = 0;
        shell::OperatingMode = shell::kModeNormal;
        shell::FootSwitchThreadCount = 0;
        platform::ClearScriptedModemLines();
        platform::SetTimeScale(100);
    }
    // Polls in real time, whatever the time scale: 1000 steps of 10 ms, so about ten seconds at
    // most. The condition is asked once more at the end, so one that comes true during the last
    // sleep still counts.
    static bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) usleep(10000);
        return done();
    }
    bool OpenCameraPort(const std::string& path) {
        return capture::OpenSerialPort(capture::kDermaCameraPort, path.c_str(), 9600, 'N', 8, 1, 'd') == 1;
    }
    capturetest::CaptureRoot root_;
    shell::DeviceSettings saved_;
    platform::MessageBoxRecorder boxes_;
};

// The zoom value is sent as four half-bytes, high one first: 750 is 0x2EE and goes out as 00 02 0E
// 0E, 1023 is 0x3FF and goes out as 00 03 0F 0F. ZoomWide sends zeros even with videoZoom1 at 750.
// The micro white preset takes videoWhite1, the macro one videoWhite0.
TEST(ViscaCommandBytes, FollowTheSettings) {
    const shell::DeviceSettings saved = shell::Devices;
    // The reply count is 2 where an acknowledge and a completion follow, and 1 for the address set
    // and the interface clear, which get a single answer.
    struct Case {
        capture::ViscaCommand command;
        int zoom1, white0, white1;
        Bytes bytes;
        int replies;
    } cases[] = {
        {capture::ViscaCommand::ZoomMicro, 750, 1, 2, {0x81, 0x01, 0x04, 0x47, 0x00, 0x02, 0x0E, 0x0E, 0xFF}, 2},
        {capture::ViscaCommand::ZoomMicro, 0, 1, 2, {0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF}, 2},
        {capture::ViscaCommand::ZoomMicro, 1023, 1, 2, {0x81, 0x01, 0x04, 0x47, 0x00, 0x03, 0x0F, 0x0F, 0xFF}, 2},
        {capture::ViscaCommand::ZoomWide, 750, 1, 2, {0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF}, 2},
        {capture::ViscaCommand::WhitePresetMicro, 750, 1, 2, {0x81, 0x01, 0x07, 0x55, 0x02, 0xFF}, 2},
        {capture::ViscaCommand::WhitePresetMacro, 750, 0, 2, {0x81, 0x01, 0x07, 0x55, 0x00, 0xFF}, 2},
        {capture::ViscaCommand::AddressSet, 750, 1, 2, {0x88, 0x30, 0x01, 0xFF}, 1},
        {capture::ViscaCommand::InterfaceClear, 750, 1, 2, {0x81, 0x01, 0x00, 0x01, 0xFF}, 1},
        {capture::ViscaCommand::FocusAuto, 750, 1, 2, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, 2},
        {capture::ViscaCommand::Command0754, 750, 1, 2, {0x81, 0x01, 0x07, 0x54, 0x00, 0xFF}, 2},
        {capture::ViscaCommand::AutoExposure, 750, 1, 2, {0x81, 0x01, 0x04, 0x39, 0x00, 0xFF}, 2},
        {capture::ViscaCommand::AutoWhiteBalance, 750, 1, 2, {0x81, 0x01, 0x04, 0x35, 0x00, 0xFF}, 2},
    };
    // The checks are EXPECTs, so a failing case does not leave the test before the settings are
    // restored; this test has no fixture to do it.
    for (const Case& c : cases) {
        shell::Devices.videoZoom1 = c.zoom1;
        shell::Devices.videoWhite0 = c.white0;
        shell::Devices.videoWhite1 = c.white1;
        EXPECT_EQ(capture::ViscaCommandBytes(c.command), c.bytes) << static_cast<int>(c.command);
        EXPECT_EQ(capture::ViscaReplyCount(c.command), c.replies);
    }
    shell::Devices = saved;
}

TEST_F(DermaCameraTest, ErrorCompletionIsTriedThreeTimesEachFollowedByTheClear) {
    platform::SetTimeScale(10);
    ScriptedCamera camera([](const Bytes& c) -> Bytes {
        // Byte 3 is 0x38 in the focus command alone, so only that one fails: a normal acknowledge
        // (0x41), then a completion whose 0x61 marks an error. The clears between the tries are
        // answered normally.
        if (c[0] == 0x81 && c[3] == 0x38) return {0x90, 0x41, 0xFF, 0x90, 0x61, 0x41, 0xFF};
        return HealthyReply(c);
    });
    ASSERT_TRUE(OpenCameraPort(camera.Path()));
    EXPECT_EQ(capture::RetryVisca(capture::ViscaCommand::FocusAuto), 0);
    // Three tries with one clear each make six messages; the last try is followed by a clear too,
    // although no further try comes.
    const std::vector<Bytes> expected{kFocusAuto, kInterfaceClear, kFocusAuto, kInterfaceClear, kFocusAuto, kInterfaceClear};
    EXPECT_EQ(camera.Received(), expected);
    // An error in the acknowledge ends the command before the completion.
    EXPECT_EQ(capture::ViscaAutoExposure(), 1);
}

TEST_F(DermaCameraTest, SixteenBytesWithoutTerminatorFailAtOnce) {
    platform::SetTimeScale(1);  // a time-out would take ten seconds: the failure must come first
    // Twenty bytes are more than the sixteen the reader accepts, and none is 0xFF, so the limit is
    // reached without waiting for another byte.
    ScriptedCamera camera([](const Bytes&) { return Bytes(20, 0x90); });
    ASSERT_TRUE(OpenCameraPort(camera.Path()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(capture::ViscaInterfaceClear(), 0);
    // A failure by the time-out cannot come sooner than the byte wait: this one came before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(capture::kViscaByteWaitMs));
}

TEST_F(DermaCameraTest, InitialisationSendsTheSequenceAndSetsReady) {
    platform::SetTimeScale(10);
    ScriptedCamera camera(HealthyReply);
    // The initialisation thread takes its port from footSwitch2, so the path must be in place
    // before the thread starts.
    std::strcpy(shell::Devices.footSwitch2, camera.Path().c_str());
    shell::Devices.videoZoom1 = 750;
    ASSERT_TRUE(shell::StartWorkerThread(&capture::DermaCameraBody()));
    ASSERT_TRUE(WaitFor([] { return shell::DermaCameraReady.load() == 1; }));
    // A camera that answers at once gets the address set once.
    const std::vector<Bytes> expected{kAddressSet,
                                      kInterfaceClear,
                                      kFocusAuto,
                                      {0x81, 0x01, 0x07, 0x54, 0x00, 0xFF},
                                      {0x81, 0x01, 0x04, 0x39, 0x00, 0xFF},
                                      {0x81, 0x01, 0x04, 0x35, 0x00, 0xFF},
                                      {0x81, 0x01, 0x04, 0x47, 0x00, 0x02, 0x0E, 0x0E, 0xFF}};
    // Compared while the thread is still running: ready is set after the last command, and nothing
    // more may be sent while the thread waits for the stop flag.
    EXPECT_EQ(camera.Received(), expected);
    shell::ThreadStopFlag = 1;
    ASSERT_TRUE(WaitFor([] { return shell::DermaCameraReady.load() == 0; }));
    // Read as soon as ready has dropped, so the thread has to close the port before it clears the
    // flag.
    EXPECT_EQ(capture::SerialPortAt(capture::kDermaCameraPort), nullptr);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(DermaCameraTest, AddressSetIsRepeatedOnlyUntilTheCameraAnswers) {
    platform::SetTimeScale(100);
    // The camera is still waking up: it ignores the first address set.
    std::atomic<int> addressSets{0};
    ScriptedCamera camera([&](const Bytes& c) -> Bytes {
        // The counter moves only for address sets, since the comparison comes first. The first one
        // gets an empty reply, the second the healthy one.
        if (c == kAddressSet && ++addressSets == 1) return {};
        return HealthyReply(c);
    });
    std::strcpy(shell::Devices.footSwitch2, camera.Path().c_str());
    ASSERT_TRUE(shell::StartWorkerThread(&capture::DermaCameraBody()));
    ASSERT_TRUE(WaitFor([] { return shell::DermaCameraReady.load() == 1; }));
    const std::vector<Bytes> received = camera.Received();
    // Guards the three indexed reads below; the rest of the sequence is not checked here.
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0], kAddressSet);
    EXPECT_EQ(received[1], kAddressSet);
    EXPECT_EQ(received[2], kInterfaceClear);
}

TEST_F(DermaCameraTest, NoCameraIsReadyAfterTheTimeOuts) {
    platform::SetTimeScale(100);
    ScriptedCamera camera([](const Bytes&) { return Bytes{}; });
    std::strcpy(shell::Devices.footSwitch2, camera.Path().c_str());
    ASSERT_TRUE(shell::StartWorkerThread(&capture::DermaCameraBody()));
    // Ready means that the initialisation has run to its end, not that a camera answered: a silent
    // line sets it as well.
    ASSERT_TRUE(WaitFor([] { return shell::DermaCameraReady.load() == 1; }));
    // Three address sets, three clears, and five commands of three tries with a clear each. Each
    // try discards what the camera side has not read yet, so a slow reader may miss some.
    constexpr std::size_t kSent = 3u + 3u + 5u * 6u;
    // The result is dropped on purpose, as fewer than 36 messages are allowed. The wait only gives
    // a slow reader time, so that the upper limit below is tested against all that arrives.
    WaitFor([&] { return camera.Received().size() >= kSent; });
    const std::vector<Bytes> received = camera.Received();
    EXPECT_LE(received.size(), kSent);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), kAddressSet);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(DermaCameraTest, StopFlagEndsTheByteWait) {
    platform::SetTimeScale(1);
    ScriptedCamera camera([](const Bytes&) { return Bytes{}; });
    std::strcpy(shell::Devices.footSwitch2, camera.Path().c_str());
    ASSERT_TRUE(shell::StartWorkerThread(&capture::DermaCameraBody()));
    // The first received command shows that the thread has sent something and is now waiting for
    // the reply; raising the flag earlier could end the thread before any byte wait.
    ASSERT_TRUE(WaitFor([&] { return !camera.Received().empty(); }));
    shell::ThreadStopFlag = 1;
    // Ten seconds per byte would keep the thread for minutes; the flag ends the wait it came in:
    // that wait began with the command just received, so left to itself it would run on for
    // nearly a whole byte wait after the flag, not half of one.
    EXPECT_TRUE(platform::JoinThreads(capture::kViscaByteWaitMs / 2));
}

TEST_F(DermaCameraTest, MissingPortReports11127) {
    std::strcpy(shell::Devices.footSwitch2, "/dev/no-such-tty");
    std::atomic<int> stop{0};
    // Run on the test's own thread with a stop flag that stays 0, so the body must return by
    // itself when the port cannot be opened, and the box can be checked without waiting.
    capture::DermaCameraBody().Run(stop);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 5), "11127");
    // Unlike a silent camera, a port that does not open leaves ready at 0.
    EXPECT_EQ(shell::DermaCameraReady.load(), 0);
}

TEST_F(DermaCameraTest, LensSwitchSendsThePairsOnEveryChange) {
    platform::SetTimeScale(20);
    ScriptedCamera camera(HealthyReply);
    ASSERT_TRUE(OpenCameraPort(camera.Path()));
    // A second pty stands for the foot switch. Its CTS line is scripted by path, apart from the
    // camera's channel.
    capturetest::PtyPair single;
    shell::OperatingMode = shell::kModeDermatology;
    // Set by hand, because the initialisation thread that would set it does not run here; the port
    // was opened above for the same reason.
    shell::DermaCameraReady = 1;
    shell::Devices.videoZoom1 = 750;
    shell::Devices.videoWhite0 = 1;
    shell::Devices.videoWhite1 = 2;
    std::strcpy(shell::Devices.footSwitch1, single.Path().c_str());
    capturetest::RecordingTimerHost host;
    ASSERT_EQ(shell::StartFootSwitchThreads(host, &capture::SingleFootSwitchBody(), nullptr), 1);
    const Bytes micro{0x81, 0x01, 0x04, 0x47, 0x00, 0x02, 0x0E, 0x0E, 0xFF};
    const Bytes microWhite{0x81, 0x01, 0x07, 0x55, 0x02, 0xFF};
    const Bytes wide{0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF};
    const Bytes macroWhite{0x81, 0x01, 0x07, 0x55, 0x01, 0xFF};
    platform::SetScriptedModemLines(single.Path(), platform::kModemCts);
    // Each change waits for both commands of its pair before the line moves again, so that no
    // change is overtaken by the next. CTS on selects micro, CTS off wide, with the zoom sent
    // before the white preset.
    ASSERT_TRUE(WaitFor([&] { return camera.Received().size() >= 2; }));
    EXPECT_EQ(capture::DermaLensMicro.load(), 1);
    platform::SetScriptedModemLines(single.Path(), 0);
    ASSERT_TRUE(WaitFor([&] { return camera.Received().size() >= 4; }));
    platform::SetScriptedModemLines(single.Path(), platform::kModemCts);
    ASSERT_TRUE(WaitFor([&] { return camera.Received().size() >= 6; }));
    shell::ThreadStopFlag = 1;
    // The thread uses the local timer host and pty, so it must have ended before they go out of
    // scope.
    ASSERT_TRUE(WaitFor([] { return shell::FootSwitchThreadCount.load() == 0; }));
    // Three changes give exactly six commands: a line that stays as it is sends nothing again.
    const std::vector<Bytes> expected{micro, microWhite, wide, macroWhite, micro, microWhite};
    EXPECT_EQ(camera.Received(), expected);
}

}  // namespace
