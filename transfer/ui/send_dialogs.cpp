/*
 * Runs the choice of a send connection, the editing of the stored connections and the command
 * bodies around both. CSendTo draws its buttons from the stored names and either hands the chosen
 * connection back in target or opens CAdjSendTo on one slot. The editor loads the slot, keeps its
 * fields in step with the chosen transport, and writes the slot back once its checks pass. The two
 * dialogs share no object: the list sees an edit by reading the stored name again. Slot numbers
 * count from 0 in the code and from 1 on screen.
 */
#include "transfer/ui/send_dialogs.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QWidget>
#include <cstdio>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/translatable.h"
#include "controls/ui/dialog_texts.h"
#include "dicom_services/dicom_store_send.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "transfer/send_image.h"

namespace transfer::ui {
namespace {

// Null when the control is missing or its widget is not a line edit, so callers test the result
// before use.
QLineEdit* SendLineEdit(platform::ui::CDialog* d, int id) {
    platform::ui::CWnd* w = d->GetDlgItem(id);
    return w ? qobject_cast<QLineEdit*>(w->GetWidget()) : nullptr;
}

}  // namespace

// ---- "Send active image to..." ------------------------------------------------------------

CSendTo::CSendTo(platform::ui::CWnd* parent, bool editOnly) : CDialog(IDD, parent), editOnly_(editOnly) {}

// An unnamed slot shows its number instead, n = 0 giving "Send1", and its send button is disabled.
// The name alone decides whether a slot can be chosen; its other fields are not looked at.
void CSendTo::LabelButton(int n) {
    platform::ui::CWnd* button = GetDlgItem(IDC_FIRST_SEND + n);
    if (!button) return;
    const std::string name = ReadSendToName(n);
    if (name.empty()) {
        char label[16];
        std::snprintf(label, sizeof label, "Send%d", n + 1);
        button->SetWindowText(label);
    } else {
        button->SetWindowText(name);
    }
    button->EnableWindow(!name.empty());
}

bool CSendTo::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    for (int n = 0; n < kSendTargetCount; ++n) LabelButton(n);
    return true;
}

// The two button ranges lie back to back: with eight connections the send buttons are 1543 to 1550
// and the edit buttons 1551 to 1558, so id 1553 edits slot 2. A higher count would make the ranges
// overlap, and the send test would win.
bool CSendTo::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam);
    if (platform::HIWORD(wParam) == platform::BN_CLICKED) {
        if (id >= IDC_FIRST_SEND && id < IDC_FIRST_SEND + kSendTargetCount) {
            // The target is filled before the dialog ends because the caller reads it after
            // DoModal. In edit-only mode it stays as it was, though the result is IDOK as well.
            if (!editOnly_) {
                ReadSendToTarget(id - IDC_FIRST_SEND, &target);
                target.name[0] = 0;
            }
            EndDialog(platform::IDOK);
            return true;
        }
        if (id >= IDC_FIRST_EDIT && id < IDC_FIRST_EDIT + kSendTargetCount) {
            CAdjSendTo editor(this);
            editor.n = id - IDC_FIRST_EDIT;
            editor.DoModal();
            // Relabelled whatever the editor returned: after a cancel the stored name is simply
            // read again. The list stays open, so several connections can be edited in turn.
            LabelButton(editor.n);
            return true;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- "External connections" ----------------------------------------------------------------

CAdjSendTo::CAdjSendTo(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

// Copying is the fallback when neither FTP nor the DICOM store is checked, so the result is one of
// the three transports in every case.
int CAdjSendTo::Transport() const {
    if (IsDlgButtonChecked(IDC_FTP) == 1) return kSendFtp;
    if (IsDlgButtonChecked(IDC_STORE) == 1) return kSendDicomStore;
    return kSendCopy;
}

// A field the transport does not use is emptied as well as disabled, so OK stores no leftovers of
// another transport. Going from FTP to the DICOM store empties path, user and password, keeps the
// host, and opens port and both AE titles. The emptied texts do not return when the user switches
// back.
void CAdjSendTo::EnableByTransport(int transport) {
    const bool path = transport != kSendDicomStore;
    const bool login = transport == kSendFtp;
    const bool host = transport != kSendCopy;
    const bool store = transport == kSendDicomStore;
    const struct {
        int id;
        bool on;
    } fields[] = {{IDC_PATH, path},  {IDC_USER, login},   {IDC_PASSWORD, login},
                  {IDC_HOST, host},  {IDC_PORT, store},   {IDC_OWN_AE, store}, {IDC_PEER_AE, store}};
    for (const auto& f : fields) {
        if (!f.on) SetDlgItemText(f.id, "");
        if (platform::ui::CWnd* w = GetDlgItem(f.id)) w->EnableWindow(f.on);
    }
}

// Needs n set beforehand, since both the title and the loaded slot depend on it. Slot 2 is titled
// "Connection 3".
bool CAdjSendTo::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    char title[32];
    std::snprintf(title, sizeof title, kv::Translate("Connection %d"), n + 1);
    SetWindowText(title);
    if (QLineEdit* password = SendLineEdit(this, IDC_PASSWORD)) password->setEchoMode(QLineEdit::Password);
    // The pattern admits digits only but also an empty field and numbers that are too large; the
    // range is checked on OK. The line edit is the validator's parent and deletes it.
    if (QLineEdit* port = SendLineEdit(this, IDC_PORT))
        port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), port));
    SendToTarget t;
    ReadSendToTarget(n, &t);
    SetDlgItemText(IDC_NAME, t.name);
    SetDlgItemText(IDC_PATH, t.path);
    SetDlgItemText(IDC_USER, t.user);
    SetDlgItemText(IDC_PASSWORD, t.password);
    SetDlgItemText(IDC_HOST, t.host);
    SetDlgItemText(IDC_PORT, t.port);
    SetDlgItemText(IDC_OWN_AE, t.callingTitle);
    SetDlgItemText(IDC_PEER_AE, t.calledTitle);
    // An unknown stored value counts as copying, so that exactly one transport button starts out
    // checked.
    const int transport = t.transport == kSendFtp || t.transport == kSendDicomStore ? t.transport : kSendCopy;
    CheckDlgButton(IDC_FILE, transport == kSendCopy);
    CheckDlgButton(IDC_FTP, transport == kSendFtp);
    CheckDlgButton(IDC_STORE, transport == kSendDicomStore);
    CheckDlgButton(IDC_OWN_FILE, t.dicom != 1);
    CheckDlgButton(IDC_DCM, t.dicom == 1);
    // Comes after the texts are set: run earlier, it would empty the fields only for stored values
    // of unused ones to be filled in again.
    EnableByTransport(transport);
    return true;
}

// The base class handles the message first and its result is passed on. The transport is then read
// from the buttons, not derived from the clicked id.
bool CAdjSendTo::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const bool result = CDialog::OnCommand(wParam, lParam);
    const int id = platform::LOWORD(wParam);
    if (platform::HIWORD(wParam) == platform::BN_CLICKED && (id == IDC_FILE || id == IDC_FTP || id == IDC_STORE))
        EnableByTransport(Transport());
    return result;
}

// Clearing the name takes a connection out of use: the remaining checks are skipped and OK still
// stores the slot. Otherwise the path is needed for copying and FTP, the user for FTP, the host
// for FTP and the DICOM store, and port and AE titles for the DICOM store alone.
bool CAdjSendTo::ChecksPass() {
    if (GetDlgItemText(IDC_NAME).empty()) return true;  // not in use: nothing to check
    const int transport = Transport();
    if (GetDlgItemText(IDC_PATH).empty() && transport != kSendDicomStore) {
        kv::ShowCodedMessage("11053", kv::N_("Path specifications are missing!"),
                             kv::ShownCaption{shell::ProgramDisplayName});
        return false;
    }
    if (transport == kSendFtp && GetDlgItemText(IDC_USER).empty()) {
        kv::ShowCodedMessage("11054", kv::N_("User name is missing!"), kv::ShownCaption{shell::ProgramDisplayName});
        return false;
    }
    // The one check the user can override: Yes accepts an FTP login without a password and goes on
    // to the host check, any other answer stops. The box comes up only if both conditions before
    // it hold.
    if (transport == kSendFtp && GetDlgItemText(IDC_PASSWORD).empty() &&
        kv::ShowCodedMessage("11056", kv::N_("Password is missing!"), kv::ShownCaption{shell::ProgramDisplayName},
                             platform::MB_YESNO) != platform::IDYES)
        return false;
    if (transport != kSendCopy && GetDlgItemText(IDC_HOST).empty()) {
        kv::ShowCodedMessage("11055", kv::N_("IP name is missing!"), kv::ShownCaption{shell::ProgramDisplayName});
        return false;
    }
    if (transport == kSendDicomStore) {
        // A port outside 1..65535 and a title the peer cannot take count as missing.
        if (!IsValidSendPort(GetDlgItemText(IDC_PORT).c_str())) {
            kv::ShowCodedMessage("11065", kv::N_("Invalid port No.!"), kv::ShownCaption{shell::ProgramDisplayName});
            return false;
        }
        if (!IsValidAeTitle(GetDlgItemText(IDC_OWN_AE).c_str())) {
            kv::ShowCodedMessage("11064", kv::N_("Client AE title (SCU) is missing!"),
                                 kv::ShownCaption{shell::ProgramDisplayName});
            return false;
        }
        if (!IsValidAeTitle(GetDlgItemText(IDC_PEER_AE).c_str())) {
            kv::ShowCodedMessage("11063", kv::N_("Server AE title (SCP) is missing!"),
                                 kv::ShownCaption{shell::ProgramDisplayName});
            return false;
        }
    }
    return true;
}

// A failed check returns without the base call, which leaves the dialog open with its entries. The
// slot is written before the dialog closes, so the list already finds the new name when it
// relabels its button.
void CAdjSendTo::OnOK() {
    if (!ChecksPass()) return;
    SendToTarget t;
    GetDlgItemText(IDC_NAME, t.name, sizeof t.name);
    t.transport = Transport();
    t.dicom = IsDlgButtonChecked(IDC_DCM) == 1 ? 1 : 0;
    GetDlgItemText(IDC_PATH, t.path, sizeof t.path);
    GetDlgItemText(IDC_USER, t.user, sizeof t.user);
    GetDlgItemText(IDC_PASSWORD, t.password, sizeof t.password);
    GetDlgItemText(IDC_HOST, t.host, sizeof t.host);
    GetDlgItemText(IDC_PORT, t.port, sizeof t.port);
    GetDlgItemText(IDC_OWN_AE, t.callingTitle, sizeof t.callingTitle);
    GetDlgItemText(IDC_PEER_AE, t.calledTitle, sizeof t.calledTitle);
    WriteSendToTarget(n, t);
    CDialog::OnOK();
}

// ---- commands -------------------------------------------------------------------------------

void RunSendImageCommand(platform::ui::CWnd* parent, CKolvan32Doc* document) {
    // The temporary name is fixed before the dialog, from the time the command began.
    const std::string temp = UniqueTimedDicomPath(platform::ProgramFolder() + "/export", platform::Now());
    // The dialog also runs without a document, where connections can still be edited, but then
    // nothing is sent even after IDOK.
    CSendTo dialog(parent);
    if (dialog.DoModal() != platform::IDOK || !document) return;
    SendImage(&document->record, dialog.target, temp);
}

// The result is not needed: each editor stores its own slot on OK, so leaving this list by cancel
// does not undo edits already confirmed.
void RunSendTargetsCommand(platform::ui::CWnd* parent) {
    CSendTo dialog(parent, true);
    dialog.DoModal();
}

// Without a document the command is disabled; the null test comes first because the record is
// reached through the pointer.
void OnUpdateSendImage(platform::CCmdUI* ui, const CKolvan32Doc* document) {
    ui->Enable(document && SendImageEnabled(&document->record));
}

// Same null rule, but the DICOM services decide for this command, not the test used for "Send
// image".
void OnUpdateSendDicomStore(platform::CCmdUI* ui, const CKolvan32Doc* document) {
    ui->Enable(document && dicom_services::SendDicomStoreEnabled(&document->record));
}

}  // namespace transfer::ui
