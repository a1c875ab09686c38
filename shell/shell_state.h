#pragma once
// Process-wide state of the shell: the root folder of the workstation, and what the main frame
// owns for every subsystem (the table of open documents, the two work records, the file lists,
// the closing and arrangement flags, the flags shared with the worker threads). Plain data, so
// that core code reads and writes it without any window; the main frame resets it when it is
// built.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_types.h"

// Defined by the document module; only pointers are held here.
struct ImageRecord;
class CKolvan32Doc;

namespace shell {

// ---- root folder ---------------------------------------------------------------------------

// The folder from which every work path, settings file and marker file is found. Until start-up
// settles it, the program folder.
const std::string& RootFolder();
// Settles RootFolder (made a full path); the Windows folder defaults to "windows" below it.
// An empty folder unsettles it again (tests).
void SetRootFolder(const std::string& folder);
bool RootFolderSettled();
// A name below RootFolder.
std::string RootPath(std::string_view name);
// The settings files kept in RootFolder, the program's folder as start-up settled it (in
// client operation the start folder; the folder of the program file otherwise), and the
// viewer CD's copies of two of them in "viewcd" below it.
std::string KolvantoIniPath();
std::string ViewerCdKolvantoIniPath();
std::string MedfilterIniPath();
std::string ViewerCdMedfilterIniPath();
// The client switch of "zqstart.ini" ([zqstart] "client"): the workstation works from its start
// folder instead of the program folder.
extern int ClientSwitch;

// ---- open documents ------------------------------------------------------------------------

inline constexpr int kOpenDocumentCapacity = 1024;

// The open image documents: entries 0 to count - 1 in the order of opening.
struct DocumentTable {
    CKolvan32Doc* docs[kOpenDocumentCapacity] = {};
    int kinds[kOpenDocumentCapacity];  // -1 = free
    int count = 0;
    int current = 0;  // index of the active document
    int capacity = kOpenDocumentCapacity;

    DocumentTable() { Clear(); }
    // Every entry free, count and current 0.
    void Clear();
    // Index of the document among the first count entries, or -1.
    int IndexOf(const CKolvan32Doc* doc) const;
    // Puts the document at position count with its kind; its index, or -1 when the table is full.
    int Append(CKolvan32Doc* doc, int kind);
    // A closing document leaves the table: its entry is emptied, and unless the program is
    // closing the later entries move down one place, count drops and current becomes 0. True
    // when the document was in the table.
    bool Remove(const CKolvan32Doc* doc, bool programClosing);
};

extern DocumentTable OpenDocumentTable;

// ---- main-frame records and lists ----------------------------------------------------------

inline constexpr int kFileListCount = 1024;
inline constexpr int kFileNameSize = 260;
inline constexpr int kTomographyCoordinateBytes = 90112;

// Work records for images that are not open as documents; the file path of pVData is the file
// of the current image series. The document module creates them with the main frame.
extern ImageRecord* pVData;
extern ImageRecord* pDData;

extern char OpenFileList[kFileListCount][kFileNameSize];    // files a command opens one by one
// Empties every entry of OpenFileList.
void ClearOpenFileList();
extern char SeriesFileList[kFileListCount][kFileNameSize];  // files of a series being opened
// SeriesFileList was filled for the next opening (the opening then takes the whole list).
extern int SeriesListGiven;
extern char TomographyList[kFileListCount][kFileNameSize];  // images of a tomography series
extern unsigned char TomographyCoordinates[kTomographyCoordinateBytes];

// ---- main-frame values ---------------------------------------------------------------------

inline constexpr int kDisplayNameSize = 256;

extern char ProgramDisplayName[kDisplayNameSize];  // window titles, captions, message texts
extern int FullScreenMode;
extern int SemiScreenDivisor;  // 1 full width, 2 half width
extern platform::DWORD SavedFrameStyle;   // caption style restored when full screen ends
extern int SavedTomoMode;       // TomographyLayout when the frame was created
extern char TitlePrefix[3];     // "M " while the mammography mode is on, else empty

// The partner program's window (0 none) and the numbers of the nine partner messages.
extern std::uint64_t PartnerWindow;
inline constexpr int kPartnerMessageCount = 9;
extern platform::UINT PartnerMessages[kPartnerMessageCount];

// ---- closing and arrangement flags ---------------------------------------------------------

extern int ProgramClosing;      // set by the quit commands and the main frame's closing
extern int SuspendArrangement;  // set around bulk operations: no arrangement, no view drawing
extern int CloseAllActive;
extern int ReloadActive;
extern int QuietClose;          // the next close posts no "ZQCloseImage"
// Set while images are opened or reloaded in bulk: the image views hold back their deferred
// smooth redraw until it is cleared.
extern int SkipSmoothRedraw;

// ---- shared with the worker threads --------------------------------------------------------

extern std::atomic<int> ThreadStopFlag;  // every worker thread ends when it is non-zero
extern std::atomic<int> SeriesImageCount;
extern std::atomic<int> FootSwitchThreadCount;
extern std::atomic<int> SingleGrabRequest;
extern std::atomic<int> SeriesGrabRequest;
extern std::atomic<int> SingleGrabLatch;
extern std::atomic<int> CaptureRunning;
extern std::atomic<int> DermaCameraReady;
extern std::atomic<int> MarkerRerunPending;

// The main frame's start values: the table, lists and flags emptied, FullScreenMode from
// ControlledOperation, SemiScreenDivisor 1, the title prefix from the mammography mode. The
// work records and ProgramDisplayName are kept.
void ResetShellState();

}  // namespace shell
