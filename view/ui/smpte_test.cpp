/*
 * Shows a test pattern alone in a 1 x 1 arrangement, asks a yes/no question in one modeless window
 * and then moves on to the operating mode's next command. The start arm closes open images,
 * overwrites the shared shell::FixedArrangement and leaves the old matrix in the window object.
 * The answer restores that matrix and posts the end command, whose arm hides the window and
 * notifies the partner or sends the next command. RegisterSmpteCommandArms has to run first,
 * because it binds the window's create and destroy functions as well as both commands.
 */
#include "view/ui/smpte_test.h"

#include <QString>
#include <QSysInfo>

#include "controls/ui/dialog_texts.h"
#include "platform/clock.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "shell/ui/frame_bars.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "view/smpte_record.h"

namespace view::ui {
namespace {

const char* const kSmpteWindowClass = "CSmpteTest";

void RepaintSmpteMainClient() {
    if (platform::ui::CWnd* frame = shell::ui::MainFrame()) {
        frame->Invalidate(true);
        frame->UpdateWindow();
    }
}

void OpenSmpteTestPattern() {
    shell::ForceFullSizeOnOpen = 1;
    if (platform::ui::CWinApp* application = platform::ui::AfxGetApp())
        application->OpenDocumentFile(SmptePatternPath().c_str());
}

// The operating mode's first command after the test.
unsigned CommandAfterSmpteTest() {
    // 0 means that the mode has no follow-up command; EndSmpteTest then sends nothing.
    switch (shell::OperatingMode) {
        case shell::kModeImageEditing: return shell::kPatientIntakeCommand;
        case shell::kModeXray: return shell::OperatingSubMode == shell::kSubModeCalibration ? shell::kLoadCalibrationRawCommand : shell::kServiceStartCommand;
        case shell::kModeSetAside: return shell::kImageListCommand;
        case shell::kModeTomography: return shell::kStartTomoSeriesCommand;
        default: return 0;
    }
}

void StartSmpteTest() {
    if (shell::OpenDocumentTable.count > 0) shell::CloseAllImages();
    // Read before the next line overwrites them: a 2 x 3 matrix is kept as savedRows 2 and
    // savedColumns 3 until EndTest puts it back.
    const int rows = shell::FixedArrangement.rows, columns = shell::FixedArrangement.columns;
    shell::FixedArrangement.rows = shell::FixedArrangement.columns = 1;
    RepaintSmpteMainClient();
    OpenSmpteTestPattern();
    CSmpteTest& window = SmpteTestWindow();
    window.savedRows = rows;
    window.savedColumns = columns;
    if (shell::ToolWindowShown(kSmpteWindowClass) || !shell::ShowToolWindow(kSmpteWindowClass)) return;
    platform::CPoint corner(0, 0);
    if (platform::ui::CWnd* frame = shell::ui::MainFrame()) frame->ClientToScreen(&corner);
    // The window exists by now, so this replaces the place OnInitDialog gave it with the top left
    // corner of the frame's client area.
    window.SetWindowPos(&platform::ui::CWnd::wndTopMost, corner.x, corner.y, 0, 0, platform::SWP_NOSIZE);
}

void EndSmpteTest() {
    if (shell::ToolWindowShown(kSmpteWindowClass)) {
        shell::HideToolWindow(kSmpteWindowClass);
        SmpteTestDone = 1;
        shell::CloseAllImages();
    }
    // Under ControlledOperation the mode's own next command is not sent. The partner gets a
    // message instead, provided that both its window and the message id are set.
    if (shell::ControlledOperation) {
        shell::CloseAllImages();
        if (shell::PartnerWindow && shell::PartnerMessages[shell::kZQSMPTEfertig]) {
            platform::Sleep(500);
            shell::PostPartnerMessage(shell::kZQSMPTEfertig, 0, 0);
        }
        return;
    }
    if (const unsigned next = CommandAfterSmpteTest()) shell::SendFrameCommand(next);
}

}  // namespace

int SmpteTestDone = 0;

CSmpteTest& SmpteTestWindow() {
    static CSmpteTest window;
    return window;
}

bool CSmpteTest::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    platform::CRect r;
    GetWindowRect(&r);
    // Right edge, vertically centred: a 300 x 200 window in a 1920 x 1050 area goes to x = 1620, y
    // = 425.
    const int x = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN) - r.Width();
    const int y = (platform::GetSystemMetrics(platform::SM_CYFULLSCREEN) - r.Height()) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOZORDER);
    return true;
}

bool CSmpteTest::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    if ((id != IDC_YES && id != IDC_NO) || platform::HIWORD(wParam) != 0) return CDialog::OnCommand(wParam, lParam);
    AnswerSmpteTest(id == IDC_YES, QSysInfo::machineHostName().toStdString(), platform::Now());
    EndTest();
    return true;
}

void CSmpteTest::EndTest() {
    shell::FixedArrangement.rows = savedRows;
    shell::FixedArrangement.columns = savedColumns;
    RepaintSmpteMainClient();
    // The old matrix must be back in FixedArrangement before the image windows are arranged by it.
    shell::ArrangeImageWindows();
    // Posted rather than sent, so the end arm, which hides this window, runs after OnCommand has
    // returned.
    shell::PostFrameCommand(shell::kSmpteEndCommand);
}

void RegisterSmpteCommandArms() {
    shell::BindToolWindow(
        kSmpteWindowClass,
        [] {
            CSmpteTest& window = SmpteTestWindow();
            // An existing window counts as success, so a repeated show does not create the dialog
            // twice.
            return window.GetSafeHwnd() ? true : window.Create(CSmpteTest::IDD, platform::ui::AfxGetMainWnd());
        },
        [] {
            if (SmpteTestWindow().GetSafeHwnd()) SmpteTestWindow().DestroyWindow();
        });
    shell::RegisterCommandArm(shell::kSmpteTestCommand, [](const shell::CommandCall&) { StartSmpteTest(); });
    shell::RegisterCommandArm(shell::kSmpteEndCommand, [](const shell::CommandCall&) { EndSmpteTest(); });
}

std::vector<platform::MessageMapEntry> SmpteApplicationEntries() {
    std::vector<platform::MessageMapEntry> entries(2);
    entries[0].firstId = entries[0].lastId = shell::kTestImageCommand;
    entries[0].command = [](platform::CCmdTarget&, platform::UINT) { OpenSmpteTestPattern(); };
    entries[0].update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(SmptePatternPresent()); };
    entries[1].firstId = entries[1].lastId = shell::kSmpteTestCommand;
    entries[1].update = [](platform::CCmdTarget&, platform::CCmdUI& ui) {
        ui.Enable(SmptePatternPresent() && !shell::ViewerMode);
    };
    return entries;
}

}  // namespace view::ui
