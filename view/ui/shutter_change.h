#pragma once
// The shutter choice: whether the X-ray shutter is to be added to, changed or deleted. It ends
// with the pressed button's id (view::kShutterAdd, kShutterChange, kShutterDelete,
// kShutterCancel); "Add" is not offered where only one field can exist.
#include "platform/ui/dialog.h"

namespace view::ui {

class CShutterChange : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 270 };
    explicit CShutterChange(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    bool addOffered_ = true;
};

}  // namespace view::ui
