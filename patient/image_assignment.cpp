/*
 * Runs an external converter program and trades patient data with it through two ini files in the
 * root folder's "ini" folder. One command hands over an image's patient and takes back the patient
 * assigned there; the other has archived images fetched into "picin" and opens them. Both first
 * delete the file they expect back, then run the converter while polling it, and judge success by
 * whether that file has appeared. The assignment passes through the PatientContext, from which the
 * series record and the open documents are stamped, so the context must be filled before any
 * stamping.
 */
#include "patient/image_assignment.h"

#include <cstdio>
#include <string>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "patient/archive_request.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/command_bus.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace patient {

bool AssignmentDone = false;

namespace {

// Built on first use, so binding does not depend on the order in which globals start. Until a
// frame is bound its callbacks are empty, which is why each use tests the callback first.
ConverterFrame& BoundConverterFrame() {
    static ConverterFrame frame;
    return frame;
}

constexpr const char* kConverterName = "gdtzq2";

// Searched anew at each call and empty when nothing is found; RunConverter therefore tests the
// result again, even after ConverterPresent said yes.
std::string ConverterProgram() { return platform::FindProgram(platform::ProgramFolder(), kConverterName); }

// The exchange file of the converter, deleted (writable first) before it starts.
std::string FreshExchangeFile(const char* name) {
    const std::string path = shell::RootPath(std::string("ini/") + name);
    // A file left from an earlier run would pass for the converter's answer, since afterwards only
    // its presence and content are looked at.
    if (platform::PathExists(path)) {
        kv::file_detail::MakeWritable(path);
        platform::DeleteFile(path);
    }
    return path;
}

// Opens the file instead of asking whether it exists: one that is there but cannot be opened
// counts as no answer.
bool ExchangeFileReadable(const std::string& path) {
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Starts the converter in the program folder and waits for it, repainting the main window;
// one that outlives the bound is ended. False when it could not be started (reported).
bool RunConverter(std::vector<std::string> argv) {
    const ConverterFrame& frame = BoundConverterFrame();
    // The band is dropped before the converter starts. After the run OnArchivedImagesInDatabase
    // raises it again, while AssignImageInDatabase calls bringToFront instead.
    if (shell::ControlledOperation && frame.topmostBand) frame.topmostBand(false);
    platform::ProcessOptions options;
    // The argument builders put only folder and bare name into the first element; here the program
    // actually found takes its place. The vector must therefore have at least one element.
    argv[0] = ConverterProgram();
    options.argv = std::move(argv);
    options.workingFolder = platform::ProgramFolder();
    options.hidden = false;
    platform::Process process;
    if (options.argv[0].empty() || !process.Start(options)) {
        kv::ShowCodedText("", "NO DATABASEINTERFACE", "SYSTEMERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    // Time is counted in sleeps, not by a clock: 1,800,000 ms at 500 ms a poll makes 3600 rounds,
    // and the time spent repainting comes on top.
    for (int waited = 0; process.Running(); waited += kConverterPollMs) {
        if (waited >= kConverterBoundMs) {
            kv::WriteProtocol("gdtzq2 did not end within its bound and was ended");
            process.Terminate();
            break;
        }
        if (frame.repaint) frame.repaint();
        platform::Sleep(kConverterPollMs);
    }
    // Also true for a converter that was ended at the bound; the callers find out from the
    // exchange file whether there is a result.
    return true;
}

void ConverterPosition(int* x, int* y) {
    *x = *y = 0;
    if (BoundConverterFrame().position) BoundConverterFrame().position(x, y);
}

void WriteAssignmentRequest(const ImageRecord* r, const std::string& path) {
    char birth[32];
    // The parts are joined as stored, neither padded nor checked: 01, 02 and 1970 give 01.02.1970,
    // and three empty parts give two bare dots.
    std::snprintf(birth, sizeof birth, "%s.%s.%s", r->birthDay, r->birthMonth, r->birthYear);
    const char* s = "PATDAT";
    kv::IniWriteString(s, "NACHNAME", r->surname, path.c_str());
    kv::IniWriteString(s, "VORNAME", r->firstName, path.c_str());
    kv::IniWriteString(s, "ZUSNAME", r->nameAddition, path.c_str());
    kv::IniWriteString(s, "TITEL", r->title, path.c_str());
    kv::IniWriteString(s, "GEBURTSDATUM", birth, path.c_str());
    kv::IniWriteString(s, "SEX", r->sex, path.c_str());
}

// A reply names its patient: without a short code and a surname the reader would put the
// test patient on real images.
bool ReplyNamesPatient(const std::string& path) {
    char code[context::kPatientTextSize], name[context::kPatientNameSize];
    kv::IniReadString("PATDAT", "KURZ", "", code, sizeof code, path.c_str());
    kv::IniReadString("PATDAT", "NACHNAME", "", name, sizeof name, path.c_str());
    return code[0] && name[0];
}

// Copies out of the PatientContext, so that must already hold the assigned patient. The allocation
// mark is set only where the record has a suffix list.
void StampAssignedPatient(ImageRecord* r) {
    context::PutPatientNamesInto(r);
    context::PutPatientKeysInto(r);
    if (r->suffixList) kv::SuffixSet(r->suffixList, "ZUORD", "automatisch");
}

void ShowNoAssignment() {
    kv::ShowCodedMessage("11005", "No other image assignment was made!", "ERROR",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

// Replaces the whole frame: a callback left empty in the new one is no longer called, even if the
// earlier one had it.
void BindConverterFrame(ConverterFrame frame) { BoundConverterFrame() = std::move(frame); }

std::vector<std::string> AssignmentConverterArguments(int x, int y) {
    return {platform::JoinPath(platform::ProgramFolder(), kConverterName), std::to_string(x), std::to_string(y), "650",
            "550", "-z", "-D", shell::RootFolder()};
}

std::vector<std::string> ArchiveConverterArguments(int x, int y, const std::string& patientCode) {
    std::vector<std::string> argv{platform::JoinPath(platform::ProgramFolder(), kConverterName), std::to_string(x),
                                  std::to_string(y), "650", "550", patientCode};
    if (shell::ClientSwitch) {
        argv.emplace_back("-D");
        argv.push_back(shell::RootFolder());
    }
    return argv;
}

bool ConverterPresent() { return !ConverterProgram().empty(); }

bool AssignImageInDatabase(ImageRecord* record) {
    const int mode = shell::OperatingMode;
    // The same conditions as in AssignImageInDatabaseEnabled; a change to one belongs in the other
    // too.
    if (!record || !record->displayImage || (mode != shell::kModeDocumentScanner && mode != shell::kModeFileAssignment) || !ConverterPresent()) return false;
    const std::string reply = FreshExchangeFile("auftrag.ini");
    const std::string request = FreshExchangeFile("patdat.ini");
    // The folder must exist before the request is written. The deletions above can do without it,
    // as they look for the file first.
    platform::CreateFolders(shell::RootPath("ini"));
    WriteAssignmentRequest(record, request);
    int x, y;
    ConverterPosition(&x, &y);
    if (!RunConverter(AssignmentConverterArguments(x, y))) return false;
    if (BoundConverterFrame().bringToFront) BoundConverterFrame().bringToFront();
    if (!ExchangeFileReadable(reply) || !ReplyNamesPatient(reply)) {
        ShowNoAssignment();
        return false;
    }
    // The order matters: the reply fills the context, the order text is emptied after that
    // reading, and only then is the series record stamped from the context and the context saved.
    context::ReadPatDatFile(reply.c_str());
    context::PatientContext.order[0] = '\0';
    if (ImageRecord* series = shell::pVData) {
        series->xray = 0;
        StampAssignedPatient(series);
    }
    context::SavePatientContext();
    platform::DeleteFile(reply);
    // Set last, once the context is saved, so that whoever waits for it finds the new patient in
    // place.
    AssignmentDone = true;
    return true;
}

void OnAssignImageInDatabase(CKolvan32Doc* doc, const std::function<void()>& reopenIntake) {
    if (!doc || !AssignImageInDatabase(&doc->record)) return;
    // As the end of a series: every image closed without its closing work, the counters cleared.
    document::SkipClosingWork = 1;
    // SkipClosingWork must be 1 during this call and 0 again right after it, or later closings
    // would lose their work too. doc is not used from here on, as its image is among those closed.
    shell::CloseAllImages();
    document::SkipClosingWork = 0;
    shell::SeriesImageCount = 0;
    shell::SelectionCount = 0;
    if (reopenIntake) reopenIntake();
    // Runs after reopenIntake so that documents opened by it are stamped as well. The table can
    // have empty slots, which are passed over.
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        CKolvan32Doc* open = shell::OpenDocumentTable.docs[i];
        if (!open) continue;
        StampAssignedPatient(&open->record);
        if (open->record.suffixList) kv::SuffixSet(open->record.suffixList, "BEFU", "nein");
    }
    // The series record got its patient in AssignImageInDatabase already; only this mark is still
    // to be set.
    if (shell::pVData && shell::pVData->suffixList) kv::SuffixSet(shell::pVData->suffixList, "BEFU", "nein");
    shell::ArrangeImageWindows();
}

bool AssignImageInDatabaseEnabled(const CKolvan32Doc* doc) {
    return doc && doc->record.displayImage && (shell::OperatingMode == shell::kModeDocumentScanner || shell::OperatingMode == shell::kModeFileAssignment) &&
           ConverterPresent();
}

bool ArchivedImagesInDatabaseEnabled(const CKolvan32Doc* doc) {
    // The comparison relies on the numeric order of the mode constants: a new mode with a value
    // below kModeXray would enable this command.
    return doc && doc->record.displayImage && shell::OperatingMode < shell::kModeXray && doc->record.keysRead && ConverterPresent();
}

void OnArchivedImagesInDatabase(CKolvan32Doc* doc, const std::function<bool(const char*)>& openDocument,
                                const std::function<void(bool)>& waitWindow) {
    if (!doc) return;
    // Here "patdat.ini" travels the other way than in the assignment: the converter writes it, and
    // it names the archived images to fetch.
    const std::string request = FreshExchangeFile("patdat.ini");
    char code[context::kPatientTextSize] = {};
    kv::SuffixGet(doc->record.suffixList, "PKZL", code, sizeof code);
    // A code that starts with '-' would reach the converter as one of its options, not as a code.
    const bool optionLike = code[0] == '-';
    // An empty code only brings the message, and the converter still starts with an empty argument
    // in its place. A code such as "-D" brings the message and ends the command.
    if (!code[0] || optionLike)
        kv::ShowCodedMessage("12178", "Patient ID is missing !\n\n CHECK !!!", kv::ShownCaption{shell::ProgramDisplayName},
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (optionLike) return;
    int x, y;
    ConverterPosition(&x, &y);
    if (!RunConverter(ArchiveConverterArguments(x, y, code))) return;
    if (shell::ControlledOperation && BoundConverterFrame().topmostBand) {
        platform::Sleep(100);
        BoundConverterFrame().topmostBand(true);
    }
    if (!ExchangeFileReadable(request)) {
        kv::ShowCodedMessage("11741", "No image data file has been found!", "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    if (!patient::ReadArchiveRequest(request.c_str())) return;
    const std::string picin = shell::RootPath("picin");
    // Must come before the fetch: everything found in the folder afterwards is opened, so files of
    // an earlier patient would appear among this one's images.
    kv::Purge(picin.c_str(), "*.*");
    if (waitWindow) waitWindow(true);
    context::FetchArchivedImages();
    if (waitWindow) waitWindow(false);
    // A missing folder and an empty one show the same text; only the message codes, 11745 and
    // 11744, tell them apart.
    if (!platform::FolderExists(picin)) {
        kv::ShowCodedMessage("11745", "No patient data files have been found!", "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    const std::vector<platform::FileEntry> entries = platform::ListFolder(picin);
    if (entries.empty()) {
        kv::ShowCodedMessage("11744", "No patient data files have been found!", "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    // Holds back the arranging while the images open one by one; it must be 0 again before the
    // single arrangement at the end.
    shell::SuspendArrangement = 1;
    for (const platform::FileEntry& e : entries) {
        const std::string path = platform::JoinPath(picin, e.name);
        // Subfolders and files that are not ready are passed over without a message, and a file
        // that fails to open does not stop the rest.
        if (!e.folder && kv::IsFileReady(path.c_str()) && openDocument) openDocument(path.c_str());
    }
    shell::SuspendArrangement = 0;
    shell::ArrangeImageWindows();
}

}  // namespace patient
