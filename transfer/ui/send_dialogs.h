#pragma once
// The send dialogs: "Send active image to..." (218), which offers the eight connections on
// buttons and opens each in the editor, and "External connections" (219), the editor of one
// connection. The commands "Send image" (view, 32854) and "Image transmission path" (main
// frame, 32853) run them.
#include <vector>

#include "document/kolvan32_doc.h"
#include "platform/cmd_target.h"
#include "platform/ui/dialog.h"
#include "transfer/send_target.h"

namespace transfer::ui {

class CSendTo : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 218, IDC_FIRST_SEND = 1543, IDC_FIRST_EDIT = 1551 };
    // editOnly: the main frame's settings command, where a send button only closes the dialog.
    explicit CSendTo(platform::ui::CWnd* parent = nullptr, bool editOnly = false);

    // The chosen connection after IDOK (its name is not read).
    SendToTarget target;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void LabelButton(int n);
    bool editOnly_;
};

class CAdjSendTo : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 219,
        IDC_NAME = 1381, IDC_PATH = 1383, IDC_USER = 1518, IDC_PASSWORD = 1517, IDC_HOST = 1523, IDC_PORT = 1333,
        IDC_OWN_AE = 1769, IDC_PEER_AE = 1770,
        IDC_FILE = 1771, IDC_FTP = 1520, IDC_STORE = 1773,
        IDC_OWN_FILE = 2071, IDC_DCM = 2072,
    };
    explicit CAdjSendTo(platform::ui::CWnd* parent = nullptr);

    int n = 0;  // the connection edited; set before DoModal

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int Transport() const;
    void EnableByTransport(int transport);
    // The checks of OK in their order; false after the box of the first that fails.
    bool ChecksPass();
};

// Command 32854: the dialog, then the send of the view's record over the chosen connection.
void RunSendImageCommand(platform::ui::CWnd* parent, CKolvan32Doc* document);
// Command 32853: the same dialog to edit the connections.
void RunSendTargetsCommand(platform::ui::CWnd* parent);

// The update handler of 32854 on the document of the active view, and of 32867.
void OnUpdateSendImage(platform::CCmdUI* ui, const CKolvan32Doc* document);
void OnUpdateSendDicomStore(platform::CCmdUI* ui, const CKolvan32Doc* document);

}  // namespace transfer::ui
