/*
 * Runs the image comparison's small window and connects it, with the CT preset editor, to the
 * frame's commands. A click in a view is stored by PickForComparison, which then sends the window
 * a command; the window asks the comparison for its next step and shows the matching prompt or
 * message. Once the images are laid out, or the user cancels, the window posts the command that
 * closes it. The window object stays for the whole run, while its system window comes and goes, so
 * its handle tells whether it is open.
 */
#include "view/ui/view_tool_dialogs.h"

#include "base/coded_message.h"
#include "base/message_text.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/tool_windows.h"
#include "shell/window_arrangement.h"
#include "view/image_comparison.h"
#include "view/ui/ct_presets.h"
#include "view/ui/kolvan32_view.h"
#include "view/ui/region_dialog.h"

namespace view::ui {

namespace {

void VdImproper() {
    platform::MessageBox(kv::Translate("Selected image improper for comparison"), kv::Translate("Image comparison"));
}

}  // namespace

bool CBVergleich::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    StartComparison();
    SetDlgItemText(IDC_TEXT, kv::Translate("Left click to select 1. image"));
    return true;
}

void CBVergleich::OnCancel() {
    CancelComparison();
    // Posted rather than sent, so that the window is not destroyed inside its own handler.
    shell::PostFrameCommand(shell::kCloseComparisonCommand);
}

bool CBVergleich::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) != shell::kTakeSelectionCommand) return CDialog::OnCommand(wParam, lParam);
    // The click was stored before this command came, so the answer already takes it into account.
    // An improper or repeated image leaves the prompt as it is, and the user can pick again.
    switch (ComparisonPicked()) {
    case ComparisonStep::kWaitFirst:
        SetDlgItemText(IDC_TEXT, kv::Translate("Left click to select 1. image"));
        Invalidate();
        break;
    case ComparisonStep::kWaitSecond:
        SetDlgItemText(IDC_TEXT, kv::Translate("Left click to select 2. image"));
        break;
    case ComparisonStep::kImproper: VdImproper(); break;
    case ComparisonStep::kSameImage:
        kv::ShowCodedMessage("11003", "You cannot select the same image again!");
        break;
    case ComparisonStep::kLaidOut:
        platform::Sleep(100);
        shell::PostFrameCommand(shell::kCloseComparisonCommand);
        break;
    }
    return true;
}

CBVergleich& ComparisonWindow() {
    // Lives to the end of the process, as the main frame keeps it.
    static auto* window = new CBVergleich;
    return *window;
}

// Returns true if the click was used up by the comparison, false if the caller should treat it as
// an ordinary click.
bool PickForComparison(CKolvan32View* view) {
    if (!view || !StoreComparisonPick(view->GetDocument())) return false;
    // Without its window the click goes on to the next tool (the comparison stays marked
    // active after it laid the images out).
    if (!ComparisonWindow().GetSafeHwnd()) return false;
    // Sent, not posted, so the pick is evaluated before the click's handling goes on.
    ComparisonWindow().SendMessage(platform::WM_COMMAND, shell::kTakeSelectionCommand, 0);
    return true;
}

void RegisterViewToolCommandArms(platform::ui::CWnd* frame) {
    BindRegionChoiceDialog();
    shell::RegisterCommandArm(shell::kCtPresetEditorCommand, [frame](const shell::CommandCall&) { CAdjCTVor(frame).DoModal(); },
                            true);
    shell::BindToolWindow(
        kComparisonClass,
        [frame] {
            // Showing the window a second time keeps the open one, because creating it again on
            // the same object would clash with its existing handle.
            if (ComparisonWindow().GetSafeHwnd()) return true;
            return ComparisonWindow().Create(CBVergleich::IDD, frame);
        },
        [] {
            if (ComparisonWindow().GetSafeHwnd()) ComparisonWindow().DestroyWindow();
        });
    shell::RegisterCommandArm(shell::kComparisonCommand, [](const shell::CommandCall&) { shell::ShowToolWindow(kComparisonClass); });
    shell::RegisterCommandArm(shell::kCloseComparisonCommand,
                            [](const shell::CommandCall&) { shell::HideToolWindow(kComparisonClass); });
}

}  // namespace view::ui
