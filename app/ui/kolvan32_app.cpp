/*
 * Builds the application's command table and gives the start-up sequence the callbacks through
 * which it creates, shows and commands the main window. The entry functions pair a command lambda
 * with, where a rule exists, an update lambda; both receive the application as a plain target and
 * cast it back to CKolvan32App. Openings end in OpenDocumentFile, either with a path or with null,
 * where globals such as shell::OpenMode and opening::RequestedPage tell what to load.
 * opening::BatchOpen brackets a run of openings and shell::SuspendArrangement brackets the close
 * that goes before one, so both have to be put back to 0 on every way out.
 */
#include "app/ui/kolvan32_app.h"

#include "view/ui/smpte_test.h"

#include "app/startup_sequence.h"
#include "app/ui/startup.h"
#include "platform/ui/mouse_loop.h"
#include "shell/start_word.h"

#include "app/frame_caption.h"
#include "app/ui/about_dialog.h"
#include "app/ui/child_frame.h"
#include "app/ui/image_arrangement.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "app/ui/shell_pictures.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "dicom_services/series_commands.h"
#include "dicom_services/ui/save_dicom_dialog.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_clipboard.h"
#include "opening/document_lifecycle.h"
#include "opening/open_commands.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/frames.h"
#include "platform/ui/printer.h"
#include "shell/command_ids.h"
#include "shell/language.h"
#include "shell/shell_state.h"
#include "shell/window_arrangement.h"
#include "view/ui/kolvan32_view.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

namespace app::ui {

namespace {

constexpr unsigned kRecentFileCount = 4;
// Resource 3: "\nKolvan\nKolvan\n\n\nKolvan32.Document\nKolvan Document".
constexpr platform::UINT kDocumentTemplateId = 3;

// 32939 "Parallel": the image windows arranged anew.
platform::MessageMapEntry ParallelCommandEntry() {
    // firstId and lastId bound an inclusive range of command ids; the same value in both makes the
    // entry answer a single command.
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kParallelCommand;
    e.command = [](platform::CCmdTarget&, platform::UINT) { OnParallel(); };
    e.update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { OnUpdateParallel(&ui); };
    return e;
}

// "Open...": the chosen files open one by one, then the windows are arranged around a repaint.
void OpenFilesCommand(CKolvan32App& app) {
    std::string folder;
    // A refusal ends the command before BatchOpen is raised, so there is nothing to put back on
    // this way out.
    if (!opening::PrepareOpenCommand(&folder)) return;
    using namespace platform::ui;
    CFileDialog dialog(true, nullptr, nullptr,
                       OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       kv::Translate("All files (*.*)|*.*||"), app.m_pMainWnd);
    // The dialog works with native paths and the opening code with the program's own form, so the
    // folder is converted on the way in and the chosen paths on the way out.
    if (!folder.empty()) dialog.initialDir = platform::NativePath(folder);
    // Raised before the dialog shows and cleared after it whether it was confirmed or cancelled,
    // so a cancel cannot leave the flag set.
    opening::BatchOpen = 1;
    if (dialog.DoModal() == platform::IDOK) {
        std::vector<std::string> paths;
        for (const std::string& p : dialog.GetPathNames()) paths.push_back(platform::FromNativePath(p));
        opening::OpenChosenFiles(paths, [&app](const char* path) { app.OpenDocumentFile(path); });
    }
    opening::BatchOpen = 0;
    // Arranging and repainting also run after a cancelled dialog. BatchOpen is back at 0 by now,
    // so code that looks at the flag sees the batch as finished.
    shell::ArrangeImageWindows();
    if (app.m_pMainWnd) {
        app.m_pMainWnd->Invalidate(true);
        app.m_pMainWnd->UpdateWindow();
    }
    shell::ArrangeImageWindows();
}

platform::MessageMapEntry OpenFilesEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = platform::ui::ID_FILE_OPEN;
    e.command = [](platform::CCmdTarget& t, platform::UINT) { OpenFilesCommand(static_cast<CKolvan32App&>(t)); };
    e.update = [](platform::CCmdTarget& t, platform::CCmdUI& ui) {
        auto& app = static_cast<CKolvan32App&>(t);
        // Without a main window, or with one that is no frame window, the rule is still asked,
        // with false for "has an active document".
        auto* frame = app.m_pMainWnd ? dynamic_cast<platform::ui::CFrameWnd*>(app.m_pMainWnd) : nullptr;
        ui.Enable(opening::OpenCommandEnabled(frame && frame->GetActiveDocument()));
    };
    return e;
}

// "Add": a new document from the clipboard image.
platform::MessageMapEntry AddClipboardImageEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = platform::ui::ID_EDIT_PASTE;
    e.command = [](platform::CCmdTarget& t, platform::UINT) {
        if (!opening::PrepareAddCommand()) return;
        // A null path asks the template for a new document instead of a named file;
        // PrepareAddCommand has to run first and may refuse.
        if (auto* tmpl = static_cast<CKolvan32App&>(t).GetDocTemplate()) tmpl->OpenDocumentFile(nullptr);
    };
    e.update = [](platform::CCmdTarget&, platform::CCmdUI& ui) {
        ui.Enable(opening::AddCommandEnabled(imaging::ClipboardHasImage()));
    };
    return e;
}

// 57606: the print setup, offered while there is a printer.
platform::MessageMapEntry PrintSetupEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = platform::ui::ID_FILE_PRINT_SETUP;
    e.command = [](platform::CCmdTarget& t, platform::UINT) {
        // The print setup still opens without a main window; it then has no owner widget.
        platform::ui::CWnd* owner = static_cast<CKolvan32App&>(t).m_pMainWnd;
        platform::ui::ShowPrintSetup(owner ? owner->GetWidget() : nullptr);
    };
    e.update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(platform::ui::PrinterAvailable()); };
    return e;
}

// 11037: the next file of a given series list, opened while the previous opening still runs.
platform::MessageMapEntry OpenNextSeriesFileEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kOpenNextSeriesFileCommand;
    e.command = [](platform::CCmdTarget& t, platform::UINT) {
        auto& app = static_cast<CKolvan32App&>(t);
        // The command carries no path: OpenNextSeriesFile picks the file and is only lent the
        // means of opening it.
        opening::OpenNextSeriesFile([&app](const char* path) { app.OpenDocumentFile(path); });
    };
    return e;
}

// The DICOM series commands: the open dialog, the framework's opening and the arrangement.
dicom_services::SeriesOpenHooks SeriesHooks(CKolvan32App& app) {
    // The hooks keep a reference to the application, so they must not outlive it. The commands
    // here build a fresh set for each run.
    dicom_services::SeriesOpenHooks hooks;
    hooks.chooseFile = [&app](const std::string& folder, std::string* chosen) {
        using namespace platform::ui;
        CFileDialog dialog(true, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                           kv::Translate("All files (*.*)|*.*|DICOM 3 files (*.dcm)|*.dcm||"), app.m_pMainWnd);
        dialog.title = kv::Translate("DICOM - Image series");
        if (!folder.empty()) dialog.initialDir = platform::NativePath(folder);
        // *chosen is written only after OK; a cancel returns false and leaves the caller's string
        // as it was.
        if (dialog.DoModal() != platform::IDOK) return false;
        *chosen = platform::FromNativePath(dialog.GetPathName());
        return true;
    };
    hooks.open = [&app](const char* path) { app.OpenDocumentFile(path); };
    hooks.arrange = [] { shell::ArrangeImageWindows(); };
    return hooks;
}

// Null without a main frame, without an active document, or when the active document is of another
// class; callers test for it.
CKolvan32Doc* ActiveImageDocument(CKolvan32App& app) {
    auto* frame = app.m_pMainWnd ? dynamic_cast<platform::ui::CFrameWnd*>(app.m_pMainWnd) : nullptr;
    return frame ? dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument()) : nullptr;
}

platform::MessageMapEntry LoadDicomSeriesEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kLoadDicomSeriesCommand;
    e.command = [](platform::CCmdTarget& t, platform::UINT) {
        dicom_services::RunLoadDicomSeries(SeriesHooks(static_cast<CKolvan32App&>(t)));
    };
    e.update = [](platform::CCmdTarget&, platform::CCmdUI& ui) {
        ui.Enable(dicom_services::LoadDicomSeriesEnabled(shell::OpenDocumentTable.count > 0));
    };
    return e;
}

// Any other multi-page document: one new document per page of its file.
void OpenPagesAsDocuments(CKolvan32App& app, CKolvan32Doc* doc) {
    // Page count, path and name are taken before OnCloseDocument, because closing may destroy the
    // document together with its record.
    const int pages = doc->record.pageCount;
    std::snprintf(shell::OpenFileList[0], shell::kFileNameSize, "%s", doc->record.filePath);
    std::snprintf(shell::OpenFileList[1], shell::kFileNameSize, "%s", doc->record.fileName);
    // Closing would otherwise let the image windows be arranged for a state that lasts only until
    // the pages open; the one arrangement comes at the end.
    shell::SuspendArrangement = 1;
    doc->OnCloseDocument();
    shell::SuspendArrangement = 0;
    shell::OpenMode = shell::kOpenModeFilePage;
    opening::BatchOpen = 1;
    // Pages count from 1. A file of three pages runs with RequestedPage 1, 2 and 3 and asks the
    // template for three new documents, all fed from the path and name stored in OpenFileList.
    for (int page = 1; page <= pages; ++page) {
        opening::RequestedPage = page;
        if (auto* tmpl = app.GetDocTemplate()) tmpl->OpenDocumentFile(nullptr);
    }
    opening::BatchOpen = 0;
    shell::OpenMode = shell::kOpenModeByFileKind;
    shell::ArrangeImageWindows();
}

// The DICOM image's series as single images; the document closes first.
platform::MessageMapEntry SeriesAsSingleImagesEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kSeriesAsSingleImagesCommand;
    e.command = [](platform::CCmdTarget& t, platform::UINT) {
        auto& app = static_cast<CKolvan32App&>(t);
        CKolvan32Doc* doc = ActiveImageDocument(app);
        if (!doc) return;
        const ImageRecord& r = doc->record;
        const bool collection = r.seriesDocument && r.imageNames;
        // These must be copies: r refers into the document, which is closed before the path and
        // name are used.
        const std::string path = r.filePath, name = r.fileName;
        // Three ways lead on from here. A collection opens from its list of image names, a
        // document with no 8, 16 or 24 bit plane opens page by page from its file, and the rest
        // hand their path to the DICOM series opening.
        if (!collection && !(r.has8BitPlane || r.has16BitPlane || r.has24BitPlane)) {
            OpenPagesAsDocuments(app, doc);
            return;
        }
        std::vector<std::string> pages;
        // The second bound caps the list at kImageNameCount names even when pageCount is larger.
        // Without a collection the loop does not run and pages stays empty.
        for (int i = 0; collection && i < r.pageCount && i < kImageNameCount; ++i)
            pages.emplace_back(r.imageNames[i]);
        shell::SuspendArrangement = 1;
        doc->OnCloseDocument();
        shell::SuspendArrangement = 0;
        opening::BatchOpen = 1;
        if (collection)
            dicom_services::OpenCollectionAsSingleImages(pages, name, SeriesHooks(app));
        else
            dicom_services::OpenDicomSeriesAsSingleImages(path, SeriesHooks(app));
        opening::BatchOpen = 0;
    };
    e.update = [](platform::CCmdTarget& t, platform::CCmdUI& ui) {
        CKolvan32Doc* doc = ActiveImageDocument(static_cast<CKolvan32App&>(t));
        // The modes are tested as a range, so the numeric order of the kMode constants matters
        // here. doc is tested first because the page count is read through it.
        ui.Enable(doc && shell::OperatingMode >= shell::kModeNormal && shell::OperatingMode <= shell::kModeImageEditing && doc->record.pageCount > 1);
    };
    return e;
}

// The save dialog of "Save as...".
bool ShowSaveDialog(const char* initialFolder, std::string* path, int* filterIndex) {
    using namespace platform::ui;
    // This function is bound as a plain callback and gets no application object, so it looks up
    // the owner window itself; null is passed when there is none.
    CWnd* owner = platform::ui::AfxGetApp() ? platform::ui::AfxGetApp()->m_pMainWnd : nullptr;
    CFileDialog dialog(false, nullptr, "NONAME", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER,
                       opening::kSaveAsFilter, owner);
    if (initialFolder && *initialFolder) dialog.initialDir = platform::NativePath(initialFolder);
    // path and filterIndex are set only after OK, so a false return leaves both untouched.
    if (dialog.DoModal() != platform::IDOK) return false;
    *path = platform::FromNativePath(dialog.GetPathName());
    *filterIndex = dialog.filterIndex;
    return true;
}

}  // namespace

// The name comes from the framework (the application title "KOLVANTO").
CKolvan32App::CKolvan32App() : CWinApp(nullptr) {}

CKolvan32App::~CKolvan32App() = default;

// The table is built at the first call and kept for the run. The pointer to CWinApp's map links
// the two, so commands not listed here can still be found in the base class.
const platform::MessageMap& CKolvan32App::Map() {
    static const platform::MessageMap map(&CWinApp::Map(), [] {
        std::vector<platform::MessageMapEntry> entries = {
            platform::ON_COMMAND(platform::ui::ID_APP_ABOUT, &CKolvan32App::OnAppAbout),
            ParallelCommandEntry(),
            OpenFilesEntry(),
            AddClipboardImageEntry(),
            PrintSetupEntry(),
            OpenNextSeriesFileEntry(),
            LoadDicomSeriesEntry(),
            SeriesAsSingleImagesEntry(),
        };
        // The returned vector lives until the loop ends, which lets its entries be moved out
        // instead of copied.
        for (platform::MessageMapEntry& e : view::ui::SmpteApplicationEntries()) entries.push_back(std::move(e));
        return entries;
    }());
    return map;
}

bool CKolvan32App::InitInstance() {
    if (!CWinApp::InitInstance()) return false;
    // These bindings come before RunStartupSequence, so that progress display and save dialogs are
    // in place for whatever the sequence already does.
    BindProgressDisplay();
    opening::BindSaveDialog(ShowSaveDialog);
    dicom_services::ui::InstallDicomSaveDialog();
    MainFrameHooks frame;
    frame.createDocumentTemplate = [this] {
        LoadStdProfileSettings(kRecentFileCount);
        // The template ties document, child frame and view together; the runtime classes let the
        // framework create objects of these types itself when something is opened.
        AddDocTemplate(new platform::ui::CMultiDocTemplate(kDocumentTemplateId, platform::ui::RuntimeClass<CKolvan32Doc>(),
                                                           platform::ui::RuntimeClass<CChildFrame>(),
                                                           platform::ui::RuntimeClass<view::ui::CKolvan32View>()));
    };
    frame.create = [this] {
        // CreateMainFrame enters the new frame in m_pMainWnd, which the remaining hooks rely on;
        // they test it because they can also be called without a window.
        if (!CreateMainFrame()) return false;
        // Shown at once, so that every later box of the start-up has the frame as its owner.
        if (m_pMainWnd && !shell::ControlledOperation) {
            m_pMainWnd->ShowWindow(platform::SW_SHOWNORMAL);
            m_pMainWnd->UpdateWindow();
        }
        return true;
    };
    frame.setIcon = [this] {
        QWidget* w = m_pMainWnd ? m_pMainWnd->GetWidget() : nullptr;
        if (!w) return;
        // Under ControlledOperation the window gets an empty icon, so the program's own picture is
        // not looked up at all.
        if (shell::ControlledOperation) {
            w->setWindowIcon(QIcon());
            return;
        }
        const QImage icon = ShellPicture(ProgramIconId(shell::ProgramDisplayName));
        // A picture that cannot be loaded leaves the present icon in place.
        if (!icon.isNull()) w->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    };
    frame.handle = [this]() -> platform::WindowHandle {
        return m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : 0;
    };
    frame.show = [this] {
        if (!m_pMainWnd) return;
        m_pMainWnd->ShowWindow(shell::ControlledOperation ? platform::SW_HIDE : platform::SW_SHOWMAXIMIZED);
        m_pMainWnd->UpdateWindow();
    };
    frame.sendCommand = [this](unsigned command) {
        // SendMessage handles the command before it returns, so the start-up sequence can count on
        // its effect in the next step.
        if (m_pMainWnd) m_pMainWnd->SendMessage(platform::WM_COMMAND, command, 0);
    };
    frame.minimize = [this] {
        if (m_pMainWnd) m_pMainWnd->ShowWindow(platform::SW_MINIMIZE);
    };
    // A quit held by a mouse tool ends the process like 33038: close the video driver first.
    platform::ui::SetMouseToolExitHook([] { CloseVideoDriverIfOpen(); });
    return RunStartupSequence(*this, frame);
}

int CKolvan32App::ExitInstance() { return CWinApp::ExitInstance(); }

void CKolvan32App::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

}  // namespace app::ui
