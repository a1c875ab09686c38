// Serial ports on a pseudo-terminal: names, exclusive opening, the scripted modem lines of a
// port without them, and reads that end on the stop flag.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/testsupport/test_support.h"

namespace {

using kvtest::PtyPair;

TEST(SerialPort, PortNamesMapToDevicePaths) {
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"com12", "/dev/ttyS11"}, {"COM0", "COM0"}, {"COMX", "COMX"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"", ""}, {"keine", "keine"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SerialDevicePath(c.name), c.path) << c.name;
    EXPECT_EQ(platform::SerialDevicePath(std::string(255, 'a')), std::string(255, 'a'));
    EXPECT_EQ(platform::SerialDevicePath(std::string(256, 'a')), "");
}

TEST(SerialPort, OpensExclusivelyAndScriptsTheModemLinesOfAPty) {
    PtyPair pty;
    ASSERT_FALSE(pty.Path().empty());
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(pty.Path()));
    platform::SerialPort second;
    EXPECT_FALSE(second.Open(pty.Path()));
    EXPECT_FALSE(second.Open("/no/such/port"));

    // A pty has no modem lines: nothing is on until the script says so.
    platform::ClearScriptedModemLines();
    EXPECT_EQ(port.ModemStatus() & (platform::kModemDsr | platform::kModemCts), 0);
    platform::SetScriptedModemLines(pty.Path(), platform::kModemDsr);
    EXPECT_TRUE(port.LineOn(platform::kModemDsr));
    EXPECT_FALSE(port.LineOn(platform::kModemCts));
    platform::SetScriptedModemLines("", platform::kModemCts);
    EXPECT_FALSE(port.LineOn(platform::kModemCts));  // the port's own entry comes first
    platform::SetScriptedModemLines(pty.Path(), -1);
    EXPECT_TRUE(port.LineOn(platform::kModemCts));
    EXPECT_TRUE(port.SetLine(platform::kModemRts, true));
    EXPECT_TRUE(port.LineOn(platform::kModemRts));
    EXPECT_TRUE(port.SetLine(platform::kModemRts, false));
    EXPECT_FALSE(port.LineOn(platform::kModemRts));
    EXPECT_TRUE(port.SetBreak(false));

    // The file source, as an outside test drives it.
    kvtest::TempFolder folder;
    const std::string script = folder / "lines.txt";
    kvtest::WriteFileBytes(script, "/dev/other CTS\n" + pty.Path() + " DSR CTS\n");
    {
        kvtest::ScopedEnv lines("KOLVANTO_TEST_MODEM_LINES", script.c_str());
        EXPECT_TRUE(port.LineOn(platform::kModemDsr));
        EXPECT_TRUE(port.LineOn(platform::kModemCts));
    }
    platform::ClearScriptedModemLines();
    port.Close();
    EXPECT_EQ(port.ModemStatus(), 0);
    EXPECT_TRUE(second.Open(pty.Path()));
}

TEST(SerialPort, ReadsWriteAndEndOnTheStopFlag) {
    PtyPair pty;
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(pty.Path()));
    platform::SerialSettings s;
    s.baudRate = 9600;
    ASSERT_TRUE(port.Configure(s));
    std::atomic<int> stop{0};
    ASSERT_EQ(write(pty.Master(), "\x81z", 2), 2);
    EXPECT_EQ(port.ReadByte(&stop), 0x81);
    EXPECT_EQ(port.ReadByte(&stop), 'z');
    EXPECT_EQ(port.Write("ab", 2), 2);
    char got[2] = {};
    ASSERT_EQ(read(pty.Master(), got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "ab");
    // Nothing arrives: the read ends once the flag is set.
    std::thread setter([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = 1;
    });
    EXPECT_EQ(port.ReadByte(&stop), -1);
    setter.join();
    s.baudRate = 12345;
    EXPECT_FALSE(port.Configure(s));
}

}  // namespace
