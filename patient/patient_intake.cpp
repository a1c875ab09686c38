/*
 * Takes the next patient into the station and opens the images waiting in the operating mode's
 * folder. RunPatientIntake resets the series state, reads the patient file except in the series
 * modes, then lists, sorts and opens the files through the callbacks of IntakeFrame. The mode
 * decides the source, the folder, the message when nothing is found, and whether the opened files
 * are counted. Shell globals carry state between the steps, so their order matters.
 */
#include "patient/patient_intake.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "capture/file_series.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "patient/archive_request.h"
#include "patient/gdt_import.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"
#include "view/window_title.h"

namespace patient {

// Rows 0 to IntakeFileCount - 1 are valid. Outside the series modes the count is 0 after files
// were opened, although rows were filled.
char IntakeFileList[kIntakeFileCount][kIntakePathSize];
int IntakeFileCount = 0;

namespace {

// A document that the framework reports as already open never makes the count grow.
constexpr unsigned kOpenWaitMs = 10000;

// RunPatientIntake reads no patient file in these three modes; its own mode tests must stay in
// step with this list.
bool FileSeriesMode() {
    return shell::ModeIn(shell::OperatingMode,
                         {shell::kModeFileSeries, shell::kModeDocumentScanner, shell::kModeFileAssignment});
}

// The series record of kModeDocumentScanner and kModeFileAssignment names its next file by the time of the intake.
void NameSeriesFile() {
    // Without a current record nothing is named and the intake goes on. The name uses the stamp's
    // first ten characters: one beginning 2612141015 gives 26121410.15b.
    if (!shell::pVData) return;
    const std::string stamp = kv::MakeImageTimeStamp(platform::LocalTime(platform::Now()));
    const std::string name = stamp.substr(0, 8) + "." + stamp.substr(8, 2) + "b";
    std::snprintf(shell::pVData->fileName, sizeof shell::pVData->fileName, "%s", name.c_str());
    std::snprintf(shell::pVData->filePath, sizeof shell::pVData->filePath, "%s/%s", shell::RootPath("video").c_str(),
                  name.c_str());
}

// Reads the patient file of the processing modes and fetches the patient's archived images.
// False when the command ends here.
bool TakePatient(const IntakeFrame& frame) {
    std::string file;
    if (shell::OperatingSubMode == shell::kSubModeGdtPatient)
        file = kv::FindAccessibleFile(shell::RootPath("gdtin").c_str());
    else
        file = std::string(shell::Folders.unixPath) + "/patdat.ini";
    // The wait stands before the open below, so a patdat.ini that appears during it is still
    // found. The GDT file name has been looked up already and is not searched again.
    if (shell::ControlledOperation) platform::Sleep(200);
    bool readable = false;
    if (!file.empty())
        if (std::FILE* f = platform::OpenFile(file, "rb")) {
            readable = true;
            std::fclose(f);
        }
    // Under ControlledOperation a missing file ends only this command, without a box.
    if (!readable) {
        if (shell::ControlledOperation) return false;
        kv::ShowCodedMessage("11067", "No image data file has been found!", "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // Nothing to show without a patient: a failed start, not a normal end.
        platform::ExitProcess(1);
    }
    const int taken = shell::OperatingSubMode == shell::kSubModeGdtPatient ? ImportGdtFile(file.c_str()) : patient::ReadArchiveRequest(file.c_str());
    if (!taken) return false;
    if (frame.waitWindow) frame.waitWindow(true);
    context::FetchArchivedImages();
    if (frame.waitWindow) frame.waitWindow(false);
    return true;
}

// Ascending by CompareImageNames: each position from the last down to the second takes the
// latest of the names before it.
void SortImageNames(std::vector<std::string>& names) {
    // The test lowers i before the body uses it: three names give the pairs (0,2), (1,2) and
    // (0,1), an empty or single-name list none.
    for (std::size_t i = names.size(); i-- > 1;)
        for (std::size_t j = 0; j < i; ++j)
            if (kv::CompareImageNames(names[j].c_str(), names[i].c_str())) std::swap(names[j], names[i]);
}

}  // namespace

std::string IntakeFolder() {
    switch (shell::OperatingMode) {
        case shell::kModeFileSeries:
        case shell::kModeFileAssignment: return shell::Folders.extPicPath;
        case shell::kModeDocumentScanner: return shell::RootPath("tmp");
        default: return shell::RootPath("picin");
    }
}

void RunPatientIntake(const IntakeFrame& frame) {
    capture::ResetFileSeriesState();
    const int mode = shell::OperatingMode;
    if (mode == shell::kModeDocumentScanner || mode == shell::kModeFileAssignment)
        NameSeriesFile();
    else if (mode != shell::kModeFileSeries && !TakePatient(frame))
        return;

    const std::string folder = IntakeFolder();
    std::vector<std::string> names;
    // Affects only the message number: in the file series mode, 11287 for a folder without usable
    // files, 12219 for one that does not exist.
    const bool listed = platform::FolderExists(folder);
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*")) {
        if (e.folder) continue;
        // Checked before each addition, so the names never exceed the 1024 rows of IntakeFileList;
        // folders and files not ready take no place.
        if (names.size() >= static_cast<std::size_t>(kIntakeFileCount)) break;
        if (kv::IsFileReady((folder + "/" + e.name).c_str())) names.push_back(e.name);
    }
    if (names.empty()) {
        std::memset(shell::OpenFileList, 0, sizeof shell::OpenFileList);
        if (mode == shell::kModeFileSeries || mode == shell::kModeFileAssignment) {
            kv::ShowCodedMessage(listed ? "11287" : "12219",
                                 "No images for the patient found!\n\nPlease search manually or end the application.",
                                 "Information", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else if (mode == shell::kModeDocumentScanner) {
            kv::ShowCodedMessage(listed ? "11328" : "12235",
                                 "No images found, yet.\n\nPlease scan new images or end the application.",
                                 "Information", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else {
            kv::ShowCodedMessage(listed ? "11742" : "11743", "No patient data files have been found!", "Information",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            // Both flags are set before the close is requested, and SuspendArrangement stays set
            // because the program is ending.
            shell::SuspendArrangement = 1;
            shell::ProgramClosing = 1;
            if (frame.closeProgram) frame.closeProgram();
        }
        return;
    }
    SortImageNames(names);

    std::memset(IntakeFileList, 0, sizeof IntakeFileList);
    IntakeFileCount = 0;
    int opened = 0;
    // Held through the loop and cleared just before ArrangeImageWindows, so that the windows are
    // arranged after the last file.
    shell::SuspendArrangement = 1;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // Read before the opening because the wait measures against it: with 3 documents open, a
        // count taken afterwards could already be 4, and the wait would look for yet another.
        const int before = shell::OpenDocumentTable.count;
        if (!frame.openDocument || !frame.openDocument(path.c_str())) continue;
        shell::WaitForOpenCount(before, true, kOpenWaitMs);
        // The index advances only for files that opened, so the rows have no gaps: if the second
        // of three fails, rows 0 and 1 hold the first and third.
        kv::CopyStringN(IntakeFileList[opened++], path.c_str(), kIntakePathSize - 1);
    }
    // The title is rebuilt after the patient context is restored, so that it can show that
    // patient.
    if (FileSeriesMode()) {
        IntakeFileCount = opened;
        context::RestorePatientContext();
        view::RebuildWindowTitle();
    }
    shell::SuspendArrangement = 0;
    document::SkipClosingWork = 0;
    shell::ArrangeImageWindows();
    if (frame.bringToFront) frame.bringToFront();
}

void RunImageAssignmentPrompt(const std::function<void()>& sendAllocation) {
    platform::MessageBox(kv::Translate("Assign this image to a patient and examination!"),
                         kv::Translate("Image assignment"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    // The box offers only OK, so its answer is not read. The images are closed before
    // sendAllocation starts the next command.
    shell::CloseAllImages();
    if (sendAllocation) sendAllocation();
}

}  // namespace patient
