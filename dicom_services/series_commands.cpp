/*
 * Opens image files through hooks the caller supplies, either as one DICOM series or as single
 * images in turn. The open hook receives just a path, so the way to load it travels through the
 * shared shell::OpenMode, which has to be set before each call. The series commands set the series
 * mode; the single-image commands set the by-file-kind mode and restore it at the end. Two rule
 * functions decide from the operating mode or the image record whether a command is offered.
 */
#include "dicom_services/series_commands.h"

#include <cstdio>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "dicom/series_slices.h"
#include "document/image_record.h"
#include "document/work_folders.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace dicom_services {
namespace {

// Compares the first two bytes with gzip's signature, whatever the file's extension. A file that
// cannot be opened or is shorter than two bytes counts as not gzip, so it still goes on to the
// open hook.
bool IsGzipFile(const std::string& path) {
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return false;
    unsigned char magic[2] = {};
    const bool gzip = std::fread(magic, 1, 2, f) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    std::fclose(f);
    return gzip;
}

std::string SeriesStartFolder() {
    const int mode = shell::OperatingMode;
    // The range test relies on the numeric order of the mode constants: a mode inserted between
    // these two would also start in "picin".
    if (mode >= shell::kModeNormal && mode <= shell::kModeImageEditing) return shell::RootPath("picin");
    if (mode == shell::kModeSetAside) return shell::ServerLocation.wasteFolder;
    return {};
}

}  // namespace

// Enabled only where the command does something: never in a mode its handler leaves at once.
bool LoadDicomSeriesEnabled(bool imageWindowOpen) {
    const int mode = shell::OperatingMode;
    if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray, shell::kModeVideo,
                             shell::kModeScanner, shell::kModeTomography, shell::kModeDermatology}))
        return false;
    return !(mode == shell::kModeXrayService && imageWindowOpen);
}

void RunLoadDicomSeries(const SeriesOpenHooks& hooks) {
    const int mode = shell::OperatingMode;
    if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray, shell::kModeVideo,
                             shell::kModeTomography, shell::kModeDermatology}))
        return;
    std::string chosen;
    // A missing chooser or an empty choice is treated like Cancel.
    if (hooks.chooseFile && hooks.chooseFile(SeriesStartFolder(), &chosen) && !chosen.empty()) {
        if (IsGzipFile(chosen)) {
            kv::ShowCodedMessage("12399", "Compressed data files cannot be read!");
            // Leaves before the list and OpenMode are touched, and without arranging the windows.
            return;
        }
        // sizeof clears the whole list only while SeriesFileList is a true array; with a pointer
        // it would cover just the pointer's size.
        std::memset(shell::SeriesFileList, 0, sizeof shell::SeriesFileList);
        shell::OpenMode = shell::kOpenModeDicomSeries;
        if (hooks.open) hooks.open(chosen.c_str());
    }
    if (hooks.arrange) hooks.arrange();
}

// Neither a series' own window nor its localiser: reloading either would close it and load the
// series it already is.
bool ReloadDicomSeriesEnabled(const ImageRecord* r) {
    return r && (r->has8BitPlane || r->has16BitPlane || r->has24BitPlane) && !r->dicomSeries && !r->seriesDocument;
}

void OpenAsDicomSeries(const std::string& path, const SeriesOpenHooks& hooks) {
    if (path.empty()) return;
    shell::OpenMode = shell::kOpenModeDicomSeries;
    if (hooks.open) hooks.open(path.c_str());
}

int OpenDicomSeriesAsSingleImages(const std::string& dicomPath, const SeriesOpenHooks& hooks) {
    const std::vector<std::string> files = dicom::SingleImageSeriesFiles(dicomPath);
    for (const std::string& f : files) {
        // Set anew for each file, so the loop does not depend on what the previous open left
        // there.
        shell::OpenMode = shell::kOpenModeByFileKind;
        if (hooks.open) hooks.open(f.c_str());
    }
    if (hooks.arrange) hooks.arrange();
    shell::OpenMode = shell::kOpenModeByFileKind;
    // Counts the files handed over; the hook returns nothing, so a failed open is counted too.
    return static_cast<int>(files.size());
}

int OpenCollectionAsSingleImages(const std::vector<std::string>& pageFiles, const std::string& documentFileName,
                                 const SeriesOpenHooks& hooks) {
    int opened = 0;
    for (const std::string& f : pageFiles) {
        // Empty names are neither opened nor counted: "a", "", "b" gives 2.
        if (f.empty()) continue;
        shell::OpenMode = shell::kOpenModeByFileKind;
        if (hooks.open) hooks.open(f.c_str());
        ++opened;
    }
    const std::string name = platform::FileNamePart(platform::NormalizeSeparators(documentFileName));
    std::string folder;
    // Both checks must pass before anything is deleted, as an unchecked name could lead to
    // "tomoin" itself or outside it.
    if (platform::IsPlainName(name) && platform::ConfinedPath(shell::RootPath("tomoin"), name, &folder)) {
        document::RemoveHeldInboxFiles(folder);
        // Windows does not remove a folder that is a process's current one, so the root is made
        // current first.
        platform::SetCurrentFolder(shell::RootFolder());
        if (platform::FolderExists(folder)) platform::RemoveFolder(folder);  // only when empty
    }
    if (hooks.arrange) hooks.arrange();
    shell::OpenMode = shell::kOpenModeByFileKind;
    return opened;
}

}  // namespace dicom_services
