/*
 * Edits the connection settings of the section "nuroremote" and shows a modeless notice while
 * start-up work runs. The dialog fills its controls from the ini file; OK writes them back there
 * and also into shell::RemoteNodes, so the running program has the new values too. Two tables tie
 * controls to ini keys and drive both loading and saving, while the check boxes are handled one by
 * one. BindTransferStartupDialogs hands the dialog and the notice to the start-up code as
 * callbacks.
 */
#include "transfer/ui/remote_dialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "platform/ui/application.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/startup_services.h"
#include "transfer/resend.h"
#include "transfer/send_target.h"

namespace transfer::ui {
namespace {

constexpr const char* kRemoteSection = "nuroremote";

// Null when the control is missing or is not a line edit, so the result must be tested before use.
QLineEdit* RemoteLineEdit(platform::ui::CDialog* d, int id) {
    platform::ui::CWnd* w = d->GetDlgItem(id);
    return w ? qobject_cast<QLineEdit*>(w->GetWidget()) : nullptr;
}

std::string RemoteReadText(const char* key, const char* defaultText) {
    std::string value;
    kv::IniReadString(kRemoteSection, key, defaultText, &value, shell::KolvantoIniPath().c_str());
    return value;
}

int RemoteReadInt(const char* key, int defaultValue) {
    return kv::IniReadInt(kRemoteSection, key, defaultValue, shell::KolvantoIniPath().c_str());
}

void RemoteWrite(const char* key, const std::string& value) {
    kv::IniWriteString(kRemoteSection, key, value.c_str(), shell::KolvantoIniPath().c_str());
}

// The text fields: control, key, default, longest text.
struct RemoteTextField {
    int id;
    const char* key;
    const char* defaultText;
    int maxLength;
};
// The table covers the ini file only. A new row also needs its own CopyText line in OnOK, or the
// running program will not get the value.
const RemoteTextField kRemoteTexts[] = {
    {CRemoteDlg::IDC_STORE_OWN_AE, "dicoms_aep", "", 255},  {CRemoteDlg::IDC_STORE_HOST, "dicoms_ipu", "", 20},
    {CRemoteDlg::IDC_STORE_AE, "dicoms_aeu", "", 255},      {CRemoteDlg::IDC_STORE_CALLED, "dicoms_acu", "", 255},
    {CRemoteDlg::IDC_READER_HOST, "dicomr_ipu", "", 20},    {CRemoteDlg::IDC_READER_AE, "dicomr_aeu", "", 255},
    {CRemoteDlg::IDC_READER_CALLED, "dicomr_acu", "", 255}, {CRemoteDlg::IDC_RIS_PATH, "ris_pfad", "", 255},
    {CRemoteDlg::IDC_RIS_NAME, "ris_name", "", 255},        {CRemoteDlg::IDC_PRINT_AE, "dicomprt_ae", "ARCHIV", 255},
    {CRemoteDlg::IDC_DICOM_ROOT, "dicom_root", "1.2.392.200036", 255},
};
// The port fields, read as unsigned numbers and written with "%u".
const RemoteTextField kRemotePorts[] = {
    {CRemoteDlg::IDC_STORE_OWN_PORT, "dicoms_portp", "", 10},
    {CRemoteDlg::IDC_STORE_PORT, "dicoms_portu", "", 10},
    {CRemoteDlg::IDC_READER_PORT, "dicomr_portu", "", 10},
    {CRemoteDlg::IDC_PRINT_PORT, "dicomprt_port", "1024", 10},
};

// A number beyond 65535 becomes 0 instead of wrapping: 70000 would otherwise turn into port 4464.
std::uint16_t RemotePortValue(unsigned long value) { return value <= 65535 ? static_cast<std::uint16_t>(value) : 0; }

// The program's modeless notice (the start-up resend, a failed worklist query).
std::unique_ptr<platform::ui::CDialog> resendNotice;

void ShowResendNotice(platform::ui::CWnd* parent, unsigned templateId) {
    // The assignment frees an earlier notice, so at most one exists. If its window cannot be made,
    // none is kept and the caller is not told. The event pass at the end leaves user input out, so
    // a click cannot start a command in the middle of the work.
    resendNotice = std::make_unique<platform::ui::CDialog>(templateId, parent);
    if (!resendNotice->Create(templateId, parent)) {
        resendNotice.reset();
        return;
    }
    controls::ui::TranslateWindowTexts(resendNotice.get());
    if (QWidget* w = resendNotice->GetWidget()) {
        w->adjustSize();
        w->raise();
        w->repaint();
    }
    // The work that shows it blocks the user-interface thread: the notice is drawn now.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DestroyResendNotice() {
    // Does nothing when no notice stands, as after a failed creation, so show and destroy need not
    // be paired exactly.
    if (!resendNotice) return;
    resendNotice->DestroyWindow();
    resendNotice.reset();
}

}  // namespace

CRemoteDlg::CRemoteDlg(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

// The second box depends on the first: without multiple orders it is cleared and greyed. Ticking
// the first again enables it but does not bring back its old tick.
void CRemoteDlg::EnableNoAutoOrder() {
    const bool multi = IsDlgButtonChecked(IDC_MULTI_ORDER) == 1;
    if (!multi) CheckDlgButton(IDC_NO_AUTO_ORDER, 0);
    if (platform::ui::CWnd* w = GetDlgItem(IDC_NO_AUTO_ORDER)) w->EnableWindow(multi);
}

bool CRemoteDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    for (const RemoteTextField& f : kRemoteTexts) {
        // The limit is set before the text goes in, so it already applies to the value from the
        // ini file.
        if (QLineEdit* e = RemoteLineEdit(this, f.id)) e->setMaxLength(f.maxLength);
        SetDlgItemText(f.id, RemoteReadText(f.key, f.defaultText));
    }
    for (const RemoteTextField& f : kRemotePorts) SetDlgItemText(f.id, RemoteReadText(f.key, f.defaultText));
    const int multi = RemoteReadInt("multi_auf", 0);
    CheckDlgButton(IDC_MULTI_ORDER, multi == 1);
    // The second value counts only when "multi_auf" is exactly 1, in line with the rule of
    // EnableNoAutoOrder.
    CheckDlgButton(IDC_NO_AUTO_ORDER, multi == 1 && RemoteReadInt("noautoauf", 0) != 0);
    CheckDlgButton(IDC_EXTERNAL, RemoteReadInt("dicoms_ext", 0) == 1);
    // One number sets a pair of buttons: 0 picks the print server and anything else the store
    // server. For the priority only 1 picks idle. Both default to 1 when the key is missing.
    const int stack = RemoteReadInt("ct_pr_st", 1);
    CheckDlgButton(IDC_PRINT_SERVER, stack == 0);
    CheckDlgButton(IDC_STORE_SERVER, stack != 0);
    const int priority = RemoteReadInt("priority", 1);
    CheckDlgButton(IDC_PRIORITY_NORMAL, priority != 1);
    CheckDlgButton(IDC_PRIORITY_IDLE, priority == 1);
    // Comes after the boxes are set, because it reads the state of the first one.
    EnableNoAutoOrder();
    return true;
}

bool CRemoteDlg::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // The base class handles the command first; the dependent box is then brought in line with the
    // clicked one.
    const bool result = CDialog::OnCommand(wParam, lParam);
    if (platform::HIWORD(wParam) == platform::BN_CLICKED && platform::LOWORD(wParam) == IDC_MULTI_ORDER) EnableNoAutoOrder();
    return result;
}

void CRemoteDlg::OnOK() {
    shell::RemoteNodeSettings& r = shell::RemoteNodes;
    for (const RemoteTextField& f : kRemoteTexts) {
        std::string text = GetDlgItemText(f.id);
        // Cut again here, because a control that is not a line edit got no limit when the dialog
        // opened.
        if (text.size() > static_cast<std::size_t>(f.maxLength)) text.resize(f.maxLength);
        RemoteWrite(f.key, text);
    }
    kv::CopyText(r.storeTitle, GetDlgItemText(IDC_STORE_OWN_AE));
    kv::CopyText(r.storeHost, GetDlgItemText(IDC_STORE_HOST));
    kv::CopyText(r.storeQueryTitle, GetDlgItemText(IDC_STORE_AE));
    kv::CopyText(r.storeCalledTitle, GetDlgItemText(IDC_STORE_CALLED));
    kv::CopyText(r.readerHost, GetDlgItemText(IDC_READER_HOST));
    kv::CopyText(r.readerTitle, GetDlgItemText(IDC_READER_AE));
    kv::CopyText(r.readerCalledTitle, GetDlgItemText(IDC_READER_CALLED));
    kv::CopyText(r.risPath, GetDlgItemText(IDC_RIS_PATH));
    kv::CopyText(r.risName, GetDlgItemText(IDC_RIS_NAME));
    kv::CopyText(r.printTitle, GetDlgItemText(IDC_PRINT_AE));
    kv::CopyText(r.dicomRoot, GetDlgItemText(IDC_DICOM_ROOT));

    // The index ties this array to the rows of kRemotePorts, and the four assignments below rely
    // on it: a changed row order or a fifth port must be followed in both places.
    unsigned long ports[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Reads leading digits only: "104x" gives 104, and an empty field gives 0, which is then
        // saved as "0".
        ports[i] = std::strtoul(GetDlgItemText(kRemotePorts[i].id).c_str(), nullptr, 10);
        char text[16];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(ports[i]));
        RemoteWrite(kRemotePorts[i].key, text);
    }
    r.storePort = RemotePortValue(ports[0]);
    r.storePeerPort = RemotePortValue(ports[1]);
    r.readerPort = RemotePortValue(ports[2]);
    r.printPort = RemotePortValue(ports[3]);

    const auto flag = [this](int id) { return IsDlgButtonChecked(id) == 1 ? 1 : 0; };
    r.multiOrder = flag(IDC_MULTI_ORDER);
    // Forced to 0 without multiple orders. The file gets the box itself further down, which
    // EnableNoAutoOrder has cleared in that case, so both agree.
    r.noAutoOrder = r.multiOrder ? flag(IDC_NO_AUTO_ORDER) : 0;
    // One button of the pair is enough: 1 stands for the store server and 0 for the print server,
    // as OnInitDialog reads it back.
    r.ctPrintStack = flag(IDC_STORE_SERVER);
    r.storeExternal = flag(IDC_EXTERNAL);
    // The priority class reaches the service programs at the next start.
    r.priority = flag(IDC_PRIORITY_IDLE);
    RemoteWrite("multi_auf", std::to_string(r.multiOrder));
    RemoteWrite("noautoauf", std::to_string(flag(IDC_NO_AUTO_ORDER)));
    RemoteWrite("ct_pr_st", std::to_string(r.ctPrintStack));
    RemoteWrite("dicoms_ext", std::to_string(r.storeExternal));
    RemoteWrite("priority", std::to_string(r.priority));
    // Last, since everything above still reads the controls.
    CDialog::OnOK();
}

// Returns the modal result, so the caller can tell OK, after which the settings are saved, from a
// cancel, which changes nothing.
int RunRemoteSettingsCommand(platform::ui::CWnd* parent) {
    CRemoteDlg dialog(parent);
    return static_cast<int>(dialog.DoModal());
}

void BindTransferStartupDialogs() {
    // The main window as it is when the dialog opens (none while the start-up has not made it).
    shell::StartupServices services = shell::BoundStartupServices();
    // The set of services already bound is fetched, this one member replaced and the whole bound
    // again, so the other services stay as they were.
    services.remoteSettingsDialog = [] { return RunRemoteSettingsCommand(platform::ui::AfxGetMainWnd()); };
    shell::BindStartupServices(std::move(services));
    // The resend code reaches the notice only through these two callbacks and needs no knowledge
    // of the dialog class.
    ResendNoticeSink sink;
    sink.show = [](unsigned templateId) { ShowResendNotice(platform::ui::AfxGetMainWnd(), templateId); };
    sink.destroy = DestroyResendNotice;
    BindResendNoticeSink(std::move(sink));
}

}  // namespace transfer::ui
