/*
 * Moves filter settings between ini files and dialog controls. The organ-filter and unsharp-mask
 * dialogs are driven by key tables: opening reads each value, limits it to the range of its kind
 * and shows it with two decimals, and writing limits the typed text in the same way. OK and
 * "Set-CD" share one Write method per dialog and differ in the target file. The local-enhancement
 * dialog handles its two whole numbers directly.
 */
#include "processing/ui/filter_settings_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "platform/paths.h"
#include "processing/filter_settings.h"
#include "shell/shell_state.h"

namespace processing::ui {
namespace {

using Kind = FilterValueKind;

// Control ids per section in the order of the keys.
constexpr int kControls[4][11] = {
    {1650, 1651, 1652, 1653, 1654, 1655, 1656, 1657, 1690, 1658, 1659},
    {1660, 1661, 1662, 1663, 1664, 1665, 1666, 1667, 1692, 1668, 1669},
    {1670, 1671, 1672, 1673, 1674, 1675, 1676, 1677, 1691, 1678, 1679},
    {1680, 1681, 1682, 1683, 1684, 1685, 1686, 1687, 1693, 1688, 1689},
};

std::string Format(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f", v);
    return text;
}

}  // namespace

// ---- organ filters ----

CAdjOrgFilter::CAdjOrgFilter(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CAdjOrgFilter::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const std::string file = shell::MedfilterIniPath();
    // The handle saves opening the file anew for each of the 44 values. It can be negative when
    // the open fails; the reads are still made with it, and just the close is skipped.
    const int handle = kv::IniOpen(file.c_str());
    for (int s = 0; s < 4; ++s) {
        char section[24];
        std::snprintf(section, sizeof section, "organflt%d", s);
        for (int k = 0; k < 11; ++k) {
            // The column in kControls and the index in kOrganFilterKeys must stay in step, since
            // nothing but the position ties a control to its key.
            const OrganFilterKey& key = kOrganFilterKeys[k];
            if (key.kind == Kind::Check)
                CheckDlgButton(kControls[s][k], ReadFilterInt(handle, section, key.key, 0) != 0 ? 1 : 0);
            else
                SetDlgItemText(kControls[s][k],
                               Format(ClampFilterValue(key.kind, ReadFilterDecimal(handle, section, key.key, kOrganFilterDefaults[s][k]))));
        }
    }
    if (handle >= 0) kv::IniClose(handle);
    // This switch belongs to another ini file and to no single filter, so it is read outside the
    // loop.
    CheckDlgButton(IDC_NOAUTOLOAD,
                   kv::IniReadInt("organflt", "noautoload", 0, shell::KolvantoIniPath().c_str()) != 0 ? 1 : 0);
    return true;
}

// Writes the filter values to the file given. The "noautoload" switch goes to the path from
// KolvantoIniPath in either case.
void CAdjOrgFilter::Write(const char* medfilterFile) {
    for (int s = 0; s < 4; ++s) {
        char section[24];
        std::snprintf(section, sizeof section, "organflt%d", s);
        for (int k = 0; k < 11; ++k) {
            const OrganFilterKey& key = kOrganFilterKeys[k];
            const int id = kControls[s][k];
            // Typed text is parsed, limited and formatted again, so the file gets a number within
            // the limits of its kind. The control itself is not updated and keeps showing what was
            // typed.
            const std::string value =
                key.kind == Kind::Check
                    ? std::string(IsDlgButtonChecked(id) ? "1" : "0")
                    : Format(ClampFilterValue(key.kind, kv::IniParseDouble(GetDlgItemText(id).c_str())));
            kv::IniWriteString(section, key.key, value.c_str(), medfilterFile);
        }
    }
    kv::IniWriteString("organflt", "noautoload", IsDlgButtonChecked(IDC_NOAUTOLOAD) ? "1" : "0",
                       shell::KolvantoIniPath().c_str());
}

// Saving comes first because the values are read from the controls, which must still exist; the
// base call then ends the dialog.
void CAdjOrgFilter::OnOK() {
    Write(shell::MedfilterIniPath().c_str());
    CDialog::OnOK();
}

// Returning without the base call keeps the dialog open, so the same values can still be saved
// with OK.
bool CAdjOrgFilter::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == IDC_SET_CD) {
        Write(shell::ViewerCdMedfilterIniPath().c_str());
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- unsharp-mask presets ----

namespace {

// One row ties an ini key to its control, the kind that sets its limits, and the default used when
// reading.
struct UMaskKey {
    const char* key;
    int id;
    Kind kind;
    const char* def;
};

// Loading and saving both run over this table, so a new value needs a row here and a control in
// the dialog. The defaults are texts and take the same way as stored values: "10.0" is shown as
// "10.00" if it lies within the limits.
constexpr UMaskKey kUMaskKeys[4] = {
    {"kern_m1", CUMask::IDC_KERN_M1, Kind::Kernel, "1.0"},
    {"multi1", CUMask::IDC_MULTI1, Kind::Multiplier, "0.50"},
    {"kern_m2", CUMask::IDC_KERN_M2, Kind::Kernel, "10.0"},
    {"multi2", CUMask::IDC_MULTI2, Kind::Multiplier, "0.30"},
};

}  // namespace

CUMask::CUMask(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CUMask::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const int handle = kv::IniOpen(shell::MedfilterIniPath().c_str());
    for (const UMaskKey& k : kUMaskKeys)
        SetDlgItemText(k.id, Format(ClampFilterValue(k.kind, ReadFilterDecimal(handle, "umask", k.key, k.def))));
    // As in the organ-filter dialog, just a handle that was really opened is closed.
    if (handle >= 0) kv::IniClose(handle);
    return true;
}

// Shared by OK and "Set-CD"; the caller picks the file.
void CUMask::Write(const char* medfilterFile) {
    for (const UMaskKey& k : kUMaskKeys)
        kv::IniWriteString("umask", k.key,
                           Format(ClampFilterValue(k.kind, kv::IniParseDouble(GetDlgItemText(k.id).c_str()))).c_str(),
                           medfilterFile);
}

void CUMask::OnOK() {
    Write(shell::MedfilterIniPath().c_str());
    CDialog::OnOK();
}

bool CUMask::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == IDC_SET_CD) {
        Write(shell::ViewerCdMedfilterIniPath().c_str());
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- local enhancement ----

CLocEnh::CLocEnh(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

// Without stored values the fields start with 16 for "frac" and 3 for "kern".
bool CLocEnh::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const std::string file = shell::MedfilterIniPath();
    SetDlgItemInt(IDC_FRAC, static_cast<platform::UINT>(kv::IniReadInt("locenhance", "frac", 16, file.c_str())),
                  false);
    SetDlgItemInt(IDC_KERN, static_cast<platform::UINT>(kv::IniReadInt("locenhance", "kern", 3, file.c_str())),
                  false);
    return true;
}

// Both fields are read and written back as unsigned whole numbers, without the kind limits used in
// the other two dialogs.
void CLocEnh::OnOK() {
    const std::string file = shell::MedfilterIniPath();
    char text[32];
    // One buffer serves both values, so the first must be written to the file before the second is
    // formatted.
    std::snprintf(text, sizeof text, "%u", GetDlgItemInt(IDC_FRAC, nullptr, false));
    kv::IniWriteString("locenhance", "frac", text, file.c_str());
    std::snprintf(text, sizeof text, "%u", GetDlgItemInt(IDC_KERN, nullptr, false));
    kv::IniWriteString("locenhance", "kern", text, file.c_str());
    CDialog::OnOK();
}

}  // namespace processing::ui
