/*
 * Shows the waiting orders of the order file in a list and lets the user take one, delete one, or
 * leave by another route. OnInitDialog fills the list and then starts a timer; each tick runs the
 * worklist query again and relists the file. The file is the source of truth: rows are rebuilt
 * from it, and the index column links a row back to its order. Taking, deleting and refreshing
 * stop the timer first, so the list cannot change beneath them. Ways out go through Finish, which
 * stores the result for the caller.
 */
#include "orders/ui/worklist_dialog.h"

#include <algorithm>
#include <cstdio>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "context/service_transmission.h"
#include "controls/ui/dialog_texts.h"
#include "orders/order_file.h"
#include "orders/worklist_query.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "xray/cr_database.h"

namespace orders::ui {
namespace {

using platform::ui::CWnd;
using platform::ui::ListControl;

constexpr const char* kRaIncompleteEntry =
    "This worklist entry is incorrect or incomplete and will therefore be deleted.\n"
    "Please assign a new complete entry if necessary.";

// Accepts null, so a GetDlgItem result can be passed in directly. The control is not destroyed,
// and later lookups still find it.
void RaRemoveControl(CWnd* control) {
    if (!control) return;
    control->ShowWindow(platform::SW_HIDE);
    control->EnableWindow(false);
}

// The main window in front of every other while the list is up, maximised unless the
// controlling program keeps its own placement.
void RaPlaceMainWindow(bool topMost) {
    // Entering sets topmost before maximising; leaving maximises first and drops topmost last,
    // without activating the window. OnInitDialog and OnDestroy call this as a pair, and without
    // the second call the main window would stay above other programs.
    CWnd* main = platform::ui::AfxGetMainWnd();
    if (!main) return;
    if (topMost) {
        main->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
    }
    if (!shell::ControlledOperation) main->ShowWindow(platform::SW_MAXIMIZE);
    if (!topMost) {
        main->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    }
}

}  // namespace

CRntAuftr::CRntAuftr(CWnd* parent) : CDialog(IDD, parent) {}
CRntAuftr::~CRntAuftr() = default;

// opening_ is true while the list is being built, which makes OnOK do nothing. The timer starts
// only after rows exist, so no refresh can meet a half-built list.
bool CRntAuftr::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    endResult = 1;
    veterinary_ = shell::VeterinaryVersion != 0;
    RaPlaceMainWindow(true);
    opening_ = true;
    context::ServiceTransmission = 0;
    // Only the caption changes; the button still ends in OnCancel.
    if ((shell::OperatingSubMode == shell::kSubModeRegistrationTool || shell::OperatingSubMode == shell::kSubModeRisList) && shell::RemoteNodes.multiOrder == 1)
        SetDlgItemText(platform::IDCANCEL, kv::Translate("&Hide"));
    // The emergency button stays only in the CR database sub mode while linkState is 0 or below.
    // In other cases it goes, and the service button goes with it in the sub modes tested below.
    const bool emergency = shell::OperatingSubMode == shell::kSubModeCrDatabase && xray::CrImageState.linkState.load() <= 0;
    if (!emergency) {
        RaRemoveControl(GetDlgItem(IDC_EMERGENCY));
        if (shell::OperatingSubMode < shell::kSubModeRegistrationTool ||
            shell::OperatingSubMode == shell::kSubModeOutsideStore)
            RaRemoveControl(GetDlgItem(IDC_SERVICE));
    }
    if (shell::OperatingMode == shell::kModeTomography) RaRemoveControl(GetDlgItem(IDC_SERVICE));
    if (!veterinary_) RaRemoveControl(GetDlgItem(IDC_NEW_ENTRY));
    if (imageMode) SetWindowText(kv::Translate("Image work list"));
    else filter.showAll = true;
    PlaceControls();
    InsertColumns();

    // A file that cannot be opened counts as zero rows, so it ends the dialog with kNoOrders just
    // as an empty list does.
    std::FILE* file = OpenOrderFileRetrying("r+b", 5);
    const int rows = file ? ListOrders(file) : 0;
    if (file) std::fclose(file);
    if (rows == 0) {
        Finish(kNoOrders);
        return false;
    }
    SelectFirstRow();
    timerRunning_ = SetTimer(kWorklistTimer, kWorklistTimerMs) != 0;
    opening_ = false;
    return false;
}

// The order matters: the font is set and the list and window are widened before listWidth_ and
// averageCharWidth_ are measured, because InsertColumns derives the column widths from both. Only
// widths are scaled; the window keeps its height.
void CRntAuftr::PlaceControls() {
    const int fontSize = WorklistFontSize();
    listFont_ = std::make_unique<platform::ui::CFont>();
    listFont_->CreateFont(fontSize, 0, 0, 0, 400, 0, 0, 0, 1 /* DEFAULT_CHARSET */, 0, 0, 0, 0x20 /* FF_SWISS */,
                          "Arial");
    ListControl list(GetDlgItem(IDC_LIST));
    list.SetFont(*listFont_);
    SizeToTemplate();
    platform::CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // The window's frame and caption lie outside the widget here; only the client area scales.
    list.SetWidth(ScaleByWorklistFont(list.ClientWidth(), fontSize));
    MoveWindow(window.left, window.top, ScaleByWorklistFont(client.Width(), fontSize), client.Height());
    listWidth_ = list.ClientWidth();
    averageCharWidth_ = list.AverageCharWidth();
}

void CRntAuftr::InsertColumns() {
    ListControl list(GetDlgItem(IDC_LIST));
    ReadWorklistColumnWidths(veterinary_, averageCharWidth_, listWidth_, widths_);
    const WorklistColumn* columns = WorklistColumns(veterinary_);
    for (int i = 0; i < kWorklistColumnCount; ++i) list.InsertColumn(i, kv::Translate(columns[i].heading), widths_[i]);
    // Lets OnDestroy save the widths. Without this flag, a dialog destroyed before its columns
    // exist would overwrite the stored widths with meaningless ones.
    columnsReady_ = true;
}

int CRntAuftr::ListOrders(std::FILE* file) {
    ListControl list(GetDlgItem(IDC_LIST));
    list.DeleteAllItems();
    int read = 0;
    const std::vector<WorklistRow> rows = ListWorklistOrders(file, veterinary_, filter, &read);
    for (const WorklistRow& row : rows) {
        // A practice column of width 0 is opened by the first row that names a practice. The order
        // column is set again too, since both widths come from widths_. That array holds what the
        // dialog last set; widths the user drags are read from the control in OnDestroy.
        if (widths_[0] == 0 && !row.practice.empty()) {
            WidenPracticeColumn(veterinary_, row.practice.size(), averageCharWidth_, listWidth_, widths_);
            list.SetColumnWidth(0, widths_[0]);
            list.SetColumnWidth(WorklistOrderColumn(veterinary_), widths_[WorklistOrderColumn(veterinary_)]);
        }
        const int item = list.InsertItem(list.ItemCount(), row.cells[0]);
        for (int c = 1; c < kWorklistColumnCount; ++c) list.SetItemText(item, c, row.cells[c]);
        // The UTF-8 texts replace the cells written just above, so they must come after them.
        if (!row.surnameUtf8.empty()) {
            list.SetItemTextUtf8(item, kWorklistSurnameColumn, row.surnameUtf8);
            list.SetItemTextUtf8(item, kWorklistFirstNameColumn, row.firstNameUtf8);
        }
        if (!row.orderUtf8.empty()) list.SetItemTextUtf8(item, WorklistOrderColumn(veterinary_), row.orderUtf8);
        list.SetItemData(item, item);
    }
    return list.ItemCount();
}

void CRntAuftr::SelectFirstRow() {
    ListControl(GetDlgItem(IDC_LIST)).SelectItem(0);
    if (CWnd* c = GetDlgItem(IDC_LIST)) c->SetFocus();
}

// The order's index is the text of the index column, not the row position: if row 0 shows "3", the
// result is 3. Taking and deleting must use this value, never the row number.
int CRntAuftr::IndexOfRow(int row) {
    return std::atoi(ListControl(GetDlgItem(IDC_LIST)).ItemText(row, kWorklistIndexColumn).c_str());
}

// Without a selection nothing happens and the timer keeps running. Otherwise the timer stops
// before the index is read, so no refresh can move the rows during the take or behind the message
// box. The two callers pass different codes, which tell the OK button from a double click.
void CRntAuftr::Take(const char* failureCode) {
    ListControl list(GetDlgItem(IDC_LIST));
    const int row = list.SelectedItem();
    if (row < 0) return;
    KillTimer(kWorklistTimer);
    timerRunning_ = false;
    if (TakeWorklistOrder(IndexOfRow(row))) {
        Finish(kTaken);
        return;
    }
    kv::ShowCodedMessage(failureCode, kRaIncompleteEntry, "Work list error",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    // The list keeps following the file; without the timer it would stand still.
    ListAgain();
}

void CRntAuftr::Delete() {
    KillTimer(kWorklistTimer);
    timerRunning_ = false;
    ListControl list(GetDlgItem(IDC_LIST));
    const int row = std::max(list.SelectedItem(), 0);
    if (list.ItemCount() > 0) {
        CWnd* main = platform::ui::AfxGetMainWnd();
        // As shown: a name outside the code page comes back whole.
        const std::string title = main ? main->GetWindowTextUtf8() : std::string();
        // The caption was read before this call and is written back after it, so a change made to
        // it by the deletion does not remain.
        DeleteWorklistOrder(IndexOfRow(row));
        if (main) main->SetWindowTextUtf8(title);
    }
    ListAgain();
}

// Unlike Refresh, this selects the first row instead of the remembered one. When no row is left,
// the dialog ends with kNoOrders.
void CRntAuftr::ListAgain() {
    std::FILE* file = OpenOrderFileRetrying("r+b", 1);
    const int rows = file ? ListOrders(file) : 0;
    if (file) std::fclose(file);
    if (rows == 0) {
        Finish(kNoOrders);
        return;
    }
    SelectFirstRow();
    timerRunning_ = SetTimer(kWorklistTimer, kWorklistTimerMs) != 0;
}

// The timer is stopped for the whole pass and set anew at the end, so a slow query cannot overlap
// the next tick. While refreshing_ is set, OnCommand swallows double clicks on the list. Both
// exits must clear the flag, or double clicks would stay dead.
void CRntAuftr::Refresh() {
    KillTimer(kWorklistTimer);
    timerRunning_ = false;
    refreshing_ = true;
    ListControl list(GetDlgItem(IDC_LIST));
    const int remembered = std::max(list.SelectedItem(), 0);
    RunWorklistQuery();
    if (std::FILE* writable = OpenOrderFileRetrying("r+b", 5)) {
        std::fflush(writable);
        std::fclose(writable);
    }
    platform::Sleep(1);
    std::FILE* file = OpenOrderFileRetrying("rb", 5);
    const int rows = file ? ListOrders(file) : 0;
    if (file) std::fclose(file);
    if (rows == 0) {
        refreshing_ = false;
        Finish(kNoOrders);
        return;
    }
    // The selection is kept by position, not by order. With row 7 remembered and 5 rows left,
    // min(7, 4) selects row 4, the last one.
    const int row = std::min(remembered, rows - 1);
    list.SelectItem(row);
    list.EnsureVisible(row);
    if (CWnd* c = GetDlgItem(IDC_LIST)) c->SetFocus();
    refreshing_ = false;
    timerRunning_ = SetTimer(kWorklistTimer, kWorklistTimerMs) != 0;
}

void CRntAuftr::NewEntry() {
    using context::PatientContext;
    // The read comes first, so the fixed order text set next replaces whatever the read left in
    // that field.
    ReadPatDatOrder(OrderFilePath().c_str());
    kv::CopyStringN(PatientContext.order, "Extraauftrag", sizeof PatientContext.order - 1);
    PatientContext.orderUtf8[0] = '\0';  // the order's own text is not this one
    SetOrderPatientTitle(PatientContext.practiceId, PatientContext.title, PatientContext.birthDay,
                         PatientContext.birthMonth, PatientContext.birthYear);
    Finish(kTaken);
}

// Stops the timer before closing, so no refresh runs on a dialog that is ending. endResult is kept
// as well as passed to EndDialog, because a modeless caller gets no DoModal result.
void CRntAuftr::Finish(int result) {
    KillTimer(kWorklistTimer);
    timerRunning_ = false;
    endResult = result;
    EndDialog(result);
}

void CRntAuftr::OnOK() {
    if (opening_) return;
    Take("11259");
}

// Cancel is the only way out here that deletes the worklist copy.
void CRntAuftr::OnCancel() {
    platform::DeleteFile(WorklistCopyPath());
    Finish(kCancelled);
}

bool CRntAuftr::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam), code = platform::HIWORD(wParam);
    if (id == IDC_LIST && code == platform::ui::LN_DBLCLK) {
        if (!refreshing_) Take("12177");
        return true;
    }
    switch (id) {
    case IDC_DELETE: Delete(); return true;
    case IDC_EMERGENCY: Finish(kEmergency); return true;
    case IDC_NEW_ENTRY: NewEntry(); return true;
    case IDC_SERVICE:
        platform::MessageBox(kv::Translate("An image is manually transmitted from the server for service use!"),
                             "SERVICE", platform::MB_OK | platform::MB_ICONWARNING);
        context::ServiceTransmission = 1;
        Finish(kService);
        return true;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

void CRntAuftr::OnTimer(platform::UINT_PTR id) {
    if (id == kWorklistTimer) Refresh();
    else CDialog::OnTimer(id);
}

// The column widths are read before the base class runs, while the list control still exists. The
// timer is stopped again for a window destroyed without Finish.
void CRntAuftr::OnDestroy() {
    if (columnsReady_) {
        ListControl list(GetDlgItem(IDC_LIST));
        int widths[kWorklistColumnCount];
        for (int i = 0; i < kWorklistColumnCount; ++i) widths[i] = list.ColumnWidth(i);
        WriteWorklistColumnWidths(veterinary_, widths);
    }
    KillTimer(kWorklistTimer);
    timerRunning_ = false;
    listFont_.reset();
    RaPlaceMainWindow(false);
    CDialog::OnDestroy();
}

}  // namespace orders::ui
