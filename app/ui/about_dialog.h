#pragma once
// The About box: the program's name with the language of its texts.
#include "platform/ui/dialog.h"

namespace app::ui {

// The program's version ("major.minor.patch"), fixed when it is built.
const char* ProgramVersionText();

class CAboutDlg : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 100, IDC_VERSION_LINE = 1763, IDC_PRODUCT_LINE = 1764 };

    CAboutDlg();
    ~CAboutDlg() override;

    const platform::MessageMap* GetMessageMap() const override { return &Map(); }
    static const platform::MessageMap& Map();

protected:
    // Caption "Info on <name>" (translated), "<name> [<language>]" and the program's version; no
    // control takes the focus.
    bool OnInitDialog() override;
};

}  // namespace app::ui
