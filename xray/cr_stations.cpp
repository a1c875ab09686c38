/*
 * Watches the station folders, keeps shell::CrStationTable up to date and starts or ends the
 * scanner server program. PollCrStations runs UpdateCrStation for each slot, which combines the
 * byte locks on "zevo.lok" with a look for the delivered image files and stores state and flag in
 * the table. MarkCrStationHandedOver sets a station's flag once a worklist is out, and
 * ReleaseCrStation clears it, so between the two an otherwise ready station is not reported as
 * idle. Stations are zero-based indexes into the table, and an empty folder text means the slot is
 * not configured.
 */
#include "xray/cr_stations.h"

#include <algorithm>
#include <string>

#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/window_utils.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace xray {

namespace {

// Creates the empty file that asks a server to end; a station out of reach is passed over.
void TouchExitFile(const char* stationFolder) {
    const std::string path = CrStationPath(stationFolder, "orexctrl", "exit.ini");
    if (!platform::WriteWholeFile(path, {})) kv::WriteProtocol(("StopScannerServer: cannot create " + path).c_str());
}

}  // namespace

int GetZevoLockState(const char* stationFolder) {
    if (!stationFolder || !stationFolder[0]) return -1;
    const int fd = platform::OpenDescriptor(CrStationPath(stationFolder, nullptr, "zevo.lok"),
                                            platform::OpenFlags::Read);
    // An unopenable file gives -1 rather than 0, so a missing connection can be told from a
    // reachable folder without a server.
    if (fd < 0) return -1;
    // The scanning byte first: a server that scans holds both.
    int state = 0;
    if (!platform::RangeIsFree(fd, 1, 1))
        state = 2;
    else if (!platform::RangeIsFree(fd, 0, 1))
        state = 1;
    platform::CloseDescriptor(fd);
    return state;
}

void ProbeCrStationsAtStart() {
    shell::CrStationTableData& t = shell::CrStationTable;
    t.idleCount = 0;
    for (int i = 0; i < shell::kCrStationCount; ++i) {
        if (!t.folders[i][0]) {
            t.state[i] = -1;
            continue;
        }
        const int r = GetZevoLockState(t.folders[i]);
        // Results 0 and -1 both become state -1 here; ready (1) is stored as 0 and scanning (2) as
        // 1.
        t.state[i] = r >= 1 ? r - 1 : -1;
        if (r == 1) ++t.idleCount;
    }
}

CrStationProbe UpdateCrStation(int station, const char* imageName) {
    shell::CrStationTableData& t = shell::CrStationTable;
    if (station < 0 || station >= shell::kCrStationCount || !t.folders[station][0]) {
        // An index outside the table must not be written, but an existing slot without a folder
        // still gets state -1.
        if (station >= 0 && station < shell::kCrStationCount) t.state[station] = -1;
        return CrStationProbe::Unconfigured;
    }
    const int r = GetZevoLockState(t.folders[station]);
    const bool waiting = CrStationImageWaiting(t.folders[station], imageName);
    // Without a server the flag follows the files alone: an image already delivered can still be
    // taken in, and an earlier hand-over mark is dropped if none waits.
    if (r < 1) {
        t.state[station] = -1;
        t.imageReady[station] = waiting ? 1 : 0;
        return waiting ? CrStationProbe::ImageReady : CrStationProbe::Busy;
    }
    t.state[station] = r - 1;
    // A scanning server counts as image ready before its files exist.
    if (r == 2 || waiting) {
        t.imageReady[station] = 1;
        return CrStationProbe::ImageReady;
    }
    // A flag already set stays: the worklist is handed over and its image awaited.
    return t.imageReady[station] == 0 ? CrStationProbe::Idle : CrStationProbe::Busy;
}

// Both counts are rebuilt from the probes, so readyCount replaces whatever MarkCrStationHandedOver
// and ReleaseCrStation had counted since the last poll.
void PollCrStations() {
    if (shell::OperatingSubMode != shell::kSubModeCrStations) return;
    shell::CrStationTableData& t = shell::CrStationTable;
    const char* imageName = CrImageFileName();
    t.idleCount = 0;
    int ready = 0;
    for (int i = 0; i < shell::kCrStationCount; ++i) {
        const CrStationProbe p = UpdateCrStation(i, imageName);
        if (p == CrStationProbe::ImageReady) ++ready;
        if (p == CrStationProbe::Idle) ++t.idleCount;
    }
    t.readyCount = ready;
}

bool CrReaderDeliversRimage() {
    return shell::ReaderTROENT || shell::ReaderTRXRNT || shell::ReaderDRTRNT || shell::ReaderAGFRNT || shell::ReaderCROENT ||
           shell::ReaderXROENT || shell::CrReader.kodak == 1;
}

const char* CrImageFileName() { return CrReaderDeliversRimage() ? "rimage.img" : "zevo.raw"; }

// A null or empty subFolder puts the name directly into the station folder, as "zevo.lok" needs; a
// null station folder counts as empty text.
std::string CrStationPath(const char* stationFolder, const char* subFolder, const char* name) {
    std::string path = stationFolder ? stationFolder : "";
    if (subFolder && subFolder[0]) path = platform::JoinPath(path, subFolder);
    return platform::JoinPath(path, name);
}

bool CrStationImageWaiting(const char* stationFolder, const char* imageName) {
    return platform::FileExists(CrStationPath(stationFolder, "roentin", imageName)) &&
           platform::FileExists(CrStationPath(stationFolder, "roentin", "savedat.ini"));
}

int CountConfiguredCrStations() {
    int n = 0;
    for (const auto& folder : shell::CrStationTable.folders)
        if (folder[0]) ++n;
    return n;
}

void MarkCrStationHandedOver(int station, const std::string& patientText, const std::string& orderText) {
    if (station < 0 || station >= shell::kCrStationCount) return;
    shell::CrStationTableData& t = shell::CrStationTable;
    ++t.readyCount;
    t.imageReady[station] = 1;
    // UTF-8 texts: a letter cut by the table's width goes whole.
    const auto put = [](auto& field, const std::string& text) {
        // One byte of the field is kept back for the terminating zero.
        std::size_t n = std::min(text.size(), sizeof field - 1);
        // Steps back while the first byte left out is a UTF-8 continuation byte. With room for two
        // bytes, "Mü" (4D C3 BC) starts at n = 2, sees BC, drops to 1, sees C3 and stops, leaving
        // "M".
        if (n < text.size())
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        kv::CopyText(field, std::string_view(text).substr(0, n));
    };
    put(t.patientText[station], patientText);
    put(t.orderText[station], orderText);
}

void ReleaseCrStation(int station) {
    if (station < 0 || station >= shell::kCrStationCount) return;
    shell::CrStationTableData& t = shell::CrStationTable;
    // The count may already have been reset by a poll or by StopScannerServer, so it is not taken
    // below zero.
    if (t.readyCount > 0) --t.readyCount;
    t.imageReady[station] = 0;
    t.patientText[station][0] = '\0';
    t.orderText[station][0] = '\0';
}

ScannerServerKind ChosenScannerServer() {
    // The first flag set wins, in this order; without any of the three the OREXSRV entry applies.
    if (shell::ReaderDRTRNT) return {"drserver.exe", "DR-SERVER", "11335"};
    if (shell::ReaderTRXRNT) return {"txserver.exe", "TX-SERVER", "11338"};
    if (shell::ReaderAGFRNT) return {"agserver.exe", "AG-SERVER", "11299"};
    return {"orexsrv.exe", "OREXSRV", "12225"};
}

bool ScannerServerWindowExists() { return kv::WindowExists(nullptr, ChosenScannerServer().title) != 0; }

bool StartScannerServer(int tries) {
    if (shell::OperatingSubMode != shell::kSubModeCrStations) return false;
    const ScannerServerKind server = ChosenScannerServer();
    // The window is checked before each run, so a server already up is not started again, and
    // tries = 0 only reports whether it exists.
    for (int run = 0; run < tries && !ScannerServerWindowExists(); ++run) {
        const std::string program = platform::FindProgram(shell::RootFolder(), server.program);
        if (program.empty()) {
            kv::WriteProtocol((std::string("StartScannerServer: ") + server.program + " not found").c_str());
        } else {
            platform::Process process;
            platform::ProcessOptions options;
            // A start word that decides the image name tells the server; otherwise the server
            // reads [zevo] "kodak" itself (at start-up it is not read here yet).
            options.argv = {program};
            static const std::string kRimageOption = "--image-name=rimage.img";
            if (CrReaderDeliversRimage()) options.argv.push_back(kRimageOption);
            options.workingFolder = shell::RootFolder();
            options.hidden = false;
            if (!process.Start(options))
                kv::WriteProtocol((std::string("StartScannerServer: cannot start ") + program).c_str());
        }
        // The pause also follows a failed search or start; six tries can therefore take about six
        // seconds.
        platform::Sleep(1000);
    }
    // Checked once more, because the window may have appeared during the last pause.
    return ScannerServerWindowExists();
}

void StopScannerServer() {
    shell::CrStationTableData& t = shell::CrStationTable;
    const int current = t.currentStation;
    // Index 0 is left out because the next line serves it anyway; without a folder there, the
    // program folder takes its place.
    if (current > 0 && current < shell::kCrStationCount && t.folders[current][0]) TouchExitFile(t.folders[current]);
    TouchExitFile(t.folders[0][0] ? t.folders[0] : shell::RootFolder().c_str());
    // The exit files get half a second to take effect before the quit message goes out.
    platform::Sleep(500);
    kv::PostQuitToWindow(nullptr, "OREXSRV");
    t.readyCount = 0;
    platform::Sleep(500);
}

}  // namespace xray
