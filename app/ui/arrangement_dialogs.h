#pragma once
// The two dialogs of the image arrangement: the image matrix (the rows and columns of the
// fixed arrangement) and "Display splitting" (six matrices at one click, closing the oldest
// images that do not fit).
#include <QImage>

#include "platform/ui/dialog.h"

namespace app::ui {

// Dialog 277 "Image matrix": rows 1736 and columns 1737 of the fixed arrangement, each stored
// as 1 to 16 on OK.
class CAdjFixArr : public platform::ui::CDialog {
public:
    explicit CAdjFixArr(platform::ui::CWnd* parent = nullptr) : CDialog(277, parent) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// Dialog 1047 "Display splitting": buttons 2054 to 2059 with the pictures 1061 to 1066 choose
// 1/1, 1/2, 2/1, 2/2, 2/3 or 3/3 and end the dialog with 0.
class CTeilmenue : public platform::ui::CDialog {
public:
    explicit CTeilmenue(platform::ui::CWnd* parent = nullptr) : CDialog(1047, parent) {}

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

// The pictures 1061 to 1066: the matrix of their button drawn as cells (a null image for any
// other id).
QImage SplittingPicture(int id);

}  // namespace app::ui
