/*
 * Connects two image analysis tools to the user interface: a modal dialog that edits the ROI
 * settings, and a modeless window that guides the choice of images for a deviation image. A click
 * on an image reaches DeviationClick, which records the document and sends the window a command;
 * OnPick then evaluates the selection and acts on the outcome. The window never destroys itself
 * but posts a close command, which the handlers bound in RegisterImageAnalysisArms carry out. That
 * registration must therefore run before the window can be opened or closed by command.
 */
#include "processing/ui/image_analysis_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "platform/clock.h"
#include "platform/ui/application.h"
#include "processing/deviation_selection.h"
#include "processing/roi_detection.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"

namespace processing::ui {
namespace {

// One object serves every opening. Its window handle, not the object's existence, tells whether
// the window is open.
CDifferenz& DeviationWindow() {
    static CDifferenz window;
    return window;
}

}  // namespace

// ---- ROI settings ----

CAutoROI::CAutoROI(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CAutoROI::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const RoiSettings s = ReadRoiSettings(shell::MedfilterIniPath().c_str());
    SetDlgItemInt(IDC_TRSHG, static_cast<platform::UINT>(s.trshg), false);
    SetDlgItemInt(IDC_TRSHF, static_cast<platform::UINT>(s.trshf), false);
    SetDlgItemInt(IDC_RPTG, static_cast<platform::UINT>(s.rptg), false);
    SetDlgItemInt(IDC_RPTF, static_cast<platform::UINT>(s.rptf), false);
    // Kernel, factor and tolerance pass through their clamps before being shown, so the user
    // starts from the clamped values and not from whatever the file holds.
    SetDlgItemText(IDC_KERN, kv::FormatText("%0.2f", ClampRoiKernel(s.kernel)));
    SetDlgItemText(IDC_FAKTOR, kv::FormatText("%0.2f", ClampRoiFactor(s.factor)));
    SetDlgItemInt(IDC_TOLERANZ, static_cast<platform::UINT>(ClampRoiTolerance(s.toleranz)), false);
    // Only the value 1 selects the first button; any other stored number counts as the second,
    // which OnOK writes as 0.
    CheckRadioButton(IDC_BLACK, IDC_BLACK_WHITE, s.roiblack == 1 ? IDC_BLACK : IDC_BLACK_WHITE);
    return true;
}

// Fields read with GetDlgItemInt give 0 for text that is not a number. Tolerance is clamped here,
// while kernel and factor are handed over as parsed and clamped when the dialog next shows them.
void CAutoROI::OnOK() {
    RoiSettings s;
    s.trshg = static_cast<int>(GetDlgItemInt(IDC_TRSHG, nullptr, false));
    s.trshf = static_cast<int>(GetDlgItemInt(IDC_TRSHF, nullptr, false));
    s.rptg = static_cast<int>(GetDlgItemInt(IDC_RPTG, nullptr, false));
    s.rptf = static_cast<int>(GetDlgItemInt(IDC_RPTF, nullptr, false));
    s.roiblack = IsDlgButtonChecked(IDC_BLACK) ? 1 : 0;
    s.kernel = kv::IniParseDouble(GetDlgItemText(IDC_KERN).c_str());
    s.factor = kv::IniParseDouble(GetDlgItemText(IDC_FAKTOR).c_str());
    s.toleranz = ClampRoiTolerance(std::strtoll(GetDlgItemText(IDC_TOLERANZ).c_str(), nullptr, 10));
    WriteRoiSettings(shell::MedfilterIniPath().c_str(), s);
    CDialog::OnOK();
}

// ---- deviation image window ----

CDifferenz::CDifferenz(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

// Creating the window is what starts a selection, so each opening begins with the prompt for the
// first image.
bool CDifferenz::OnInitDialog() {
    CDialog::OnInitDialog();
    StartDeviationSelection();
    controls::ui::TranslateWindowTexts(this);
    SetDlgItemText(IDC_PROMPT, kv::Translate("Click on the contrast agent image."));
    return true;
}

void CDifferenz::OnCancel() {
    ResetDeviationSelection();
    // Posted: the window's destruction takes its Cancel button, whose click is still running.
    shell::PostFrameCommand(shell::kCloseDeviationWindowCommand);
}

// The command sent by DeviationClick is handled here and still passed on to the base class.
bool CDifferenz::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == shell::kTakeSelectionCommand) OnPick();
    return CDialog::OnCommand(wParam, lParam);
}

// The parts of the outcome are independent, and several can apply to one click. The handle is
// tested before the prompt is set because a close posted earlier may already have run if showing
// the message dispatched messages.
void CDifferenz::OnPick() {
    const DeviationOutcome o = EvaluateDeviationPick();
    if (o.closeWindow) shell::PostFrameCommand(shell::kCloseDeviationWindowCommand);
    if (o.code) kv::ShowCodedMessage(o.code, o.text, kv::ShownCaption{shell::ProgramDisplayName});
    if (o.prompt && GetSafeHwnd()) SetDlgItemText(IDC_PROMPT, kv::Translate(o.prompt));
    if (o.createDocument) {
        // Set before the command is posted, so the mode is in place when the new document is made.
        // The close is posted after it and so queues behind it; a second close request does no
        // harm, because the close handler checks for a window.
        shell::OpenMode = shell::kOpenModeDicomSeries;  // a new document: the deviation image
        shell::PostFrameCommand(platform::ui::ID_FILE_NEW);
        platform::Sleep(100);
        shell::PostFrameCommand(shell::kCloseDeviationWindowCommand);
    }
}

// False tells the caller that the click was not taken for the selection. SendMessage waits, so
// OnPick has finished before this returns true.
bool DeviationClick(CKolvan32Doc* doc) {
    if (!PickDeviationDocument(doc)) return false;
    CDifferenz& window = DeviationWindow();
    if (window.GetSafeHwnd()) window.SendMessage(platform::WM_COMMAND, shell::kTakeSelectionCommand, 0);
    return true;
}

void RunRoiSettings(platform::ui::CWnd* parent) { CAutoROI(parent).DoModal(); }

void RegisterImageAnalysisArms() {
    shell::BindToolWindow(
        "CDifferenz",
        [] {
            // A window that is already open counts as success, so Create is called only when there
            // is none.
            CDifferenz& window = DeviationWindow();
            return window.GetSafeHwnd() || window.Create(CDifferenz::IDD, platform::ui::AfxGetMainWnd());
        },
        [] {
            CDifferenz& window = DeviationWindow();
            // Closed before both images were accepted: no selection stays behind the window.
            if (DeviationSelectActive) ResetDeviationSelection();
            // Only the window goes; the static object stays and can create it again.
            if (window.GetSafeHwnd()) window.DestroyWindow();
        });
    using shell::CommandCall;
    // The name must match the one given to BindToolWindow, as it is the key by which the window is
    // found.
    shell::RegisterCommandArm(shell::kDeviationImageCommand, [](const CommandCall&) { shell::ShowToolWindow("CDifferenz"); });
    shell::RegisterCommandArm(shell::kCloseDeviationWindowCommand,
                            [](const CommandCall&) { shell::HideToolWindow("CDifferenz"); });
}

}  // namespace processing::ui
