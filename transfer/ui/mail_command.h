#pragma once
// "Send all shown images as mail" (32992): the shown images as JPEG attachments of one mail,
// composed in a small dialog and sent through the mail server of [PicSend].
#include <string>
#include <vector>

#include "platform/mail.h"
#include "platform/ui/dialog.h"

namespace transfer::ui {

class CMailComposeDlg : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 3992, IDC_TO = 3993, IDC_SUBJECT = 3994, IDC_TEXT = 3995, IDC_NAMES = 3997 };
    CMailComposeDlg(platform::ui::CWnd* parent, std::vector<std::string> names);
    std::string to, subject, text;  // to in 1252; subject and text in UTF-8, as typed

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::vector<std::string> names_;
};

void RunMailShownImages(platform::ui::CWnd* frame);

// Sends on a thread of its own while the window keeps being served and the status bar follows
// the upload; returns once the send ended (each of its phases is bounded).
platform::MailResult SendMailKeepingWindowAlive(const platform::MailServer& server, const platform::MailMessage& message,
                                                std::string* detail);
// The box of a send's result, naming the server (none for a sent mail).
void ShowMailResult(platform::MailResult result, const platform::MailServer& server, const std::string& detail);

}  // namespace transfer::ui
