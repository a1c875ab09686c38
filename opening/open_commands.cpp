/*
 * Decides whether the open and add commands may run and sets up the shared state an opening
 * depends on, leaving the opening itself to a callback. The application-wide OpenMode carries the
 * choice across: it must be set before the callback runs, because CKolvan32Doc::OpenDocument reads
 * it to pick its loading path. The enabling rules only read the shell's state, while the preparing
 * and opening functions change it.
 */
#include "opening/open_commands.h"

#include <cstdio>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "opening/document_lifecycle.h"
#include "opening/open_document.h"
#include "opening/series_open.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace opening {

int BatchOpen = 0;

bool PrepareOpenCommand(std::string* startFolder) {
    shell::OpenMode = shell::kOpenModeByFileKind;
    startFolder->clear();
    switch (shell::OperatingMode) {
    case shell::kModeNormal: case shell::kModeDiagnosis: case shell::kModeImageEditing:
        *startFolder = shell::Folders.picInPath;
        return true;
    case shell::kModeXray:
        if (shell::OperatingSubMode != shell::kSubModeRawExposure) return false;
        // OpenRawImage leaves this mode in force, unlike the other raw modes, so several files
        // chosen in one go all load as unprocessed raw images.
        shell::OpenMode = shell::kOpenModeUnprocessedRaw;
        *startFolder = RawExposureFolder;
        return true;
    case shell::kModeFileSeries:
        *startFolder = shell::Folders.extPicPath;
        return true;
    case shell::kModeFileAssignment: case shell::kModeXrayService:
        return true;
    default:
        return false;
    }
}

bool OpenCommandEnabled(bool activeDocument) {
    const int m = shell::OperatingMode;
    if (shell::ModeIn(m, {shell::kModeManualXray, shell::kModeVideo, shell::kModeScanner, shell::kModeDermatology}) ||
        DermaSeriesFlag || shell::ViewerMode)
        return false;
    if (m == shell::kModeXray) return shell::OperatingSubMode == shell::kSubModeRawExposure;
    if (m == shell::kModeXrayService && activeDocument) return false;
    // Only where the command opens anything: an item that does nothing is not offered.
    return m <= shell::kModeImageEditing || m == shell::kModeFileSeries || m == shell::kModeFileAssignment || m == shell::kModeXrayService;
}

void OpenChosenFiles(const std::vector<std::string>& paths, const OpenFileCallback& open) {
    // Without this return, back() below would be called on an empty vector, which is undefined.
    if (paths.empty()) return;
    for (const std::string& p : paths) open(p.c_str());
    const std::string folder = kv::GetDirPart(paths.back());
    // PrepareOpenCommand reads the same field, so the next dialog starts in this folder.
    if (folder == shell::Folders.picInPath) return;
    std::snprintf(shell::Folders.picInPath, sizeof shell::Folders.picInPath, "%s", folder.c_str());
    kv::IniWriteString("nuropath", "picinpath", shell::Folders.picInPath, shell::KolvantoIniPath().c_str());
}

bool PrepareAddCommand() {
    const int m = shell::OperatingMode;
    if (m == shell::kModeXray || m == shell::kModeManualXray || m == shell::kModeVideo) return false;
    shell::OpenMode = shell::kOpenModeByFileKind;
    return true;
}

// Beyond the modes PrepareAddCommand refuses, this also rules out scanner, tomography, dermatology
// and viewer operation.
bool AddCommandEnabled(bool clipboardHasImage) {
    const int m = shell::OperatingMode;
    return clipboardHasImage &&
           !shell::ModeIn(m, {shell::kModeXray, shell::kModeManualXray, shell::kModeVideo, shell::kModeScanner,
                              shell::kModeTomography, shell::kModeDermatology}) &&
           !shell::ViewerMode;
}

void OpenNextSeriesFile(const OpenFileCallback& open) {
    // CommonTail tests this flag to attach the collected series to the document being opened, so
    // it must be set before the callback.
    shell::SeriesListGiven = 1;
    shell::OpenMode = shell::kOpenModeDicomSeries;
    if (shell::SeriesFileList[0][0]) open(shell::SeriesFileList[0]);
}

void OpenHandedOverSeries(const OpenFileCallback& open) {
    if (kv::IsGzipFile(shell::OpenFileList[0]) == 1) {
        kv::ShowCodedMessage("12392", "Compressed data files cannot be read!", "");
        return;
    }
    shell::OpenMode = shell::kOpenModeDicomSeries;
    // A local copy keeps the path intact even if the shared list changes during the opening.
    char path[shell::kFileNameSize];
    std::snprintf(path, sizeof path, "%s", shell::OpenFileList[0]);
    open(path);
    // Cleared only after the opening: while it is set, HandOverTomographyImage declines, so a
    // single CT slice opens here instead of being posted again.
    HandOverPending = 0;
    shell::ClearOpenFileList();
}

}  // namespace opening
