#pragma once
// Document scanning: choosing the scanner (32832), preparing a scan series for the pending order
// (11033, sent once at start-up in kModeScanner and kModeDocumentScanner) and scanning pages
// (32833) into the series file, into numbered files of the "tmp" folder (kModeDocumentScanner) or into
// "export/scanpic.tif" (other modes). The windows are reached through ScanShell.
#include <functional>
#include <string>

#include "shell/frame_timers.h"

namespace capture {

struct ScanChoice;

struct ScanShell {
    // The scanner choice with the main window as parent; false when there is no scanner.
    std::function<bool()> selectSource;
    // The profile choice (run modally), the multi-page flag preset; leaves its two flags.
    std::function<void(ScanChoice* choice)> chooseProfile;
    // Under controlled operation: the main window (and the left picture bar when shown) out of
    // or into the top-most band, without moving or sizing.
    std::function<void(bool topMost)> mainWindowBand;
};
void BindScanShell(ScanShell shell);

// The number in the file names of kModeDocumentScanner; grows during a run.
extern int ScanFileNumber;

// The scanner chosen by "Scanner connect", kept in [scanner] "Source"; it is the source of
// every scan whose profile names none.
std::string ChosenScannerSource();
void KeepScannerSource(const std::string& source);

// Command 32832.
void ConnectScanner();
// Command 11033.
void PrepareScanSeries(shell::FrameTimerHost& host);
// Command 32833.
void ScanImage(shell::FrameTimerHost& host);
// Whether 32832 and 32833 are enabled.
bool ScanCommandsEnabled();

// The file a mode-14 scan goes to: the first "tmp/scann%05d.tif" from ScanFileNumber on whose
// name is free (a save would add its pages to an old file).
std::string NextScanFilePath();

// Everything back to the start of a run (tests).
void ResetDocumentScan();

}  // namespace capture
