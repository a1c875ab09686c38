/*
 * Lets the user edit display settings that live in shell globals and are mirrored in an ini file.
 * OnInitDialog fills the controls from the globals, OnCommand keeps the three second-screen
 * choices exclusive and their area fields in step, and OnOK reads the controls back. The Store
 * methods run in a fixed order, because the screen area depends on switches stored just before it.
 * OnOK then passes the new values to the magnifier and the status bar and calls afterOk, through
 * which RunAppearanceSettings has the frame redrawn.
 */
#include "app/ui/appearance_dialog.h"

#include <QWidget>
#include <algorithm>
#include <span>
#include <string>

#include "app/ui/progress_display.h"
#include "base/settings_file.h"
#include "controls/ui/control_pictures.h"
#include "controls/ui/dialog_texts.h"
#include "controls/ui/status_bar.h"
#include "imaging/image_display.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace app::ui {

using platform::UINT;

namespace {

// The switches in the order OK writes them; a radio pair is stored by its first or second
// button as the table names.
struct Switch {
    const char* section;
    const char* key;
    int control;
    // Points at the live setting, which is both the source when the dialog opens and the target on
    // OK.
    int* value;
};

const Switch kSwitches[] = {
    {"Screen", "syscolor", 1925, &shell::Screen.syscolor},   {"Screen", "black", 1904, &shell::Screen.black},
    {"Screen", "solid", 1905, &shell::Screen.solid},         {"Screen", "messcurs", 1907, &shell::Screen.messcurs},
    {"Screen", "roentvoll", 1917, &shell::Screen.roentvoll}, {"Screen", "dcmwcweg", 1919, &shell::Screen.dcmwcweg},
    {"Screen", "notoptool", 2041, &shell::Screen.notoptool}, {"Screen", "oldmode", 1926, &shell::Screen.oldmode},
    {"Screen", "normscal", 1927, &shell::Screen.normscal},   {"Screen", "aktslice", 2077, &shell::Screen.aktslice},
    {"Screen", "smartzoom", 1961, &shell::Screen.smartzoom}, {"Screen", "moni2", 1960, &shell::Screen.moni2},
    {"Screen", "moni2l", 1962, &shell::Screen.moni2l},       {"Screen", "moni2fk", 1963, &shell::Screen.moni2fk},
    {"Series", "usegradation", 2047, &shell::Series.useGradation}, {"Screen", "context", 2046, &shell::Screen.context},
};

// The other button of each radio pair (checked when the switch is 0).
constexpr struct {
    // Only the first button has a row in kSwitches; the second is derived from it. With black at
    // 0, 1904 is cleared and 1903 is checked.
    int first, second;
} kRadioPairs[] = {{1904, 1903}, {1905, 1906}, {1907, 1908}, {1917, 1916}, {1919, 1920}, {1926, 1946}};

// Numbers written unsigned after clamping.
struct ClampedNumber {
    const char* section;
    const char* key;
    int control;
    int* value;
    // Both limits are inclusive, and low must not exceed high or std::clamp is undefined.
    int low, high;
};

const ClampedNumber kFontNumbers[] = {
    {"FileView", "font", 1914, &shell::Fonts.fileView, 16, 72},
    {"Auftrag", "font", 1915, &shell::Fonts.order, 16, 72},
    {"KBefund", "font", 1918, &shell::Fonts.briefFinding, 16, 72},
};
// Kept apart from the font numbers because StoreNumbers writes the two menu values between the
// tables.
const ClampedNumber kTimeAndMagnifier[] = {
    {"Screen", "zoomtime", 1004, &shell::Screen.zoomTime, 50, 2000},
    {"Lupe", "dx", 2016, &shell::Magnifier.dx, 4, 5000},
    {"Lupe", "dy", 2017, &shell::Magnifier.dy, 4, 5000},
    {"Lupe", "zoom", 2018, &shell::Magnifier.zoom, 2, 10},
};

// The position in this list gives the radio button: entry i belongs to kButtonDefault + 1 + i, so
// 16 is 2031 and 48 is 2034. A new size needs a button at the matching id and wider ranges
// wherever + 4 is used.
constexpr int kButtonSizes[] = {16, 24, 32, 48};
constexpr int kButtonDefault = 2030, kMenuFontDefault = 2035, kMenuFont = 2036;

int FullWidth() { return platform::GetSystemMetrics(platform::SM_CXFULLSCREEN); }
// SM_CYFULLSCREEN leaves out the caption bar, so its height is added back.
int FullHeight() {
    return platform::GetSystemMetrics(platform::SM_CYFULLSCREEN) + platform::GetSystemMetrics(platform::SM_CYCAPTION);
}

void Write(const char* section, const char* key, long long value) {
    kv::IniWriteString(section, key, std::to_string(value).c_str(), shell::KolvantoIniPath().c_str());
}

}  // namespace

CErscheinung::CErscheinung(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

void CErscheinung::EnableScreenEdits(bool enable) {
    for (int id : {IDC_X, IDC_Y, IDC_DX, IDC_DY})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
}

// The side is 1 for right, -1 for left and 0 for an area starting at the origin with double width.
// With a full width of 1920 and ScreenLayout 1, side -1 gives x = -1920 and width 1920; the signed
// flag makes the negative number survive the cast to UINT. The fields are locked because their
// values are computed here.
void CErscheinung::ShowScreenArea(int side) {
    const int width = FullWidth() * shell::ScreenLayout;
    SetDlgItemInt(IDC_X, static_cast<UINT>(side * width), true);
    SetDlgItemInt(IDC_Y, 0, true);
    SetDlgItemInt(IDC_DX, static_cast<UINT>(side == 0 ? FullWidth() * 2 : width), true);
    SetDlgItemInt(IDC_DY, static_cast<UINT>(FullHeight()), true);
    EnableScreenEdits(false);
}

bool CErscheinung::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    for (const Switch& s : kSwitches) CheckDlgButton(s.control, *s.value ? 1 : 0);
    // Must follow the loop above, since it reads the state of the first buttons just set there.
    for (const auto& pair : kRadioPairs) CheckDlgButton(pair.second, IsDlgButtonChecked(pair.first) ? 0 : 1);

    // A size that is not in the list selects the default button. A stored 32 is found at index 2
    // and checks 2033.
    const int* size = std::find(std::begin(kButtonSizes), std::end(kButtonSizes), shell::Fonts.menuButton);
    CheckRadioButton(kButtonDefault, kButtonDefault + 4,
                     size == std::end(kButtonSizes) ? kButtonDefault
                                                    : kButtonDefault + 1 + static_cast<int>(size - kButtonSizes));
    // -1 stands for the default menu font; the number field then shows 0 instead of the marker.
    CheckDlgButton(kMenuFontDefault, shell::Fonts.menuFont == -1 ? 1 : 0);
    SetDlgItemInt(kMenuFont, shell::Fonts.menuFont == -1 ? 0u : static_cast<UINT>(shell::Fonts.menuFont), false);

    SetDlgItemInt(2060, static_cast<UINT>(shell::Screen.mousesense), true);
    SetDlgItemInt(IDC_X, static_cast<UINT>(shell::Screen.moni2fx), true);
    SetDlgItemInt(IDC_Y, static_cast<UINT>(shell::Screen.moni2fy), true);
    SetDlgItemInt(IDC_DX, static_cast<UINT>(shell::Screen.moni2fdx), true);
    SetDlgItemInt(IDC_DY, static_cast<UINT>(shell::Screen.moni2fdy), true);
    // Values are shown as they are held, even outside their limits; clamping happens only on OK.
    for (const auto& table : {std::span<const ClampedNumber>(kFontNumbers), std::span<const ClampedNumber>(kTimeAndMagnifier)})
        for (const ClampedNumber& n : table) SetDlgItemInt(n.control, static_cast<UINT>(*n.value), false);

    if (shell::Screen.moni2) {
        CheckDlgButton(IDC_LEFT_SCREEN, 0);
        CheckDlgButton(IDC_FIXED_SCREEN, 0);
        ShowScreenArea(1);
    }
    if (shell::Screen.moni2l) {
        CheckDlgButton(IDC_RIGHT_SCREEN, 0);
        CheckDlgButton(IDC_FIXED_SCREEN, 0);
        ShowScreenArea(-1);
    }
    // The stored numbers are set again because a block above may have replaced them through
    // ShowScreenArea and locked the fields.
    if (shell::Screen.moni2fk) {
        CheckDlgButton(IDC_RIGHT_SCREEN, 0);
        CheckDlgButton(IDC_LEFT_SCREEN, 0);
        SetDlgItemInt(IDC_X, static_cast<UINT>(shell::Screen.moni2fx), true);
        SetDlgItemInt(IDC_Y, static_cast<UINT>(shell::Screen.moni2fy), true);
        SetDlgItemInt(IDC_DX, static_cast<UINT>(shell::Screen.moni2fdx), true);
        SetDlgItemInt(IDC_DY, static_cast<UINT>(shell::Screen.moni2fdy), true);
        EnableScreenEdits(true);
    }
    // Comes last so that it overrides the blocks above: with this layout none of the three choices
    // can be picked, and the area is fixed at twice the full width.
    if (shell::ScreenLayout == 2) {
        for (int id : {IDC_RIGHT_SCREEN, IDC_LEFT_SCREEN, IDC_FIXED_SCREEN}) {
            CheckDlgButton(id, 0);
            if (CWnd* w = GetDlgItem(id)) w->EnableWindow(false);
        }
        ShowScreenArea(0);
    }
    return true;
}

// Only clicks on the three screen choices are handled here; everything else goes on to the base
// class.
bool CErscheinung::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    if (platform::HIWORD(wParam) == platform::BN_CLICKED) {
        if (id == IDC_RIGHT_SCREEN || id == IDC_LEFT_SCREEN) {
            CheckDlgButton(id == IDC_RIGHT_SCREEN ? IDC_LEFT_SCREEN : IDC_RIGHT_SCREEN, 0);
            CheckDlgButton(IDC_FIXED_SCREEN, 0);
            ShowScreenArea(id == IDC_RIGHT_SCREEN ? 1 : -1);
            return true;
        }
        if (id == IDC_FIXED_SCREEN) {
            CheckDlgButton(IDC_RIGHT_SCREEN, 0);
            CheckDlgButton(IDC_LEFT_SCREEN, 0);
            // The numbers on display stay, so editing starts from the area shown last.
            EnableScreenEdits(true);
            return true;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CErscheinung::StoreSwitches() {
    // Memory and file are updated together. StoreScreenArea relies on the moni2 switches already
    // holding the new state.
    for (const Switch& s : kSwitches) {
        *s.value = IsDlgButtonChecked(s.control) ? 1 : 0;
        Write(s.section, s.key, *s.value);
    }
}

void CErscheinung::StoreScreenArea() {
    // Text that is not a number reads as 0.
    const auto number = [this](int id) { return static_cast<int>(GetDlgItemInt(id, nullptr, true)); };
    shell::Screen.moni2fx = number(IDC_X);
    shell::Screen.moni2fy = number(IDC_Y);
    shell::Screen.moni2fdx = number(IDC_DX);
    shell::Screen.moni2fdy = number(IDC_DY);
    shell::Screen.mousesense = number(2060);
    Write("Screen", "mousesense", shell::Screen.mousesense);
    Write("Screen", "moni2fx", shell::Screen.moni2fx);
    Write("Screen", "moni2fy", shell::Screen.moni2fy);
    Write("Screen", "moni2fdx", shell::Screen.moni2fdx);
    Write("Screen", "moni2fdy", shell::Screen.moni2fdy);
    // With no second-screen choice active, the area in memory becomes the full main screen. This
    // comes after the writes, so the file keeps the numbers from the fields while the running
    // program holds 0, 0 and the full width and height.
    if (!shell::Screen.moni2 && !shell::Screen.moni2l && !shell::Screen.moni2fk) {
        shell::Screen.moni2fx = shell::Screen.moni2fy = 0;
        shell::Screen.moni2fdx = FullWidth();
        shell::Screen.moni2fdy = FullHeight();
    }
}

void CErscheinung::StoreNumbers() {
    // Unsigned fields: a sign or any other text reads as 0, which the clamp then raises.
    const auto clamped = [this](const ClampedNumber& n) {
        // Clamped as long long, so a huge entry does not turn negative: 4000000000 in a font field
        // becomes 72, whereas an int would have wrapped and ended at 16.
        const UINT typed = GetDlgItemInt(n.control, nullptr, false);
        *n.value = static_cast<int>(std::clamp<long long>(typed, n.low, n.high));
        Write(n.section, n.key, *n.value);
    };
    for (const ClampedNumber& n : kFontNumbers) clamped(n);
    const int checked = GetCheckedRadioButton(kButtonDefault, kButtonDefault + 4);
    // The range test keeps the index within 0 to 3. Button 2033 gives index 2 and so 32; the
    // default button, or none checked, gives -1.
    shell::Fonts.menuButton = checked > kButtonDefault && checked <= kButtonDefault + 4 ? kButtonSizes[checked - kButtonDefault - 1] : -1;
    Write("Menue", "button", shell::Fonts.menuButton);
    if (IsDlgButtonChecked(kMenuFontDefault)) {
        shell::Fonts.menuFont = -1;
    } else {
        // An empty field reads as 0 and is stored as 16, so -1 can only come from the default box.
        shell::Fonts.menuFont = static_cast<int>(std::clamp<long long>(GetDlgItemInt(kMenuFont, nullptr, false), 16, 72));
    }
    Write("Menue", "schrift", shell::Fonts.menuFont);
    for (const ClampedNumber& n : kTimeAndMagnifier) clamped(n);
}

void CErscheinung::OnOK() {
    StoreSwitches();
    StoreScreenArea();
    StoreNumbers();
    // Has to follow StoreNumbers, which has just clamped these values.
    imaging::SetMagnifierSetting(imaging::kMagnifierZoom, shell::Magnifier.zoom);
    imaging::SetMagnifierSetting(imaging::kMagnifierHeight, shell::Magnifier.dy);
    imaging::SetMagnifierSetting(imaging::kMagnifierWidth, shell::Magnifier.dx);
    // Under ControlledOperation the settings are still stored and the magnifier updated, but the
    // status bar colour and the callback are left out.
    if (!shell::ControlledOperation) {
        if (MainStatusBar)
            MainStatusBar->SetBkColor(shell::Screen.syscolor ? controls::ui::GetSysColor(controls::ui::COLOR_BTNFACE)
                                                      : controls::ui::kSkinColour);
        if (afterOk) afterOk();
    }
    // Called last, once the controls have been read and the new settings applied.
    CDialog::OnOK();
}

// The callback runs inside OnOK, while DoModal is still active, so it sees the stored settings;
// leaving the dialog without OK does not trigger it.
void RunAppearanceSettings(platform::ui::CWnd* frame) {
    CErscheinung dialog;
    dialog.afterOk = [frame] {
        if (!frame) return;
        // Sent rather than posted, so the command is handled before the repaint below is
        // requested.
        frame->SendMessage(platform::WM_COMMAND, shell::kReskinCommand, 0);
        // A full repaint with the new colours: every window of the frame, not only its own face.
        if (QWidget* w = frame->GetWidget()) {
            // findChildren descends through all levels by default, and update() only schedules a
            // paint, so repeated requests are merged.
            for (QWidget* child : w->findChildren<QWidget*>()) child->update();
            w->update();
        }
    };
    dialog.DoModal();
}

}  // namespace app::ui
