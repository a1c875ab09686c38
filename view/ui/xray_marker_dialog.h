#pragma once
// The X-ray marker choice: a side or projection word, or a free comment, to be burnt into the
// image. Ends with IDOK and the text and size code set, or IDCANCEL.
#include <string>

#include "platform/ui/dialog.h"

namespace view::ui {

class CRoentKenn : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1036, IDC_COMMENT = 2013 };
    explicit CRoentKenn(platform::ui::CWnd* parent = nullptr);

    std::string text;  // translated
    int sizeCode = 8;  // millimetres

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

}  // namespace view::ui
