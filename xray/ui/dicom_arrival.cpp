// Command 11040: the DICOM X-ray image the fetch thread copied into "tomoin" becomes an open
// document with the patient and organ data of the current order.
#include <cstdio>
#include <string>

#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "context/service_transmission.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/dicom_file_read.h"
#include "dicom/dicom_whole.h"
#include "dicom/dicom_write.h"
#include "dicom/tomo_series_files.h"
#include "document/dicom_uid.h"
#include "document/image_record.h"
#include "document/suffix_keys.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/ui/event_pump.h"
#include "platform/window_messages.h"
#include "processing/filter_history.h"
#include "processing/organ_program.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/ui/cr_wait_windows.h"
#include "xray/ui/cycle_internal.h"

namespace xray::ui {

namespace {

constexpr unsigned kNotReadyPauseMs = 1016;

void ArrivedWindowToFront() {
    DestroyCrWaitWindows();
    platform::ui::CWnd* frame = cycle::Host().frame;
    if (!frame) return;
    if (!shell::ControlledOperation) frame->ShowWindow(platform::SW_RESTORE);
    cycle::FrameToFront();
    frame->BringWindowToTop();
    frame->SetForegroundWindow();
}

// The CR reader database's answer for the arrived file: true when the image goes on to open.
bool ReaderImageReady(const std::string& fetched) {
    const int r = BuildDicomFromCrDatabase(fetched.c_str());
    if (r == -10) {
        platform::ui::PumpingSleep(kNotReadyPauseMs);
        shell::ThreadStopFlag = 0;
        ClearCrFetchedPath();
        ++CrImageState.retryCount;
        AcquisitionCycle.acquiredImage = 0;
        ArmCrDatabaseFetch();
        return false;
    }
    CrImageState.retryCount = 0;
    if (r != -1) return true;
    // The reader's database holds the names as the registration wrote them.
    const CrNames names = CrDatabaseNames(context::PatientContext.surname, context::PatientContext.firstName);
    const int transferred = CycleDialogHooks().emergencyFor(names.surname.c_str(), names.firstName.c_str());
    if (transferred == -1) {
        AcquisitionCycle.acquiredImage = 0;
        RunCycle(CycleStage::kWaitDialog);
        return false;
    }
    if (transferred == 0) {
        AcquisitionCycle.acquiredImage = 0;
        AcquisitionCycle.olderImageAnew = 1;
        StopCrDatabaseFetch();
        ArmCrDatabaseFetch();
        RunCycle(CycleStage::kWaitingWindows);
        return false;
    }
    return true;
}

// What the arrived image says of itself: its body part (else the order's organ's), its study,
// which a later DICOM of the record joins instead of making one of its own, and the study's
// description (else the order's text).
void ArrivedStudyKeys(ImageRecord* r, const std::string& fetched) {
    char bodyPart[256] = {}, study[256] = {}, description[256] = {};
    DcmFileFormat file;
    if (dicom::LoadDicomFileFormat(&file, platform::NativePath(fetched))) {
        DcmDataset* ds = file.getDataset();
        dicom::ReadDicomTextOem(ds, DCM_BodyPartExamined, bodyPart, sizeof bodyPart);
        dicom::ReadDicomText(ds, DCM_StudyInstanceUID, study, sizeof study);
        dicom::ReadDicomTextOem(ds, DCM_StudyDescription, description, sizeof description);
    }
    kv::SuffixList* list = r->suffixList;
    if (!list) return;
    kv::SuffixSet(list, "BODYPART", bodyPart[0] ? bodyPart : processing::OrganProgram.DCMORG);
    if (document::IsValidUid(study)) kv::SuffixSet(list, dicom::kStudyUidKey, study);
    kv::SuffixSet(list, "Study-Desc", description[0] ? description : context::PatientContext.order);
}

void FillArrivedRecord(ImageRecord* r, const IntakeNames& names, const std::string& fetched) {
    document::InitImageRecord(r);
    const context::PatientContextRecord& p = context::PatientContext;
    kv::CopyText(r->fileName, names.imageName);
    kv::CopyText(r->acquiredName, names.imageName);
    const std::string path = platform::JoinPath(platform::JoinPath(platform::ProgramFolder(), "video"), names.imageName);
    kv::CopyText(r->filePath, path);
    kv::CopyText(r->surname, p.surname);
    kv::CopyText(r->firstName, p.firstName);
    kv::CopyText(r->birthDay, p.birthDay);
    kv::CopyText(r->birthMonth, p.birthMonth);
    kv::CopyText(r->birthYear, p.birthYear);
    r->xray = 1;
    document::WriteImageSuffixKeys(0.0, names.timeStamp, "ROENTGEN", "DLR", r);
    // "AUFN" is the exposure of the order.
    kv::CopyText(context::PatientContext.order, processing::OrganProgram.AUFNAHME);
    context::PutPatientKeysInto(r);
    context::PutNameUtf8Key(r);
    if (kv::SuffixList* list = r->suffixList) {
        kv::SuffixSet(list, "ZUORD", "automatisch");
        kv::SuffixSet(list, "CHECK", context::ExposureContext.checkText);
        char prae[8];
        std::snprintf(prae, sizeof prae, "%u", static_cast<unsigned>(processing::OrganProgram.APrae));
        kv::SuffixSet(list, "PRAE", prae);
        kv::SuffixSet(list, "FILTER0", processing::BuildOrganFilterString(processing::OrganProgram.APrae));
    }
    ArrivedStudyKeys(r, fetched);
}

// A received file is taken only whole: one still being written is looked for again, one that
// stays cut (a receiver answering success on a full disk) or holds no image is set aside first.
bool ArrivedFileWhole(const std::string& fetched) {
    const dicom::ReceivedFile state = dicom::JudgeReceivedFile(fetched);
    if (state == dicom::ReceivedFile::Whole) return true;
    if (state == dicom::ReceivedFile::Cut) dicom::SetCutFilesAside({fetched});
    else if (state == dicom::ReceivedFile::NoImage) dicom::SetNoImageFilesAside({fetched});
    else platform::ui::PumpingSleep(kNotReadyPauseMs);
    ClearCrFetchedPath();
    ArmCrDatabaseFetch();
    return false;
}

}  // namespace

void RunDicomArrival() {
    const std::string fetched = CrFetchedPath();
    if (AcquisitionCycle.acquiredImage.load() || fetched.empty()) return;
    if (!ArrivedFileWhole(fetched)) return;
    AcquisitionCycle.acquiredImage = 1;
    context::ServiceTransmission = 0;
    CrFetchState.manualTransfer = 0;
    StopCrDatabaseFetch();
    const IntakeNames names = TakeIntakeNames();
    ArrivedWindowToFront();
    if (!shell::pVData) return;
    if (shell::OperatingSubMode == shell::kSubModeCrDatabase && !ReaderImageReady(fetched)) return;
    FillArrivedRecord(shell::pVData, names, fetched);
    // A failing collection file reports itself; the document is opened all the same.
    dicom::WriteTomoCollectFile(fetched.c_str(), "");
    if (cycle::Host().openDocument) cycle::Host().openDocument(shell::pVData->filePath);
    // The reader's image came with its order's patient: it is journalled and archived as it
    // stands; asking for an assignment would close it unsaved.
    if (shell::OperatingSubMode != shell::kSubModeCrDatabase && CrFetchState.nonAllotted.load() == 0) shell::SendFrameCommand(shell::kImageAssignmentCommand);
}

}  // namespace xray::ui
