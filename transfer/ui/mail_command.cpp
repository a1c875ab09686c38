#include "transfer/ui/mail_command.h"

#include <sstream>

#include "base/message_text.h"
#include "controls/ui/dialog_texts.h"
#include "platform/mail.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "transfer/image_export.h"

namespace transfer::ui {
namespace {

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
    server.host = app::Modes.smtpHost;
    server.port = app::Modes.smtpPort;
    server.from = app::Modes.smtpFrom;
    server.user = app::Modes.smtpUser;
    server.tls = app::Modes.smtpTls != 0;
    // An unreadable or too open password file sends without a password: the server refuses.
    if (app::Modes.smtpPassFile[0]) platform::ReadMailPassword(app::Modes.smtpPassFile, &server.password);
    return server;
}

void ShowMailResult(platform::MailResult result) {
    using platform::MailResult;
    const char* text = nullptr;
    switch (result) {
        case MailResult::kLoginFailure: text = "MAPI_LOGIN_FAILURE"; break;
        case MailResult::kAttachmentOpenFailure: text = "MAPI_ATTACHMENT_OPEN_FAILURE"; break;
        case MailResult::kFailure: text = "MAPI_UNSPECIFIED_ERROR"; break;
        default: return;
    }
    platform::MessageBox(text, app::ProgramDisplayName);
}

}  // namespace

CMailComposeDlg::CMailComposeDlg(platform::ui::CWnd* parent, std::vector<std::string> names)
    : CDialog(IDD, parent), names_(std::move(names)) {}

bool CMailComposeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    std::string list;
    for (const std::string& n : names_) list += (list.empty() ? "" : ", ") + n;
    SetDlgItemText(IDC_NAMES, list);
    return true;
}

void CMailComposeDlg::OnOK() {
    to = GetDlgItemText(IDC_TO);
    subject = GetDlgItemText(IDC_SUBJECT);
    text = GetDlgItemText(IDC_TEXT);
    CDialog::OnOK();
}

void RunMailShownImages(platform::ui::CWnd* frame) {
    if (app::OpenDocumentTable.count < 1) return;
    platform::MailServer server = ServerFromSettings();
    if (server.host.empty()) {
        // Mail goes out over SMTP here, so the box also says where the server is set.
        const std::string text =
            std::string(kv::Translate("No installed mail software could be found!\nPlease check the installation of the mail software.")) +
            "\n\n" + kv::Translate("The mail server is set in kolvanto.ini, section [PicSend], key \"SmtpHost\" "
                                     "(and \"SmtpPort\", \"SmtpFrom\").");
        platform::MessageBox(text.c_str(), app::ProgramDisplayName);
        return;
    }
    MailExport files;
    {
        platform::WaitCursorScope wait;
        files = ExportImagesForMail();
    }
    CMailComposeDlg dialog(frame, files.names);
    if (dialog.DoModal() == platform::IDOK) {
        platform::MailMessage message{Recipients(dialog.to), dialog.subject, dialog.text, files.paths, files.names};
        platform::WaitCursorScope wait;
        ShowMailResult(platform::SendMail(server, message));
    }
    DeleteMailExport();
}

}  // namespace transfer::ui
