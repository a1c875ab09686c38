#pragma once
// Burning the viewer CD ("viewcd") onto blank discs: an ISO image from the ISO maker burnt by
// the burner program, or the Nero stand-in burning the folder directly; and the hand-over of
// the viewer CD to a remote station that burns it (the remote patient CD).
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace transfer {

inline constexpr int kIsoMakerBoundMs = 10 * 60 * 1000;
inline constexpr int kBurnBoundMs = 2 * 60 * 60 * 1000;
inline constexpr int kEjectBoundMs = 10 * 60 * 1000;
inline constexpr int kRemoteCopyBoundMs = 10 * 60 * 1000;

// The waiting windows of a burn, shown as the program's notice (shell/notice_window.h).
enum class BurnWait { None, CdIdentification = 243, IsoImage = 244, Burning = 245 };

struct BurnHooks {
    std::function<int()> askCopies;  // the copy-count dialog: copies, 0 after Cancel
};

// The five lines of ".mkisofsrc" (the last without a line feed).
std::string MkisofsrcLine(int line, std::time_t burnTime);
// The one line of "nerocmd.cmd".
std::string NeroControlLine(char drive, int speed, std::time_t burnTime);
// 1 when the Nero run's "neroerr.txt" exists and no line holds "fail" in any case, else 0.
int CheckNeroErrorLog();
// 32894. The number of copies burnt.
int CreateViewerCd(const BurnHooks& hooks);

// A byte size as the space dialog shows it: GByte, MByte, kByte with three decimals, or Byte.
std::string FormatCdSize(std::int64_t bytes);

// The remote patient CD's number of a local time: seconds of the year counted with 31-day months.
unsigned long RemoteCdNumber(const std::tm& local);
// 33053. askComment runs the comment dialog on the text; false after Cancel.
void RunRemotePatientCd(const std::function<bool(char* text, std::size_t size)>& askComment);

}  // namespace transfer
