#include "opening/open_commands.h"

#include <cstdio>
#include <cstring>

#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "opening/document_lifecycle.h"
#include "opening/open_document.h"
#include "opening/series_open.h"
#include "platform/message_box.h"

namespace document {

int BatchOpen = 0;

bool PrepareOpenCommand(std::string* startFolder) {
    app::OpenMode = 0;
    startFolder->clear();
    switch (app::OperatingMode) {
    case app::kModeNormal: case app::kModeDiagnosis: case app::kModeImageEditing:
        *startFolder = app::Folders.picInPath;
        return true;
    case app::kModeXray:
        if (app::OperatingSubMode != app::kSubModeRawExposure) return false;
        app::OpenMode = 7;
        *startFolder = RawExposureFolder;
        return true;
    case app::kModeFileSeries:
        *startFolder = app::Folders.extPicPath;
        return true;
    case app::kModeFileAssignment: case app::kModeXrayService:
        return true;
    default:
        return false;
    }
}

bool OpenCommandEnabled(bool activeDocument) {
    const int m = app::OperatingMode;
    if (m == app::kModeManualXray || m == app::kModeVideo || m == app::kModeScanner || m == app::kModeDermatology || DermaSeriesFlag || app::ViewerMode) return false;
    if (m == app::kModeXray) return app::OperatingSubMode == app::kSubModeRawExposure;
    if (m == app::kModeXrayService && activeDocument) return false;
    // Only where the command opens anything: an item that does nothing is not offered.
    return m <= app::kModeImageEditing || m == app::kModeFileSeries || m == app::kModeFileAssignment || m == app::kModeXrayService;
}

void OpenChosenFiles(const std::vector<std::string>& paths, const OpenFileCallback& open) {
    if (paths.empty()) return;
    for (const std::string& p : paths) open(p.c_str());
    const std::string folder = kv::GetDirPart(paths.back());
    if (folder == app::Folders.picInPath) return;
    std::snprintf(app::Folders.picInPath, sizeof app::Folders.picInPath, "%s", folder.c_str());
    kv::IniWriteString("nuropath", "picinpath", app::Folders.picInPath, app::KolvantoIniPath().c_str());
}

bool PrepareAddCommand() {
    const int m = app::OperatingMode;
    if (m == app::kModeXray || m == app::kModeManualXray || m == app::kModeVideo) return false;
    app::OpenMode = 0;
    return true;
}

bool AddCommandEnabled(bool clipboardHasImage) {
    const int m = app::OperatingMode;
    return clipboardHasImage && m != app::kModeXray && m != app::kModeManualXray && m != app::kModeVideo && m != app::kModeScanner && m != app::kModeTomography && m != app::kModeDermatology && !app::ViewerMode;
}

void OpenNextSeriesFile(const OpenFileCallback& open) {
    app::SeriesListGiven = 1;
    app::OpenMode = 3;
    if (app::SeriesFileList[0][0]) open(app::SeriesFileList[0]);
}

void OpenHandedOverSeries(const OpenFileCallback& open) {
    if (kv::IsGzipFile(app::OpenFileList[0]) == 1) {
        kv::ShowCodedMessage("12392", "Compressed data files cannot be read!", "");
        return;
    }
    app::OpenMode = 3;
    char path[app::kFileNameSize];
    std::snprintf(path, sizeof path, "%s", app::OpenFileList[0]);
    open(path);
    HandOverPending = 0;
    app::ClearOpenFileList();
}

}  // namespace document
