#pragma once
// The print commands: 33010 prints composed pages on a printer, 33043 opens the fast print,
// 32796 writes composed pages as spool files for the print server, 32792 the print settings.
// The image window's handlers and the main frame's do the same work; the image window's run
// while one is active.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;

namespace platform {
class Printer;
}
namespace platform::ui {
class CWnd;
}

namespace print::ui {

inline constexpr platform::UINT kPrintCommand = 33010;
inline constexpr platform::UINT kFastPrintCommand = 33043;
inline constexpr platform::UINT kRemotePrintCommand = 32796;

// 33010; fromView: the image window's handler (its codes, its 16 MB default, and under
// ControlledOperation the main frame is brought to the top afterwards).
void RunPrintCommand(platform::ui::CWnd* frame, bool fromView);
// Sends every valid page of the PrintPageTable, in table order, as one document "NUROBILD",
// each page through the gamma (percent). False when the printer refused a document or page
// call (the (BP) box is the caller's).
bool SendPagesToPrinter(platform::Printer& printer, int gammaPercent);
// 33043.
void RunFastPrintCommand(platform::ui::CWnd* frame);
// 32796 for the active document (nothing without one).
void RunRemotePrintCommand(platform::ui::CWnd* frame, CKolvan32Doc* doc);
// 32792.
void RunRemotePrinterSettings(platform::ui::CWnd* frame);

void OnUpdatePrint(platform::CCmdUI* ui);
void OnUpdateFastPrint(platform::CCmdUI* ui);
void OnUpdateRemotePrint(platform::CCmdUI* ui, const CKolvan32Doc* doc);

// The fast-print window; false when it was not created.
bool CreateFastPrintWindow(platform::ui::CWnd* parent);

// The command arms of printing on the main frame's bus; activeDocument gives the active image
// window's document (null without one).
void RegisterPrintCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument);
// The update entries of 33010, 33043 and 32796 for the main frame's message map.
std::vector<platform::MessageMapEntry> PrintUpdateEntries(std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace print::ui
