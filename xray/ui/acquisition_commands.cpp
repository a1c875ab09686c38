/*
 * Connects the main frame's commands to the acquisition cycle and holds what the stages share: the
 * frame, the way to open a document and the dialogs. Registration binds the host first and then
 * ties each command to a stage of RunCycle or to a small function of its own. The stages reach
 * dialogs through a replaceable table of functions, and the real ones look up the frame when they
 * are called, not when the table is built. The helpers in the cycle namespace clear the patient
 * and exposure data between images and steer the frame's title and position.
 */
#include "xray/ui/acquisition_commands.h"

#include <cstdio>
#include <cstring>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "orders/ui/order_wait_dialogs.h"
#include "orders/ui/worklist_dialog.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/ui/cr_database_dialogs.h"
#include "xray/ui/cr_wait_windows.h"
#include "xray/ui/cycle_internal.h"
#include "xray/ui/organ_dialogs.h"
#include "xray/ui/scanner_dialogs.h"

namespace xray::ui {

namespace {

// The frame is borrowed, not owned. Until BindCycleHost runs it is null and openDocument is empty,
// so users test both before use.
CycleHost cycleHost;

// Null names become empty ones. When both are empty, CKNottransfer asks for a name itself;
// otherwise it lists that patient straight away.
int RunEmergencyTransfer(const char* surname, const char* firstName) {
    CKNottransfer dialog(cycleHost.frame);
    std::snprintf(dialog.surname, sizeof dialog.surname, "%s", surname ? surname : "");
    std::snprintf(dialog.firstName, sizeof dialog.firstName, "%s", firstName ? firstName : "");
    return static_cast<int>(dialog.DoModal());
}

CycleDialogs RealDialogs() {
    CycleDialogs d;
    d.orderWait = [] { return orders::ui::RunOrderWaitDialog(cycleHost.frame); };
    d.orderList = [] {
        orders::ui::CRntAuftr dialog(cycleHost.frame);
        // The answer is endResult; the value of DoModal is not used.
        dialog.DoModal();
        return dialog.endResult;
    };
    d.patientEntry = [] {
        return patient::ui::RunPatientEntry(cycleHost.frame, nullptr, shell::VeterinaryVersion != 0, false);
    };
    d.organGroup = [] { return RunOrganGroupDialog(); };
    d.scannerChoice = [] { return RunScannerChoice(); };
    d.emergency = [] { return RunEmergencyTransfer("", ""); };
    d.emergencyFor = RunEmergencyTransfer;
    d.furtherImages = [](const std::string& question) {
        return orders::ui::RunFurtherImagesDialogUtf8(cycleHost.frame, question);
    };
    d.dicomImageWait = [] { return static_cast<int>(CRPicWart(cycleHost.frame).DoModal()); };
    return d;
}

CycleDialogs& Hooks() {
    // Built on first use. A reset assigns into this same object, so a reference from
    // CycleDialogHooks stays valid.
    static CycleDialogs hooks = RealDialogs();
    return hooks;
}

// Command 10001: after an image closed, the tail of the hand-over while a non-allotted reader
// image waits, else the tail of the waiting stage.
void ContinueCycle() {
    const int mode = shell::OperatingMode;
    // In other operating modes the command does nothing, so closing an image there does not start
    // the cycle.
    if (mode != shell::kModeXray && mode != shell::kModeManualAllocation && mode != shell::kModeManualXray) return;
    RunCycle(CrFetchState.nonAllotted.load() > 0 ? CycleStage::kDispatch : CycleStage::kWaitAgain);
}

}  // namespace

CycleDialogs& CycleDialogHooks() { return Hooks(); }
void ResetCycleDialogHooks() { Hooks() = RealDialogs(); }
void BindCycleHost(CycleHost host) { cycleHost = std::move(host); }

namespace cycle {

const CycleHost& Host() { return cycleHost; }

// Making the window topmost and then taking that back raises it above the others without pinning
// it there. Size and position stay as they are.
void FrameToFront() {
    if (!cycleHost.frame) return;
    cycleHost.frame->SetWindowPos(&platform::ui::CWnd::wndTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    cycleHost.frame->SetWindowPos(&platform::ui::CWnd::wndNoTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
}

void SetCycleTitle(const std::string& title) {
    // Under controlled operation the title stays the plain program name, whatever the stage wanted
    // to show.
    if (shell::ControlledOperation)
        document::SetMainWindowTitle(shell::ProgramDisplayName);
    else
        document::SetMainWindowTitleUtf8(title);
}

void EndApplication() { shell::CloseMainFrame(false); }

// Text fields are emptied by ending them at the first character; the bytes behind it remain, so
// they must be read as strings.
void ClearExposureValues() {
    context::ClearExposureAfterJournal();
    for (int i = 0; i < context::kPartialImageCount; ++i) {
        context::ExposureContext.kv[i] = 0;
        context::ExposureContext.mas[i] = 0;
        context::ExposureContext.dap[i][0] = context::ExposureContext.thickness[i][0] = '\0';
    }
    context::ExposureContext.remark[0] = context::ExposureContext.lebm[0] = context::ExposureContext.lgoa[0] = '\0';
}

void ClearPatientFields() {
    context::PatientContextRecord& p = context::PatientContext;
    context::ClearPatientForNewImage();
    for (auto& field : p.animal) field[0] = '\0';
    for (auto& field : p.owner) field[0] = '\0';
    p.memberNumber[0] = p.hospitalId[0] = p.studyId[0] = p.accessionNumber[0] = '\0';
}

// The range test relies on the numeric order of the sub-mode constants from the registration tool
// to the worklist. When this is true, a cancelled patient entry ends just the command and leaves
// the application open.
bool MultiOrderKeepsRunning() {
    return shell::OperatingSubMode >= shell::kSubModeRegistrationTool && shell::OperatingSubMode <= shell::kSubModeWorklist && shell::RemoteNodes.multiOrder;
}

}  // namespace cycle

void RegisterAcquisitionCommandArms(platform::ui::CWnd* frame, std::function<void(const char* path)> openDocument) {
    // The host is bound before the commands are registered, so a command finds the frame and
    // openDocument in place.
    BindCycleHost({frame, std::move(openDocument)});
    BindCrWaitWindows(frame);
    shell::RegisterCommandArm(shell::kNextAcquisitionStepCommand, [](const shell::CommandCall&) { ContinueCycle(); });
    shell::RegisterCommandArm(shell::kXrayStationCommand, [](const shell::CommandCall&) { RunCycle(CycleStage::kIntake); });
    shell::RegisterCommandArm(shell::kHandOverStageCommand,
                              [](const shell::CommandCall&) { RunCycle(CycleStage::kHandOver); });
    shell::RegisterCommandArm(shell::kWaitCycleCommand, [](const shell::CommandCall&) { RunCycle(CycleStage::kWaitStart); });
    shell::RegisterCommandArm(shell::kCrImageArrivedCommand, [](const shell::CommandCall&) { RunDicomArrival(); });
    shell::RegisterCommandArm(shell::kScannerStatusCommand, [](const shell::CommandCall&) { ToggleScannerInfo(); });
    shell::RegisterCommandArm(shell::kOpenZevoFileCommand, [](const shell::CommandCall&) { OpenZevoExchangeFile(); });
    shell::RegisterCommandArm(shell::kLoadHandedOverRawCommand,
                              [](const shell::CommandCall&) { OpenRawExposure(false); });
    shell::RegisterCommandArm(shell::kLoadCalibrationRawCommand,
                              [](const shell::CommandCall&) { OpenRawExposure(true); });
}

}  // namespace xray::ui
