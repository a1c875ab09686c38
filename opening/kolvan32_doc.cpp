#include "document/kolvan32_doc.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "document/work_folders.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include <cstdio>

namespace {

void RemoveSeriesWorkFolder(const std::string& name) {
    // The name comes from a series' own name: it must stay one entry below "tomoin".
    if (!platform::IsPlainName(name)) return;
    const std::string folder =
        platform::JoinPath(platform::JoinPath(shell::RootFolder(), "tomoin"), name);
    document::RemoveHeldInboxFiles(folder);
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) std::filesystem::remove(folder, ec);  // only when empty
}

}  // namespace

CKolvan32Doc::CKolvan32Doc() {
    suffixListReady = document::InitImageRecord(&record);
    document::ImageStoredFlag = 0;
    document::SecondAcquisitionFlag = 0;
}

void CKolvan32Doc::ReleaseDocument() {
    // What a series document needs to decide on its clean-up, taken before the record goes.
    const bool seriesDocument = record.seriesDocument != 0;
    const bool localiser = record.dicomSeries != 0;
    const bool shownImageValid = imaging::IsValidImage(record.displayImage);
    CKolvan32Doc* linked = record.firstLinkedDocument;
    CKolvan32Doc* deviation = record.deviationOwner;
    const std::string workSubFolder = record.workSubFolder;

    document::ReleaseImageRecord(&record);
    // A deviation pick never outlives its document.
    if (document::DeviationSourceFirst == this) document::DeviationSourceFirst = nullptr;
    if (document::DeviationSourceSecond == this) document::DeviationSourceSecond = nullptr;

    // While the program closes the entry is only emptied; otherwise the later ones move down.
    const bool found = shell::OpenDocumentTable.Remove(this, shell::ProgramClosing != 0);
    if (!shell::ProgramClosing) {
        if (found && shell::OpenDocumentTable.count > 0) shell::ResetArrangementCurrent();
        shell::RepaintImageArea();

        if (seriesDocument && !localiser && !document::BatchCreation && shownImageValid)
            RemoveSeriesWorkFolder(workSubFolder);
        if (seriesDocument || (localiser && document::CloseLinkedFlag)) {
            if (linked) {
                linked->record.firstLinkedDocument = nullptr;
                if (!(localiser && !document::CloseLinkedFlag)) linked->OnCloseDocument();
            }
        }
        if (deviation) deviation->OnCloseDocument();
    }
    document::CloseLinkedFlag = 0;
    document::SecondAcquisitionFlag = 0;
    shell::ArrangeImageWindows();
}


