// The worklist info window and the further-images question (declared in order_wait_dialogs.h).
#include <QLayout>
#include <QWidget>

#include "base/coded_message.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "controls/ui/dialog_texts.h"
#include "orders/order_file.h"
#include "orders/ui/order_wait_dialogs.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "shell/patient_image_list.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/tool_windows.h"

namespace orders::ui {

namespace {

// A one-column list without headings, as wide as the control; rows in 1252, or in UTF-8.
void FillPlainList(platform::ui::CWnd* control, const std::vector<std::string>& rows, bool utf8 = false) {
    platform::ui::ListControl list(control);
    if (!list.Valid()) return;
    list.SetHeaderVisible(false);
    list.SetColumnWidth(0, list.ClientWidth());
    list.DeleteAllItems();
    for (const std::string& row : rows) {
        const int item = list.InsertItem(list.ItemCount(), utf8 ? std::string() : row);
        if (utf8) list.SetItemTextUtf8(item, 0, row);
    }
}

}  // namespace

// ---- the worklist info window ------------------------------------------------------------------

CAuftinfo::CAuftinfo(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CAuftinfo::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    PlaceInCorner();
    FillList();
    SetTimer(kInfoWindowTimer, kInfoWindowPeriodMs);
    timerRunning_ = true;
    return true;
}

void CAuftinfo::PlaceInCorner() {
    // The template size: the window is not laid out before it is first shown.
    if (QWidget* self = GetWidget()) {
        if (self->layout()) self->layout()->activate();
        self->adjustSize();
    }
    platform::CRect client;
    GetClientRect(&client);
    using platform::GetSystemMetrics;
    const int width = client.Width() + 2 * GetSystemMetrics(platform::SM_CXDLGFRAME) + 1;
    const int height =
        client.Height() + 2 * GetSystemMetrics(platform::SM_CYDLGFRAME) + GetSystemMetrics(platform::SM_CYCAPTION) + 1;
    SetWindowPos(nullptr, GetSystemMetrics(platform::SM_CXFULLSCREEN) - width,
                 GetSystemMetrics(platform::SM_CYFULLSCREEN) - height, 0, 0,
                 platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
}

void CAuftinfo::FillList() { FillPlainList(GetDlgItem(IDC_ORDERS), InfoWindowRows(), true); }

void CAuftinfo::OnTimer(platform::UINT_PTR id) {
    if (id != kInfoWindowTimer) return CDialog::OnTimer(id);
    KillTimer(kInfoWindowTimer);
    timerRunning_ = false;
    FillList();
    SetTimer(kInfoWindowTimer, kInfoWindowPeriodMs);
    timerRunning_ = true;
}

void CAuftinfo::OnClose() {
    // Posted: the main frame's answer may destroy this window.
    if (platform::ui::CWnd* frame = platform::ui::AfxGetMainWnd())
        frame->PostMessage(platform::WM_COMMAND, platform::MAKEWPARAM(InfoWindowCloseCommand(), 0), 0);
}

// Without buttons Enter and Escape have nothing to do; only the main frame hides the window.
void CAuftinfo::OnCancel() {}
void CAuftinfo::OnOK() {}

void CAuftinfo::OnDestroy() {
    if (timerRunning_) KillTimer(kInfoWindowTimer);
    timerRunning_ = false;
    CDialog::OnDestroy();
}

CAuftinfo& WorklistInfoWindow() {
    // Lives to the end of the process, as the main frame keeps it.
    static auto* window = new CAuftinfo;
    return *window;
}

void BindWorklistInfoWindow() {
    shell::BindToolWindow(
        kWorklistInfoClass,
        [] {
            if (WorklistInfoWindow().GetSafeHwnd()) return true;
            return WorklistInfoWindow().Create(CAuftinfo::IDD, platform::ui::AfxGetMainWnd());
        },
        [] {
            if (WorklistInfoWindow().GetSafeHwnd()) WorklistInfoWindow().DestroyWindow();
        });
}

void ToggleWorklistInfoWindow() {
    if (!shell::ToolWindowOf(kWorklistInfoClass).create) BindWorklistInfoWindow();
    shell::ToggleToolWindow(kWorklistInfoClass);
}

// ---- the further-images question ----------------------------------------------------------------

CMorePatPic::CMorePatPic(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CMorePatPic::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    if (platform::ui::CWnd* text = questionUtf8.empty() ? nullptr : GetDlgItem(IDC_QUESTION))
        text->SetWindowTextUtf8(questionUtf8);
    else
        SetDlgItemText(IDC_QUESTION, question);
    // The order text of the patient asked about (the saved one): the order taken last may be
    // another patient's.
    if (platform::ui::CWnd* order = GetDlgItem(IDC_ORDER_TEXT)) order->SetWindowTextUtf8(context::SavedPatientTexts().order);
    if (const char* practice = context::PatientContext.practiceId; practice[0])
        SetDlgItemText(IDC_PRACTICE, kv::FormatText("[%s]", kv::OemToAnsiText(practice).c_str()));
    FillPlainList(GetDlgItem(IDC_IMAGES), shell::PatientImageList.names);
    if (shell::Modes.firstRoent)
        if (platform::ui::CWnd* previous = GetDlgItem(IDC_PREVIOUS)) previous->DestroyWindow();
    return true;
}

void CMorePatPic::PutOrderBack() {
    // A failed append would lose the order silently: the user may try again or decide.
    while (!AppendPatDatOrder()) {
        const int answer = kv::ShowCodedMessage("11620", "Worklist entry cannot be rewritten!",
                                                kv::ShownCaption{shell::ProgramDisplayName},
                                                platform::MB_RETRYCANCEL | platform::MB_ICONERROR);
        if (answer != platform::IDRETRY) return;
    }
    EndDialog(platform::IDNO);
}

bool CMorePatPic::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (platform::LOWORD(wParam)) {
        case platform::IDYES: EndDialog(platform::IDYES); return true;
        // Escape and the close box answer as No: the caller knows only Yes and No.
        case platform::IDCANCEL:
        case platform::IDNO: EndDialog(platform::IDNO); return true;
        case IDC_PREVIOUS: PutOrderBack(); return true;
        case platform::IDOK: return true;
        default: return CDialog::OnCommand(wParam, lParam);
    }
}

int RunFurtherImagesDialogUtf8(platform::ui::CWnd* parent, const std::string& questionUtf8) {
    CMorePatPic dialog(parent);
    dialog.questionUtf8 = questionUtf8;
    return static_cast<int>(dialog.DoModal());
}

}  // namespace orders::ui
