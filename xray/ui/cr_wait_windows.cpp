/*
 * Keeps four modeless waiting windows alive for the whole run and runs the modal wait that polls
 * "tomoin" for DICOM files. BindCrWaitWindows registers a create and a destroy function for each
 * window class with the shell. The Show functions set the text or template on the window object
 * first and then go through the shell, because creation reads those values. Cancel in the single,
 * multi and service windows does not close them but posts a command to the frame. The modal wait
 * alternates between Scan and a timer until a file is counted or the user cancels.
 */
#include "xray/ui/cr_wait_windows.h"

#include <cstdio>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "controls/ui/dialog_texts.h"
#include "document/file_type.h"
#include "orders/order_file.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/event_pump.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "xray/acquisition_cycle.h"

namespace xray::ui {

namespace {

// CountWaitingDicomFiles stops here, so a result of 255 means 255 or more.
constexpr int kMaxCountedFiles = 255;

// Null until BindCrWaitWindows stores the frame; Parent() then falls back to the main window.
platform::ui::CWnd* waitParent = nullptr;

// The process-wide windows, as the main frame keeps them for the whole run.
CDCMSingle& SingleWindow() {
    // Allocated on first use and not deleted, so no destructor runs at program exit and the
    // reference stays valid.
    static auto* w = new CDCMSingle;
    return *w;
}
CDCMMulti& MultiWindow() {
    static auto* w = new CDCMMulti;
    return *w;
}
CDCMService& ServiceWindow() {
    static auto* w = new CDCMService;
    return *w;
}
CPlainWait& PlainWindow() {
    static auto* w = new CPlainWait;
    return *w;
}

platform::ui::CWnd* Parent() { return waitParent ? waitParent : platform::ui::AfxGetMainWnd(); }

// Both functions are called when the window is created, not when it is bound, so a template number
// or parent set after binding still takes effect.
void BindWindow(const char* windowClass, platform::ui::CDialog& (*window)(), platform::UINT (*templateOf)()) {
    shell::BindToolWindow(
        windowClass,
        [window, templateOf] {
            platform::ui::CDialog& w = window();
            // A window that already exists counts as success and is not built a second time.
            if (w.GetSafeHwnd()) return true;
            return w.Create(templateOf(), Parent());
        },
        [window] {
            if (window().GetSafeHwnd()) window().DestroyWindow();
        });
}

bool ShowWaitWindow(const char* windowClass, platform::ui::CDialog& window) {
    // A Show call may come before the frame has bound the classes; all four are then bound here,
    // keeping whatever parent is stored.
    if (!shell::ToolWindowOf(windowClass).create) BindCrWaitWindows(waitParent);
    const bool shown = shell::ShowToolWindow(windowClass);
    if (shown && window.GetSafeHwnd()) {
        window.ShowWindow(platform::SW_SHOW);
        window.BringWindowToTop();
    }
    return shown;
}

}  // namespace

// ---- the waiting windows ------------------------------------------------------------------------

bool CDCMSingle::OnInitDialog() {
    CDialog::OnInitDialog();
    // Translated before the text is set, so the caller's text is written last and stays as given.
    controls::ui::TranslateWindowTexts(this);
    // The wait for DICOM images shows the multi window without a text of its own: the title.
    if (text.empty() && GetTemplateId() == CDCMMulti::IDD) text = AcquisitionCycle.titleText;
    if (platform::ui::CWnd* c = GetDlgItem(IDC_TEXT)) c->SetWindowTextUtf8(text);
    return true;
}

// The order is put back only in the two X-ray modes with the CR database sub-mode. If that fails,
// the box shows the code of the actual window class, 11619 for single or 11008 for multi, and the
// command is posted all the same.
void CDCMSingle::OnCancel() {
    if ((shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) && shell::OperatingSubMode == shell::kSubModeCrDatabase &&
        !orders::AppendPatDatOrder())
        kv::ShowCodedMessage(RequeueFailureCode(), "Worklist entry cannot be rewritten!");
    // Posted: the waiting stage destroys this window.
    shell::PostFrameCommand(shell::kWaitCycleCommand);
}

void CDCMSingle::OnDestroy() {
    // A leftover text would keep the next multi window from falling back to the title when it is
    // created without a text.
    text.clear();
    CDialog::OnDestroy();
}

bool CDCMService::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    return true;
}

void CDCMService::OnCancel() { shell::PostFrameCommand(shell::kWaitCycleCommand); }

bool CPlainWait::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    return true;
}

// ---- the wait for DICOM images ------------------------------------------------------------------

int CountWaitingDicomFiles() {
    const std::string folder = platform::JoinPath(platform::ProgramFolder(), "tomoin");
    int count = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        if (e.folder) continue;
        const std::string path = platform::JoinPath(folder, e.name);
        // A file that cannot be locked yet, such as one still being copied, is left out now and
        // can be counted by a later scan.
        if (!kv::CanLockFile(path.c_str())) continue;
        if (document::DetectImageFileType(path.c_str()) != document::kFileTypeDicom) continue;
        if (++count >= kMaxCountedFiles) break;
    }
    return count;
}

void CRPicWart::Scan() {
    if (CountWaitingDicomFiles() == 0) {
        // Armed for one look at a time: OnTimer kills the timer and Scan sets it again only while
        // the count is 0.
        SetTimer(kTimer, kPeriodMs);
        timerArmed_ = true;
        return;
    }
    platform::ui::PumpingSleep(kEndPauseMs);
    EndDialog(0);
}

bool CRPicWart::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    Scan();
    return true;
}

void CRPicWart::OnTimer(platform::UINT_PTR id) {
    if (id != kTimer) return CDialog::OnTimer(id);
    // Killed before scanning because the timer repeats: during the 5000 ms pause in Scan, which
    // keeps pumping messages, a 2000 ms timer would fire again and enter Scan a second time.
    KillTimer(kTimer);
    timerArmed_ = false;
    Scan();
}

void CRPicWart::OnCancel() {
    if (timerArmed_) KillTimer(kTimer);
    timerArmed_ = false;
    EndDialog(-1);
}

void CRPicWart::OnDestroy() {
    // Covers a dialog destroyed while still polling; after OnCancel the flag is already false and
    // nothing is killed twice.
    if (timerArmed_) KillTimer(kTimer);
    timerArmed_ = false;
    CDialog::OnDestroy();
}

// ---- binding --------------------------------------------------------------------------------------

void BindCrWaitWindows(platform::ui::CWnd* frame) {
    waitParent = frame;
    BindWindow(
        kSingleWaitClass, [] () -> platform::ui::CDialog& { return SingleWindow(); },
        [] { return platform::UINT{CDCMSingle::IDD}; });
    BindWindow(
        kMultiWaitClass, [] () -> platform::ui::CDialog& { return MultiWindow(); },
        [] { return platform::UINT{CDCMMulti::IDD}; });
    BindWindow(
        kServiceWaitClass, [] () -> platform::ui::CDialog& { return ServiceWindow(); },
        [] { return platform::UINT{CDCMService::IDD}; });
    // The template is read from the object at creation, which lets one class serve both dialogs.
    BindWindow(
        kPlainWaitClass, [] () -> platform::ui::CDialog& { return PlainWindow(); },
        [] { return PlainWindow().shownTemplate; });
}

bool ShowSingleWait(const std::string& text) {
    // The text is taken only while no window exists; a second call just brings the shown window to
    // the front with its old text.
    if (!SingleWindow().GetSafeHwnd()) SingleWindow().text = platform::Cp1252ToUtf8(text);
    return ShowWaitWindow(kSingleWaitClass, SingleWindow());
}

bool ShowMultiWait(const std::string& text) {
    // This text is already UTF-8, so unlike the single window's it is not converted.
    if (!MultiWindow().GetSafeHwnd()) MultiWindow().text = text;
    return ShowWaitWindow(kMultiWaitClass, MultiWindow());
}

bool ShowServiceWait() { return ShowWaitWindow(kServiceWaitClass, ServiceWindow()); }

bool ShowPlainWait(platform::UINT templateId) {
    // Asking for 298 while 297 is shown leaves 297 up; the window has to be destroyed first to
    // change.
    if (!PlainWindow().GetSafeHwnd()) PlainWindow().shownTemplate = templateId;
    return ShowWaitWindow(kPlainWaitClass, PlainWindow());
}

void DestroyCrWaitWindows() {
    for (const char* c : {kPlainWaitClass, kSingleWaitClass, kMultiWaitClass, kServiceWaitClass}) shell::HideToolWindow(c);
}

// Asking may construct the window object but never creates the window itself. An unknown class
// name gives null.
platform::ui::CDialog* CrWaitWindow(const char* windowClass) {
    platform::ui::CDialog* w = nullptr;
    if (!std::strcmp(windowClass, kSingleWaitClass)) w = &SingleWindow();
    if (!std::strcmp(windowClass, kMultiWaitClass)) w = &MultiWindow();
    if (!std::strcmp(windowClass, kServiceWaitClass)) w = &ServiceWindow();
    if (!std::strcmp(windowClass, kPlainWaitClass)) w = &PlainWindow();
    return w && w->GetSafeHwnd() ? w : nullptr;
}

}  // namespace xray::ui
