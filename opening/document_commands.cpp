#include "opening/document_commands.h"

#include <cstdio>
#include <string>

#include "base/file_report.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_file.h"
#include "opening/outside_image.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace opening {
namespace {

constexpr unsigned kInputFileWaitMs = 10000;

}  // namespace

void ShowTomographyInputImage(const char* lParamPath, const std::function<CKolvan32Doc*()>& activeDocument,
                              const OpenFileCallback& open) {
    const std::string path = lParamPath ? lParamPath : "";
    if (path.empty()) return;
    if (CKolvan32Doc* doc = activeDocument()) doc->OnCloseDocument();
    const bool keepDisplays = shell::RemoteNodes.ctPrintStack != 0;
    auto displaysOff = [] {
        shell::ToolWindows.dataOverlay = 0;
        shell::ToolWindows.measurementOverlay = 0;
        shell::ToolWindows.polygonShutter = 0;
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
        const std::string ini = shell::KolvantoIniPath();
        for (const char* section : {"rshutter", "messover", "dataover"})
            kv::IniWriteString(section, "active", "0", ini.c_str());
    }
    if (CKolvan32Doc* doc = activeDocument(); doc && shell::pVData) {
        if (imaging::SaveImage(doc->record.displayImage, shell::pVData->filePath, imaging::kSaveTiffAppend) >= 0)
            platform::Sleep(300);
        else  // the series file stays as it was; the page is not in it
            kv::WriteProtocol((std::string(shell::pVData->filePath) + ": series image not stored").c_str());
    }
}

void RegisterDocumentCommandArms(std::function<CKolvan32Doc*()> activeDocument, OpenFileCallback open) {
    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kOutsideImageCommand, [](const CommandCall&) { RunOutsideImageCommand(); });
    shell::RegisterCommandArm(shell::kHandedOverSeriesCommand, [open](const CommandCall&) { OpenHandedOverSeries(open); });
    platform::ipc::KeepCommandInProcess(shell::kTomoImageCommand);  // lParam is the path's address
    shell::RegisterCommandArm(shell::kTomoImageCommand, [activeDocument, open](const CommandCall& c) {
        ShowTomographyInputImage(reinterpret_cast<const char*>(c.lParam), activeDocument, open);
    });
}

}  // namespace opening
