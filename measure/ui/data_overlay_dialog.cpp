/*
 * Moves the overlay settings between shell::Overlay, the dialog's controls and a settings file.
 * The flag and height keys come from the shell's lists, and the table here ties each flag key to
 * its check box. OnInitDialog fills the controls from memory; WriteControls goes the other way for
 * both OK and the viewer CD copy, updating memory and file together. The smart shutter is handled
 * apart, in OnInitDialog and OnOK, because a change to it needs the images reloaded.
 */
#include "measure/ui/data_overlay_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "measure/overlay_settings.h"
#include "platform/file_names.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace measure::ui {

namespace {

// Ties a key of the [Overlay] section to the dialog control that shows it.
struct OverlayControl {
    const char* key;
    int id;
};

// The control of each [Overlay] flag ("datengl" is the radio pair).
constexpr OverlayControl kOverlayControls[] = {
    {"name", 1613},        {"oname", 1636},        {"pcomment", 1637},   {"dob", 1614},        {"patid", 1615},
    {"opatid", 1895},      {"sex_age", 1616},      {"titel_farbe", 2027}, {"zuchtbuch", 2040}, {"zuchttier", 2030},
    {"kisid", 2037},       {"tiernr", 2036},       {"lebensnr", 2033},   {"transponder", 2031}, {"ring", 2032},
    {"kastriert", 2028},   {"stall", 2029},        {"tatoo", 2034},      {"bodypart", 1617},   {"studydesc", 1638},
    {"protoname", 1960},   {"slice", 1618},        {"no_tilt", 1619},    {"refphys", 1635},    {"operator", 1640},
    {"institut", 1620},    {"instadress", 2041},   {"zoom", 1639},       {"station", 1621},    {"commend", 1622},
    {"recodiam", 1623},    {"kernel", 1624},       {"atime", 1625},      {"halter", 1642},     {"hstrasse", 1643},
    {"hort", 1644},        {"htelefon", 1645},     {"kv_ma", 1626},      {"time_slice", 1627}, {"mas", 1628},
    {"contrast", 1629},    {"wincw", 1630},        {"apatid", 1631},     {"bkomm", 1775},      {"sekomm", 1777},
    {"stkomm", 1776},      {"dap", 1752},          {"lgm", 1633},        {"sens", 1641},       {"orient", 1632},
    {"lineal", 259},       {"cut", 1634},          {"autotext", 1735},   {"smallscribor", 2046}, {"organonly", 1738},
};

// Gives 0 for a key that isn't in the table, such as "datengl"; OnInitDialog then sets no check
// box, and WriteControls reads the radio pair before it would look up an id.
int OverlayControlId(const char* key) {
    for (const OverlayControl& c : kOverlayControls)
        if (std::strcmp(c.key, key) == 0) return c.id;
    return 0;
}

// Matched by index with shell::OverlayHeightKeys(), so both must keep the same order, and that
// list may not grow past these three without a new control here.
const int kHeightControls[] = {CDataOvl::IDC_HEIGHT_CTMR, CDataOvl::IDC_HEIGHT_VIDEO, CDataOvl::IDC_HEIGHT_ROENT};

std::string OverlayNumberText(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

CDataOvl::CDataOvl(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CDataOvl::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The copy button is usable if the viewer's file could be read and written on opening;
    // CopyToViewerCd tests again, as that can change while the dialog is open.
    if (platform::ui::CWnd* copy = GetDlgItem(IDC_VIEW_CD))
        copy->EnableWindow(platform::ReadableAndWritable(shell::ViewerCdKolvantoIniPath()));
    for (const shell::OverlayFlagKey& k : shell::OverlayFlagKeys())
        if (const int id = OverlayControlId(k.key)) CheckDlgButton(id, shell::Overlay.*k.field ? 1 : 0);
    CheckRadioButton(IDC_DATE_YMD, IDC_DATE_DMY, shell::Overlay.datengl ? IDC_DATE_YMD : IDC_DATE_DMY);
    // Kept so that OnOK can tell whether the choice changed and the images need reloading.
    shownSmartShutter_ = shell::SmartShutterActive;
    CheckDlgButton(IDC_SMART_SHUTTER, shownSmartShutter_ ? 1 : 0);
    const auto heights = shell::OverlayHeightKeys();
    for (std::size_t i = 0; i < heights.size(); ++i)
        SetDlgItemText(kHeightControls[i], OverlayNumberText("%.2f", shell::Overlay.*heights[i].field));
    if (platform::ui::CWnd* shutter = GetDlgItem(IDC_SMART_SHUTTER)) shutter->EnableWindow(shell::OperatingMode <= shell::kModeImageEditing);
    return true;
}

// Writes the keys in the order of OverlayFlagKeys(), with the text heights put in right after
// "cut". Keys skipped for the viewer copy keep their value in memory too.
void CDataOvl::WriteControls(const char* file, bool viewerCopy) {
    const auto writeFlag = [&](const shell::OverlayFlagKey& k) {
        // A check state other than 1 counts as off.
        const int on = std::strcmp(k.key, "datengl") == 0 ? (IsDlgButtonChecked(IDC_DATE_YMD) == 1 ? 1 : 0)
                                                          : (IsDlgButtonChecked(OverlayControlId(k.key)) == 1 ? 1 : 0);
        shell::Overlay.*k.field = on;
        kv::IniWriteString("Overlay", k.key, on ? "1" : "0", file);
    };
    const auto writeHeights = [&] {
        const auto heights = shell::OverlayHeightKeys();
        for (std::size_t i = 0; i < heights.size(); ++i) {
            char text[256] = {};
            GetDlgItemText(kHeightControls[i], text, sizeof text);
            // The typed text is parsed and passed through OverlayTextHeight, and its result is
            // what gets kept. Memory holds the full value while the file gets two decimals: 1.256
            // is written as 1.26.
            const double value = shell::OverlayTextHeight(kv::IniParseDouble(text));
            shell::Overlay.*heights[i].field = value;
            kv::IniWriteString("Overlay", heights[i].key, OverlayNumberText("%.2f", value).c_str(), file);
        }
    };
    // Looked up beforehand because the viewer copy writes this flag when the loop reaches "cut",
    // not at its own place in the list.
    const shell::OverlayFlagKey* organOnly = nullptr;
    for (const shell::OverlayFlagKey& k : shell::OverlayFlagKeys())
        if (std::strcmp(k.key, "organonly") == 0) organOnly = &k;
    for (const shell::OverlayFlagKey& k : shell::OverlayFlagKeys()) {
        if (viewerCopy) {
            // The viewer shows no address and no series or study comments; it takes "organonly"
            // before the text heights.
            if (!std::strcmp(k.key, "instadress") || !std::strcmp(k.key, "sekomm") || !std::strcmp(k.key, "stkomm")) continue;
            // Written at "cut" instead; without this skip it would be written twice.
            if (!std::strcmp(k.key, "organonly")) continue;
        }
        writeFlag(k);
        if (!std::strcmp(k.key, "cut")) {
            if (viewerCopy && organOnly) writeFlag(*organOnly);
            writeHeights();
        }
    }
}

void CDataOvl::CopyToViewerCd() {
    const std::string file = shell::ViewerCdKolvantoIniPath();
    if (!platform::ReadableAndWritable(file)) return;
    char text[16];
    // This value comes from memory, as no control of this dialog sets it.
    std::snprintf(text, sizeof text, "%d", shell::Series.useGradation);
    kv::IniWriteString("Series", "usegradation", text, file.c_str());
    WriteControls(file.c_str(), true);
}

void CDataOvl::OnOK() {
    WriteControls(shell::KolvantoIniPath().c_str(), false);
    // In the other modes the check box is not read, and neither the setting nor its file entry
    // changes.
    if (shell::OperatingMode < shell::kModeXray) {
        shell::SmartShutterActive = IsDlgButtonChecked(IDC_SMART_SHUTTER) == 1 ? 1 : 0;
        kv::IniWriteString("oshutter", "active", shell::SmartShutterActive ? "1" : "0", shell::KolvantoIniPath().c_str());
        // Reloads just when the choice differs from the one shown on opening. ReloadActive is set
        // for the length of the reload and must be cleared after it.
        if (shell::SmartShutterActive != shownSmartShutter_) {
            shell::ReloadActive = 1;
            shell::ReloadAllImages();
            shell::ReloadActive = 0;
        }
    }
    CDialog::OnOK();
}

bool CDataOvl::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // Handled here without calling the base class, so the dialog stays open; other commands, OK
    // among them, go on to CDialog.
    if (platform::LOWORD(wParam) == IDC_VIEW_CD && platform::HIWORD(wParam) == platform::BN_CLICKED) {
        CopyToViewerCd();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void RunDataOverlayDialog(platform::ui::CWnd* parent) {
    CDataOvl dialog(parent);
    dialog.DoModal();
}

}  // namespace measure::ui
