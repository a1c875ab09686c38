// Serial ports of the video acquisition on pseudo-terminals: the port table's letter mapping,
// and the foot-switch threads with scripted modem lines.
#include "capture/foot_switch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/frame_timer_runs.h"
#include "capture/tests/capture_fixture.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "platform/threads.h"

namespace {

using SwitchPty = capturetest::PtyPair;

// One pseudo-terminal is opened and closed once per case, and the settings are read back from the
// device, so the comparison shows what really reached the line. The second half covers what the
// table returns for an index or a device it cannot use.
TEST(SerialPortTable, LettersMapToLineSettings) {
    SwitchPty pty;
    ASSERT_FALSE(pty.Path().empty());
    using platform::SerialFlowControl;
    using platform::SerialStopBits;
    // Parity and handshake letters are given in both cases, for example X and x, which both lead
    // to XonXoff. Stop values 0 and 1 give one stop bit, 2 and 3 give two.
    struct Case {
        char parity;
        int stop;
        char handshake;
        int baud;
        SerialStopBits stopBits;
        SerialFlowControl flow;
    } cases[] = {
        {'E', 1, 'N', 9600, SerialStopBits::One, SerialFlowControl::None},
        {'o', 2, 'r', 19200, SerialStopBits::Two, SerialFlowControl::CtsRts},
        {'M', 3, 'X', 38400, SerialStopBits::Two, SerialFlowControl::XonXoff},  // 1.5 is sent for CSTOPB
        {'s', 0, 'x', 4800, SerialStopBits::One, SerialFlowControl::XonXoff},
        {'n', 2, 'D', 9600, SerialStopBits::Two, SerialFlowControl::None},  // no DSR/DTR flow control here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.stop) + c.handshake);
        ASSERT_EQ(capture::OpenSerialPort(1, pty.Path().c_str(), c.baud, c.parity, 8, c.stop, c.handshake), 1);
        platform::SerialSettings s;
        ASSERT_TRUE(capture::SerialPortAt(1)->ReadBack(&s));
        EXPECT_EQ(s.baudRate, c.baud);
        EXPECT_EQ(s.stopBits, c.stopBits);
        EXPECT_EQ(s.flow, c.flow);
        // Closing empties slot 1, which the next case opens again; the null pointer afterwards
        // shows that the slot is free.
        capture::CloseSerialPort(1);
        EXPECT_EQ(capture::SerialPortAt(1), nullptr);
    }
    // Index 16 is refused without touching a device.
    EXPECT_EQ(capture::OpenSerialPort(16, pty.Path().c_str(), 9600, 'N', 8, 1, 'N'), 0);
    EXPECT_EQ(capture::ReadSerialByte(16), -1);
    EXPECT_EQ(capture::WriteSerialBytes(16, "x", 1), -1);
    EXPECT_EQ(capture::PurgeSerialPort(16), 0);
    EXPECT_EQ(capture::SerialInputCount(16), 0);
    // Here the index is valid and the device is not; the result is the same 0.
    EXPECT_EQ(capture::OpenSerialPort(0, "/no/such/tty", 9600, 'N', 8, 1, 'N'), 0);
    // A slot that is open: bytes out.
    ASSERT_EQ(capture::OpenSerialPort(0, pty.Path().c_str(), 9600, 'N', 8, 1, 'N'), 1);
    // The length is passed since the bytes are data, not a text. They go out to the other end of
    // the pseudo-terminal, so the input count of this end stays 0.
    EXPECT_EQ(capture::WriteSerialBytes(0, "\x81\x01", 2), 2);
    EXPECT_EQ(capture::SerialInputCount(0), 0);
    EXPECT_EQ(capture::PurgeSerialPort(0), 1);
    capture::CloseSerialPort(0);
}

// Starts real threads that talk to the tests through the globals in shell: requests, a stop flag
// and a thread count. A test changes the scripted lines or the flag and then waits for the effect,
// as the threads run at their own pace.
class FootSwitchThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = shell::Devices;
        platform::ClearScriptedModemLines();
        // Cleared before a start, because a flag left at 1 by an earlier test would tell new
        // threads to end.
        shell::ThreadStopFlag = 0;
        shell::FootSwitchThreadCount = 0;
    }
    void TearDown() override {
        // The threads end first, so that none is still at work while the settings and scripted
        // lines are put back.
        capturetest::EndCaptureThreads();
        shell::Devices = saved_;
        platform::ClearScriptedModemLines();
    }
    static bool WaitFor(const std::function<bool()>& done) {
        // Bounded, so a condition that never comes true fails the test instead of hanging it. The
        // condition is asked once more after the loop, which also covers a change during the last
        // sleep.
        for (int i = 0; i < 2000 && !done(); ++i) platform::Sleep(100);
        return done();
    }
    capturetest::CaptureRoot root_;
    shell::DeviceSettings saved_;
    platform::MessageBoxRecorder boxes_;
    capturetest::RecordingTimerHost host_;
};

TEST_F(FootSwitchThreadsTest, HeldSwitchesRaiseRequestsUntilStopped) {
    SwitchPty single, series;
    std::strcpy(shell::Devices.footSwitch1, single.Path().c_str());
    std::strcpy(shell::Devices.footSwitch2, series.Path().c_str());
    ASSERT_EQ(shell::StartFootSwitchThreads(host_, &capture::SingleFootSwitchBody(), &capture::SeriesFootSwitchBody()), 2);
    // The request is compared with 0 after the port is ready; checked earlier, a 0 could just mean
    // that the thread had not begun.
    ASSERT_TRUE(WaitFor([] { return capture::SeriesPortReady.load() == 1; }));
    EXPECT_EQ(shell::SeriesGrabRequest.load(), 0);
    platform::SetScriptedModemLines(series.Path(), platform::kModemDsr);
    EXPECT_TRUE(WaitFor([] { return shell::SeriesGrabRequest.load() == 1; }));
    // The line was raised on the series port alone, so the single-image request has to stay 0
    // until its own port is held.
    EXPECT_EQ(shell::SingleGrabRequest.load(), 0);
    platform::SetScriptedModemLines(single.Path(), platform::kModemDsr);
    EXPECT_TRUE(WaitFor([] { return shell::SingleGrabRequest.load() == 1; }));
    // Both threads leave by the stop flag: the count falls from 2 to 0, the series port is no
    // longer reported ready, and an orderly end shows no box.
    shell::ThreadStopFlag = 1;
    EXPECT_TRUE(WaitFor([] { return shell::FootSwitchThreadCount.load() == 0; }));
    EXPECT_EQ(capture::SeriesPortReady.load(), 0);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(FootSwitchThreadsTest, MissingPortReportsAndStopsTheTimer) {
    SwitchPty single;
    std::strcpy(shell::Devices.footSwitch1, "keine");
    std::strcpy(shell::Devices.footSwitch2, "/dev/no-such-tty");
    shell::StartFootSwitchThreads(host_, nullptr, &capture::SeriesFootSwitchBody());
    ASSERT_TRUE(WaitFor([] { return shell::FootSwitchThreadCount.load() == 0; }));
    // Asserted before the box is indexed. Waiting for the thread count to reach 0 first means the
    // thread has finished reporting.
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 5), "11126");
    // The next run of timer 100 finds no thread and stops.
    app::RunFootSwitchTimer(host_);
    ASSERT_FALSE(host_.killed.empty());
    EXPECT_EQ(host_.killed.back(), shell::kTimerFootSwitch);
    // The single-image switch on a port that another holds: 11125.
    platform::SerialPort holder;
    // The holder keeps the port open to the end of the test, so the switch thread meets a device
    // that exists but is taken.
    ASSERT_TRUE(holder.Open(single.Path()));
    std::strcpy(shell::Devices.footSwitch1, single.Path().c_str());
    std::strcpy(shell::Devices.footSwitch2, "keine");
    shell::StartFootSwitchThreads(host_, &capture::SingleFootSwitchBody(), nullptr);
    ASSERT_TRUE(WaitFor([] { return shell::FootSwitchThreadCount.load() == 0; }));
    // The box of the first part is still recorded, so the new one has index 1.
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[1].text.substr(0, 5), "11125");
}

}  // namespace
