#include "opening/document_commands.h"

#include <cstdio>
#include <string>

#include "base/file_report.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "opening/outside_image.h"
#include "imaging/image_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace document {
namespace {

constexpr unsigned kInputFileWaitMs = 10000;

}  // namespace

void ShowTomographyInputImage(const char* lParamPath, const std::function<CKolvan32Doc*()>& activeDocument,
                              const OpenFileCallback& open) {
    const std::string path = lParamPath ? lParamPath : "";
    if (path.empty()) return;
    if (CKolvan32Doc* doc = activeDocument()) doc->OnCloseDocument();
    const bool keepDisplays = app::RemoteNodes.ctPrintStack != 0;
    auto displaysOff = [] {
        app::ToolWindows.dataOverlay = 0;
        app::ToolWindows.measurementOverlay = 0;
        app::ToolWindows.polygonShutter = 0;
    };
    if (!keepDisplays) displaysOff();
    open(path.c_str());
    kv::file_detail::MakeWritable(path);
    // A file that vanishes would keep this wait going for ever: bounded.
    unsigned waited = 0;
    for (;;) {
        if (std::FILE* f = platform::OpenFile(path, "r+b")) {
            std::fclose(f);
            break;
        }
        if (waited >= kInputFileWaitMs) {
            kv::WriteProtocol(("11034: " + path + " cannot be opened for writing, series image not stored").c_str());
            return;
        }
        platform::Sleep(10);
        waited += 10;
    }
    kv::file_detail::MakeWritable(path);
    if (!keepDisplays) {
        displaysOff();
        const std::string ini = app::KolvantoIniPath();
        for (const char* section : {"rshutter", "messover", "dataover"})
            kv::IniWriteString(section, "active", "0", ini.c_str());
    }
    if (CKolvan32Doc* doc = activeDocument(); doc && app::pVData) {
        if (imaging::SaveImage(doc->record.displayImage, app::pVData->filePath, imaging::kSaveTiffAppend) >= 0)
            platform::Sleep(300);
        else  // the series file stays as it was; the page is not in it
            kv::WriteProtocol((std::string(app::pVData->filePath) + ": series image not stored").c_str());
    }
}

void RegisterDocumentCommandArms(std::function<CKolvan32Doc*()> activeDocument, OpenFileCallback open) {
    using app::CommandCall;
    app::RegisterCommandArm(app::kOutsideImageCommand, [](const CommandCall&) { RunOutsideImageCommand(); });
    app::RegisterCommandArm(app::kHandedOverSeriesCommand, [open](const CommandCall&) { OpenHandedOverSeries(open); });
    platform::ipc::KeepCommandInProcess(app::kTomoImageCommand);  // lParam is the path's address
    app::RegisterCommandArm(app::kTomoImageCommand, [activeDocument, open](const CommandCall& c) {
        ShowTomographyInputImage(reinterpret_cast<const char*>(c.lParam), activeDocument, open);
    });
}

}  // namespace document
