/*
 * Mails the shown images: they are exported to files, a small dialog collects recipients and text,
 * the mail is sent and a box reports a failure. The server data are taken afresh from shell::Modes
 * on each run. While a second thread sends, the calling thread pumps window events and follows an
 * atomic percentage and an atomic done flag; the result and the error text are read after the
 * join. The exported files must outlast the send, so DeleteMailExport comes last.
 */
#include "transfer/ui/mail_command.h"

#include <atomic>
#include <sstream>
#include <thread>
#include <utility>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "platform/mail.h"
#include "platform/message_box.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/event_pump.h"
#include "platform/wait_cursor.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "transfer/image_export.h"

namespace transfer::ui {
namespace {

// Splits at semicolons and then at white space: "ann; bob carl;" gives the three entries ann, bob
// and carl. Empty parts add nothing, so an empty text gives an empty list.
std::vector<std::string> Recipients(const std::string& text) {
    std::vector<std::string> list;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ';'))
        for (std::istringstream words(item); words >> item;) list.push_back(item);
    return list;
}

platform::MailServer ServerFromSettings() {
    platform::MailServer server;
    server.host = shell::Modes.smtpHost;
    server.port = shell::Modes.smtpPort;
    server.from = shell::Modes.smtpFrom;
    server.user = shell::Modes.smtpUser;
    // The two tests differ on purpose of the value: anything but 0 asks for encryption, but only
    // exactly 1 permits the plain login. A stray 2 in both therefore means encrypted and no plain
    // login.
    server.tls = shell::Modes.smtpTls != 0;
    server.allowPlainLogin = shell::Modes.smtpAllowPlain == 1;
    server.caFile = shell::Modes.smtpCaFile;
    // An unreadable or too open password file sends without a password: the server refuses.
    if (shell::Modes.smtpPassFile[0]) platform::ReadMailPassword(shell::Modes.smtpPassFile, &server.password);
    return server;
}

}  // namespace

CMailComposeDlg::CMailComposeDlg(platform::ui::CWnd* parent, std::vector<std::string> names)
    : CDialog(IDD, parent), names_(std::move(names)) {}

bool CMailComposeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // One name a line in a read-only field that scrolls: a long list keeps the dialog's width.
    std::string list;
    // The line break goes in front of each further name, so the list does not end in an empty
    // line.
    for (const std::string& n : names_) list += (list.empty() ? "" : "\r\n") + n;
    SetDlgItemText(IDC_NAMES, list);
    if (platform::ui::CWnd* names = GetDlgItem(IDC_NAMES)) names->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    return true;
}

// Copies the fields into the public members before the base class ends the dialog, because the
// caller reads them after DoModal has returned. After a cancel they are still empty.
void CMailComposeDlg::OnOK() {
    to = GetDlgItemText(IDC_TO);
    // As typed: the mail carries them in UTF-8, so letters outside 1252 arrive.
    for (auto [id, field] : {std::pair{IDC_SUBJECT, &subject}, std::pair{IDC_TEXT, &text}}) {
        platform::ui::CWnd* c = GetDlgItem(id);
        *field = c ? c->GetWindowTextUtf8() : std::string();
    }
    CDialog::OnOK();
}

void RunMailShownImages(platform::ui::CWnd* frame) {
    if (shell::OpenDocumentTable.count < 1) return;
    platform::MailServer server = ServerFromSettings();
    // Tested before the export, so no files are made when there is no server to send them to.
    if (server.host.empty()) {
        // Mail goes out over SMTP here, so the box also says where the server is set.
        const std::string text =
            std::string(kv::Translate("No installed mail software could be found!\nPlease check the installation of the mail software.")) +
            "\n\n" + kv::Translate("The mail server is set in kolvanto.ini, section [PicSend], key \"SmtpHost\" "
                                     "(and \"SmtpPort\", \"SmtpFrom\").");
        platform::MessageBox(text.c_str(), shell::ProgramDisplayName);
        return;
    }
    MailExport files;
    {
        // The inner block ends the wait cursor before the dialog opens.
        platform::WaitCursorScope wait;
        files = ExportImagesForMail();
    }
    CMailComposeDlg dialog(frame, files.names);
    if (dialog.DoModal() == platform::IDOK) {
        // Paths and names are passed as two lists from the same export, so both must keep the same
        // order and length.
        platform::MailMessage message{Recipients(dialog.to), dialog.subject, dialog.text, files.paths, files.names, true};
        std::string detail;
        const platform::MailResult result = SendMailKeepingWindowAlive(server, message, &detail);
        ShowMailResult(result, server, detail);
    }
    // Runs after a cancel and after a failed send as well, so the exported files do not stay
    // behind.
    DeleteMailExport();
}

platform::MailResult SendMailKeepingWindowAlive(const platform::MailServer& server, const platform::MailMessage& message,
                                                std::string* detail) {
    platform::WaitCursorScope wait;
    std::atomic<bool> done{false};
    std::atomic<int> percent{0};
    platform::MailResult result = platform::MailResult::kFailure;
    std::string text;
    // The lambda works on this function's locals by reference, so the function must not return
    // before the join. It sets done last, when result and text are already written.
    std::thread sender([&] {
        result = platform::SendMail(server, message, &text, &percent);
        done = true;
    });
    // What the wait is for, not only a bar that stays empty until the upload begins.
    const std::string sending = kv::FormatText(kv::Translate("Sending the mail to %s ..."), platform::MailServerName(server).c_str());
    for (;;) {
        // Written before done is tested, so even a send that ends at once shows its text. The
        // figure stops at 99; 100 appears only after the join.
        shell::SetStatusBarText((sending + " " + std::to_string(std::min(99, percent.load())) + "%").c_str());
        if (done) break;
        platform::ui::PumpingSleep(100);
    }
    // Required even though done is set: destroying a joinable std::thread ends the program.
    sender.join();
    shell::ShowProgress(100);
    if (detail) *detail = text;
    return result;
}

// Only kFailure uses the detail text; the other failures have fixed wording. A result without a
// case of its own, such as a sent mail, leaves through default without a box.
void ShowMailResult(platform::MailResult result, const platform::MailServer& server, const std::string& detail) {
    using platform::MailResult;
    const std::string name = platform::MailServerName(server);
    std::string text;
    switch (result) {
        case MailResult::kLoginFailure:
            text = std::string("MAPI_LOGIN_FAILURE\n\n") +
                   kv::FormatText(kv::Translate("The mail server %s refused the login."), name.c_str());
            break;
        case MailResult::kAttachmentOpenFailure: text = "MAPI_ATTACHMENT_OPEN_FAILURE"; break;
        case MailResult::kFailure:
            text = std::string("MAPI_UNSPECIFIED_ERROR\n\n") +
                   kv::FormatText(kv::Translate("The mail server %s could not take the mail: %s"), name.c_str(), detail.c_str());
            break;
        case MailResult::kTimedOut:
            text = std::string("MAPI_UNSPECIFIED_ERROR\n\n") +
                   kv::FormatText(kv::Translate("The mail server %s stopped answering; the mail was not sent."), name.c_str());
            break;
        case MailResult::kTlsUnavailable:
            text = kv::FormatText(kv::Translate("The mail server %s offers no encrypted connection (STARTTLS), so the mail was "
                                            "not sent: the password and the images would travel readable.\nTo send "
                                            "unencrypted all the same, set \"SmtpAllowPlain=1\" in kolvanto.ini, section "
                                            "[PicSend]."),
                              name.c_str());
            break;
        default: return;
    }
    platform::MessageBox(text, shell::ProgramDisplayName);
}

}  // namespace transfer::ui
