#pragma once
// The collage dialog: 48 picture buttons, one per page layout; a click computes the layout for
// the target's page and ends the dialog with 0, "Cancel" or the close box with -100.
#include "platform/ui/dialog.h"
#include "print/collage_layout.h"

namespace print::ui {

class CCollage : public platform::ui::CDialog, public print::CollageLayout {
public:
    enum : platform::UINT { IDD = 178 };
    explicit CCollage(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

}  // namespace print::ui
