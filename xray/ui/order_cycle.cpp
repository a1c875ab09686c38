// The order side of the acquisition cycle: the wait for an order, the hand-over of the worklist
// to the reader, the dispatch after it and the question for another image of the patient.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "orders/order_file.h"
#include "orders/order_list.h"
#include "orders/worklist_dataset.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/ui/event_pump.h"
#include "processing/organ_program.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/cr_stations.h"
#include "xray/reader_registration.h"
#include "xray/ui/cr_wait_windows.h"
#include "xray/ui/cycle_internal.h"

namespace xray::ui {

namespace {

using cycle::EndApplication;

// Both ends count, and the test rests on the numeric order of the sub-mode constants, so a new
// constant placed between two others joins the ranges around it.
bool SubModeIn(int from, int to) { return shell::OperatingSubMode >= from && shell::OperatingSubMode <= to; }
// True for each sub-mode numbered above the station one, the outside store excepted. WaitStart,
// WaitAgain and Dispatch share this test, so that the fetch is stopped and armed for the same set
// of sub-modes.
bool FetchingSubMode() { return shell::OperatingSubMode > shell::kSubModeCrStations && shell::OperatingSubMode != shell::kSubModeOutsideStore; }

// First stage of a fresh wait: the waiting windows go, the fetch is brought to a stop, and
// WaitAgain arms it again under the same sub-mode test. In the other sub-modes only the stop flag
// is raised here.
CycleStage WaitStart() {
    DestroyCrWaitWindows();
    if (shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualXray}) &&
        shell::OperatingSubMode == shell::kSubModeCrDatabase)
        ClearEmptyCrEntries();
    // The thread is restarted below; it must have ended first (bounded, see StopCrDatabaseFetch).
    if (FetchingSubMode())
        StopCrDatabaseFetch();
    else
        shell::ThreadStopFlag = 1;
    return CycleStage::kWaitAgain;
}

// The reader's found image, assigned and handed over, is done once the cycle goes on: left at 3,
// the next order's hand-over would move that image into the next patient's study again.
void EndReaderAssignment() {
    // Only a 3 turns into 0. Any other state, such as one stored by another thread just before,
    // stays as it is, which a plain assignment would overwrite.
    int assigned = 3;
    CrImageState.linkState.compare_exchange_strong(assigned, 0);
}

// Resets what the last round left behind before the order dialog opens. It is reached from
// WaitStart as well as from Dispatch and AcceptAnother, so the reset has to stand here and not in
// WaitStart.
CycleStage WaitAgain() {
    EndReaderAssignment();
    if (FetchingSubMode()) ArmCrDatabaseFetch();
    shell::SetStatusBarText(kv::Translate("Ready..."));
    AcquisitionCycle.firstIntakeCheck = 0;
    AcquisitionCycle.worklistOutstanding = 0;
    shell::CrStationTable.readyCount = 0;
    for (int& flag : shell::CrStationTable.imageReady) flag = 0;
    // This sub-mode asks for no order: the patient and exposure data are emptied and the loop ends
    // without a dialog.
    if (shell::OperatingSubMode == shell::kSubModeAutoArchive) {
        context::ClearSavedPatientContext();
        cycle::ClearExposureValues();
        cycle::ClearPatientFields();
        return CycleStage::kEnd;
    }
    // The poll has to follow the reset of the station table above; the other way round, the reset
    // would wipe what the poll had just entered.
    if (shell::OperatingSubMode == shell::kSubModeCrStations) PollCrStations();
    return CycleStage::kWaitDialog;
}

// The order file of the first-order switch: taken directly, the title built from it.
CycleStage TakeOrderFile() {
    const std::string path = orders::OrderFilePath();
    orders::ReadPatDatOrder(path.c_str());
    context::PatientContextRecord& p = context::PatientContext;
    kv::CopyText(processing::OrganProgram.AUFNAHME, p.order);
    // Deleted once it has been read, so that the next wait does not take the same order a second
    // time.
    platform::DeleteFile(path);
    // Built from the texts as sent.
    std::string title = platform::Cp1252ToUtf8(shell::TitlePrefix);
    // With a practice id of "12" the title reads prefix, "[12]: ", patient line, "  -  ", order
    // text; with an empty id the brackets drop out. The parts come in different code pages, so
    // each is turned into UTF-8 before they are joined.
    if (p.practiceId[0]) title += "[" + context::OemToUtf8(p.practiceId) + "]: ";
    title += view::CurrentPatientLineUtf8(false) + "  -  " + context::CurrentOrderTextUtf8();
    AcquisitionCycle.titleText = title;
    cycle::SetCycleTitle(AcquisitionCycle.titleText);
    AcquisitionCycle.orderTaken = 1;
    return CycleStage::kHandOver;
}

// No order taken from the list: the stations' images, or wait again (cancel: end).
CycleStage NoOrderTaken(bool cancelled) {
    // Lets Dispatch pass over the question for another image: with this at 0 it would go to
    // AcceptAnother although no order was taken.
    AcquisitionCycle.worklistOutstanding = 1;
    CrFetchState.dialogActive = 0;
    shell::OperatingMode = shell::kModeXray;
    // Images waiting at the stations come first, even after a cancel. Only without them does a
    // running multi-order end the loop, a plain return reopen the wait dialog, and a cancel end
    // the application.
    if (shell::OperatingSubMode == shell::kSubModeCrStations && shell::CrStationTable.readyCount > 0) return CycleStage::kDispatch;
    if (cycle::MultiOrderKeepsRunning()) return CycleStage::kEnd;
    if (!cancelled) return CycleStage::kWaitDialog;
    EndApplication();
    return CycleStage::kEnd;
}

// The fetch is already armed while the emergency dialog is open. A result of -1 leads back to the
// wait dialog and any other non-zero one ends the loop; only 0 goes on without an order.
CycleStage Emergency() {
    ArmCrDatabaseFetch();
    const int r = CycleDialogHooks().emergency();
    if (r == -1) return CycleStage::kWaitDialog;
    if (r != 0) return CycleStage::kEnd;
    // Stop and arm together restart the fetch, so that it does not simply carry on with the run
    // begun before the dialog.
    StopCrDatabaseFetch();
    ArmCrDatabaseFetch();
    // Read by WaitingWindows, which picks the older-image window by it and then sets it back to 0.
    AcquisitionCycle.olderImageAnew = 1;
    cycle::ClearExposureValues();
    context::ClearSavedPatientContext();
    cycle::ClearPatientFields();
    return CycleStage::kWaitingWindows;
}

// Empties the last patient's data, puts up the service window and leaves the loop with the fetch
// armed, so no further stage runs until RunCycle is called again.
CycleStage Service() {
    cycle::ClearExposureValues();
    cycle::ClearPatientFields();
    ShowServiceWait();
    CrFetchState.dialogActive = 0;
    ArmCrDatabaseFetch();
    return CycleStage::kEnd;
}

// Maps the list's result to the next stage. 0 and 1 both hand an order over under the list's
// title, but only 0 switches to X-ray mode and marks the order as taken.
CycleStage OrderFromList() {
    const int r = CycleDialogHooks().orderList();
    switch (r) {
        case 0:
            shell::OperatingMode = shell::kModeXray;
            AcquisitionCycle.orderTaken = 1;
            [[fallthrough]];
        case 1:
            AcquisitionCycle.titleText = context::OrderPatientTitle;
            return CycleStage::kHandOver;
        case -1: return NoOrderTaken(false);
        case -2: return NoOrderTaken(true);
        case 2: return Emergency();
        case 3: return Service();
        default: return CycleStage::kEnd;
    }
}

CycleStage WaitDialog() {
    cycle::FrameToFront();
    const int r = CycleDialogHooks().orderWait();
    // Set only after the dialog has returned. The branches that leave without an order being
    // worked on set it back to 0, either here or in the stage they lead to.
    CrFetchState.dialogActive = 1;
    switch (r) {
        case 0: return shell::Modes.firstRoent ? TakeOrderFile() : OrderFromList();
        // Follows the same course as NoOrderTaken after a cancel, except that the operating mode
        // stays as it is.
        case 1:
            CrFetchState.dialogActive = 0;
            AcquisitionCycle.worklistOutstanding = 1;
            if (shell::OperatingSubMode == shell::kSubModeCrStations && shell::CrStationTable.readyCount > 0) return CycleStage::kDispatch;
            if (!cycle::MultiOrderKeepsRunning()) EndApplication();
            return CycleStage::kEnd;
        case 2: return Emergency();
        case 3:
            shell::OperatingMode = shell::kModeManualXray;
            cycle::SetCycleTitle(platform::Cp1252ToUtf8(kv::Translate("Manual x-ray operations")));
            return cycle::RunManualEntry(false);
        case 4:
            kv::ShowCodedMessage("11314", "A non-grouped image has been found.\nAssign a new image worklist and allocate the image!",
                                 "NON-ALLOTTED IMAGE", platform::MB_OK | platform::MB_ICONEXCLAMATION);
            // The image is handed over before the exposure and patient fields are emptied. The
            // cycle then goes straight to the waiting windows, since there is no order to hand
            // over.
            HandOverCrImage();
            cycle::ClearExposureValues();
            cycle::ClearPatientFields();
            return CycleStage::kWaitingWindows;
        case 5: return Service();
        default: return CycleStage::kEnd;
    }
}

// ---- hand-over ------------------------------------------------------------------------------------

void ClearPreviousExposure() {
    // Runs at the start of each hand-over, before the organ dialog, so that nothing of the last
    // exposure shows up in the new order.
    cycle::ClearExposureValues();
    processing::OrganProgram.AUFNAHME[0] = processing::OrganProgram.AUFTEXT[0] = processing::OrganProgram.groupName[0] = '\0';
    processing::OrganProgram.LP = processing::OrganProgram.GAIN = 0;
    processing::OrganProgram.dr_chn = processing::OrganProgram.agf_sen = processing::OrganProgram.agf_exp = processing::OrganProgram.agf_opc = 0;
    context::ExposureContext.checkText[0] = '\0';
    context::ExposureContext.pregnancy = 0;  // the last patient's statement is not this one's
    context::ExposureContext.studyDescription[0] = '\0';  // else the first organ names every later study
    // The organ dialog closes at once on a set organ code: only this order's own code may
    // do that, never the one the last station's parameter file left behind.
    kv::CopyText(processing::OrganProgram.ORGKENNUNG, context::PatientContext.organCode);
    // The copy is made before an organ is chosen and before the accession number is set.
    // AcceptAnother restores it for a further image, so an order text that was only filled in from
    // the chosen organ is empty again, and the next organ can name it anew.
    context::SavePatientContext();
}

// Gives 14 digits, year to second, in local time. tm_year counts from 1900 and tm_mon from 0,
// hence the additions: a tm_mon of 2 with a tm_mday of 5 gives "0305". The zero padding keeps each
// part at a fixed place, which HandOverToReaderOf relies on.
std::string NowDigits() {
    const std::tm t = platform::LocalTime(platform::Now());
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return text;
}

// Sends the order along the path that belongs to the sub-mode. The caller treats a negative result
// as failure, so the registration's true and false are mapped to 1 and -1.
int HandOverToReaderOf(int subMode, const std::string& accession, const std::string& exposure) {
    // Cuts the 14 digits of NowDigits into 8 for the date and 6 for the time; an accession shorter
    // than 8 characters would make the second substr throw. Both parts are named strings, so their
    // c_str() stays valid until the function returns.
    const std::string date = accession.substr(0, 8), time = accession.substr(8, 6);
    orders::RisHandOver v = orders::CurrentPatientHandOver();
    v.examText = exposure.c_str();
    v.practice = context::GetPraxName();
    v.accession = v.study = accession.c_str();
    v.examNumber = processing::OrganProgram.ExKon;
    v.date = date.c_str();
    v.time = time.c_str();
    const shell::RemoteNodeSettings& r = shell::RemoteNodes;
    switch (subMode) {
        case shell::kSubModeRegistrationTool:
            return RegisterPatientAtReader(r.readerTitle, r.readerCalledTitle, r.readerHost, r.readerPort, v.firstName,
                                           v.surname, v.patientCode, v.birthYear, v.birthMonth, v.birthDay, v.sex,
                                           v.examText, v.accession, v.study, static_cast<unsigned>(v.examNumber))
                       ? 1
                       : -1;
        case shell::kSubModeRisList: return orders::WriteRisListFile(v);
        // The outside store gets the same dataset as the worklist, only with -1 in place of the
        // examination number.
        case shell::kSubModeOutsideStore: v.examNumber = -1; [[fallthrough]];
        case shell::kSubModeWorklist: return orders::WriteWorklistDataset(v);
        default:
            return AssignCrBodyPart(v.firstName, v.surname, v.patientCode, v.birthYear, v.birthMonth, v.birthDay, v.sex,
                                    v.examText, v.practice, v.accession, v.study, v.examNumber);
    }
}

// Takes the check text and the organ values from the shared records, so it may run only after the
// organ has been chosen and HandOverToReader has stored the check text.
void AppendOrderToList(const std::string& accession) {
    const context::PatientContextRecord& p = context::PatientContext;
    const processing::OrganProgramData& o = processing::OrganProgram;
    orders::AppendAuflistOrder(accession.c_str(), p.shortCode, context::ExposureContext.checkText, o.APrae, o.KURVE, o.SHIFT,
                               o.STEIL, o.MIN, o.MAX, o.kV, o.mAs, o.APLATZ, p.practiceId, p.nameAddition, p.title,
                               p.place, p.animal[0], p.animal[1], p.animal[2], p.animal[3], p.animal[4], p.animal[5],
                               p.animal[6], p.animal[7], p.animal[8], p.animal[9], p.memberNumber, p.hospitalId,
                               p.owner[0], p.owner[1], p.owner[2], p.owner[3], p.owner[4], p.owner[5], p.owner[6],
                               p.studyId);
}

CycleStage HandOverToReader() {
    TakeIntakeNames();
    // Made once and passed on, so that the patient record, the reader and the order list carry the
    // same number. A second call could already fall into the next second.
    const std::string accession = NowDigits();
    kv::CopyText(context::PatientContext.accessionNumber, accession);
    kv::CopyText(context::ExposureContext.checkText, kv::OemToAnsiText(CheckText()));
    const std::string exposure = kv::OemToAnsiText(ExposureText());
    const int subMode = shell::OperatingSubMode;
    if (HandOverToReaderOf(subMode, accession, exposure) < 0) {
        static constexpr const char* kCodes[] = {"11090", "11865", "11866", "11867", "11868"};
        // The five codes belong to sub-modes 2 to 6: 2 takes the first, 6 the last. HandOver's
        // range test is what keeps the index inside the table, so a sub-mode added to that range
        // needs its own code here.
        kv::ShowCodedMessage(kCodes[subMode - 2], "Scanner-Error: worklist could not be send!", "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return CycleStage::kWaitDialog;
    }
    if (SubModeIn(shell::kSubModeRegistrationTool, shell::kSubModeWorklist) && shell::RemoteNodes.multiOrder) AppendOrderToList(accession);
    // Has to come before the next test: with multi-order off, the main window is minimised for the
    // outside store too.
    if (subMode == shell::kSubModeOutsideStore) shell::RemoteNodes.multiOrder = 0;
    if (!shell::RemoteNodes.multiOrder && shell::Modes.hideMainWindow == 0 && cycle::Host().frame) {
        cycle::Host().frame->SetWindowPos(&platform::ui::CWnd::wndBottom, 0, 0, 0, 0,
                                          platform::SWP_NOMOVE | platform::SWP_NOSIZE);
        cycle::Host().frame->ShowWindow(platform::SW_MINIMIZE);
    }
    return CycleStage::kWaitingWindows;
}

CycleStage HandOver() {
    ClearPreviousExposure();
    // The organ is chosen after the old exposure has been cleared and before the order text is
    // stored, because the texts below draw on the choice. The outside store goes on without one.
    if (shell::OperatingSubMode != shell::kSubModeOutsideStore) CycleDialogHooks().organGroup();
    // A manual entry names no examination: the organ chosen is the order, which the reader's
    // worklist carries and the journals propose.
    context::PatientContextRecord& p = context::PatientContext;
    if (!p.order[0] && processing::OrganProgram.AUFNAHME[0]) {
        kv::CopyText(p.order, processing::OrganProgram.AUFNAHME);
        // The UTF-8 form no longer belongs to the text just copied, so it is emptied rather than
        // left beside it.
        p.orderUtf8[0] = '\0';
    }
    cycle::SetCycleTitle(AcquisitionCycle.titleText);
    StoreOrderText(RingOrderText().c_str());
    // Time and date come from one reading of the clock, so they cannot fall on two sides of
    // midnight.
    const IntakeNames now = IntakeNamesAt(platform::Now());
    kv::CopyText(AcquisitionCycle.timeText, now.timeText);
    kv::CopyText(AcquisitionCycle.dateText, now.dateText);
    // The stations and the reader each have their own hand-over; in the remaining sub-modes there
    // is nobody to send the order to, and the loop ends here.
    if (shell::OperatingSubMode == shell::kSubModeCrStations) return cycle::HandOverToStation();
    if (SubModeIn(shell::kSubModeRegistrationTool, shell::kSubModeOutsideStore)) return HandOverToReader();
    CrFetchState.dialogActive = 1;
    return CycleStage::kEnd;
}

// Shows what the cycle is waiting for and ends the loop. The outside store has nothing to wait
// for: it shows the current worklist in a box and returns to the wait dialog after OK.
CycleStage WaitingWindows() {
    if (shell::OperatingSubMode == shell::kSubModeOutsideStore) {
        // The translated text serves as the format, so each translation has to keep exactly one
        // %s, which takes the title.
        const std::string text = kv::FormatText(
            platform::Cp1252ToUtf8(kv::Translate("\n%s\n\n\nNext work list with OK")).c_str(),
            AcquisitionCycle.titleText.c_str());
        kv::ShowCodedText("", text, kv::ShownCaption{platform::Cp1252ToUtf8(kv::Translate("Current work list"))},
                          platform::MB_OK | platform::MB_UTF8);
        CrFetchState.dialogActive = 0;
        return CycleStage::kWaitDialog;
    }
    // A plain waiting window that is already up stays. Otherwise the first case that holds
    // decides: multi-order, then a non-allotted image, then an older image, and last the window
    // for the current order.
    if (!CrWaitWindow(kPlainWaitClass)) {
        if (shell::RemoteNodes.multiOrder)
            ShowMultiWait(AcquisitionCycle.titleText);
        else if (CrFetchState.nonAllotted.load() > 0)
            ShowPlainWait(CPlainWait::kNonAllottedIDD);
        else if (AcquisitionCycle.olderImageAnew)
            ShowPlainWait(CPlainWait::kOlderImageIDD);
        else
            ShowSingleWait(AcquisitionCycle.orderTexts[AcquisitionCycle.orderIndex]);
    }
    // Done after the choice above, which still needs the old value: 1 and 2 remain for the next
    // pass, 3 and more go back to 0.
    if (CrFetchState.nonAllotted.load() > 2) CrFetchState.nonAllotted = 0;
    AcquisitionCycle.olderImageAnew = 0;
    CrFetchState.dialogActive = 0;
    return CycleStage::kEnd;
}

// ---- dispatch and the further image -------------------------------------------------------------

CycleStage Dispatch() {
    // Manual allocation goes straight to the intake, before the fetch is armed or a station
    // polled.
    if (shell::OperatingMode == shell::kModeManualAllocation) return CycleStage::kIntake;
    if (FetchingSubMode()) ArmCrDatabaseFetch();
    if (shell::OperatingSubMode == shell::kSubModeAutoArchive) {
        context::ClearSavedPatientContext();
        cycle::ClearExposureValues();
        cycle::ClearPatientFields();
        return CycleStage::kEnd;
    }
    if (shell::OperatingSubMode != shell::kSubModeCrStations) return CycleStage::kAcceptAnother;
    PollCrStations();
    // Applies to the station sub-mode, on the figures of the poll just made. No idle station means
    // intake at once. With an idle one, a worklist that is not outstanding leads to the question
    // for another image; an outstanding one leads to the intake if an image is ready, else back to
    // waiting.
    if (shell::CrStationTable.idleCount == 0) return CycleStage::kIntake;
    if (AcquisitionCycle.worklistOutstanding == 0) return CycleStage::kAcceptAnother;
    if (shell::CrStationTable.readyCount == 0) return CycleStage::kWaitAgain;
    return CycleStage::kIntake;
}

CycleStage AcceptAnother() {
    EndReaderAssignment();
    processing::OrganProgram.ORGKENNUNG[0] = '\0';
    CrFetchState.dialogActive = 1;
    const context::PatientFields& s = context::SavedPatientContext;
    // Without a short code no patient was saved, so there is nobody to ask about and the question
    // is skipped.
    if (!s.shortCode[0]) {
        context::ClearSavedPatientContext();
        return CycleStage::kWaitAgain;
    }
    if (CycleDialogHooks().furtherImages(orders::FurtherImagesQuestionUtf8()) == platform::IDYES) {
        // Brings back the patient as saved at the start of the last hand-over, and HandOver then
        // runs again in full, with its own organ choice and a new accession number where the
        // reader is used.
        context::RestorePatientContext();
        if (!AcquisitionCycle.titleText.empty()) cycle::SetCycleTitle(AcquisitionCycle.titleText);
        return CycleStage::kHandOver;
    }
    context::ClearSavedPatientContext();
    // With the first-order switch the program was started for one order, so after the last image
    // it ends instead of waiting for the next.
    if (!shell::Modes.firstRoent) return CycleStage::kWaitAgain;
    EndApplication();
    return CycleStage::kEnd;
}

}  // namespace

// Each stage returns the next one instead of calling it, so a long session of waits and hand-overs
// does not deepen the stack. kEnd leaves only this loop; ending the program takes a separate
// EndApplication call.
void RunCycle(CycleStage stage) {
    while (stage != CycleStage::kEnd) {
        switch (stage) {
            case CycleStage::kIntake: stage = cycle::RunIntake(); break;
            // The argument tells this entry, as a stage of its own, from the one out of the wait
            // dialog, which passes false.
            case CycleStage::kManualEntry: stage = cycle::RunManualEntry(true); break;
            case CycleStage::kWaitStart: stage = WaitStart(); break;
            case CycleStage::kWaitAgain: stage = WaitAgain(); break;
            case CycleStage::kWaitDialog: stage = WaitDialog(); break;
            case CycleStage::kHandOver: stage = HandOver(); break;
            case CycleStage::kDispatch: stage = Dispatch(); break;
            case CycleStage::kAcceptAnother: stage = AcceptAnother(); break;
            case CycleStage::kWaitingWindows: stage = WaitingWindows(); break;
            case CycleStage::kEnd: break;
        }
    }
}

}  // namespace xray::ui
