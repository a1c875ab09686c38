#pragma once
// Serial ports over termios: opened exclusively (O_NOCTTY, TIOCEXCL), line parameters, modem
// lines (TIOCMGET, TIOCMBIS, TIOCMBIC), break (TIOCSBRK, TIOCCBRK), byte reads that wait in
// 100 ms slices until a stop flag is set. "COMn" names /dev/ttyS(n-1); any other name is a
// device path of at most 255 characters.
//
// Pseudo-terminals carry no modem lines (TIOCMGET fails with ENOTTY there). For tests the
// status lines of such a port come from a scripted source: set in the process
// (SetScriptedModemLines), or from the file named by KOLVANTO_TEST_MODEM_LINES, whose lines read
// "<device path> <line words>" with the words DSR, CTS, RI and DCD of the lines that are on
// ("*" as path: every port). Lines the program raises on such a port are remembered per port.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kSerialNameMax = 255;

enum ModemLine : int {
    kModemDtr = 0x002,  // TIOCM_DTR
    kModemRts = 0x004,  // TIOCM_RTS
    kModemCts = 0x020,  // TIOCM_CTS
    kModemDcd = 0x040,  // TIOCM_CAR
    kModemRi = 0x080,   // TIOCM_RNG
    kModemDsr = 0x100,  // TIOCM_DSR
};

enum class SerialParity { None, Even, Odd, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };
enum class SerialFlowControl { None, DsrDtr, CtsRts, XonXoff };

struct SerialSettings {
    int baudRate = 9600;
    int dataBits = 8;
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    SerialFlowControl flow = SerialFlowControl::None;
};

// The device path of a port name; empty for an empty or too long name.
std::string SerialDevicePath(std::string_view name);

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens for reading and writing, exclusively; false when the device is missing or held.
    bool Open(std::string_view name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& DevicePath() const { return path_; }

    // Raw mode with the settings; false when the port refuses them. DSR/DTR flow control has
    // no termios counterpart: the port then runs without flow control.
    bool Configure(const SerialSettings& settings);
    // What the port holds now (speed, stop bits, flow control, parity, data bits).
    bool ReadBack(SerialSettings* settings) const;

    // Modem lines: raise or lower DTR/RTS, set or clear break, read the status bits.
    bool SetLine(ModemLine line, bool on);
    bool SetBreak(bool on);
    int ModemStatus() const;  // kModem* bits; 0 on a closed port
    bool LineOn(ModemLine line) const { return (ModemStatus() & line) != 0; }

    // One byte, waiting in 100 ms slices until one arrives or *stop becomes non-zero (no stop
    // flag: the calling thread's, see threads.h); -1 when none was read.
    int ReadByte(const std::atomic<int>* stop = nullptr);
    // Bytes written, or -1 when not all were.
    int Write(const void* bytes, int count);
    // Bytes waiting in the input queue.
    int InputCount() const;
    // Discards both queues.
    bool Purge();

private:
    int fd_ = -1;
    std::string path_;
    int ownLines_ = 0;  // lines raised here on a port without modem lines
};

// The scripted status lines of a port without modem lines (kModem* bits); -1 removes the
// entry. An empty path stands for every port.
void SetScriptedModemLines(const std::string& devicePath, int bits);
void ClearScriptedModemLines();
// How often a port's lines set in the process were read: a test waits for a poll that saw its
// change.
std::uint64_t ScriptedModemLineReads(const std::string& devicePath);

}  // namespace platform
