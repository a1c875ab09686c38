#pragma once
// Serial ports of the video acquisition: foot switches on modem lines (the switch is powered by
// RTS and DTR and closes DSR; the dermatology lens switch closes CTS on the single-image port),
// the table of 16 ports with full line parameters for the dermatology camera, and the two
// foot-switch threads that turn contacts into grab requests for the main frame's timer 100.
#include <atomic>
#include <memory>

#include "shell/frame_timers.h"

namespace platform {
class SerialPort;
}

namespace capture {

// A foot-switch port; null is the invalid handle (line operations do nothing, tests answer 0).
using FootSwitchPort = std::unique_ptr<platform::SerialPort>;
FootSwitchPort OpenFootSwitchPort(const char* name);
void CloseFootSwitchPort(FootSwitchPort& port);
void SetRtsLine(int on, platform::SerialPort* port);
void SetDtrLine(int on, platform::SerialPort* port);
void SetBreakLine(int on, platform::SerialPort* port);
int IsDsrOn(platform::SerialPort* port);
int IsCtsOn(platform::SerialPort* port);

inline constexpr int kSerialPortSlots = 16;
// 1 open, 0 failed (also for an index above 15, which touches no device). Parity and handshake
// letters in either case: E, O, M, S / D, R, X; stop-bit code 2 two, 3 one and a half.
int OpenSerialPort(int index, const char* name, int baudRate, char parity, int dataBits, int stopBits, char handshake);
void CloseSerialPort(int index);
int ReadSerialByte(int index);
int WriteSerialBytes(int index, const void* bytes, int count);
int SerialInputCount(int index);
int PurgeSerialPort(int index);
// The port of a slot (null when closed), for tests.
platform::SerialPort* SerialPortAt(int index);

// Dermatology lens state: 1 micro, 0 macro; written only by the single-image thread.
extern std::atomic<int> DermaLensMicro;
// Second-port ready flag in video mode (the series switch's port is open and powered).
extern std::atomic<int> SeriesPortReady;

// The thread bodies, started by the main frame through shell::StartFootSwitchThreads.
class FootSwitchSeriesThread : public shell::WorkerBody {
public:
    void Run(const std::atomic<int>& stopFlag) override;
};
class FootSwitchSingleThread : public shell::WorkerBody {
public:
    void Run(const std::atomic<int>& stopFlag) override;
};
// The bodies the program starts (they live for the run).
FootSwitchSingleThread& SingleFootSwitchBody();
FootSwitchSeriesThread& SeriesFootSwitchBody();

}  // namespace capture
