/*
 * Takes an image that arrived for a running series from file to page, and puts this and two other
 * document commands on the bus. The path closes the active document, opens the arrived file, waits
 * until it can be written, checks that the document now active shows this very file and appends
 * its image to the series file of pVData. A failed wait, open or append leaves a protocol line and
 * a box. The file is noted as held only after the append, so the steps must keep this order.
 */
#include "opening/document_commands.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/file_report.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "document/kolvan32_doc.h"
#include "document/work_folders.h"
#include "imaging/image_file.h"
#include "opening/outside_image.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace opening {
namespace {

// Counted in the 10 ms steps of the sleep below, about 1000 tries; the time the tries themselves
// take is not counted.
constexpr unsigned kInputFileWaitMs = 10000;

// The comparison works on the text alone, so neither file has to exist: "in/./a.tif" equals
// "in/a.tif", but a link is not followed to its target.
bool SamePath(const std::string& a, const std::string& b) {
    const auto key = [](const std::string& p) {
        return std::filesystem::path(platform::NativePath(p)).lexically_normal();
    };
    return key(a) == key(b);
}

// An image the series did not take stays in the inbox, and the user learns of it now: the next
// series start keeps it aside and names where.
void TellImageNotTaken(const std::string& what) {
    platform::MessageBox(what + "\n" + kv::Translate("It is not in the series and stays in the series inbox."),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

bool ShowTomographyInputImage(const char* lParamPath, const std::function<CKolvan32Doc*()>& activeDocument,
                              const OpenFileCallback& open) {
    const std::string path = lParamPath ? lParamPath : "";
    // A null or empty path ends here, before the active document is closed.
    if (path.empty()) return false;
    if (CKolvan32Doc* doc = activeDocument()) doc->OnCloseDocument();
    const bool keepDisplays = shell::RemoteNodes.ctPrintStack != 0;
    auto displaysOff = [] {
        shell::ToolWindows.dataOverlay = 0;
        shell::ToolWindows.measurementOverlay = 0;
        shell::ToolWindows.polygonShutter = 0;
    };
    // Off before the open, so that the new image comes up without them; the second call after the
    // wait catches what was switched on meanwhile.
    if (!keepDisplays) displaysOff();
    open(path.c_str());
    kv::file_detail::MakeWritable(path);
    // A file that vanishes would keep this wait going for ever: bounded.
    unsigned waited = 0;
    for (;;) {
        // "r+b" needs an existing file and neither creates nor truncates it, so a try leaves the
        // content as it was.
        if (std::FILE* f = platform::OpenFile(path, "r+b")) {
            std::fclose(f);
            break;
        }
        if (waited >= kInputFileWaitMs) {
            kv::WriteProtocol(("11034: " + path + " cannot be opened for writing, series image not stored").c_str());
            TellImageNotTaken(kv::FormatText(kv::Translate("The received image\n%s\ncould not be opened for writing."),
                                             path.c_str()));
            return false;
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
    // Asked for anew, because the document from the start was told to close and the open returns
    // nothing here. Without the path comparison, a failed open that leaves another image in front
    // would put that image into the series.
    CKolvan32Doc* doc = activeDocument();
    if (!doc || !SamePath(doc->GetPathName(), path)) {
        kv::WriteProtocol(("11034: " + path + " could not be opened, series image not stored").c_str());
        TellImageNotTaken(kv::FormatText(kv::Translate("The received image\n%s\ncould not be opened."), path.c_str()));
        return false;
    }
    if (!shell::pVData) return false;
    if (imaging::SaveImage(doc->record.displayImage, shell::pVData->filePath, imaging::kSaveTiffAppend) < 0) {
        // The series file stays as it was; the page is not in it.
        kv::WriteProtocol((std::string(shell::pVData->filePath) + ": series image not stored").c_str());
        TellImageNotTaken(kv::FormatText(kv::Translate("The received image\n%s\ncould not be added to the series file\n%s\n"
                                                       "(is the disk full?)."),
                                         path.c_str(), shell::pVData->filePath));
        return false;
    }
    document::NoteInboxFileHeld(path);
    platform::Sleep(300);
    return true;
}

void RegisterDocumentCommandArms(std::function<CKolvan32Doc*()> activeDocument, OpenFileCallback open) {
    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kOutsideImageCommand, [](const CommandCall&) { RunOutsideImageCommand(); });
    shell::RegisterCommandArm(shell::kHandedOverSeriesCommand, [open](const CommandCall&) { OpenHandedOverSeries(open); });
    platform::ipc::KeepCommandInProcess(shell::kTomoImageCommand);  // lParam is the path's address
    // The arm keeps its own copies of both callbacks, since it is called long after this function
    // has returned.
    shell::RegisterCommandArm(shell::kTomoImageCommand, [activeDocument, open](const CommandCall& c) {
        ShowTomographyInputImage(reinterpret_cast<const char*>(c.lParam), activeDocument, open);
    });
}

}  // namespace opening
