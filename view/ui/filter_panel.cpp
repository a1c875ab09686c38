/*
 * Shows a floating panel whose check marks mirror the filter marks of the active document's
 * record. RegisterFilterPanel stores the document source and binds the window's create and destroy
 * functions to the open and close commands, so it has to run before either command is used. A
 * paint reads the record afresh and asks for closing once no mark is set. The position is read
 * from the settings at creation and written back on destruction.
 */
#include "view/ui/filter_panel.h"

#include <QWidget>

#include <algorithm>
#include <string>

#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "shell/ui/frame_bars.h"
#include "view/ui/panel_pictures.h"

namespace view::ui {
namespace {

const char* const kFilterPanelWindowClass = "CShowFilter";

// Empty until RegisterFilterPanel fills it, which is why OnPaint tests the function before calling
// it.
std::function<CKolvan32Doc*()>& FilterPanelDocument() {
    static std::function<CKolvan32Doc*()> document;
    return document;
}

}  // namespace

bool FilterPanelWanted(const ImageRecord* r) {
    if (!r) return false;
    return std::any_of(std::begin(r->FilterMarks), std::end(r->FilterMarks), [](std::int32_t m) { return m != 0; });
}

CShowFilter& FilterPanel() {
    static CShowFilter panel;
    return panel;
}

bool CShowFilter::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    for (int i = 0; i < kFilterMarkCount; ++i)
        if (platform::ui::CWnd* check = GetDlgItem(kFirstMark + i); check && check->GetWidget()) {
            // The marks only show the record; the user cannot toggle them.
            check->GetWidget()->setAttribute(Qt::WA_TransparentForMouseEvents);
            check->GetWidget()->setFocusPolicy(Qt::NoFocus);
        }
    EnableBackBuffer(platform::RGB(212, 208, 200));
    // Measured once laid out: before that the window is smaller than it will be, and the
    // clamps below would let its lower part off the screen.
    SizeToTemplate();
    platform::CRect client, frame;
    GetWindowRect(&client);
    int x = 0, y = 0;
    // The default place is the main frame's lower left corner: a frame with left 100 and bottom
    // 900 and a panel 120 high give 100, 780. Under ControlledOperation it stays 0, 0. Stored
    // values override either.
    if (!shell::ControlledOperation)
        if (platform::ui::CWnd* main = shell::ui::MainFrame()) {
            main->GetWindowRect(&frame);
            x = frame.left;
            y = frame.bottom - client.Height();
        }
    const std::string ini = shell::KolvantoIniPath();
    x = std::max(kv::IniReadInt("showflt", "x_Pos", x, ini.c_str()), 0);
    y = std::max(kv::IniReadInt("showflt", "y_Pos", y, ini.c_str()), 0);
    // With a full-screen width of 1280 and a panel 300 wide, a stored 1200 becomes 980. The inner
    // max keeps the limit at 0 when the panel is larger than the screen, so its top left corner
    // stays reachable.
    x = std::min(x, std::max(platform::GetSystemMetrics(platform::SM_CXFULLSCREEN) - client.Width(), 0));
    y = std::min(y, std::max(platform::GetSystemMetrics(platform::SM_CYFULLSCREEN) - client.Height(), 0));
    SetWindowPos(nullptr, x, y, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOZORDER);
    return false;
}

void CShowFilter::OnPaint(platform::ui::CDC*) {
    CKolvan32Doc* doc = FilterPanelDocument() ? FilterPanelDocument()() : nullptr;
    if (!doc) return;
    const ImageRecord& r = doc->record;
    for (int i = 0; i < kFilterMarkCount; ++i) CheckDlgButton(kFirstMark + i, r.FilterMarks[i] ? 1 : 0);
    // Posted rather than done here, because closing destroys this window while it is still
    // painting.
    if (!FilterPanelWanted(&r)) shell::PostFrameCommand(shell::kFilterPanelCloseCommand);
}

void CShowFilter::OnCancel() { shell::PostFrameCommand(shell::kFilterPanelCloseCommand); }

void CShowFilter::OnDestroy() {
    platform::CRect place;
    // The rectangle must be taken while the window still exists, before the base class handles the
    // destruction.
    GetWindowRect(&place);
    const std::string ini = shell::KolvantoIniPath();
    kv::IniWriteString("showflt", "x_Pos", std::to_string(static_cast<unsigned>(place.left)).c_str(), ini.c_str());
    kv::IniWriteString("showflt", "y_Pos", std::to_string(static_cast<unsigned>(place.top)).c_str(), ini.c_str());
    CDialog::OnDestroy();
}

void RegisterFilterPanel(std::function<CKolvan32Doc*()> activeDocument) {
    AddPanelPictures();
    FilterPanelDocument() = std::move(activeDocument);
    shell::BindToolWindow(
        kFilterPanelWindowClass,
        [] {
            CShowFilter& panel = FilterPanel();
            // An existing window counts as success, so showing twice does not create a second one.
            return panel.GetSafeHwnd() ? true : panel.Create(CShowFilter::IDD, platform::ui::AfxGetMainWnd());
        },
        [] {
            if (FilterPanel().GetSafeHwnd()) FilterPanel().DestroyWindow();
        });
    shell::RegisterCommandArm(shell::kFilterPanelOpenCommand, [](const shell::CommandCall&) {
        // A panel already on screen is only repainted, at once, so that its marks follow the
        // record.
        if (shell::ToolWindowShown(kFilterPanelWindowClass)) {
            FilterPanel().Invalidate(true);
            FilterPanel().UpdateWindow();
            return;
        }
        shell::ShowToolWindow(kFilterPanelWindowClass);
    });
    shell::RegisterCommandArm(shell::kFilterPanelCloseCommand, [](const shell::CommandCall&) { shell::HideToolWindow(kFilterPanelWindowClass); });
}

}  // namespace view::ui
