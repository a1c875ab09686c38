/*
 * Holds the variables the shell's parts share, and the functions that keep them consistent. The
 * settings paths all derive from one root folder, which falls back to the program folder until
 * SetRootFolder receives a non-empty one. Open documents sit in a table that Append fills and
 * Remove closes up again, except while the program ends. ResetShellState restores start values but
 * leaves the root folder alone; it reads ControlledOperation and MammographyMode, so both must be
 * decided before it runs.
 */
#include "shell/shell_state.h"

#include <cstring>

#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace shell {
namespace {

// Settled once by start-up before any worker thread exists; read-only afterwards.
std::string rootFolder;
bool rootSettled = false;

}  // namespace

const std::string& RootFolder() { return rootSettled ? rootFolder : platform::ProgramFolder(); }
std::string RootPath(std::string_view name) { return platform::JoinPath(RootFolder(), name); }
std::string KolvantoIniPath() { return RootPath("kolvanto.ini"); }
std::string ViewerCdKolvantoIniPath() { return RootPath("viewcd/kolvanto.ini"); }
std::string MedfilterIniPath() { return RootPath("medfilter.ini"); }
std::string ViewerCdMedfilterIniPath() { return RootPath("viewcd/medfilter.ini"); }

// Settings paths are built on each call, so they follow a change made here, but a path string
// obtained earlier keeps the old folder. An empty folder also withdraws the Windows folder default
// by passing an empty string.
void SetRootFolder(const std::string& folder) {
    rootSettled = !folder.empty();
    rootFolder = rootSettled ? platform::FullPath(folder) : std::string();
    platform::SetWindowsFolderDefault(rootSettled ? platform::JoinPath(rootFolder, "windows") : std::string());
}

bool RootFolderSettled() { return rootSettled; }

int ClientSwitch;

// ---- open documents ------------------------------------------------------------------------

void DocumentTable::Clear() {
    for (int i = 0; i < kOpenDocumentCapacity; ++i) {
        docs[i] = nullptr;
        kinds[i] = -1;
    }
    count = 0;
    current = 0;
    capacity = kOpenDocumentCapacity;
}

int DocumentTable::IndexOf(const CKolvan32Doc* doc) const {
    // Remove can leave null entries below count while the program closes, so a null search would
    // otherwise match one of them.
    if (!doc) return -1;
    for (int i = 0; i < count && i < kOpenDocumentCapacity; ++i)
        if (docs[i] == doc) return i;
    return -1;
}

int DocumentTable::Append(CKolvan32Doc* doc, int kind) {
    // capacity is an ordinary member that can be changed, so the constant is tested as well to
    // keep the write inside the arrays.
    if (count < 0 || count >= capacity || count >= kOpenDocumentCapacity) return -1;
    docs[count] = doc;
    kinds[count] = kind;
    return count++;
}

bool DocumentTable::Remove(const CKolvan32Doc* doc, bool programClosing) {
    const int index = IndexOf(doc);
    // Even while the program closes, no entry may keep pointing at a destroyed document.
    if (index >= 0) {
        docs[index] = nullptr;
        kinds[index] = -1;
    }
    // During program closing the gap stays and count is unchanged, so the remaining documents keep
    // their indices and IndexOf still reaches the last one.
    if (programClosing) return index >= 0;
    current = 0;
    if (index < 0) return false;
    // With three documents and index 1, entry 2 moves to 1, count drops to 2 and the stale copy in
    // entry 2 is emptied.
    for (int i = index; i + 1 < count; ++i) {
        docs[i] = docs[i + 1];
        kinds[i] = kinds[i + 1];
    }
    --count;
    docs[count] = nullptr;
    kinds[count] = -1;
    return true;
}

DocumentTable OpenDocumentTable;

// ---- main-frame state ----------------------------------------------------------------------

// Allocated by the main frame for the whole run (document/frame_records).
ImageRecord* pVData;
ImageRecord* pDData;

char OpenFileList[kFileListCount][kFileNameSize];

void ClearOpenFileList() {
    // Only the first byte is cleared, so the rest of an old name stays behind the terminator;
    // ResetShellState wipes the full buffers instead.
    for (auto& entry : OpenFileList) entry[0] = '\0';
}

char SeriesFileList[kFileListCount][kFileNameSize];
int SeriesListGiven = 0;
char TomographyList[kFileListCount][kFileNameSize];
unsigned char TomographyCoordinates[kTomographyCoordinateBytes];

char ProgramDisplayName[kDisplayNameSize] = "KOLVANTO";
int FullScreenMode;
int SemiScreenDivisor = 1;
platform::DWORD SavedFrameStyle;
int SavedTomoMode;
char TitlePrefix[3];

std::uint64_t PartnerWindow;
platform::UINT PartnerMessages[kPartnerMessageCount];

int ProgramClosing;
int SuspendArrangement;
int CloseAllActive;
int ReloadActive;
int QuietClose;
int SkipSmoothRedraw;

std::atomic<int> ThreadStopFlag{0};
std::atomic<int> SeriesImageCount{0};
std::atomic<int> FootSwitchThreadCount{0};
std::atomic<int> SingleGrabRequest{0};
std::atomic<int> SeriesGrabRequest{0};
std::atomic<int> SingleGrabLatch{0};
std::atomic<int> CaptureRunning{0};
std::atomic<int> DermaCameraReady{0};
std::atomic<int> MarkerRerunPending{0};

void ResetShellState() {
    OpenDocumentTable.Clear();
    std::memset(OpenFileList, 0, sizeof OpenFileList);
    std::memset(SeriesFileList, 0, sizeof SeriesFileList);
    SeriesListGiven = 0;
    std::memset(TomographyList, 0, sizeof TomographyList);
    std::memset(TomographyCoordinates, 0, sizeof TomographyCoordinates);
    FullScreenMode = ControlledOperation ? 1 : 0;
    SemiScreenDivisor = 1;
    SavedFrameStyle = 0;
    SavedTomoMode = 0;
    std::strcpy(TitlePrefix, MammographyMode ? "M " : "");
    PartnerWindow = 0;
    std::memset(PartnerMessages, 0, sizeof PartnerMessages);
    ProgramClosing = 0;
    SuspendArrangement = 0;
    CloseAllActive = 0;
    ReloadActive = 0;
    QuietClose = 0;
    SkipSmoothRedraw = 0;
    // Worker threads end on this flag, so the reset belongs at a time when none is still being
    // stopped: one that has not yet seen the flag would run on.
    ThreadStopFlag = 0;
    SeriesImageCount = 0;
    FootSwitchThreadCount = 0;
    SingleGrabRequest = 0;
    SeriesGrabRequest = 0;
    SingleGrabLatch = 0;
    CaptureRunning = 0;
    DermaCameraReady = 0;
    MarkerRerunPending = 0;
}

}  // namespace shell
