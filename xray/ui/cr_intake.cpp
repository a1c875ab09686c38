// The station side of the acquisition cycle: command 10002 takes the scanned image a CR station
// delivered (or waits for a server), the hand-over of a worklist to a station, the patient
// entered by hand, and the small commands on the raw inbox.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/ui/event_pump.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "transfer/server_transfer.h"
#include "view/window_title.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_handover.h"
#include "xray/cr_stations.h"
#include "xray/ui/cycle_internal.h"
#include "xray/ui/scanner_dialogs.h"

namespace xray::ui {

namespace {

// The tool windows that would cover the image while it is imported.
constexpr const char* kCoveringWindows[] = {"CRntGrad", "CVoiLut", "CBildPara"};
constexpr const char* kAttention = "ATTENTION!";
constexpr const char* kInterrupted = "The image scan has been interrupted.\n\nDo you really want to end the application?";

// The helpers' answers to RunIntake: kCheckStation means the inbox is worth a look, kNoImage moves
// on to the next station, and kDone ends the search with the next stage set. kRestart stays
// between TakeStationImage and TakeWaitingImage.
enum class Step { kCheckStation, kNoImage, kRestart, kDone };

// This is the live shared buffer, not a copy. CheckStation and NextStation rewrite it as they walk
// the stations, so a path from InboxFile belongs to the station that was current at the time of
// the call.
char* RawInbox() { return shell::Folders.rawInputFolder; }
std::string InboxFile(const char* name) { return platform::JoinPath(RawInbox(), name); }
shell::CrStationTableData& Stations() { return shell::CrStationTable; }

void RefreshScannerInfoWhenShown() {
    // With a single configured station the window is left alone.
    if (CountConfiguredCrStations() > 1 && ScannerInfoWindow()) RefreshScannerInfo();
}

// Escape while the command waits asks whether to end; Yes stops the servers.
bool EscapeEndsWaiting(const char* code) {
    if (platform::ui::TakePendingKey() != platform::VK_ESCAPE) return false;
    // Any answer but Yes lets the wait go on.
    if (kv::ShowCodedMessage(code, kInterrupted, kAttention,
                             platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES)
        return false;
    StopScannerServer();
    return true;
}

// The station's files are unusable: the inbox is emptied and the station freed.
void DiscardInbox() {
    kv::Purge(RawInbox(), "*.*");
    // MarkRemainingImages may have switched to manual allocation, in which RunIntake ends at once.
    // Going back to X-ray mode lets the intake start again after the inbox is emptied.
    shell::OperatingMode = shell::kModeXray;
    Stations().idleCount = 0;
    Stations().imageReady[Stations().currentStation] = 0;
}

void MarkRemainingImages() {
    if (shell::CalibrationMode)
        kv::ShowCodedText("", kv::Translate("Caution!!! The application is in calibration mode. Don't scan images for patients."),
                          "ATTENTION!");
    kv::ShowCodedMessage("11084",
                         "Non-allotted images have been found in the input folder for x-ray raw images.\n"
                         "These images have to be manually coordinated first.",
                         "REMAINING IMAGES", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    shell::OperatingMode = shell::kModeManualAllocation;
    // Translated texts are in code page 1252, while the title setter takes UTF-8.
    cycle::SetCycleTitle(platform::Cp1252ToUtf8(kv::Translate("!!! Manual allocation of x-rays !!!")));
}

// The raw copy ring "rohbild": the parameter file and the image under the image's name; the
// oldest copies go while the ring holds more than "maxtestpic". Silent on failure.
void CopyIntoRing(const std::string& parameters, const std::string& image, const char* imageName) {
    const std::string ring = platform::JoinPath(platform::ProgramFolder(), "rohbild");
    const int keep = shell::StorageLimits.maxTestPic;
    // The ring is optional: without its folder, or with a limit of zero or less, nothing is copied
    // or deleted.
    if (!platform::FolderExists(ring) || keep <= 0) return;
    const std::string copy = platform::JoinPath(ring, imageName);
    if (platform::CreateFolder(copy)) {
        kv::CopyFileRobust(parameters.c_str(), platform::JoinPath(copy, "savedat.ini").c_str(), 0);
        kv::CopyFileRobust(image.c_str(), platform::JoinPath(copy, CrImageFileName()).c_str(), 0);
    }
    // The folder is listed afresh after each deletion. With a limit of 3 and 4 folders, one goes
    // and the next pass finds 3 and stops.
    for (;;) {
        std::vector<std::string> folders;
        for (const platform::FileEntry& e : platform::ListFolder(ring, "*.*"))
            if (e.folder) folders.push_back(e.name);
        if (static_cast<int>(folders.size()) <= keep) return;
        std::string oldest = folders.front();
        // A nonzero comparison makes the second name the new candidate, so one pass over the list
        // finds the oldest.
        for (const std::string& f : folders)
            if (kv::CompareImageNames(oldest.c_str(), f.c_str())) oldest = f;
        const std::string victim = platform::JoinPath(ring, oldest);
        kv::Purge(victim.c_str(), "*.*");
        // A folder that cannot be removed would be picked again forever, so the loop gives up
        // here.
        if (!platform::RemoveFolder(victim)) return;
    }
}

// Returns the names of the windows it really hid, so that the caller can bring back just those and
// not ones the user had closed. The pointers refer to the constant table and stay valid.
std::vector<const char*> HideCoveringWindows() {
    std::vector<const char*> hidden;
    for (const char* c : kCoveringWindows)
        if (shell::ToolWindowShown(c)) {
            shell::HideToolWindow(c);
            hidden.push_back(c);
        }
    if (platform::ui::CWnd* frame = cycle::Host().frame) {
        frame->SetWindowPos(&platform::ui::CWnd::wndTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
        // Under controlled operation the frame keeps its size.
        if (!shell::ControlledOperation) frame->ShowWindow(platform::SW_MAXIMIZE);
        frame->SetWindowPos(&platform::ui::CWnd::wndNoTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
        frame->UpdateWindow();
    }
    return hidden;
}

// The intake in kSubModeCrStations: the image and its parameters are taken and opened.
Step TakeStationImage() {
    const std::string parameters = InboxFile("savedat.ini");
    const std::string image = InboxFile(CrImageFileName());
    // Image and parameter file are needed together. The image is tested first: if it is missing,
    // its path and 11085 are shown; if just the parameters are missing, 11306. Either way the
    // inbox is emptied and the intake starts over.
    if (!platform::FileReadable(image) || !platform::FileReadable(parameters)) {
        if (!platform::FileReadable(image)) {
            kv::ShowCodedText("", image, kv::ShownCaption{shell::ProgramDisplayName});
            kv::ShowCodedMessage("11085", "Reading error: Scan file is not available!\nThe image has to be repeated if necessary!",
                                 "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else {
            kv::ShowCodedMessage("11306", "Read error: Parameter file is not available!\nDirectory contents will be deleted!");
        }
        DiscardInbox();
        return Step::kRestart;
    }
    const IntakeNames moment = IntakeNamesAt(platform::Now());
    kv::CopyText(AcquisitionCycle.timeText, moment.timeText);
    kv::CopyText(AcquisitionCycle.dateText, moment.dateText);
    ReleaseCrStation(Stations().currentStation);
    RefreshScannerInfoWhenShown();
    const IntakeNames names = TakeIntakeNames();
    // Set before openDocument is called at the end, so that the document opens in the import mode.
    shell::OpenMode = shell::kOpenModeDetectorImport;
    const std::vector<const char*> hidden = HideCoveringWindows();
    ReadSavedatParameters(parameters.c_str());
    kv::CopyText(context::ExposureContext.checkText, std::string(RawInbox()) + " - " + processing::OrganProgram.AUFNAHME);
    const SavedatSize size = ReadSavedatSize(parameters.c_str());
    // Width, height and resolution must all be nonzero unless the reader delivers its own image
    // format. The code names the first value missing: width 2000 with height 0 gives 11667, and
    // 11668 appears when just the resolution is 0.
    if (!CrReaderDeliversRimage() && (size.width == 0 || size.height == 0 || size.pixelsPerMeter == 0)) {
        const char* code = size.width == 0 ? "11040" : size.height == 0 ? "11667" : "11668";
        kv::ShowCodedMessage(code, "No data on the scan file available. Files will be deleted!",
                             kv::ShownCaption{shell::ProgramDisplayName});
        DiscardInbox();
        // Unlike a restart, this sends RunIntake on to look at the next station.
        return Step::kNoImage;
    }
    ReadSavedatScannerValues(parameters.c_str(), size);
    processing::OrganProgram.OrganLoaded = 1;
    for (const char* c : hidden) shell::ShowToolWindow(c);
    // The copy is made before the document is opened, so it holds the files as they lay in the
    // inbox.
    CopyIntoRing(parameters, image, names.imageName);
    shell::SetStatusBarText(kv::Translate("Ready..."));
    if (cycle::Host().openDocument) cycle::Host().openDocument(image.c_str());
    RefreshScannerInfoWhenShown();
    return Step::kDone;
}

// An image waiting in the raw inbox, by sub-mode.
Step TakeWaitingImage(CycleStage* next) {
    if (!transfer::HasWaitingImages(RawInbox())) return Step::kNoImage;
    // On the first check, images already lying in the inbox belong to no current order, so the
    // user is warned and the mode changes to manual allocation.
    if (AcquisitionCycle.firstIntakeCheck) MarkRemainingImages();
    // Cleared for each waiting image; TakeStationImage sets it to 1 once the parameters have been
    // read.
    processing::OrganProgram.OrganLoaded = 0;
    const int subMode = shell::OperatingSubMode;
    *next = CycleStage::kEnd;
    if (subMode == shell::kSubModeCrStations) {
        const Step s = TakeStationImage();
        // A restart is handed on as a finished step whose next stage is the intake, so RunIntake
        // returns and the cycle enters it anew.
        if (s == Step::kRestart) *next = CycleStage::kIntake;
        return s == Step::kNoImage ? s : Step::kDone;
    }
    // Both tests rely on the order of the sub-mode constants. Sub-modes up to the worklist get the
    // image list, and those from the registration tool on also take new intake names first.
    if (subMode >= shell::kSubModeRegistrationTool && subMode <= shell::kSubModeWorklist) TakeIntakeNames();
    if (subMode <= shell::kSubModeWorklist) shell::SendFrameCommand(shell::kImageListCommand);
    return Step::kDone;
}

Step CheckStation() {
    // Outside the station sub-mode the configured raw folder stays in use and is simply looked
    // into.
    if (shell::OperatingSubMode != shell::kSubModeCrStations) return Step::kCheckStation;
    PollCrStations();
    const char* folder = Stations().folders[Stations().currentStation];
    // From here on the inbox is the "roentin" folder of the current station.
    kv::CopyText(shell::Folders.rawInputFolder, platform::JoinPath(folder, "roentin"));
    char status[64];
    // Stations count from 0 but are shown from 1. The translated text is itself the format, so it
    // must keep exactly one %d.
    std::snprintf(status, sizeof status, kv::Translate("Image scan scanner %d ..."), Stations().currentStation + 1);
    shell::SetStatusBarText(status);
    // Lock states -1 and 2 skip the station for this pass, even if files lie in its inbox.
    const int lock = GetZevoLockState(folder);
    return lock == -1 || lock == 2 ? Step::kNoImage : Step::kCheckStation;
}

// The next station with a server that may hold an image. True when one was found.
bool NextStation(bool* restart) {
    PollCrStations();
    // Advances before looking, since the caller has already dealt with the current station. From
    // station 0 it tries 1, 2 and 3; if 1 has no folder and 2 has state 0, the inbox is set to
    // station 2 and the search stops there.
    while (shell::OperatingSubMode == shell::kSubModeCrStations && Stations().readyCount > 0 && Stations().currentStation < 3) {
        const int station = ++Stations().currentStation;
        // The caller must look at restart when the result is false: it tells an ended wait from a
        // search that found no further station.
        if (EscapeEndsWaiting("11301")) {
            *restart = true;
            return false;
        }
        platform::ui::PumpingSleep(100);
        if (Stations().folders[station][0] && Stations().state[station] >= 0) {
            kv::CopyText(shell::Folders.rawInputFolder, platform::JoinPath(Stations().folders[station], "roentin"));
            return true;
        }
    }
    return false;
}

// A state of -1 for each station is not enough; the idle count must be 0 as well.
bool AllStationsOffline() {
    for (int s : Stations().state)
        if (s != -1) return false;
    return Stations().idleCount == 0;
}

// No image: start a server, then wait for one, hand a worklist to an idle one, or end.
CycleStage NoImageWaiting(bool* restart) {
    // The server is started before polling, so the decisions below rest on fresh counts.
    if (shell::OperatingSubMode == shell::kSubModeCrStations) StartScannerServer(1);
    PollCrStations();
    // The first check of a session just clears out what was left behind; after it the cycle waits
    // for an order.
    if (shell::OperatingSubMode != shell::kSubModeCrStations || AcquisitionCycle.firstIntakeCheck) return CycleStage::kWaitStart;
    if (EscapeEndsWaiting("12226")) {
        *restart = true;
        return CycleStage::kIntake;
    }
    if (AllStationsOffline()) {
        kv::ShowCodedMessage("11087", "Orexsrv.exe cannot be found! Operation of Zevo scanner is impossible!", kAttention,
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        cycle::EndApplication();
        return CycleStage::kEnd;
    }
    // Waits when a worklist is outstanding and a station is ready, or when no station is idle.
    // With one idle station and nothing outstanding it falls through to the dispatch. The short
    // pause keeps the restart from becoming a busy loop.
    if ((AcquisitionCycle.worklistOutstanding && Stations().readyCount > 0) || Stations().idleCount == 0) {
        // Waiting for a server: the window system is served meanwhile.
        platform::ui::PumpingSleep(100);
        *restart = true;
        return CycleStage::kIntake;
    }
    return CycleStage::kDispatch;
}

}  // namespace

namespace cycle {

// The inner loop visits the stations one after another and leaves with the next stage as soon as
// an image is dealt with. A restart leaves just the inner loop, so the search begins again at
// station 0.
CycleStage RunIntake() {
    const int mode = shell::OperatingMode;
    if (mode == shell::kModeManualAllocation) return CycleStage::kEnd;
    // Manual X-ray mode takes station images just in the station sub-mode; the remaining cases go
    // to entry by hand.
    if (!(mode == shell::kModeXray ||
          (mode == shell::kModeManualXray && shell::OperatingSubMode == shell::kSubModeCrStations)))
        return CycleStage::kManualEntry;
    for (;;) {
        Stations().currentStation = 0;
        bool restart = false;
        CycleStage next = CycleStage::kEnd;
        while (!restart) {
            if (CheckStation() != Step::kNoImage) {
                const Step s = TakeWaitingImage(&next);
                if (s == Step::kDone) return next;
            }
            // True means the inbox now points to another station, so the check runs again for it.
            if (NextStation(&restart)) continue;
            if (restart) break;
            next = NoImageWaiting(&restart);
            if (!restart) return next;
        }
        // Message boxes and pauses let other commands run, so the mode is tested again before the
        // next round.
        if (shell::OperatingMode == shell::kModeManualAllocation) return CycleStage::kEnd;
    }
}

CycleStage RunManualEntry(bool fromIntake) {
    // Makes NoImageWaiting wait for a ready station instead of offering the next hand-over.
    if (fromIntake) AcquisitionCycle.worklistOutstanding = 1;
    ClearPatientFields();
    if (fromIntake) AcquisitionCycle.titleText.clear();
    if (CycleDialogHooks().patientEntry() == 0) {
        // After a cancelled entry there are three ways on: multi-order work keeps the application
        // open, an intake with ready stations goes to the dispatch, and otherwise the application
        // ends.
        if (MultiOrderKeepsRunning()) return CycleStage::kEnd;
        if (fromIntake && shell::OperatingSubMode == shell::kSubModeCrStations) {
            PollCrStations();
            if (Stations().readyCount > 0) return CycleStage::kDispatch;
        }
        EndApplication();
        return CycleStage::kEnd;
    }
    AcquisitionCycle.orderTaken = 1;
    // Built after the entry, so the title shows the patient just entered.
    AcquisitionCycle.titleText = view::BuildWindowTitleUtf8();
    return CycleStage::kHandOver;
}

// Writes the worklist to a local file and copies it to the station the user picks. The loop offers
// the choice again after a failed copy until one succeeds or the user declines, which ends the
// application.
CycleStage HandOverToStation() {
    TakeIntakeNames();
    context::PatientContextRecord& p = context::PatientContext;
    // The length test keeps a short start word from being read past its end. "VROEND" has no
    // seventh character, so a missing accession number is generated; "VROENDX" leaves it empty.
    const char seventh = std::strlen(shell::StartWord) > 6 ? shell::StartWord[6] : '\0';
    if (!p.accessionNumber[0] && seventh != 'X' && seventh != 'x') {
        const std::tm t = platform::LocalTime(platform::Now());
        // Fourteen digits from year to second, each part padded with zeros: a time of 09:05:07
        // ends in 090507.
        std::snprintf(p.accessionNumber, sizeof p.accessionNumber, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    }
    const std::string local = platform::JoinPath(platform::ProgramFolder(), "zevo.ini");
    for (;;) {
        shell::SetStatusBarText(kv::Translate("Searching for scanner ..."));
        int station = CycleDialogHooks().scannerChoice();
        while (station < 0) {
            if (kv::ShowCodedMessage("11302",
                                     "No available scanners found.\nPlease wait and select another scanner or end the "
                                     "application.\n\nWould you like to select another scanner?",
                                     kAttention, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES) {
                EndApplication();
                return CycleStage::kEnd;
            }
            platform::ui::PumpingSleep(5000);
            PollCrStations();
            // If no station is idle after the pause, there is nothing to choose from, and the
            // intake takes over the waiting.
            if (Stations().idleCount == 0) return CycleStage::kIntake;
            station = CycleDialogHooks().scannerChoice();
        }
        if (Stations().idleCount > 0) --Stations().idleCount;
        const std::string remote = CrStationPath(Stations().folders[station], "orexctrl", "zevo.ini");
        platform::DeleteFile(local);
        // Removed before the copy, so that an earlier patient's worklist is not left to be taken
        // for this one if the copy fails.
        platform::DeleteFile(remote);
        WriteZevoWorklist(local.c_str());
        if (!kv::CopyFileRobust(local.c_str(), remote.c_str(), 1)) {
            if (kv::ShowCodedMessage("11300",
                                     "The work list could not be sent to the scanner.\nPlease select another scanner or "
                                     "end the application.\n\nWould you like to select another scanner?",
                                     kAttention, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == platform::IDYES)
                continue;
            EndApplication();
            return CycleStage::kEnd;
        }
        platform::DeleteFile(local);
        platform::ui::PumpingSleep(500);
        // Reached just after a successful copy, so a station is not marked for a worklist it did
        // not get.
        MarkCrStationHandedOver(station, StationPatientTextUtf8(), StationOrderTextUtf8());
        PollCrStations();
        // The overview window is of use just with several stations; it is opened if it is not yet
        // there.
        if (CountConfiguredCrStations() > 1) {
            if (ScannerInfoWindow())
                RefreshScannerInfo();
            else
                OpenScannerInfo(Host().frame);
        }
        if (Host().frame) Host().frame->UpdateWindow();
        return CycleStage::kDispatch;
    }
}

}  // namespace cycle

void ToggleScannerInfo() {
    if (ScannerInfoWindow())
        CloseScannerInfo();
    else
        OpenScannerInfo(cycle::Host().frame);
}

void OpenZevoExchangeFile() {
    if (cycle::Host().openDocument) cycle::Host().openDocument(InboxFile("zevo.xxx").c_str());
}

// Picks the file by start word and purpose. Without a hand-over it is "aufnahme.roh" in the inbox;
// with one it is the start argument, which for a calibration must also resolve to a path inside
// the inbox.
void OpenRawExposure(bool forCalibration) {
    std::string file;
    // Six characters are compared, so longer start words such as "VROENDX" count as a hand-over
    // too.
    const bool handedOver = !std::strncmp(shell::StartWord, "VROEND", 6) || !std::strncmp(shell::StartWord, "VROENN", 6);
    if (!handedOver)
        file = InboxFile("aufnahme.roh");
    else if (!forCalibration)
        file = shell::StartArgument;
    else if (!platform::ConfinedPath(RawInbox(), shell::StartArgument, &file))
        file.clear();
    // An empty name is the mark of a refused calibration path. Like a missing file, it ends the
    // application, and the open mode stays unchanged.
    if (file.empty() || !platform::FileExists(file)) {
        cycle::EndApplication();
        return;
    }
    shell::OpenMode = forCalibration ? shell::kOpenModeCalibrationRaw : shell::kOpenModeRawExposure;
    if (cycle::Host().openDocument) cycle::Host().openDocument(file.c_str());
}

}  // namespace xray::ui
