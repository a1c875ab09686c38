#pragma once
// The CR stations of kSubModeCrStations: up to four station folders shared with the scanner
// server programs. The program hands a worklist to a station in "orexctrl", the server delivers
// the scanned image into "roentin", and shows its state by byte locks on "zevo.lok" (byte 0
// while ready, byte 1 while scanning). The table itself is shell::CrStationTable (its folders are
// read with the start-up settings).
#include <string>

#include "shell/settings_startup.h"

namespace xray {

// Lock state of a station folder: -1 the lock file cannot be opened (no connection), 0 nothing
// locked (no server), 1 byte 0 locked (ready), 2 byte 1 locked (scanning). Never blocks and
// leaves no lock behind.
int GetZevoLockState(const char* stationFolder);

// The start-up probe of the configured stations: state = lock state - 1 (or -1), idle count =
// stations whose server is ready. Called once the folders are read.
void ProbeCrStationsAtStart();

// Probes one station and sets its state and image-ready flag: Unconfigured (no folder),
// ImageReady (an image waits or is being scanned), Idle (ready server, nothing handed over),
// Busy (anything else). imageName is the raw image looked for in "roentin".
enum class CrStationProbe { Unconfigured, ImageReady, Idle, Busy };
CrStationProbe UpdateCrStation(int station, const char* imageName);

// Refreshes states, image-ready flags, ready count and idle count; only in kSubModeCrStations.
void PollCrStations();

// The waiting raw image's file name by reader kind: "rimage.img" for the readers that deliver
// it (and any reader with [zevo] "kodak" on), else "zevo.raw".
const char* CrImageFileName();
bool CrReaderDeliversRimage();

// Paths of a station folder's hand-over files.
std::string CrStationPath(const char* stationFolder, const char* subFolder, const char* name);
// Both files of a delivered image ("roentin/<imageName>" and "roentin/savedat.ini") exist.
bool CrStationImageWaiting(const char* stationFolder, const char* imageName);
int CountConfiguredCrStations();

// The worklist hand-over and the intake of a station's image keep the table's counters; the
// texts shown for the station are UTF-8.
void MarkCrStationHandedOver(int station, const std::string& patientText, const std::string& orderText);
void ReleaseCrStation(int station);

// The scanner server of the start word: program, main-window title, the start-up's message code.
struct ScannerServerKind {
    const char* program;
    const char* title;
    const char* code;
};
ScannerServerKind ChosenScannerServer();
bool ScannerServerWindowExists();

// Only in kSubModeCrStations: while the server's window is missing, runs its program (current folder
// the program folder) and pauses 1000 ms, at most `tries` times. True when the window exists.
// The scan command makes one try; the start-up six.
bool StartScannerServer(int tries = 1);

// Asks the servers to end: "orexctrl/exit.ini" in the current station (when not station 1) and
// in station 1, then the quit message to the window "OREXSRV"; ready count 0.
void StopScannerServer();

}  // namespace xray
