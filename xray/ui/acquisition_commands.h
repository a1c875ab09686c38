#pragma once
// The X-ray acquisition cycle of the main frame: wait for an order (33001), hand the worklist to
// the reader (10003), take the scanned image from a CR station (10002) or the DICOM image that
// arrived (11040), and go on after an image closed (10001); with the small commands of the
// station intake (1581 scanner info, 2043 "zevo.xxx", 33094/33095 the raw exposure). The
// stages jump into one another on the user-interface thread.
#include <functional>
#include <string>

#include "platform/ui/wnd.h"

namespace xray::ui {

// The modal dialogs the cycle runs, by their results; tests replace them with scripted ones.
struct CycleDialogs {
    std::function<int()> orderWait;     // CRntWart: 0 order file, 1 Cancel/station image, 2 .. 5
    std::function<int()> orderList;     // CRntAuftr: 0 taken, 1 taken already, -1, -2, 2, 3
    std::function<int()> patientEntry;  // CManPatient or CVetManPatient: 0 cancelled
    std::function<int()> organGroup;    // COGrpDlg
    std::function<int()> scannerChoice; // CScannerWahl: station index, -1 none idle
    std::function<int()> emergency;     // CKNottransfer: 0 transferred, -1 nothing
    std::function<int(const char* surname, const char* firstName)> emergencyFor;  // preset names
    std::function<int(const std::string& questionUtf8)> furtherImages;            // CMorePatPic: 6 another image
    std::function<int()> dicomImageWait;  // CRPicWart
};
CycleDialogs& CycleDialogHooks();
// The real dialogs again.
void ResetCycleDialogHooks();

// What the frame lends the cycle: its window (parent, front, title) and the opening of a file
// as a document.
struct CycleHost {
    platform::ui::CWnd* frame = nullptr;
    std::function<void(const char* path)> openDocument;
};
void BindCycleHost(CycleHost host);

enum class CycleStage {
    kEnd,
    kIntake,          // 10002 from its first step
    kManualEntry,     // 10002 outside the station modes: the patient is entered by hand
    kWaitStart,       // 33001: the waiting windows go, the fetch thread stops
    kWaitAgain,       // the waiting stage's reset, then the order wait
    kWaitDialog,      // the order wait
    kHandOver,        // 10003
    kDispatch,        // after a hand-over, or an idle station
    kAcceptAnother,   // another image of the same patient?
    kWaitingWindows,  // the windows of kSubModeRegistrationTool to kSubModeOutsideStore while the reader works
};
// Runs the cycle from the stage until a stage ends the command.
void RunCycle(CycleStage start);

// Command 11040: the DICOM image the fetch thread copied into "tomoin".
void RunDicomArrival();
// Commands 1581, 2043, 33094 and 33095.
void ToggleScannerInfo();
void OpenZevoExchangeFile();
void OpenRawExposure(bool forCalibration);

// Registers 10001, 10002, 10003, 11040, 33001, 1581, 2043, 33094 and 33095 and binds the
// waiting windows.
void RegisterAcquisitionCommandArms(platform::ui::CWnd* frame, std::function<void(const char* path)> openDocument);

}  // namespace xray::ui
