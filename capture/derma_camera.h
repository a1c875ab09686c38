#pragma once
// The dermatology camera's command channel: VISCA commands over port 1 of the serial port
// table (the Fuss2 port, 9600 8N1, DTR/DSR handshake), the reply reader, the retry pattern,
// the initialisation thread and the lens-switch sequences the single-image foot switch runs.
#include <atomic>
#include <cstdint>
#include <vector>

#include "shell/frame_timers.h"

namespace capture {

inline constexpr int kDermaCameraPort = 1;
inline constexpr int kViscaReplySize = 16;
// A reply byte is waited for this long (on the platform clock) before the read fails.
inline constexpr unsigned kViscaByteWaitMs = 10000;
inline constexpr int kViscaTries = 3;

enum class ViscaCommand {
    AddressSet, InterfaceClear, FocusAuto, Command0754, AutoExposure, AutoWhiteBalance, ZoomWide, ZoomMicro,
    WhitePresetMacro, WhitePresetMicro
};

// The bytes of a command as sent (zoom and white-balance values from shell::Devices), and the
// number of terminated replies it is answered with.
std::vector<std::uint8_t> ViscaCommandBytes(ViscaCommand command);
int ViscaReplyCount(ViscaCommand command);

// One try: queues discarded, bytes written, replies read. 1 done, 0 failed, timed out or refused.
int SendViscaCommand(ViscaCommand command);
int ViscaAddressSet();
int ViscaInterfaceClear();
int ViscaFocusAuto();
int ViscaCommand0754();
int ViscaAutoExposure();
int ViscaAutoWhiteBalance();
int ViscaZoomWide();
int ViscaZoomMicro();
int ViscaWhitePresetMacro();
int ViscaWhitePresetMicro();

// Reads one reply into the buffer (cleared first): the bytes up to 0xFF. 0 when a byte does not
// come in time, the stop flag is set, a read fails, or 16 bytes arrive without 0xFF (the queues
// are discarded then). The length read goes to *length.
int ReadViscaReply(std::uint8_t (&reply)[kViscaReplySize], int* length = nullptr);

// Up to three tries, each failed one followed by the interface clear. 1 when one succeeded.
int RetryVisca(ViscaCommand command);

// The lens switch changed: micro (1) sends the micro zoom and the micro white balance, macro
// (0) the wide zoom and the macro white balance, each with the retry pattern. 1 when both went.
int SwitchDermaLens(int micro);

// Opens port 1 on Fuss2 ("11127" when it cannot), initialises the camera, sets
// shell::DermaCameraReady and holds the port until the stop flag is set.
class DermaCameraThread : public shell::WorkerBody {
public:
    void Run(const std::atomic<int>& stopFlag) override;
};
DermaCameraThread& DermaCameraBody();

}  // namespace capture
