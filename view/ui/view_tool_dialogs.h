#pragma once
// The image comparison window and the main-frame commands of the view's tool dialogs: 32954
// (CT preset editor), 33079 and 33005 (comparison window open and close).
#include "platform/ui/dialog.h"

namespace view::ui {

class CBVergleich : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1042, IDC_TEXT = 1964 };
    CBVergleich() : CDialog(IDD) {}

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

// The one comparison window object of the run.
CBVergleich& ComparisonWindow();
inline constexpr char kComparisonClass[] = "CBVergleich";

// The view's left click: while the comparison collects picks the clicked document becomes a
// pick and the window, when it exists, is told (33031). False when no window was told.
bool PickForComparison(class CKolvan32View* view);

void RegisterViewToolCommandArms(platform::ui::CWnd* mainFrame);

}  // namespace view::ui
