#pragma once
// The dialog "Remoteeinstellungen" (135) with the DICOM node settings of [nuroremote], run by
// the main frame's command "Remote settings" (32791) and by the start-up when a remote setting
// is missing; and the modeless notices of the start-up resend (144, 253).
#include "platform/ui/dialog.h"

namespace transfer::ui {

class CRemoteDlg : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 135,
        IDC_STORE_OWN_AE = 1800,     // "dicoms_aep"
        IDC_STORE_OWN_PORT = 1801,   // "dicoms_portp"
        IDC_STORE_HOST = 1802,       // "dicoms_ipu"
        IDC_STORE_PORT = 1803,       // "dicoms_portu"
        IDC_STORE_AE = 1804,         // "dicoms_aeu"
        IDC_STORE_CALLED = 1805,     // "dicoms_acu"
        IDC_READER_HOST = 1806,      // "dicomr_ipu"
        IDC_READER_PORT = 1807,      // "dicomr_portu"
        IDC_READER_AE = 1808,        // "dicomr_aeu"
        IDC_READER_CALLED = 1809,    // "dicomr_acu"
        IDC_RIS_PATH = 1810,         // "ris_pfad"
        IDC_RIS_NAME = 1811,         // "ris_name"
        IDC_MULTI_ORDER = 1812,      // "multi_auf"
        IDC_NO_AUTO_ORDER = 1813,    // "noautoauf"
        IDC_PRINT_PORT = 1814,       // "dicomprt_port"
        IDC_PRINT_AE = 1815,         // "dicomprt_ae"
        IDC_DICOM_ROOT = 1816,       // "dicom_root"
        IDC_PRINT_SERVER = 1817,     // "ct_pr_st" 0
        IDC_STORE_SERVER = 1818,     // "ct_pr_st" 1
        IDC_EXTERNAL = 1819,         // "dicoms_ext"
        IDC_PRIORITY_NORMAL = 1820,  // "priority" 0
        IDC_PRIORITY_IDLE = 1821,    // "priority" 1
    };
    explicit CRemoteDlg(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void EnableNoAutoOrder();
};

// Command 32791: the dialog, modal; its result is not used.
int RunRemoteSettingsCommand(platform::ui::CWnd* parent);

// Binds what the start-up calls of these dialogs: CRemoteDlg for a missing remote setting and
// the resend notices (over the main window when there is one).
void BindTransferStartupDialogs();

}  // namespace transfer::ui
