/*
 * Runs two modal waits that poll for orders: one before an X-ray, one for the order of a
 * handed-over image. Both check once on opening, start the timer only if the wait goes on, and at
 * each tick stop it, check again and restart it. The X-ray wait notes a running timer in
 * OrderWaitTimerRunning, outside the class, while the picture wait has a member for it. The Run
 * functions hand the dialog results to the callers.
 */
#include "orders/ui/order_wait_dialogs.h"

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "context/service_transmission.h"
#include "controls/ui/dialog_texts.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/shell_state.h"

namespace orders::ui {

namespace {

void RemoveControl(platform::ui::CDialog* dialog, int id) {
    // An id without a control is skipped, so a dialog that lacks the button is no error.
    if (platform::ui::CWnd* control = dialog->GetDlgItem(id)) control->DestroyWindow();
}

}  // namespace

// ---- the X-ray wait -------------------------------------------------------------------------

CRntWart::CRntWart(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CRntWart::OnInitDialog() {
    CDialog::OnInitDialog();
    // Cleared on each opening, so that a service transmission chosen in an earlier wait does not
    // carry over into this one.
    context::ServiceTransmission = 0;
    controls::ui::TranslateWindowTexts(this);
    // These texts are set after the general translation, so they replace the labels it leaves.
    if (OrderWaitOnlyHides()) {
        SetDlgItemText(platform::IDCANCEL, kv::Translate("&Hide"));
        SetDlgItemText(IDC_CANCEL_ENDS, "");
    }
    // A result that is already there ends the dialog before any timer exists.
    if (const int result = OrderWaitOpeningResult(); result != kKeepWaiting) {
        End(result);
        return true;
    }
    const OrderWaitButtons shown = OrderWaitButtonsShown();
    if (!shown.emergency) RemoveControl(this, IDC_EMERGENCY);
    if (!shown.service) RemoveControl(this, IDC_SERVICE);
    SetTimer(kOrderWaitTimer, kOrderWaitPeriodMs);
    // StopTimer does nothing while this is false, so it must be set along with each SetTimer or
    // the timer could not be stopped.
    OrderWaitTimerRunning = true;
    return true;
}

void CRntWart::StopTimer() {
    if (!OrderWaitTimerRunning) return;
    KillTimer(kOrderWaitTimer);
    OrderWaitTimerRunning = false;
}

void CRntWart::End(int result) {
    StopTimer();
    EndDialog(result);
}

bool CRntWart::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (platform::LOWORD(wParam)) {
        case platform::IDCANCEL: End(kWaitCancel); return true;
        case IDC_MANUAL:
            // The message box runs its own message loop; a tick arriving during it could end the
            // dialog with another result before manual entry is reported.
            StopTimer();
            platform::MessageBox(kv::Translate("ATTENTION !\n\nInvalid, incorrect or incomplete entries can result in "
                                               "incorrect allocation or the inability to trace the image in the "
                                               "database!"),
                                 kv::Translate("Manual entry of patient data"), platform::MB_OK | platform::MB_ICONWARNING);
            End(kWaitManual);
            return true;
        case IDC_EMERGENCY: End(kWaitEmergency); return true;
        case IDC_SERVICE:
            StopTimer();
            platform::MessageBox(kv::Translate("An image is manually transmitted from the server for service use!"),
                                 kv::Translate("SERVICE"), platform::MB_OK | platform::MB_ICONWARNING);
            // Set before the dialog ends, so the caller finds it in place when DoModal returns.
            context::ServiceTransmission = 1;
            End(kWaitService);
            return true;
        // Enter has no button here: it must not end the wait with a result nobody chose.
        case platform::IDOK: return true;
        default: return CDialog::OnCommand(wParam, lParam);
    }
}

void CRntWart::OnTimer(platform::UINT_PTR id) {
    if (id != kOrderWaitTimer) return CDialog::OnTimer(id);
    // With the timer off during the check, a slow check cannot be entered again by the next tick.
    StopTimer();
    if (const int result = OrderWaitTickResult(); result != kKeepWaiting) {
        End(result);
        return;
    }
    SetTimer(kOrderWaitTimer, kOrderWaitPeriodMs);
    OrderWaitTimerRunning = true;
}

void CRntWart::OnDestroy() {
    // Covers a window destroyed without going through End; after End this does nothing.
    StopTimer();
    CDialog::OnDestroy();
}

int RunOrderWaitDialog(platform::ui::CWnd* parent) { return static_cast<int>(CRntWart(parent).DoModal()); }

// ---- the wait for the image's order ----------------------------------------------------------

CPicAufWart::CPicAufWart(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CPicAufWart::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The selection is read only here; later ticks count orders against this same copy.
    if (!ReadPictureSelection(&selection_)) {
        kv::ShowCodedMessage("11025", "No image information found!", kv::ShownCaption{shell::ProgramDisplayName});
        EndDialog(-1);
        return true;
    }
    if (CheckOrders()) return true;
    SetTimer(kPictureWaitTimer, kPictureWaitPeriodMs);
    timerRunning_ = true;
    return true;
}

bool CPicAufWart::CheckOrders() {
    // With three orders and none matching, OK is enabled and the wait goes on; with none at all,
    // OK is disabled; one match ends the dialog with 0.
    count_ = CountPictureOrders(selection_);
    if (count_.orders > 0) {
        if (platform::ui::CWnd* ok = GetDlgItem(platform::IDOK)) ok->EnableWindow(true);
        if (count_.matching > 0) {
            StopTimer();
            EndDialog(0);
            return true;
        }
        SetDlgItemText(IDC_TEXT, kv::Translate("The appropriate image work list\nfor this image has not been "
                                               "found.\n\nPlease assign an order first\nor select one of the "
                                               "existing work lists under "));
    } else {
        if (platform::ui::CWnd* ok = GetDlgItem(platform::IDOK)) ok->EnableWindow(false);
        SetDlgItemText(IDC_TEXT, kv::Translate("At the moment there are no orders in the work lists.\n\nPlease "
                                               "assign an order first."));
    }
    return false;
}

void CPicAufWart::StopTimer() {
    if (!timerRunning_) return;
    KillTimer(kPictureWaitTimer);
    timerRunning_ = false;
}

void CPicAufWart::OnTimer(platform::UINT_PTR id) {
    if (id != kPictureWaitTimer) return CDialog::OnTimer(id);
    StopTimer();
    if (CheckOrders()) return;
    SetTimer(kPictureWaitTimer, kPictureWaitPeriodMs);
    timerRunning_ = true;
}

void CPicAufWart::OnOK() {
    StopTimer();
    // CheckOrders enables OK only while orders exist, so 1 leads to a list of all orders.
    EndDialog(1);
}

void CPicAufWart::OnCancel() {
    StopTimer();
    // The same result as for missing image information; the caller treats both alike.
    EndDialog(-1);
}

void CPicAufWart::OnDestroy() {
    StopTimer();
    CDialog::OnDestroy();
}

int RunPictureOrderWaitDialog(platform::ui::CWnd* parent, PictureSelection* selection) {
    CPicAufWart dialog(parent);
    const int result = static_cast<int>(dialog.DoModal());
    // Copied whatever the result, since the dialog object outlives its window until this function
    // returns.
    if (selection) *selection = dialog.Selection();
    return result;
}

int RunPictureOrderWaitDialog(platform::ui::CWnd* parent) { return RunPictureOrderWaitDialog(parent, nullptr); }

}  // namespace orders::ui
