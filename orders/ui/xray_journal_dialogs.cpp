/*
 * Connects the X-ray journal logic to its windows: the dose-area list, the journal and its
 * veterinary form. The journal functions see the controls only through DialogJournalFields, a thin
 * adapter made anew for each message. Focus on a journal field may open the dose list, whose
 * picked measurement returns as a DosePick. Sections already taken are kept in state_, hidden from
 * later picks, and removed from the dose file only once the journal is stored.
 * RegisterJournalServices must run before the dialogs and the print command can be reached through
 * their bindings.
 */
#include "orders/ui/xray_journal_dialogs.h"

#include <algorithm>

#include "base/message_text.h"
#include "controls/on_screen_keyboard.h"
#include "controls/ui/dialog_texts.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/start_word.h"
#include "shell/ui/frame_bars.h"

namespace orders::ui {

using platform::ui::CDialog;
using platform::ui::CWnd;

std::string DialogJournalFields::Text(int id) const { return d_->GetDlgItemText(id); }
void DialogJournalFields::SetText(int id, const std::string& text) { d_->SetDlgItemText(id, text); }
void DialogJournalFields::SetTextUtf8(int id, const std::string& utf8) {
    if (CWnd* c = d_->GetDlgItem(id)) c->SetWindowTextUtf8(utf8);
}
// Only 1 counts as checked, so the third state of a three-state box reads as unchecked.
bool DialogJournalFields::Checked(int id) const { return d_->IsDlgButtonChecked(id) == 1; }
void DialogJournalFields::SetChecked(int id, bool checked) { d_->CheckDlgButton(id, checked ? 1 : 0); }
void DialogJournalFields::Enable(int id, bool enable) {
    if (CWnd* c = d_->GetDlgItem(id)) c->EnableWindow(enable);
}
void DialogJournalFields::Focus(int id) {
    if (CWnd* c = d_->GetDlgItem(id)) c->SetFocus();
}
void DialogJournalFields::SetClinicList(const std::vector<std::string>& entries, int selected) {
    CWnd* combo = d_->GetDlgItem(kClinicList);
    if (!combo) return;
    combo->WindowProc(platform::ui::CB_RESETCONTENT, 0, 0);
    for (const std::string& e : entries)
        combo->WindowProc(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(e.c_str()));
    // The cast goes through a signed 64-bit value so that -1 keeps all its bits set, which clears
    // the combo box's selection.
    combo->WindowProc(platform::ui::CB_SETCURSEL, static_cast<platform::WPARAM>(static_cast<std::int64_t>(selected)), 0);
}

namespace {

void JournalDialogsAfterStore() {
    if (!JournalMinimisesMainWindow()) return;
    if (CWnd* main = platform::ui::AfxGetMainWnd()) main->ShowWindow(platform::SW_MINIMIZE);
}

// The sections in taken are left out of the list. The picked values are copied only after OK;
// otherwise accepted is false and the other fields keep their defaults.
DosePick RunDosePicker(const std::vector<std::string>& taken) {
    CDoseArea list;
    list.takenSections = taken;
    DosePick pick;
    pick.accepted = list.DoModal() == platform::IDOK;
    if (pick.accepted) {
        pick.dap = list.pickedDap;
        pick.kv = list.pickedKv;
        pick.mas = list.pickedMas;
        pick.section = list.pickedSection;
    }
    return pick;
}

}  // namespace

// ---- dose-area list -------------------------------------------------------------------------

CDoseArea::CDoseArea(CWnd* parent) : CDialog(IDD, parent) {}

bool CDoseArea::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    pickedDap.clear();
    // Without the dose file there is nothing to pick, so the dialog ends as cancelled. listReady_
    // is still false then, which keeps OnDestroy from saving widths of columns that were never
    // made.
    if (!file_.Open()) {
        EndDialog(platform::IDCANCEL);
        return false;
    }
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    int widths[4];
    ReadDoseColumnWidths(list.AverageCharWidth(), list.ClientWidth(), widths);
    list.InsertColumn(0, kv::Translate("Time of measurement"), widths[0]);
    list.InsertColumn(1, kv::Translate("Dose-area product"), widths[1]);
    list.InsertColumn(2, "kV", widths[2]);
    list.InsertColumn(3, "mAs", widths[3]);
    // A zero-width column that carries the section name of each row. OnAccept and OnDelete read it
    // back from there, so its index 4 must match FillList.
    list.InsertColumn(4, "T", 0);
    listReady_ = true;
    FillList(false);
    if (list.ItemCount() == 0) EndDialog(platform::IDCANCEL);
    return false;
}

void CDoseArea::FillList(bool listMalformed) {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    list.DeleteAllItems();
    for (const DoseRow& row : file_.Rows(listMalformed)) {
        // Skips measurements already used in this journal, so that one cannot be picked twice
        // before it is removed from the file.
        if (std::find(takenSections.begin(), takenSections.end(), row.section) != takenSections.end()) continue;
        const int item = list.InsertItem(list.ItemCount(), row.time);
        list.SetItemText(item, 1, row.dap);
        list.SetItemText(item, 2, row.kv);
        list.SetItemText(item, 3, row.mas);
        list.SetItemText(item, 4, row.section);
        list.SetItemData(item, row.counter);
    }
    // The last row is selected and scrolled into view: with 12 rows listed, that is row 11.
    selected_ = list.ItemCount() - 1;
    list.Scroll(list.LineHeight() * list.ItemCount());
    list.SelectItem(selected_);
    list.EnsureVisible(selected_);
    if (CWnd* c = GetDlgItem(IDC_LIST)) c->SetFocus();
}

void CDoseArea::OnAccept() {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    const int item = list.SelectedItem();
    if (item < 0) return;
    pickedDap = list.ItemText(item, 1);
    pickedKv = list.ItemText(item, 2);
    pickedMas = list.ItemText(item, 3);
    pickedSection = list.ItemText(item, 4);
    EndDialog(platform::IDOK);
}

void CDoseArea::OnDelete() {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    const int item = list.SelectedItem();
    if (item < 0) return;
    // The section name, not the row number, identifies the measurement, since skipped rows make
    // the two differ. The list is then rebuilt from the file, and an empty one closes the dialog
    // as cancelled.
    file_.RemoveSection(list.ItemText(item, 4));
    FillList(true);
    if (list.ItemCount() == 0) EndDialog(platform::IDCANCEL);
}

bool CDoseArea::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam), code = platform::HIWORD(wParam);
    if (id == IDC_LIST && code == platform::ui::LN_DBLCLK) {
        OnAccept();
        return true;
    }
    if (id == IDC_LIST && code == platform::ui::LN_RDBLCLK) {
        OnDelete();
        return true;
    }
    if (code == platform::BN_CLICKED && id == platform::IDOK) {
        OnAccept();
        return true;
    }
    if (code == platform::BN_CLICKED && id == IDC_DELETE) {
        OnDelete();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CDoseArea::OnDestroy() {
    file_.Close();
    if (listReady_) {
        platform::ui::ListControl list(GetDlgItem(IDC_LIST));
        int widths[4];
        // Stores at least 5 for each width, so a column dragged shut to 0 is saved as 5. Only the
        // four visible columns are saved. This must run before the base class call, while the list
        // still exists.
        for (int i = 0; i < 4; ++i) widths[i] = std::max(list.ColumnWidth(i), 5);
        WriteDoseColumnWidths(widths);
        listReady_ = false;
    }
    CDialog::OnDestroy();
}

// ---- X-ray journal --------------------------------------------------------------------------

CRntJourn::CRntJourn(CWnd* parent) : CDialog(IDD, parent) {}

bool CRntJourn::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Paired with CloseOnScreenKeyboard in OnDestroy, which runs whichever way the dialog ends.
    controls::StartOnScreenKeyboard();
    DialogJournalFields fields(this);
    FillXrayJournal(fields, record, &state_);
    return false;
}

bool CRntJourn::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam), code = platform::HIWORD(wParam);
    DialogJournalFields fields(this);
    if (code == platform::ui::EN_SETFOCUS) {
        // The lambda reads state_.takenDoseSections when it is called, not when it is made, so the
        // picker leaves out everything taken up to that moment.
        const DosePicker picker = [this] { return RunDosePicker(state_.takenDoseSections); };
        JournalFieldFocus(fields, &state_, static_cast<int>(id), picker, {controls::ShowOnScreenKeyboard});
        return true;
    }
    if (code == platform::BN_CLICKED && id == kJournalOk) {
        // On false the dialog stays open with its taken sections intact, so the user can correct
        // the entries and press OK again. The dose measurements are removed only after a
        // successful store; removing them earlier would lose them if storing failed.
        if (XrayJournalOk(fields, record, state_)) {
            // Stored: the measurements it took are used up.
            RemoveDoseMeasurements(state_.takenDoseSections);
            state_.takenDoseSections.clear();
            EndDialog(kJournalStored);
            JournalDialogsAfterStore();
        }
        return true;
    }
    if (code == platform::BN_CLICKED && id == kJournalCancel) {
        JournalCancel(record);
        EndDialog(kJournalAbandoned);
        return true;
    }
    if (code == platform::BN_CLICKED && id == kSaveCopiedFileButton) {
        SaveCopiedFile(record);
        EndDialog(kJournalStored);
        JournalDialogsAfterStore();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Resets the picker flags and the taken sections, so a second run of the same dialog object starts
// without leftovers from the first.
void CRntJourn::OnDestroy() {
    std::fill(std::begin(state_.pickerFlags), std::end(state_.pickerFlags), false);
    state_.takenDoseSections.clear();
    controls::CloseOnScreenKeyboard();
    CDialog::OnDestroy();
}

// ---- veterinary X-ray journal ---------------------------------------------------------------

CVetRntJourn::CVetRntJourn(CWnd* parent) : CDialog(IDD, parent) {}

bool CVetRntJourn::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    controls::StartOnScreenKeyboard();
    DialogJournalFields fields(this);
    FillVetJournal(fields, record);
    return false;
}

bool CVetRntJourn::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam), code = platform::HIWORD(wParam);
    // Focus only brings up the keyboard here: this form has no dose picker, and therefore no
    // sections to remove after OK.
    if (code == platform::ui::EN_SETFOCUS) {
        controls::ShowOnScreenKeyboard();
        return true;
    }
    DialogJournalFields fields(this);
    if (code == platform::BN_CLICKED && id == kJournalOk) {
        if (VetJournalOk(fields, record)) {
            EndDialog(kJournalStored);
            JournalDialogsAfterStore();
        }
        return true;
    }
    if (code == platform::BN_CLICKED && id == kJournalCancel) {
        JournalCancel(record);
        EndDialog(kJournalAbandoned);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CVetRntJourn::OnDestroy() {
    controls::CloseOnScreenKeyboard();
    CDialog::OnDestroy();
}

// ---- binding and command 33042 --------------------------------------------------------------

void RegisterJournalServices() {
    // The dialogs borrow the record, so it must outlive the modal run. The DoModal result is
    // handed back unchanged, and the caller can tell kJournalStored from kJournalAbandoned.
    BindXrayJournalDialogs([](ImageRecord* record, bool veterinary) -> int {
        if (veterinary) {
            CVetRntJourn dialog;
            dialog.record = record;
            return static_cast<int>(dialog.DoModal());
        }
        CRntJourn dialog;
        dialog.record = record;
        return static_cast<int>(dialog.DoModal());
    });
    shell::RegisterCommandArm(shell::kPrintXrayJournalCommand, [](const shell::CommandCall&) { OnPrintXrayJournal(); });
}

void OnPrintXrayJournal() {
    CWnd* frame = shell::ui::MainFrame();
    platform::CPoint corner(0, 0);
    CWnd* bar = shell::ui::LeftPicBar();
    // Picks the screen position passed to the print. With the bar visible and no controlling
    // program it is the bar's top right corner: a client area 80 wide whose origin is at (10, 50)
    // gives (90, 50). Otherwise it is the origin of the frame's client area, or (0, 0) without a
    // frame.
    if (bar && bar->IsWindowVisible() && !shell::ControlledOperation) {
        platform::CRect client;
        bar->GetClientRect(&client);
        bar->ClientToScreen(&client);
        corner = platform::CPoint(client.right, client.top);
    } else if (frame) {
        frame->ClientToScreen(&corner);
    }
    if (shell::ControlledOperation && frame) {
        // Two steps are needed: the first takes the window out of the topmost group, the second
        // raises it among the ordinary windows. The bar follows after the frame, so it ends up in
        // front of it.
        frame->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
        frame->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
        if (bar && bar->GetSafeHwnd() && bar->IsWindowVisible()) {
            bar->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
            bar->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
        }
    }
    StartJournalPrint(corner.x, corner.y);
}

}  // namespace orders::ui
