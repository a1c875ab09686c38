#pragma once
// The measurement value strip window: modeless, topmost, laid over the top of the main frame's
// client area across its whole width; a caption and one read-only line (2036).
#include "platform/ui/dialog.h"

namespace measure::ui {

class CMessanzeige : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1058, IDC_VALUE = 2036 };
    explicit CMessanzeige(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
};

// The process-wide strip (its window exists only while shown).
CMessanzeige& ValueStripWindow();
// Binds the tool window "CMessanzeige" and the strip's texts to ValueStripWindow().
void BindValueStripWindow();

}  // namespace measure::ui
