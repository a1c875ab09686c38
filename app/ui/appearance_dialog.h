#pragma once
// "Application Appearance": the look-and-feel settings of "kolvanto.ini" ([Screen], [Series],
// list fonts, [Menue], [Lupe]). The dialog edits the process-wide values read at start-up in
// place, so most changes take effect at once; after OK the frame re-dresses its bars and
// repaints (not under controlled operation).
#include <functional>

#include "platform/ui/dialog.h"

namespace app::ui {

class CErscheinung : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 317 };
    enum : int {
        IDC_RIGHT_SCREEN = 1960, IDC_LEFT_SCREEN = 1962, IDC_FIXED_SCREEN = 1963,
        IDC_X = 1964, IDC_Y = 1965, IDC_DX = 1966, IDC_DY = 1967,
    };
    explicit CErscheinung(platform::ui::CWnd* parent = nullptr);

    // Run after OK stored everything, unless under controlled operation: the frame's re-skin
    // and repaint.
    std::function<void()> afterOk;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    // The second-screen fields for a screen to the right (1) or left (-1) of the main one, or
    // the whole double-width desktop (0); the four edits are then disabled.
    void ShowScreenArea(int side);
    void EnableScreenEdits(bool enable);
    void StoreSwitches();
    void StoreScreenArea();
    void StoreNumbers();
};

// Command 32969: the dialog, modal; after OK the frame gets its re-skin command 32985 and the
// main window is repainted with the new colours.
void RunAppearanceSettings(platform::ui::CWnd* frame);

}  // namespace app::ui
