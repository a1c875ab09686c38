/*
 * Drives serial ports and polls two foot switches through their modem lines. Each thread opens a
 * port of its own by the name in shell::Devices, powers the switch and polls until the stop flag
 * is set; a closed contact only sets a request flag in the shell, and the grab itself is not done
 * here. The numbered slots of PortTable are a separate path with full line settings, where
 * OpenSerialPort must succeed before bytes can be read or written. The atomics DermaLensMicro and
 * SeriesPortReady publish what the threads found.
 */
#include "capture/foot_switch.h"

#include <cctype>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "capture/derma_camera.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture {

std::atomic<int> DermaLensMicro{0};
std::atomic<int> SeriesPortReady{0};

namespace {

constexpr unsigned kSeriesPollMs = 20;
constexpr unsigned kSinglePollMs = 100;
constexpr unsigned kSingleStartMs = 1000;

platform::SerialPort PortTable[kSerialPortSlots];

// Raises the lines that power the switch.
void PowerSwitch(platform::SerialPort* port) {
    SetRtsLine(1, port);
    SetRtsLine(1, port);
    SetDtrLine(1, port);
    SetDtrLine(1, port);
    SetBreakLine(0, port);
    SetBreakLine(0, port);
}

// The range is tested first, so a bad index never reaches the table; reading, writing, counting
// and SerialPortAt rely on this.
bool SlotOpen(int index) { return index >= 0 && index < kSerialPortSlots && PortTable[index].IsOpen(); }

}  // namespace

FootSwitchPort OpenFootSwitchPort(const char* name) {
    auto port = std::make_unique<platform::SerialPort>();
    // On failure the new port object is freed on return, and the caller gets null, which the line
    // functions below accept.
    if (!name || !port->Open(name)) return nullptr;
    return port;
}

void CloseFootSwitchPort(FootSwitchPort& port) { port.reset(); }

void SetRtsLine(int on, platform::SerialPort* port) {
    if (port) port->SetLine(platform::kModemRts, on != 0);
}
void SetDtrLine(int on, platform::SerialPort* port) {
    if (port) port->SetLine(platform::kModemDtr, on != 0);
}
void SetBreakLine(int on, platform::SerialPort* port) {
    if (port) port->SetBreak(on != 0);
}
int IsDsrOn(platform::SerialPort* port) { return port && port->LineOn(platform::kModemDsr) ? 1 : 0; }
int IsCtsOn(platform::SerialPort* port) { return port && port->LineOn(platform::kModemCts) ? 1 : 0; }

int OpenSerialPort(int index, const char* name, int baudRate, char parity, int dataBits, int stopBits, char handshake) {
    if (index < 0 || index >= kSerialPortSlots || !name) return 0;
    platform::SerialPort& port = PortTable[index];
    // A slot already in use is closed first, so a second call opens it anew with the new settings.
    port.Close();
    if (!port.Open(name)) return 0;
    port.Purge();
    platform::SerialSettings s;
    s.baudRate = baudRate;
    s.dataBits = dataBits;
    // toupper needs the cast, as a negative char would be outside its range. 'e' and 'E' both give
    // even parity, and an unknown letter gives none.
    switch (std::toupper(static_cast<unsigned char>(parity))) {
        case 'E': s.parity = platform::SerialParity::Even; break;
        case 'O': s.parity = platform::SerialParity::Odd; break;
        case 'M': s.parity = platform::SerialParity::Mark; break;
        case 'S': s.parity = platform::SerialParity::Space; break;
        default: s.parity = platform::SerialParity::None; break;
    }
    // Any other code, 0 included, gives one stop bit, so no value is refused here.
    s.stopBits = stopBits == 2 ? platform::SerialStopBits::Two
                 : stopBits == 3 ? platform::SerialStopBits::OneAndHalf
                                 : platform::SerialStopBits::One;
    switch (std::toupper(static_cast<unsigned char>(handshake))) {
        case 'D': s.flow = platform::SerialFlowControl::DsrDtr; break;
        case 'R': s.flow = platform::SerialFlowControl::CtsRts; break;
        case 'X': s.flow = platform::SerialFlowControl::XonXoff; break;
        default: s.flow = platform::SerialFlowControl::None; break;
    }
    // A port that does not take the settings is closed again, so a slot is left open only when the
    // answer is 1.
    if (!port.Configure(s)) {
        port.Close();
        return 0;
    }
    // DTR and RTS are on unless a handshake drives them.
    if (s.flow != platform::SerialFlowControl::CtsRts) port.SetLine(platform::kModemRts, true);
    port.SetLine(platform::kModemDtr, true);
    return 1;
}

void CloseSerialPort(int index) {
    if (index < 0 || index >= kSerialPortSlots) return;
    PortTable[index].Purge();
    PortTable[index].Close();
}

int ReadSerialByte(int index) { return SlotOpen(index) ? PortTable[index].ReadByte() : -1; }

int WriteSerialBytes(int index, const void* bytes, int count) {
    if (!SlotOpen(index)) return -1;
    // A partial write counts as a failure: 3 of 5 bytes written gives -1, although those 3 have
    // gone out.
    return PortTable[index].Write(bytes, count) == count ? count : -1;
}

// A closed slot answers 0 just like an open one without input, so this does not tell whether the
// port is open.
int SerialInputCount(int index) { return SlotOpen(index) ? PortTable[index].InputCount() : 0; }

int PurgeSerialPort(int index) {
    if (index < 0 || index >= kSerialPortSlots) return 0;
    PortTable[index].Purge();
    return 1;
}

platform::SerialPort* SerialPortAt(int index) { return SlotOpen(index) ? &PortTable[index] : nullptr; }

void FootSwitchSeriesThread::Run(const std::atomic<int>& stopFlag) {
    FootSwitchPort port = OpenFootSwitchPort(shell::Devices.footSwitch2);
    if (!port) {
        kv::ShowCodedMessage("11126",
                             "Serial interface for image series is not available,\nNo foot switch can be used!",
                             kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    PowerSwitch(port.get());
    // Set only when the port is open and powered; without a port the thread has returned before
    // this.
    SeriesPortReady = 1;
    // Drops a request left from earlier, so only contacts seen by the loop below count.
    shell::SeriesGrabRequest = 0;
    while (stopFlag.load() == 0) {
        platform::Sleep(kSeriesPollMs);
        // The thread sets the request and does not clear it in the loop, so a switch held down
        // asks again at each poll, every 20 ms.
        if (IsDsrOn(port.get())) shell::SeriesGrabRequest = 1;
    }
    SetRtsLine(0, port.get());
    SetDtrLine(0, port.get());
    CloseFootSwitchPort(port);
    SeriesPortReady = 0;
}

void FootSwitchSingleThread::Run(const std::atomic<int>& stopFlag) {
    FootSwitchPort port = OpenFootSwitchPort(shell::Devices.footSwitch1);
    if (!port) {
        kv::ShowCodedMessage("11125",
                             "Serial interface for individual images is not available,\nNo foot switch can be used!",
                             kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    PowerSwitch(port.get());
    // DSR is first read after this second, so what the line does while the switch powers up asks
    // for no image.
    platform::Sleep(kSingleStartMs);
    shell::SingleGrabRequest = 0;
    int previousMicro = 0;
    while (stopFlag.load() == 0) {
        platform::Sleep(kSinglePollMs);
        if (shell::OperatingMode == shell::kModeDermatology && shell::DermaCameraReady.load()) {
            const int micro = IsCtsOn(port.get());
            DermaLensMicro = micro;
            // The lens is switched only on a change: readings of 0, 1, 1, 0 give one call with 1
            // and one with 0. As previousMicro starts at 0, a contact closed at the first poll
            // counts as a change.
            if (micro != previousMicro) SwitchDermaLens(micro);
            previousMicro = micro;
        }
        // One round waits 100 ms before the lens test and 20 ms more before DSR is read, so the
        // stop flag is looked at about every 120 ms, later when a lens change takes time.
        platform::Sleep(kSeriesPollMs);
        if (IsDsrOn(port.get())) shell::SingleGrabRequest = 1;
    }
    SetRtsLine(0, port.get());
    SetDtrLine(0, port.get());
    CloseFootSwitchPort(port);
}

FootSwitchSingleThread& SingleFootSwitchBody() {
    // Built at the first call; later calls return the same object.
    static FootSwitchSingleThread body;
    return body;
}

FootSwitchSeriesThread& SeriesFootSwitchBody() {
    static FootSwitchSeriesThread body;
    return body;
}

}  // namespace capture
