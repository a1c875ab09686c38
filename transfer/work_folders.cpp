/*
 * Runs the image folder commands of the workstation: it lists a folder and opens what the user
 * picks, and it fills, opens and empties the collect folder. A list command is looked up by its id
 * in one table, and title and folder follow from that id, while dialogs and document opening come
 * in as callbacks. The runs share state in shell and context: the current search path, the patient
 * code that filters the list, and SuspendArrangement, which is 1 while files are opened so that
 * the windows are arranged once at the end. Copying into "collect" starts from the open document
 * table instead.
 */
#include "transfer/work_folders.h"

#include <algorithm>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace transfer {
namespace {

// Titles are only marked for translation here and translated in FolderListTitle. The collect row
// is the one that asks no patient, so its list runs with an empty filter. A new row also needs its
// case in FolderListFolder.
constexpr FolderListRow kRows[] = {
    {shell::kListOutboxCommand, true, kv::N_("Images in diagnosis file list")},
    {shell::kListInboxCommand, true, kv::N_("Images in PICIN")},
    {shell::kListFallbackCommand, true, kv::N_("Images in PICOUT")},
    {shell::kListArchiveWaitCommand, true, kv::N_("Images waiting to archive")},
    {shell::kListSearchPathCommand, true, kv::N_("Images in search path: %s")},
    {shell::kListBufferCommand, true, kv::N_("Images in BUFOUT")},
    {shell::kListWaitDiagnosisCommand, true, kv::N_("Images in WAITDIAG")},
    {shell::kListCollectCommand, false, kv::N_("Images in the collective file")},
};

bool WorkFolderViewerOperation() { return shell::ViewerMode != 0 || shell::OperatingMode == shell::kModeViewer; }

// 10016: the entered path becomes the current search path, and the setting when it changed.
void TakeImageSearchPath(const std::string& entered) {
    char current[kv::kMaxPath] = {}, typed[kv::kMaxPath] = {};
    kv::CopyText(current, shell::Folders.picSrcPath);
    kv::CopyText(typed, entered);
    // The comparison needs the old picSrcPath, so it must come before the copy below; after it
    // both paths would be equal and the setting would not be written.
    if (kv::ComparePaths(current, typed) != 0)
        kv::IniWriteString("nuropath", "picsrcpath", entered.c_str(), shell::KolvantoIniPath().c_str());
    kv::CopyText(shell::Folders.picSrcPath, entered);
}

// A copy into "collect" with the command's failure box; the failed target goes.
void CollectCopy(const std::string& source, const std::string& name, const char* code) {
    // A name that would leave "collect" is refused like a failed copy.
    const bool plain = platform::IsPlainName(name);
    // The target is used only when the name is plain; a refused name is neither copied nor
    // deleted, but ends in the same message box.
    const std::string target = platform::JoinPath(shell::RootPath("collect"), name);
    if (!plain) kv::WriteProtocol(("collect: no plain file name, not copied: " + source).c_str());
    if (plain && kv::CopyFileRobust(source.c_str(), target.c_str(), 1)) return;
    if (plain) platform::DeleteFile(target);
    // CopyShownImagesToCollect holds the wait cursor over its whole loop, so it is ended for the
    // box and begun again, which keeps the calls paired.
    platform::EndWaitCursor();
    kv::ShowCodedMessage(code, "Error when copying file!", "TRANSMISSION ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    platform::BeginWaitCursor();
}

// Either flag means that the record stands for several files, named one per page in imageNames.
bool CollectMultiFileSeries(const ImageRecord& r) { return r.seriesDocument || r.dicomSeries; }

// Three sources are tried in this order: the tomography file in "video", the members of a series,
// the record's own file. CollectCopy reports a failure itself and returns nothing, so the
// remaining members and documents are still copied; the code in the box tells which of the three
// failed.
void CollectDocument(ImageRecord& r) {
    if (shell::OperatingMode == shell::kModeTomography && shell::RemoteNodes.ctPrintStack == 1) {
        CollectCopy(platform::JoinPath(shell::RootPath("video"), r.fileName), r.fileName, "11128");
        return;
    }
    // A series with seriesHandOver set is not copied by member but falls through to the single
    // file at the end.
    if (CollectMultiFileSeries(r) && !r.seriesHandOver) {
        // Pages past kImageNameCount are not copied, which keeps the index into imageNames
        // bounded.
        const int count = std::min(r.pageCount, kImageNameCount);
        for (int i = 0; i < count; ++i) {
            // A missing name table reads as an empty name, so each page then gets the box and is
            // skipped.
            const char* member = r.imageNames ? r.imageNames[i] : "";
            if (!member[0]) {
                kv::ShowCodedMessage("11221", "This image is not from a file.\nThis image will not be added.");
                continue;
            }
            CollectCopy(member, platform::FileNamePart(member), "11909");
        }
        return;
    }
    // A record without a path is passed over without a message. The target name is fileName, or
    // the last part of the path when that is empty.
    if (r.filePath[0]) CollectCopy(r.filePath, r.fileName[0] ? r.fileName : platform::FileNamePart(r.filePath), "11910");
}

}  // namespace

std::span<const FolderListRow> FolderListRows() { return kRows; }

// Null means that the id is no list command; RunFolderList then does nothing and FolderListTitle
// returns an empty title.
const FolderListRow* FindFolderListRow(unsigned id) {
    for (const FolderListRow& row : kRows)
        if (row.id == id) return &row;
    return nullptr;
}

std::string FolderListFolder(unsigned id, const std::string& searchPath) {
    switch (id) {
        case shell::kListOutboxCommand: return shell::RootPath("inbuff");
        case shell::kListInboxCommand: return shell::RootPath("picin");
        case shell::kListFallbackCommand: return shell::RootPath("picout");
        case shell::kListArchiveWaitCommand:
            // The alternative folder wins when it is set; otherwise the server's image folder is
            // listed.
            return shell::Folders.altEndAb[0] ? std::string(shell::Folders.altEndAb) : shell::ServerLocation.imageFolder;
        case shell::kListSearchPathCommand: return searchPath;
        case shell::kListBufferCommand: return shell::RootPath("bufout");
        case shell::kListWaitDiagnosisCommand: return shell::Folders.unchangedDiagnosisFolder;
        case shell::kListCollectCommand: return shell::RootPath("collect");
        default: return {};
    }
}

std::string FolderListTitle(unsigned id, const std::string& searchPath) {
    const FolderListRow* row = FindFolderListRow(id);
    if (!row) return {};
    if (id == shell::kListSearchPathCommand) return kv::FormatText(kv::Translate(row->title), searchPath.c_str());
    return kv::Translate(row->title);
}

// Missing hooks are skipped, but without chooseImages nothing is opened. The search path is asked
// before the patient, and both before the list.
void RunFolderList(unsigned id, const FolderListHooks& hooks) {
    const FolderListRow* row = FindFolderListRow(id);
    if (!row) return;
    if (id == shell::kListInboxCommand) document::SkipClosingWork = 0;
    std::string searchPath;
    if (id == shell::kListSearchPathCommand && hooks.askSearchPath) searchPath = hooks.askSearchPath(shell::Folders.picSrcPath);
    // Must come before the patient dialog, which leaves its code here. Without it the code of an
    // earlier patient would filter a list that asks for none.
    context::PatientContext.shortCode[0] = 0;
    if (row->asksPatient && hooks.askPatient) hooks.askPatient();
    if (id == shell::kListSearchPathCommand) TakeImageSearchPath(searchPath);
    std::vector<std::string> names;
    const std::string folder = FolderListFolder(id, searchPath);
    if (!hooks.chooseImages ||
        !hooks.chooseImages(context::PatientContext.shortCode, FolderListTitle(id, searchPath), folder, &names))
        return;
    // Set only after the list was confirmed, and taken back before arrange runs, so no early
    // return leaves it at 1.
    shell::SuspendArrangement = 1;
    for (const std::string& name : names)
        if (platform::IsPlainName(name) && hooks.open) hooks.open(platform::JoinPath(folder, name).c_str());
    shell::SuspendArrangement = 0;
    if (hooks.arrange) hooks.arrange();
}

// Skipped folders do not count towards the limit: with a subfolder and two files, a limit of 1
// returns the first file alone.
std::vector<std::string> CollectFolderFiles(std::size_t limit) {
    std::vector<std::string> files;
    const std::string folder = shell::RootPath("collect");
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*")) {
        if (files.size() >= limit) break;
        if (e.folder || e.name == "." || e.name == "..") continue;
        files.push_back(platform::JoinPath(folder, e.name));
    }
    return files;
}

// Viewer operation is tested first, so the folder is not read there. One file is enough for the
// answer, hence the limit of 1.
bool CollectCommandsEnabled() { return !WorkFolderViewerOperation() && !CollectFolderFiles(1).empty(); }

void CopyShownImagesToCollect() {
    if (shell::OpenDocumentTable.count <= 0) return;
    platform::BeginWaitCursor();
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
        if (CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i]) CollectDocument(doc->record);
    platform::EndWaitCursor();
}

void OpenCollectFolder(const std::function<void(const char* path)>& open, const std::function<void()>& arrange) {
    // Cleared before the empty check, so an empty collect folder also leaves an empty list.
    shell::ClearOpenFileList();
    const std::vector<std::string> files = CollectFolderFiles();
    // The default limit of CollectFolderFiles bounds this index to 0 to 1023; raising
    // kCollectOpenLimit needs an OpenFileList that holds as many.
    for (std::size_t i = 0; i < files.size(); ++i) kv::CopyText(shell::OpenFileList[i], files[i]);
    if (files.empty()) return;
    shell::SuspendArrangement = 1;
    for (const std::string& file : files)
        if (open) open(file.c_str());
    shell::SuspendArrangement = 0;
    if (arrange) arrange();
}

namespace {

// How many open images have their file in one of the folders.
int OpenImagesIn(const std::vector<std::string>& folders) {
    int count = 0;
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        const CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (!doc || !doc->record.filePath[0]) continue;
        std::string own = kv::GetDirPart(doc->record.filePath);
        // Both paths are copied because the trailing separators are cut off for the comparison:
        // "/k/import/" and "/K/import" count as the same folder, and a lone "/" stays.
        for (std::string folder : folders) {
            std::string a = own;
            while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
            while (a.size() > 1 && (a.back() == '/' || a.back() == '\\')) a.pop_back();
            // An empty folder setting matches nothing. The break counts an image once even when
            // two of the folders are the same.
            if (!folder.empty() && kv::ComparePathsNoCase(a.data(), folder.data()) == 0) {
                ++count;
                break;
            }
        }
    }
    return count;
}

}  // namespace

// The id picks the question, the folders counted and the folders purged in three separate chains,
// each ending in a default. They must be kept in step, and only the three emptying commands may
// come in.
void EmptyWorkFolder(unsigned id) {
    const char* question = id == shell::kEmptyCollectCommand ? kv::N_("Do you really want to delete all images in the collective file?")
                           : id == shell::kEmptyImportCommand ? kv::N_("Do you really want to delete all images in the import file?")
                                                       : kv::N_("Do you really want to delete all images in the export file?");
    const std::vector<std::string> folders =
        id == shell::kEmptyCollectCommand  ? std::vector<std::string>{shell::RootPath("collect")}
        : id == shell::kEmptyExportCommand ? std::vector<std::string>{shell::RootPath("export")}
                                    : std::vector<std::string>{shell::RootPath("import"), shell::Folders.extPicPath};
    std::string text = kv::Translate(question);
    // Files of images that are still open go too: the user is told before saying Yes.
    if (const int open = OpenImagesIn(folders); open > 0)
        text += "\n\n" + kv::FormatText(kv::Translate("%d of these images are open in a window; their files are deleted too."),
                                         open);
    // Open images only lengthen the question and do not block the deletion; any answer but Yes
    // leaves the files alone.
    if (platform::MessageBox(text, kv::Translate("Delete images"), platform::MB_YESNO) != platform::IDYES)
        return;
    if (id == shell::kEmptyCollectCommand) {
        kv::Purge(shell::RootPath("collect").c_str(), "*.*");
    } else if (id == shell::kEmptyExportCommand) {
        kv::Purge(shell::RootPath("export").c_str(), "*.*");
    } else {
        kv::Purge(shell::RootPath("import").c_str(), "*.*");
        kv::Purge(shell::Folders.extPicPath, "*.*");
    }
}

}  // namespace transfer
