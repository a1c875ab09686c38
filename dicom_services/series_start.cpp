#include "dicom_services/series_start.h"

#include <strings.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "capture/live_video.h"
#include "context/patient_context.h"
#include "context/tomo_series_patient.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_order.h"
#include "document/display_services.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "document/suffix_keys.h"
#include "document/work_folders.h"
#include "opening/document_lifecycle.h"
#include "orders/order_file.h"
#include "orders/worklist_dataset.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "processing/organ_program.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

namespace dicom_services {

FluoroscopyRuns Fluoroscopy;

namespace {

constexpr char kFailedFolder[] = "tomoin-failed";
// In kFailedFolder: the name of the series whose files wait in "tomoin".
constexpr char kFailedMarker[] = "last-failed";

bool Fluoroscopic() { return shell::OperatingSubMode == shell::kSubModeFluoroscopy; }

void SetTitleText(const char* text) {
    document::SetMainWindowTitle(shell::ControlledOperation ? shell::ProgramDisplayName : text);
}

void CloseProgram() {
    shell::SuspendArrangement = 1;
    shell::CloseMainFrame(false);
}

std::string RunningMarkerPath() { return shell::RootPath("proto/running-series"); }

void NoteRunningSeries(const std::string& name) {
    const std::string note = name + "\n" + (shell::RemoteNodes.ctPrintStack == 1 ? "1" : "0") + "\n";
    if (!platform::WriteWholeFile(RunningMarkerPath(), note))
        kv::WriteProtocol(("Series start: the running series " + name + " could not be noted").c_str());
}

std::string FailedMarkerPath() {
    std::string path = kFailedFolder;
    path += '/';
    path += kFailedMarker;
    return shell::RootPath(path);
}

// The series record emptied and pointed at the series file.
void ResetSeriesRecordFor(ImageRecord* r, const std::string& name) {
    capture::ResetSeriesRecord(r);
    if (r->documentedMeasurements)
        for (int i = 0; i < kMeasurementCount; ++i) r->documentedMeasurements[i][0] = 0;
    kv::CopyText(r->fileName, name.c_str());
    kv::CopyText(r->filePath, shell::RootPath("video/" + name).c_str());
}

// The patient of a fluoroscopy: the same as last time, or one from the order dialogs. False
// when the program closes. *fromWorkList: an order was taken out of the work list.
bool ChooseFluoroscopyPatient(const SeriesStartDialogs& d, bool* fromWorkList) {
    *fromWorkList = false;
    const context::PatientFields& saved = context::SavedPatientContext;
    if (Fluoroscopy.patientTaken && saved.shortCode[0] && d.furtherImages) {
        if (d.furtherImages(orders::FurtherImagesQuestionUtf8()) == platform::IDYES) {
            context::RestorePatientContext();
            view::RebuildWindowTitle();
            return true;
        }
    }
    context::ClearSavedPatientContext();
    Fluoroscopy.patientTaken = 0;
    for (;;) {
        const int wait = d.orderWait ? d.orderWait() : 1;
        if (wait == 0) {
            const int taken = d.workList ? d.workList() : -2;
            if (taken == -2) return false;
            if (taken == -1) continue;
            if (taken == 0) Fluoroscopy.patientTaken = 1;
            *fromWorkList = taken == 0;
            return true;
        }
        if (wait == 1) return false;
        if (wait == 3) {
            SetTitleText(kv::Translate("Manual x-ray operations"));
            context::ClearPatientForNewImage();
            if (!d.patientEntry || d.patientEntry() != 1) return false;
            Fluoroscopy.patientTaken = 1;
            return true;
        }
        return true;
    }
}

// The first line at or after the line beginning at `from` that begins "[PATDAT]" (in any case, as
// the order is read); npos when none does.
std::size_t NextOrderHeader(const std::string& text, std::size_t from) {
    for (std::size_t at = from; at < text.size();) {
        if (text.size() - at >= 8 && strncasecmp(text.c_str() + at, "[PATDAT]", 8) == 0) return at;
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return std::string::npos;
}

// Outside fluoroscopy: the first order of the order file of the orders folder, read; its bytes
// as they stand are kept in *order for the case that its patient is not examined. False when there
// was none (the patient is the placeholder of an exam without patient data).
bool TakeOrderFile(SeriesOrderSource* order) {
    const std::string folder = shell::Folders.aufnPath[0] ? std::string(shell::Folders.aufnPath) : shell::RootFolder();
    const std::string file = platform::JoinPath(folder, "auftrag.ini");
    const bool found = platform::FileExists(file);
    order->orderFile = file;
    const std::string read = OrderFileBytes(file);
    orders::ReadPatDatOrder(file.c_str());
    const std::size_t first = NextOrderHeader(read, 0);
    const std::size_t lineEnd = first == std::string::npos ? std::string::npos : read.find('\n', first);
    const std::size_t next = lineEnd == std::string::npos ? std::string::npos : NextOrderHeader(read, lineEnd + 1);
    order->orderFileText = first == std::string::npos ? read : read.substr(first, next - first);
    return found;
}

// The taken order leaves the order file once it is kept on disk; the orders behind it (the
// practice's next, or one put back) and those appended meanwhile wait on as they stand.
void LeaveOrdersBehind(const SeriesOrderSource& order) {
    const std::string& file = order.orderFile;
    std::string now = OrderFileBytes(file);
    const std::string& taken = order.orderFileText;
    const std::size_t at = taken.empty() ? std::string::npos : now.find(taken);
    // Not there any more: another station took it meanwhile.
    if (!taken.empty() && at == std::string::npos) return;
    if (at != std::string::npos) now.erase(at, taken.size());
    if (NextOrderHeader(now, 0) != std::string::npos) {
        if (!platform::WriteWholeFile(file, now, {0666, true}))
            kv::WriteProtocol(("Series start: the order taken could not leave " + file).c_str());
        return;
    }
    kv::file_detail::MakeWritable(file);
    platform::DeleteFile(file);
}

// The patient and the image keys of the series.
void FillSeriesRecord(ImageRecord* r, const char* stamp) {
    r->xray = Fluoroscopic() ? 1 : 0;
    context::PutPatientNamesInto(r);
    if (Fluoroscopic())
        document::WriteImageSuffixKeys(0, stamp, "ROENTGEN", kv::Translate("Fluoroscopic examination"), r);
    else
        document::WriteImageSuffixKeys(0, stamp, "STILLVIDEO", shell::Devices.tomoDevice, r);
    context::PutPatientKeysInto(r);
    if (r->suffixList) kv::SuffixSet(r->suffixList, "ZUORD", "automatisch");
}

int WriteSeriesWorklist(const char* stamp, const char* date, const char* time) {
    orders::RisHandOver v = orders::CurrentPatientHandOver();
    v.practice = context::GetPraxName();
    v.accession = stamp;
    v.study = stamp;
    v.examNumber = shell::OperatingSubMode == shell::kSubModeWorklist ? -1 : processing::OrganProgram.ExKon;
    v.date = date;
    v.time = time;
    const int result = orders::WriteWorklistDataset(v);
    if (result < 0 || shell::WorklistSettings.noReject) return result;
    // The worklist service passes over an entry that lacks what a modality relies on, silently.
    const std::string gaps = orders::WorklistEntryGaps(stamp);
    if (!gaps.empty()) {
        kv::WriteProtocol(kv::FormatText("Series start: the worklist entry %s lacks %s, the worklist service does "
                                         "not offer it",
                                         stamp, gaps.c_str())
                              .c_str());
        platform::MessageBox(kv::FormatText(kv::Translate("The worklist entry for the modality lacks: %s\n\nThe "
                                                          "worklist service does not offer it: the modality will "
                                                          "not find this patient."),
                                            gaps.c_str()),
                             "KOLVANTO", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    return result;
}

}  // namespace

std::string TomoSeriesName(const std::string& stamp, int subMode) {
    return stamp.substr(0, 8) + "." + stamp.substr(8, 2) + (subMode == shell::kSubModeFluoroscopy ? "r" : "t");
}

void NoteFluoroscopyExamination(char* order, const char* organ) {
    std::string entry = order;
    if (!order[0]) {
        // A patient without an order (typed): the organ names the examination, for the title, the
        // journal and the modality's worklist, which offers no entry without one.
        entry = organ;
        std::snprintf(order, kExaminationTextSize, "%s", entry.c_str());
    } else if (!shell::Overlay.organonly) {
        entry = kv::FormatText("%s, %s", order, organ);
        std::snprintf(order, kExaminationTextSize, "%s", entry.c_str());
    }
    char* slot = Fluoroscopy.examinations[Fluoroscopy.examinationIndex];
    std::snprintf(slot, kExaminationTextSize, "%s", kv::OemToAnsiText(entry).c_str());
    if (Fluoroscopy.examinationIndex < kLastExaminationIndex) ++Fluoroscopy.examinationIndex;
}

void NoteFailedCompilation(const char* seriesName) {
    if (!seriesName || !platform::IsPlainName(seriesName)) return;
    platform::CreateFolders(shell::RootPath(kFailedFolder));
    // Whole or not at all: a cut name would send the waiting files into a folder of its own.
    if (!platform::WriteWholeFile(FailedMarkerPath(), seriesName))
        kv::WriteProtocol((std::string("Series start: the name of the failed series ") + seriesName +
                           " could not be noted")
                              .c_str());
}

void ForgetRunningSeries() { platform::DeleteFile(RunningMarkerPath()); }

RunningSeries TakeRunningSeries() {
    const std::string marker = RunningMarkerPath();
    char text[kRecordPathSize + 8] = {};
    if (std::FILE* f = platform::OpenFile(marker, "rb")) {
        text[std::fread(text, 1, sizeof text - 1, f)] = 0;
        std::fclose(f);
    }
    const std::string note = text;
    platform::DeleteFile(marker);
    RunningSeries running;
    const std::size_t end = note.find('\n');
    if (end == std::string::npos || !platform::IsPlainName(note.substr(0, end))) return running;
    running.name = note.substr(0, end);
    running.compiledAtStop = note.compare(end + 1, 1, "1") == 0;
    return running;
}

int MoveFailedCompilation() {
    const std::string marker = FailedMarkerPath();
    std::FILE* f = platform::OpenFile(marker, "rb");
    if (!f) return 0;
    char name[kRecordPathSize] = {};
    const std::size_t n = std::fread(name, 1, sizeof name - 1, f);
    std::fclose(f);
    name[n] = 0;
    std::string target;
    if (!platform::IsPlainName(name) || !platform::ConfinedPath(shell::RootPath(kFailedFolder), name, &target)) {
        platform::DeleteFile(marker);
        return 0;
    }
    const std::string tomoin = shell::RootPath("tomoin");
    int moved = 0;
    for (const platform::FileEntry& e : platform::ListFolder(tomoin, "*")) {
        if (e.folder || !platform::IsPlainName(e.name)) continue;
        if (!moved && !platform::CreateFolders(target)) break;
        if (platform::MoveFile(platform::JoinPath(tomoin, e.name), platform::JoinPath(target, e.name))) ++moved;
        else kv::WriteProtocol(("Series start: " + e.name + " of the failed series " + name + " not moved").c_str());
    }
    if (moved)
        kv::WriteProtocol(kv::FormatText("Series start: %d files of the failed series %s kept in %s", moved, name,
                                         target.c_str())
                              .c_str());
    platform::DeleteFile(marker);
    return moved;
}

int KeepUntakenSeriesImages() {
    const std::string tomoin = shell::RootPath("tomoin");
    const int removed = document::RemoveHeldInboxFiles(tomoin);
    int stayed = 0;
    const std::string kept = document::KeepWaitingImages("tomoin", document::KeptImagesStamp(), &stayed);
    if (kept.empty() && !stayed) {
        document::ForgetUntoldKeptFolders();
        return removed;
    }
    // UTF-8: whose images they are, as each image sent the name, as Stop-Tomo's box named them.
    const auto utf8 = [](const std::string& text) { return platform::Cp1252ToUtf8(text); };
    std::string text;
    if (!kept.empty()) {
        kv::WriteProtocol(("Series start: images the last series had not taken kept in " + kept).c_str());
        text.append(utf8(kv::Translate("Images of the last series that had not been taken yet were kept in:")))
            .append("\n")
            .append(dicom::KeptImagesText(kept));
    }
    if (stayed) {
        if (!text.empty()) text += "\n\n";
        text += utf8(document::StayedImagesText(tomoin, stayed));
    }
    platform::MessageBox(text, "KOLVANTO",
                         platform::MB_OK | platform::MB_UTF8 |
                             (stayed ? platform::MB_ICONEXCLAMATION : platform::MB_ICONINFORMATION));
    document::ForgetUntoldKeptFolders();
    return removed;
}

void StartTomoSeries(const SeriesStartDialogs& dialogs) {
    shell::RemoteNodes.multiOrder = 0;
    platform::SetCurrentFolder(shell::RootFolder());
    // The receivers end first: nothing is written into the inbox while it is looked through.
    EndReceivingServices();
    MoveFailedCompilation();
    KeepUntakenSeriesImages();

    const std::tm now = platform::LocalTime(platform::Now());
    const std::string stamp = kv::MakeImageTimeStamp(now);
    const std::string date = kv::FormatText("%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    const std::string time = kv::FormatText("%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
    ImageRecord* r = shell::pVData;
    if (r) ResetSeriesRecordFor(r, TomoSeriesName(stamp, shell::OperatingSubMode));
    if (r) NoteRunningSeries(r->fileName);

    // An order a series took that did not end waits again first, for this one to take.
    ReturnKeptOrder();
    bool ordered = true;
    SeriesOrderSource order;
    if (!Fluoroscopic()) {
        ordered = TakeOrderFile(&order);
    } else if (!ChooseFluoroscopyPatient(dialogs, &order.fromWorkList)) {
        CloseProgram();
        return;
    }
    if (r) FillSeriesRecord(r, stamp.c_str());
    // The images received are told apart from the order's patient.
    order.ordered = Fluoroscopic() ? Fluoroscopy.patientTaken != 0 : ordered;
    NoteSeriesOrder(order);
    if (!Fluoroscopic() && ordered) LeaveOrdersBehind(order);

    context::PatientContextRecord& p = context::PatientContext;
    kv::CopyText(context::TomoSeriesPatient.shortCode, p.shortCode);
    kv::CopyText(context::TomoSeriesPatient.surname, p.surname);
    // Without an order the patient is the placeholder of an exam without patient data, where the
    // mode has one.
    context::TomoSeriesPatient.placeholder = !ordered && p.shortCode[0] && p.surname[0];
    shell::SeriesImageCount = 0;
    shell::ThreadStopFlag = 0;
    view::RebuildWindowTitle();

    if (Fluoroscopic()) {
        if (dialogs.organGroup) dialogs.organGroup();
        document::TomographyStateFlag = 1;
        NoteFluoroscopyExamination(p.order, processing::OrganProgram.AUFNAHME);
        // The title names the examination the organ completed (or, for a typed patient, gave).
        view::RebuildWindowTitle();
    }
    StartSeriesServices([&] { return WriteSeriesWorklist(stamp.c_str(), date.c_str(), time.c_str()); },
                        dialogs.startWatcher);
}

}  // namespace dicom_services
