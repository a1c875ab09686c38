#pragma once
// The program's main frame on the offscreen screen, as the GUI tests of several folders open it:
// the state a fresh start leaves, the image template, the frame shown; and the way back. Each
// test keeps its own application object, extra state and bindings.
#include <cstdio>
#include <string>

#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "dicom_services/network_services.h"
#include "document/kolvan32_doc.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/ui/kolvan32_view.h"

namespace kvtest {

// An opened file joins the table of open documents, as the image document does (and leaves it
// when destroyed), without reading the file.
class TableImageDoc : public CKolvan32Doc {
public:
    bool OnOpenDocument(const char* path) override {
        shell::OpenDocumentTable.Append(this, 0);
        return CDocument::OnOpenDocument(path);
    }
};

// A view that draws nothing, for tests that need documents but no image display.
class PlainView : public platform::ui::CView {};

// Start word and settings reset, the root folder, the display name, the progress display bound.
inline void StartMainFrameState(const std::string& rootFolder) {
    shell::ResetStartState();
    shell::ResetStartupSettings();
    shell::SetRootFolder(rootFolder);
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    app::ui::BindProgressDisplay();
}

// Undoes StartMainFrameState, and the closing mark the frame's destruction leaves.
inline void EndMainFrameState() {
    shell::BindProgressStatusSink({});
    shell::ProgramClosing = 0;
    shell::ResetStartState();
    shell::ResetStartupSettings();
    shell::SetRootFolder("");
}

// The image template with the test's document and view classes under the child frame.
template <class Doc = CKolvan32Doc, class View = view::ui::CKolvan32View>
void AddImageTemplate(platform::ui::CWinApp& application, unsigned resource = 3) {
    application.AddDocTemplate(new platform::ui::CMultiDocTemplate(resource, platform::ui::RuntimeClass<Doc>(),
                                                                   platform::ui::RuntimeClass<app::ui::CChildFrame>(),
                                                                   platform::ui::RuntimeClass<View>()));
}

// The main frame loaded, made the application's main window and shown; null when it does not
// load. Shown maximised, the events run until the maximised geometry is applied.
inline app::ui::CMainFrame* OpenMainFrame(platform::ui::CWinApp& application, int show = platform::SW_SHOWMAXIMIZED) {
    auto* frame = new app::ui::CMainFrame;
    if (!frame->LoadFrame(2)) {
        delete frame;
        return nullptr;
    }
    application.m_pMainWnd = frame;
    frame->ShowWindow(show);
    if (show == platform::SW_SHOWMAXIMIZED) RunEventsFor(20);
    return frame;
}

// The documents closed without questions, the frame destroyed and its deferred work run.
inline void CloseMainFrame(platform::ui::CWinApp& application, platform::ui::CWnd* frame) {
    application.CloseAllDocuments(false);
    frame->DestroyWindow();
    RunEventsFor(1);
    // The frame goes without the program's closing, which ends the DICOM services it started:
    // a receiver left listening would outlive the test and its folder.
    dicom_services::EndServicesAtClosing();
}

}  // namespace kvtest
