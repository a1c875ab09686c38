#pragma once
// The worklist settings dialog: the worklist service's and the worklist query's parameters of
// [nurowork] in "kolvanto.ini". It shows the file's values; OK writes them and takes them into
// the held WorklistSettings at once ("initowl" acts at the next start).
#include "platform/ui/dialog.h"

namespace orders::ui {

class CAdjWorklist : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 287,
        IDC_SERVICE_TITLE = 1744, IDC_SERVICE_PORT = 1745, IDC_OWN_TITLE = 1746, IDC_CALLED_TITLE = 1747,
        IDC_QUERY_PORT = 1748, IDC_QUERY_HOST = 1749, IDC_TIME_SLOT = 1750,
        IDC_INI_TO_WORKLIST = 1802, IDC_NO_NEW_VR = 1894, IDC_ACCEPT_INCOMPLETE = 1895,
    };
    explicit CAdjWorklist(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// Command 32944: the dialog, modal; nothing follows whatever it returns.
void RunWorklistSettingsDialog(platform::ui::CWnd* parent);

}  // namespace orders::ui
