#pragma once
// The print commands: 33010 prints composed pages on a printer, 33043 opens the fast print,
// 32796 writes composed pages as spool files for the print server, 32792 the print settings.
// The image window's handlers and the main frame's do the same work; the image window's run
// while one is active.
#include <functional>
#include <string>
#include <vector>

#include <ctime>

#include "platform/cmd_target.h"
#include "print/laser_imager.h"

class CKolvan32Doc;

namespace platform::ui {
class CWnd;
class Printer;
}

namespace print::ui {

class CCollage;
class CPSelect;

// The translated text between two line feeds, before blanks, after blanks and two line feeds.
std::string Framed(int before, const char* text, int after);

// The message codes of one print command.
inline constexpr char kBP[] = "Error when printing! (BP)";
struct PrintCodes {
    const char* cancelled;
    const char* collageFailed;
    const char* selectionFailed;
    int selectionBefore, selectionAfter;  // blanks around the selection box's text
    const char* selectionText;
};
// The page both dialogs compose for: its size in pixels and its resolution in dots per inch.
void SetPrintPage(CCollage* collage, CPSelect* select, int width, int height, int resX, int resY);
// The layout and selection loop shared by the print targets: 0 the pages are ready, else the
// command ends (its box shown).
int ComposePages(CCollage* collage, CPSelect* select, const PrintCodes& codes, platform::ui::CWnd* frame);

// 32823: the pages composed for the film of a chosen laser imager, each handed to the print
// client as a print file of its own.
void RunLaserImagerPrint(platform::ui::CWnd* frame, CKolvan32Doc* doc);
void OnUpdateLaserImagerPrint(platform::CCmdUI* ui, const CKolvan32Doc* doc);
// Writes every page of the PrintPageTable (deleting it) to a print file of its own in the
// program's "export" folder and starts one print job per file.
void SendPagesToImager(const LaserImager& imager, const FilmChoice& film, std::time_t started);

// 33010; fromView: the image window's handler (its codes, its 16 MB default, and under
// ControlledOperation the main frame is brought to the top afterwards).
void RunPrintCommand(platform::ui::CWnd* frame, bool fromView);
// Sends every valid page of the PrintPageTable, in table order, as one document "NUROBILD",
// each page through the gamma (percent). False when the printer refused a document or page
// call (the (BP) box is the caller's).
bool SendPagesToPrinter(platform::ui::Printer& printer, int gammaPercent);
// 33043.
void RunFastPrintCommand(platform::ui::CWnd* frame);
// 32796 for the active document (nothing without one).
void RunRemotePrintCommand(platform::ui::CWnd* frame, CKolvan32Doc* doc);
// 32792.
void RunRemotePrinterSettings(platform::ui::CWnd* frame);
// 32849 and 32892: the image series and the Multiscribor settings, modal.
void RunSeriesSettings(platform::ui::CWnd* frame);
void RunMultiScriborSettings(platform::ui::CWnd* frame);

void OnUpdatePrint(platform::CCmdUI* ui);
void OnUpdateFastPrint(platform::CCmdUI* ui);
void OnUpdateRemotePrint(platform::CCmdUI* ui, const CKolvan32Doc* doc);

// The fast-print window; false when it was not created.
bool CreateFastPrintWindow(platform::ui::CWnd* parent);
// Destroys it when it exists (33006).
void DestroyFastPrintWindow();

// The command arms of printing on the main frame's bus; activeDocument gives the active image
// window's document (null without one).
void RegisterPrintCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument);
// The chooser of the preset scribor texts of the print rendering (bound by the arms).
void BindPrintDialogs();
// The update entries of 33010, 33043, 32796 and 32823 for the main frame's message map.
std::vector<platform::MessageMapEntry> PrintUpdateEntries(std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace print::ui
