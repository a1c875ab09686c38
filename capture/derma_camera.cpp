/*
 * Drives a VISCA camera over a serial port: it builds the command packets, writes them and judges
 * the replies. SendViscaCommand is one complete exchange, and RetryVisca repeats it with an
 * interface clear after each failed try; the lens switch and most of the start sequence go through
 * RetryVisca. DermaCameraThread::Run opens the port, sends the start sequence, raises
 * shell::DermaCameraReady and then holds the port until it is stopped. Waits for reply bytes obey
 * a stop flag held per thread, which Run points at its own flag while it works.
 */
#include "capture/derma_camera.h"

#include <cstring>

#include "base/coded_message.h"
#include "capture/foot_switch.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture {
namespace {

constexpr unsigned kPollMs = 2;
constexpr unsigned kSettleMs = 100;
constexpr unsigned kReadyPollMs = 20;

// The stop flag of the thread that talks to the camera; the program-wide one by default.
thread_local const std::atomic<int>* CameraStopFlag = nullptr;

// A thread that has not set its own flag, such as one that calls SwitchDermaLens outside Run, is
// governed by shell::ThreadStopFlag.
bool StopRequested() {
    const std::atomic<int>* flag = CameraStopFlag ? CameraStopFlag : &shell::ThreadStopFlag;
    return flag->load() != 0;
}

// Waits until a byte is in the input queue. The time runs on the platform clock, so that a
// test's time scale shortens the wait as it shortens every pause.
bool WaitForByte() {
    const std::uint64_t start = platform::GetTickCount64();
    for (;;) {
        // The queue is looked at before the stop flag, so a byte that has already arrived is still
        // delivered after a stop.
        if (SerialInputCount(kDermaCameraPort) > 0) return true;
        if (StopRequested()) return false;
        // With a time scale of 10 the 10000 ms bound is reached after 1000 ticks.
        if ((platform::GetTickCount64() - start) * platform::TimeScale() >= kViscaByteWaitMs) return false;
        platform::Sleep(kPollMs);
    }
}

}  // namespace

// Each packet ends with 0xFF, the terminator ReadViscaReply also looks for. The first byte is the
// VISCA address: 0x81 is camera 1, 0x88 the broadcast that address setting needs.
std::vector<std::uint8_t> ViscaCommandBytes(ViscaCommand command) {
    switch (command) {
        case ViscaCommand::AddressSet: return {0x88, 0x30, 0x01, 0xFF};
        case ViscaCommand::InterfaceClear: return {0x81, 0x01, 0x00, 0x01, 0xFF};
        case ViscaCommand::FocusAuto: return {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
        case ViscaCommand::Command0754: return {0x81, 0x01, 0x07, 0x54, 0x00, 0xFF};
        case ViscaCommand::AutoExposure: return {0x81, 0x01, 0x04, 0x39, 0x00, 0xFF};
        case ViscaCommand::AutoWhiteBalance: return {0x81, 0x01, 0x04, 0x35, 0x00, 0xFF};
        case ViscaCommand::ZoomWide: return {0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF};
        case ViscaCommand::ZoomMicro: {
            const int z = shell::Devices.videoZoom1;  // 0 .. 1023 (the settings reader clamps)
            // The zoom position travels as one hex digit per byte: 1000 is 0x3E8 and goes out as
            // 00 03 0E 08. The leading zero is fixed because 1023 fits in three digits.
            return {0x81, 0x01, 0x04, 0x47, 0x00, static_cast<std::uint8_t>(z / 256), static_cast<std::uint8_t>((z / 16) % 16),
                    static_cast<std::uint8_t>(z % 16), 0xFF};
        }
        case ViscaCommand::WhitePresetMacro:
            // The mask keeps the value to one hex digit, so a setting can never put the terminator
            // 0xFF inside the packet; 18 would go out as 2.
            return {0x81, 0x01, 0x07, 0x55, static_cast<std::uint8_t>(shell::Devices.videoWhite0 & 0x0F), 0xFF};
        case ViscaCommand::WhitePresetMicro:
            return {0x81, 0x01, 0x07, 0x55, static_cast<std::uint8_t>(shell::Devices.videoWhite1 & 0x0F), 0xFF};
    }
    return {};
}

// Ordinary commands are answered twice, by an acknowledgement and then by a completion; these two
// get a single reply.
int ViscaReplyCount(ViscaCommand command) {
    return command == ViscaCommand::AddressSet || command == ViscaCommand::InterfaceClear ? 1 : 2;
}

int ReadViscaReply(std::uint8_t (&reply)[kViscaReplySize], int* length) {
    // SendViscaCommand reuses one buffer for both replies, so bytes of the first must not show
    // through in a shorter second.
    std::memset(reply, 0, sizeof reply);
    if (length) *length = 0;
    for (int n = 0; n < kViscaReplySize; ++n) {
        // The time limit holds for each byte, not for the whole reply.
        if (!WaitForByte()) {
            PurgeSerialPort(kDermaCameraPort);
            return 0;
        }
        const int byte = ReadSerialByte(kDermaCameraPort);
        if (byte < 0) return 0;
        reply[n] = static_cast<std::uint8_t>(byte);
        if (length) *length = n + 1;
        // The terminator is stored and counted: 90 41 FF gives a length of 3.
        if (byte == 0xFF) return 1;
    }
    // A full buffer without the terminator is no reply; what else is waiting is garbage too.
    PurgeSerialPort(kDermaCameraPort);
    return 0;
}

int SendViscaCommand(ViscaCommand command) {
    // Late bytes of an earlier exchange would otherwise be read as the answer to this command.
    PurgeSerialPort(kDermaCameraPort);
    const std::vector<std::uint8_t> bytes = ViscaCommandBytes(command);
    const int count = static_cast<int>(bytes.size());
    if (WriteSerialBytes(kDermaCameraPort, bytes.data(), count) != count) return 0;
    std::uint8_t reply[kViscaReplySize];
    // In VISCA the second byte tells the kind of reply: 0x4y acknowledges, 0x5y completes, 0x6y is
    // an error. So 90 41 FF passes and 90 60 02 FF is a refusal.
    if (!ReadViscaReply(reply) || reply[1] >= 0x60) return 0;
    if (ViscaReplyCount(command) == 1) return 1;
    return ReadViscaReply(reply) && reply[1] < 0x60 ? 1 : 0;
}

int ViscaAddressSet() { return SendViscaCommand(ViscaCommand::AddressSet); }
int ViscaInterfaceClear() { return SendViscaCommand(ViscaCommand::InterfaceClear); }
int ViscaFocusAuto() { return SendViscaCommand(ViscaCommand::FocusAuto); }
int ViscaCommand0754() { return SendViscaCommand(ViscaCommand::Command0754); }
int ViscaAutoExposure() { return SendViscaCommand(ViscaCommand::AutoExposure); }
int ViscaAutoWhiteBalance() { return SendViscaCommand(ViscaCommand::AutoWhiteBalance); }
int ViscaZoomWide() { return SendViscaCommand(ViscaCommand::ZoomWide); }
int ViscaZoomMicro() { return SendViscaCommand(ViscaCommand::ZoomMicro); }
int ViscaWhitePresetMacro() { return SendViscaCommand(ViscaCommand::WhitePresetMacro); }
int ViscaWhitePresetMicro() { return SendViscaCommand(ViscaCommand::WhitePresetMicro); }

int RetryVisca(ViscaCommand command) {
    for (int i = 0; i < kViscaTries; ++i) {
        if (SendViscaCommand(command)) return 1;
        // A try that the stop flag ended is no camera fault: nothing more goes out.
        if (StopRequested()) return 0;
        // Sent after the last failed try too, so that the next command starts from a cleared
        // interface; its own result does not count. With a silent camera each try and each clear
        // waits 10 s, about 60 s for all three rounds.
        ViscaInterfaceClear();
    }
    return 0;
}

int SwitchDermaLens(int micro) {
    // Both results are taken before they are combined, so the white balance is sent even when the
    // zoom failed.
    const int zoom = RetryVisca(micro ? ViscaCommand::ZoomMicro : ViscaCommand::ZoomWide);
    const int white = RetryVisca(micro ? ViscaCommand::WhitePresetMicro : ViscaCommand::WhitePresetMacro);
    return zoom && white ? 1 : 0;
}

void DermaCameraThread::Run(const std::atomic<int>& stopFlag) {
    CameraStopFlag = &stopFlag;
    if (!OpenSerialPort(kDermaCameraPort, shell::Devices.footSwitch2, 9600, 'N', 8, 1, 'd')) {
        kv::ShowCodedMessage("11127",
                             "Serial interface for derma camera controls is not available,\nNo derma camera can be used!",
                             kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        CameraStopFlag = nullptr;
        return;
    }
    PurgeSerialPort(kDermaCameraPort);
    platform::Sleep(kSettleMs);
    // Address setting and interface clear are repeated on their own, because RetryVisca would put
    // a clear between the tries.
    for (int i = 0; i < kViscaTries && !StopRequested(); ++i)
        if (ViscaAddressSet()) break;
    for (int i = 0; i < kViscaTries && !StopRequested(); ++i)
        if (ViscaInterfaceClear()) break;
    for (ViscaCommand c : {ViscaCommand::FocusAuto, ViscaCommand::Command0754, ViscaCommand::AutoExposure,
                           ViscaCommand::AutoWhiteBalance, ViscaCommand::ZoomMicro})
        if (!StopRequested()) RetryVisca(c);
    // Ready even when commands failed: the picture comes through the capture driver anyway.
    shell::DermaCameraReady = 1;
    while (stopFlag.load() == 0) platform::Sleep(kReadyPollMs);
    CloseSerialPort(kDermaCameraPort);
    shell::DermaCameraReady = 0;
    // The flag belongs to the caller of Run, so the pointer to it must not outlive this call.
    CameraStopFlag = nullptr;
}

DermaCameraThread& DermaCameraBody() {
    // One body for the whole program; being static, it outlives the worker thread that is given
    // its address.
    static DermaCameraThread body;
    return body;
}

}  // namespace capture
