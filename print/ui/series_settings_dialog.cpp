/*
 * Edits the settings of image series and capture devices in one dialog. OnInitDialog loads the
 * settings file into shell::Devices, shell::Series and the controls; OnOK goes the other way, from
 * the controls to the shared fields and the file. Tables of sections, keys, buttons and field
 * pointers drive much of both directions. Because loading already writes the shared fields, Cancel
 * does not restore what they held before the dialog opened.
 */
#include "print/ui/series_settings_dialog.h"

#include <cstdlib>
#include <string>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "capture/ui/scan_profiles.h"
#include "controls/ui/dialog_texts.h"
#include "platform/window_messages.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace print::ui {
namespace {

// The radio buttons of the display scale 0 to 7 of one group.
struct ScaleGroup {
    const char* section;
    int defaultValue;
    // A pointer to member: d.*value reaches this field in the DeviceSettings object d.
    int shell::DeviceSettings::*value;
    // Indexed by scale value, not sorted by id: scanner scale 4 is button 1480, scale 5 is 1489.
    int buttons[8];
};
const ScaleGroup kScaleGroups[] = {
    {"scanner", 1, &shell::DeviceSettings::scanner100, {1488, 1479, 1486, 1487, 1480, 1489, 1490, 1491}},
    {"video", 7, &shell::DeviceSettings::video100, {1494, 1481, 1492, 1493, 1482, 1495, 1496, 1497}},
    {"tomo", 7, &shell::DeviceSettings::tomo100, {1500, 1483, 1498, 1499, 1484, 1501, 1502, 1503}},
};

// A check box over a key whose run-time value is a field of the device settings.
struct DeviceBox {
    const char* section;
    const char* key;
    // Used when the file lacks the key: the Skal boxes then start checked, Text and Size
    // unchecked.
    int defaultValue;
    int id;
    int shell::DeviceSettings::*value;
};
const DeviceBox kVideoScannerBoxes[] = {
    {"video", "Text", 0, CBildserie::IDC_VIDEO_TEXT, &shell::DeviceSettings::videoText},
    {"video", "Size", 0, CBildserie::IDC_VIDEO_SIZE, &shell::DeviceSettings::videoSize},
    {"video", "Skal", 1, CBildserie::IDC_VIDEO_SKAL, &shell::DeviceSettings::videoSkal},
    {"scanner", "Text", 0, CBildserie::IDC_SCANNER_TEXT, &shell::DeviceSettings::scannerText},
    {"scanner", "Size", 0, CBildserie::IDC_SCANNER_SIZE, &shell::DeviceSettings::scannerSize},
    {"scanner", "Skal", 1, CBildserie::IDC_SCANNER_SKAL, &shell::DeviceSettings::scannerSkal},
};
const DeviceBox kTomoBoxes[] = {
    {"tomo", "Text", 0, CBildserie::IDC_TOMO_TEXT, &shell::DeviceSettings::tomoText},
    {"tomo", "Size", 0, CBildserie::IDC_TOMO_SIZE, &shell::DeviceSettings::tomoSize},
    {"tomo", "Skal", 1, CBildserie::IDC_TOMO_SKAL, &shell::DeviceSettings::tomoSkal},
};

// The position gives the button, IDC_FIRST_VIDEO_SOURCE + i, and the string is what the file
// stores under Geraet. The order must therefore follow the dialog's buttons, and kVideoSourceCount
// must match the number of names.
const char* const kVideoKinds[] = {"SONO", "ANGIO", "CBOGEN", "ENDO", "LAPARO", "ARTHRO",
                                   "VCAM",  "MIKRO", "CT",     "MR",   "ROENT"};

constexpr int kVideoSourceCount = 11;

std::string SeriesIni() { return shell::KolvantoIniPath(); }

int ReadInt(const char* section, const char* key, int fallback) {
    return kv::IniReadInt(section, key, fallback, SeriesIni().c_str());
}

void WriteFlag(const char* section, const char* key, bool on) {
    kv::IniWriteString(section, key, on ? "1" : "0", SeriesIni().c_str());
}

}  // namespace

CBildserie::CBildserie(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CBildserie::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    shell::DeviceSettings& d = shell::Devices;
    const std::string ini = SeriesIni();
    kv::IniReadString("tomo", "Geraet", "", d.tomoDevice, 32, ini.c_str());
    // CT is the fallback of this pair: an empty or unknown name checks it.
    CheckDlgButton(std::string(d.tomoDevice) == "MR" ? IDC_TOMO_MR : IDC_TOMO_CT, 1);
    for (const DeviceBox& b : kVideoScannerBoxes) {
        // The field keeps the number as read, while the box is checked for 1 alone; a stored 2
        // shows unchecked and becomes 0 on OK.
        d.*b.value = ReadInt(b.section, b.key, b.defaultValue);
        CheckDlgButton(b.id, d.*b.value == 1 ? 1 : 0);
    }
    d.scannerOrig = ReadInt("scanner", "Orig", 0);
    // Scaling excludes the original size. scannerSkal is read in the loop above, so this has to
    // come after it.
    if (d.scannerSkal == 1) d.scannerOrig = 0;
    CheckDlgButton(IDC_SCANNER_ORIG, d.scannerOrig == 1 ? 1 : 0);
    for (const ScaleGroup& g : kScaleGroups) {
        d.*g.value = ReadInt(g.section, "100", g.defaultValue);
        const int v = d.*g.value;
        // Guards the array index: a stored 9 checks the button of scale 1, while the field keeps 9
        // until OK.
        CheckDlgButton(g.buttons[v >= 0 && v <= 7 ? v : 1], 1);
    }
    d.scannerMultiScan = ReadInt("scanner", "MultiScan", 0);
    CheckDlgButton(d.scannerMultiScan == 1 ? IDC_MULTI_SCAN : IDC_SINGLE_SCAN, 1);
    for (const DeviceBox& b : kTomoBoxes) {
        d.*b.value = ReadInt(b.section, b.key, b.defaultValue);
        CheckDlgButton(b.id, d.*b.value == 1 ? 1 : 0);
    }
    kv::IniReadString("video", "Geraet", "SONO", d.videoDevice, 32, ini.c_str());
    // A name outside the table checks no button; if none is chosen later, OnOK writes that name
    // back unchanged.
    for (int i = 0; i < kVideoSourceCount; ++i)
        CheckDlgButton(IDC_FIRST_VIDEO_SOURCE + i, std::string(d.videoDevice) == kVideoKinds[i] ? 1 : 0);

    // Kollbk and ScrFrag pass between file and check box without a shared field, unlike the series
    // settings below.
    CheckDlgButton(IDC_KOLLBK, ReadInt("serie", "Kollbk", 0) == 1 ? 1 : 0);
    CheckDlgButton(IDC_SCRFRAG, ReadInt("serie", "ScrFrag", 0) == 1 ? 1 : 0);
    shell::Series.lastFirst = ReadInt("serie", "LastFirst", 0);
    CheckDlgButton(IDC_LAST_FIRST, shell::Series.lastFirst == 1 ? 1 : 0);
    shell::Series.showColl = ReadInt("serie", "showkoll", 0);
    CheckDlgButton(IDC_SHOW_KOLL, shell::Series.showColl == 1 ? 1 : 0);
    shell::Series.collSize = ReadInt("serie", "kollsize", 0);
    SetDlgItemInt(IDC_KOLL_SIZE, static_cast<platform::UINT>(shell::Series.collSize), false);
    return true;
}

void CBildserie::OnOK() {
    shell::DeviceSettings& d = shell::Devices;
    const std::string ini = SeriesIni();
    const char* tomo = IsDlgButtonChecked(IDC_TOMO_CT) == 1 ? "CT" : "MR";
    kv::CopyText(d.tomoDevice, tomo);
    kv::IniWriteString("tomo", "Geraet", tomo, ini.c_str());
    // Scaling wins if both boxes are checked. Clearing the other one here, before scannerOrig is
    // read, keeps the pair exclusive in the fields and the file as well.
    if (IsDlgButtonChecked(IDC_SCANNER_SKAL) == 1) CheckDlgButton(IDC_SCANNER_ORIG, 0);
    for (const DeviceBox& b : kVideoScannerBoxes) {
        d.*b.value = IsDlgButtonChecked(b.id) == 1 ? 1 : 0;
        WriteFlag(b.section, b.key, d.*b.value == 1);
    }
    d.scannerOrig = IsDlgButtonChecked(IDC_SCANNER_ORIG) == 1 ? 1 : 0;
    WriteFlag("scanner", "Orig", d.scannerOrig == 1);
    d.scannerMultiScan = IsDlgButtonChecked(IDC_MULTI_SCAN) == 1 ? 1 : 0;
    WriteFlag("scanner", "MultiScan", d.scannerMultiScan == 1);
    for (const ScaleGroup& g : kScaleGroups) {
        // 0 stands for button 0 and also for no checked button, so the search can start at 1. With
        // tomo button 1484 checked, index 4 matches and "4" is stored.
        int value = 0;
        for (int v = 1; v <= 7; ++v)
            if (IsDlgButtonChecked(g.buttons[v]) == 1) value = v;
        d.*g.value = value;
        kv::IniWriteString(g.section, "100", std::to_string(value).c_str(), ini.c_str());
    }
    for (const DeviceBox& b : kTomoBoxes) {
        d.*b.value = IsDlgButtonChecked(b.id) == 1 ? 1 : 0;
        WriteFlag(b.section, b.key, d.*b.value == 1);
    }
    WriteFlag("serie", "Kollbk", IsDlgButtonChecked(IDC_KOLLBK) == 1);
    WriteFlag("serie", "ScrFrag", IsDlgButtonChecked(IDC_SCRFRAG) == 1);
    shell::Series.lastFirst = IsDlgButtonChecked(IDC_LAST_FIRST) == 1 ? 1 : 0;
    WriteFlag("serie", "LastFirst", shell::Series.lastFirst == 1);
    shell::Series.showColl = IsDlgButtonChecked(IDC_SHOW_KOLL) == 1 ? 1 : 0;
    WriteFlag("serie", "showkoll", shell::Series.showColl == 1);
    // The file gets the text as typed, up to 255 characters, and the field what atoi makes of it:
    // "12x" gives 12, and text that does not start with a number gives 0.
    const std::string size = GetDlgItemText(IDC_KOLL_SIZE).substr(0, 255);
    shell::Series.collSize = std::atoi(size.c_str());
    kv::IniWriteString("serie", "kollsize", size.c_str(), ini.c_str());
    for (int i = 0; i < kVideoSourceCount; ++i)
        if (IsDlgButtonChecked(IDC_FIRST_VIDEO_SOURCE + i) == 1) kv::CopyText(d.videoDevice, kVideoKinds[i]);
    kv::IniWriteString("video", "Geraet", d.videoDevice, ini.c_str());
    CDialog::OnOK();
}

// The profile editor's command is finished here, while clicks on the two scanner boxes are
// adjusted and still passed on to the base class with the remaining commands.
bool CBildserie::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    if (id == IDC_SCAN_PROFILES) {
        capture::ui::RunScanProfileEditor(this);
        return true;
    }
    // "print scaled" and "orig. size" are never both checked after a click.
    if (id == IDC_SCANNER_SKAL) CheckDlgButton(IDC_SCANNER_ORIG, 0);
    if (id == IDC_SCANNER_ORIG) CheckDlgButton(IDC_SCANNER_SKAL, 0);
    return CDialog::OnCommand(wParam, lParam);
}

}  // namespace print::ui
