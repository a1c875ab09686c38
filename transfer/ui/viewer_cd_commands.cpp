/*
 * Connects the work-folder and viewer CD functions, which do the file work, with the dialogs and
 * windows they need. Those functions receive callbacks and call them when they want an answer, so
 * the dialogs stay on this side. Registration ties each command id to such a call, and the update
 * entries ask the matching condition functions whether an item is enabled. Results pass partly
 * through shared shell state, such as the list of chosen files and the folder paths.
 */
#include "transfer/ui/viewer_cd_commands.h"

#include <cstring>

#include "base/text_utils.h"
#include "document/kolvan32_doc.h"
#include "measure/ui/comment_dialog.h"
#include "opening/ui/image_overview.h"
#include "opening/ui/name_dialogs.h"
#include "patient/ui/patient_choosers.h"
#include "platform/message_box.h"
#include "platform/ui/wnd.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"
#include "transfer/cd_burn.h"
#include "transfer/ui/cd_dialogs.h"
#include "transfer/viewer_cd.h"
#include "transfer/work_folders.h"

namespace transfer::ui {
namespace {

// The image windows are arranged first so that the repaint shows their new places. Arranging
// happens even without a frame; only the repaint needs one.
void RedrawFrame(platform::ui::CWnd* frame) {
    shell::ArrangeImageWindows();
    if (frame) {
        frame->Invalidate();
        frame->UpdateWindow();
    }
}

// Builds the answers RunFolderList may ask for. The hooks hold copies of the frame pointer and of
// open, so they do not depend on this function's arguments after it returns.
FolderListHooks FolderListDialogs(platform::ui::CWnd* frame, const std::function<void(const char*)>& open) {
    FolderListHooks hooks;
    hooks.askSearchPath = [](const std::string& current) {
        opening::ui::CPicSearch dialog;
        dialog.path = current;
        // The dialog's result is not looked at: the caller gets the path as the dialog leaves it,
        // starting from the current one.
        dialog.DoModal();
        return dialog.path;
    };
    hooks.askPatient = [] {
        patient::ui::CPatKzl dialog;
        dialog.DoModal();
    };
    hooks.chooseImages = [](const std::string& filter, const std::string& title, const std::string& folder,
                            std::vector<std::string>* names) {
        // The view is a shared object reached by reference, so filter, title, folder and lock are
        // set anew before each run; otherwise values from an earlier use could remain.
        opening::ui::CFileView& view = opening::ui::FileView();
        view.patientFilter = filter;
        view.title = title;
        view.folder = folder;
        view.loadAllLock = 0;
        if (view.DoModal() != platform::IDOK) return false;
        // The view gives only the count; the names themselves lie in the shell's OpenFileList. The
        // second bound keeps the index inside that list if the count is larger. Names are appended
        // to what the caller passed, and a cancel leaves them untouched.
        for (int i = 0; i < view.chosenCount && i < shell::kFileListCount; ++i) names->push_back(shell::OpenFileList[i]);
        return true;
    };
    hooks.open = open;
    hooks.arrange = [frame] { RedrawFrame(frame); };
    return hooks;
}

// Both the viewer flag and the operating mode must say no; either one alone is enough to make this
// false.
bool NotViewer() { return shell::ViewerMode == 0 && shell::OperatingMode != shell::kModeViewer; }

platform::MessageMapEntry UpdateEntry(unsigned id, std::function<void(platform::CCmdTarget&, platform::CCmdUI&)> update) {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = id;
    e.update = std::move(update);
    return e;
}

}  // namespace

// A cancelled copies dialog is reported as 0 copies, since the callback has no other way to say
// so.
void RunCreateViewerCd(platform::ui::CWnd* frame) {
    BurnHooks hooks;
    hooks.askCopies = [frame] {
        CCDKopie dialog(frame);
        return dialog.DoModal() == platform::IDOK ? dialog.copies : 0;
    };
    CreateViewerCd(hooks);
}

void RunCdSettings(platform::ui::CWnd* frame) {
    CAdjCD dialog(frame);
    dialog.DoModal();
}

// The test comes before anything is shown. The size dialog sits in the callback, so it opens only
// when AddShownImagesToViewerCd asks for the space.
void RunAddShownImagesToViewerCd(platform::ui::CWnd* frame, bool activeDocument) {
    if (!AddAllRuns(activeDocument)) return;
    AddShownImagesToViewerCd([frame] {
        CCdpGross dialog(frame);
        dialog.videoPath = shell::Folders.vidPath;
        dialog.documentPath = shell::Folders.docPath;
        // The capacity and the video and document values are returned however the dialog was
        // closed, so after a cancel they are whatever the dialog then holds.
        dialog.DoModal();
        return ViewerCdSpace{dialog.capacity, dialog.video, dialog.document};
    });
}

void RunRemotePatientCd(platform::ui::CWnd* frame) {
    // The namespace is spelled out because the plain name would find this function itself, which
    // takes no callback. The text goes both ways: it fills the dialog, and only OK writes it back,
    // cut to size - 1 characters plus the terminating zero. After a cancel the caller's buffer is
    // unchanged.
    transfer::RunRemotePatientCd([frame](char* text, std::size_t size) {
        measure::ui::CBemerkung dialog(frame);
        kv::CopyText(dialog.text, text);
        dialog.editable = true;
        if (dialog.DoModal() != platform::IDOK) return false;
        std::snprintf(text, size, "%s", dialog.text);
        return true;
    });
}

void RegisterViewerCdCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument,
                                 std::function<void(const char*)> open) {
    using shell::CommandCall;
    // One arm for each row of the folder table, so a new row needs no code here. The id is copied
    // into the arm, which is called long after the loop variable is gone, and the hooks are built
    // afresh at each call.
    for (const FolderListRow& row : FolderListRows())
        shell::RegisterCommandArm(row.id, [frame, open, id = row.id](const CommandCall&) {
            RunFolderList(id, FolderListDialogs(frame, open));
        });
    shell::RegisterCommandArm(shell::kCopyToCollectCommand, [](const CommandCall&) { CopyShownImagesToCollect(); });
    shell::RegisterCommandArm(shell::kOpenCollectCommand, [frame, open](const CommandCall&) {
        OpenCollectFolder(open, [frame] { RedrawFrame(frame); });
    });
    // The three commands share one body; EmptyWorkFolder tells the folders apart by the command
    // id.
    for (unsigned id : {shell::kEmptyCollectCommand, shell::kEmptyImportCommand, shell::kEmptyExportCommand})
        shell::RegisterCommandArm(id, [id](const CommandCall&) { EmptyWorkFolder(id); });
    shell::RegisterCommandArm(shell::kAddImageToViewerCdCommand,
                            [activeDocument](const CommandCall&) { AddImageToViewerCd(activeDocument()); });
    shell::RegisterCommandArm(shell::kAddAllToViewerCdCommand, [frame, activeDocument](const CommandCall&) {
        // Only whether a document is active matters here, so the pointer is reduced to a bool.
        RunAddShownImagesToViewerCd(frame, activeDocument() != nullptr);
    });
    shell::RegisterCommandArm(shell::kDeleteCdFolderCommand, [](const CommandCall&) { OnDeleteCdFolder(); });
    shell::RegisterCommandArm(shell::kCreateViewerCdCommand, [frame](const CommandCall&) { RunCreateViewerCd(frame); });
    shell::RegisterCommandArm(shell::kRemotePatientCdCommand, [frame](const CommandCall&) { RunRemotePatientCd(frame); });
}

// Conditions are evaluated at each update, not when the list is built, so the items follow later
// changes of mode and document.
std::vector<platform::MessageMapEntry> ViewerCdUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    std::vector<platform::MessageMapEntry> entries;
    for (unsigned id : {shell::kListCollectCommand, shell::kOpenCollectCommand})
        entries.push_back(UpdateEntry(id, [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(CollectCommandsEnabled()); }));
    entries.push_back(UpdateEntry(shell::kListWaitDiagnosisCommand,
                                  [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(NotViewer()); }));
    // Enabled without any condition, so the command can also arrive with no active document, and
    // its arm then passes null on to AddImageToViewerCd.
    entries.push_back(UpdateEntry(shell::kAddImageToViewerCdCommand, [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(true); }));
    entries.push_back(UpdateEntry(shell::kAddAllToViewerCdCommand, [activeDocument](platform::CCmdTarget& t, platform::CCmdUI& ui) {
        ui.Enable(AddAllToViewerCdEnabled(activeDocument(t) != nullptr));
    }));
    for (unsigned id : {shell::kCreateViewerCdCommand, shell::kDeleteCdFolderCommand})
        entries.push_back(UpdateEntry(id, [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(CreateViewerCdEnabled()); }));
    entries.push_back(UpdateEntry(shell::kCdSettingsCommand, [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(CdSettingsEnabled()); }));
    entries.push_back(UpdateEntry(shell::kRemotePatientCdCommand,
                                  [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(RemotePatientCdEnabled()); }));
    return entries;
}

}  // namespace transfer::ui
