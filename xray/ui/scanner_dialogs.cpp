/*
 * Runs the scanner dialogs on top of kolvanto.ini and the shell's station table. The modeless
 * status window hangs on the single pointer OpenInfo and is opened, refreshed and closed through
 * free functions, while the station choice runs modally and gives its answer as the dialog result.
 * The two settings dialogs load their controls on opening, partly from the file and partly from
 * the running settings, and write only on OK. CDigiGO then also copies its values into the running
 * settings, in an order that lets the Kodak switch override single boxes.
 */
#include "xray/ui/scanner_dialogs.h"

#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "platform/system_metrics.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/cr_stations.h"

namespace xray::ui {

namespace {

using platform::ui::CDialog;

// Null while no status window exists. OpenScannerInfo creates the object and CloseScannerInfo
// deletes it, so a pointer taken from ScannerInfoWindow must not be kept or deleted by the caller.
CScaninfo* OpenInfo = nullptr;

// The dialogs read and write kolvanto.ini of the program folder.
std::string IniText(const char* section, const char* key, const char* defaultText) {
    std::string value;
    kv::IniReadString(section, key, defaultText, &value, shell::KolvantoIniPath().c_str());
    return value;
}
int IniInt(const char* section, const char* key, int defaultValue) {
    return kv::IniReadInt(section, key, defaultValue, shell::KolvantoIniPath().c_str());
}
void IniWrite(const char* section, const char* key, const std::string& value) {
    kv::IniWriteString(section, key, value.c_str(), shell::KolvantoIniPath().c_str());
}

bool Clicked(platform::WPARAM wParam) { return platform::HIWORD(wParam) == platform::BN_CLICKED; }

// The state text of a station in the status window; null when no rule applies.
const char* StationStateText(int lockState, int imageReady) {
    // The order of the tests matters: a ready image wins for each lock state below 2, so lock
    // state -1 with a ready image still reads "fertig". Lock state 2 ignores the image, and only
    // imageReady 0 reaches the switch. On null, Refresh keeps the state text already shown.
    if (lockState < 2 && imageReady == 1) return "fertig";
    if (lockState == 2) return "wartet / scannt";
    if (imageReady != 0) return nullptr;
    switch (lockState) {
        case 1: return "bereit";
        case 0: return "kein Server";
        case -1: return "keine Verbindung";
        default: return nullptr;
    }
}

}  // namespace

// ---- CScaninfo -------------------------------------------------------------------------------

bool CScaninfo::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    platform::CRect client;
    GetClientRect(&client);
    // Puts the window at the right edge: with a screen width of 1920, a client width of 300 and a
    // frame of 3 the left edge is 1920 - (300 + 6 + 1) = 1613. The zero width and height passed
    // below are ignored because of SWP_NOSIZE.
    const int x = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN) -
                  (client.Width() + 2 * platform::GetSystemMetrics(platform::SM_CXDLGFRAME) + 1);
    SetWindowPos(nullptr, x, 0, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOZORDER);
    SendMessage(platform::WM_COMMAND, shell::kScannerInfoRefreshCommand, 0);
    return true;
}

bool CScaninfo::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == shell::kScannerInfoRefreshCommand) {
        Refresh();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CScaninfo::Refresh() {
    const shell::CrStationTableData& t = shell::CrStationTable;
    for (int i = 0; i < shell::kCrStationCount; ++i) {
        // An empty folder name marks a station that is not set up; its three fields are
        // overwritten, so texts of an earlier setup do not linger.
        if (!t.folders[i][0]) {
            SetDlgItemText(IDC_STATE + i, "---");
            SetDlgItemText(IDC_PATIENT + i, "");
            SetDlgItemText(IDC_ORDER + i, "");
        } else {
            // The state texts are the stations' own words, never translated.
            if (const char* state = StationStateText(GetZevoLockState(t.folders[i]), t.imageReady[i]))
                SetDlgItemText(IDC_STATE + i, state);
            for (const auto& [id, text] :
                 {std::pair{IDC_PATIENT + i, t.patientText[i]}, {IDC_ORDER + i, t.orderText[i]}})
                if (platform::ui::CWnd* control = GetDlgItem(id)) control->SetWindowTextUtf8(text);
        }
        // Repaints at once, so the new texts show even if the program does not return to its
        // message loop soon.
        for (int id : {IDC_STATE + i, IDC_PATIENT + i, IDC_ORDER + i})
            if (platform::ui::CWnd* control = GetDlgItem(id)) control->UpdateWindow();
    }
}

// Posted: the frame's answer destroys this window, which must not happen inside its own close.
void CScaninfo::OnClose() { shell::PostFrameCommand(shell::kScannerStatusCommand); }

CScaninfo* ScannerInfoWindow() { return OpenInfo; }

void OpenScannerInfo(platform::ui::CWnd* parent) {
    if (OpenInfo) return;
    // The pointer is set before Create, during which OnInitDialog already runs. If Create fails it
    // is reset, so the next call tries again instead of finding an object without a window.
    OpenInfo = new CScaninfo(parent);
    if (!OpenInfo->Create(CScaninfo::IDD, parent)) {
        delete OpenInfo;
        OpenInfo = nullptr;
    }
}

void CloseScannerInfo() {
    CScaninfo* window = OpenInfo;
    if (!window) return;
    // Cleared first, so that a call of ScannerInfoWindow or RefreshScannerInfo during the
    // destruction finds no window. The object is deleted only after its window is gone.
    OpenInfo = nullptr;
    window->DestroyWindow();
    delete window;
}

void RefreshScannerInfo() {
    if (OpenInfo) OpenInfo->SendMessage(platform::WM_COMMAND, shell::kScannerInfoRefreshCommand, 0);
}

// ---- CScannerWahl ----------------------------------------------------------------------------

bool CScannerWahl::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    shell::CrStationTable.idleCount = 0;
    int configured = 0, idleStation = -1;
    for (int i = 0; i < shell::kCrStationCount; ++i) {
        if (shell::CrStationTable.folders[i][0]) ++configured;
        // This choice looks for "zevo.raw" whatever the reader kind.
        const bool idle = UpdateCrStation(i, "zevo.raw") == CrStationProbe::Idle;
        if (idle) {
            ++shell::CrStationTable.idleCount;
            idleStation = i;
        }
        if (platform::ui::CWnd* button = GetDlgItem(IDC_SCANNER1 + i)) button->EnableWindow(idle);
    }
    // With no idle station the answer is -1 at once. A single idle one is taken without asking
    // only if fewer than two stations are configured: one idle of one gives its index, one idle of
    // two leaves the dialog open with one enabled button.
    if (shell::CrStationTable.idleCount == 0)
        EndDialog(-1);
    else if (shell::CrStationTable.idleCount == 1 && configured < 2)
        EndDialog(idleStation);
    return true;
}

bool CScannerWahl::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    // The buttons' identifiers must be consecutive, since the distance from IDC_SCANNER1 is the
    // station index used in CrStationTable.
    if (Clicked(wParam) && id >= IDC_SCANNER1 && id < IDC_SCANNER1 + shell::kCrStationCount) {
        EndDialog(id - IDC_SCANNER1);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Closing the window is no choice: the caller asks again, as for no free station.
void CScannerWahl::OnCancel() { EndDialog(-1); }

// Gives the station index counted from 0, or -1 when none was idle or the dialog was cancelled, so
// 0 is a valid choice and not a failure.
int RunScannerChoice() {
    CScannerWahl dialog;
    return static_cast<int>(dialog.DoModal());
}

// ---- CDigiGO ---------------------------------------------------------------------------------

namespace {

// Check boxes of CDigiGO and their keys, in the order they are written.
struct DigiCheck {
    int id;
    const char* section;
    const char* key;
    // Applies when the key is missing; a stored value checks the box only if it is 1.
    int readDefault;
};
// Kept apart from the table below because OnOK writes the shutter and Kodak keys between the two.
// The header and new keys have to be in this first table, as the Kodak branch must overwrite them
// afterwards.
constexpr DigiCheck kDigiChecksBeforeShutter[] = {
    {CDigiGO::IDC_DENOISE, "zevo", "denoise", 1},
    {CDigiGO::IDC_HEADER, "zevo", "header", 0},
    {CDigiGO::IDC_NEW, "zevo", "new", 0},
    {CDigiGO::IDC_ACLPOC, "zevo", "aclpoc", 0},
};
constexpr DigiCheck kDigiChecksAfterKodak[] = {
    {CDigiGO::IDC_EXPOINDEX, "zevo", "expoindex", 0},     {CDigiGO::IDC_NOAUTOKVMAS, "xray", "noautokvmas", 1},
    {CDigiGO::IDC_KVMAS, "xray", "kvmas", 1},             {CDigiGO::IDC_DAPCM, "xray", "dapcm", 0},
    {CDigiGO::IDC_NOPCM, "xray", "nopcm", 0},             {CDigiGO::IDC_NOMAS, "xray", "nomas", 0},
    {CDigiGO::IDC_NOXJOURNAL, "xray", "noxjournal", 0},   {CDigiGO::IDC_AUTOUNBEF, "xray", "autounbef", 0},
    {CDigiGO::IDC_AUTOEND, "xray", "autoend", 0},         {CDigiGO::IDC_AUTOMINI, "xray", "automini", 0},
    {CDigiGO::IDC_PIXCLEAN, "pixclean", "aktiv", 0},
};
constexpr const char* kDapUnits[] = {"\xB5Gycm2", "mGycm2", "cGycm2", "dGycm2", "Gycm2",
                                     "\xB5Gym2",  "mGym2",  "cGym2",  "dGym2",  "Gym2"};

// Text without a number parses to 0 and so becomes 32; anything above 65535 becomes 65535.
long ClampedMaxPix(long value) { return std::clamp(value, 32L, 65535L); }

}  // namespace

bool CDigiGO::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const int scannerIds[] = {IDC_SCANNER2, IDC_SCANNER3, IDC_SCANNER4};
    const char* scannerKeys[] = {"scanner2", "scanner3", "scanner4"};
    for (int i = 0; i < 3; ++i) SetDlgItemText(scannerIds[i], IniText("zevo", scannerKeys[i], ""));
    if (platform::ui::CWnd* combo = GetDlgItem(IDC_DAP_UNIT)) {
        for (const char* unit : kDapUnits)
            combo->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(unit));
    }
    SetDlgItemText(IDC_DAP_UNIT, IniText("dap", "unit", "cGycm\xB2"));
    for (const DigiCheck& c : kDigiChecksBeforeShutter) CheckDlgButton(c.id, IniInt(c.section, c.key, c.readDefault) == 1);
    for (const DigiCheck& c : kDigiChecksAfterKodak) CheckDlgButton(c.id, IniInt(c.section, c.key, c.readDefault) == 1);
    CheckRadioButton(IDC_TYPE0, IDC_TYPE1, IniInt("oshutter", "typ", 0) == 1 ? IDC_TYPE1 : IDC_TYPE0);
    const bool kodak = IniInt("zevo", "kodak", 0) == 1;
    CheckDlgButton(IDC_KODAK, kodak);
    // OnOK stores new as 1 whenever Kodak is on, so the loop over the first table has just checked
    // that box. Clearing it has to follow the loop.
    if (kodak) {
        CheckDlgButton(IDC_NEW, 0);
        CheckDlgButton(IDC_HEADER, 0);
    }
    // Taken from the running settings, not from the file. 0 checks neither button, and a value
    // other than 0 and 1 counts as 2.
    if (shell::CrReader.linear == 1) CheckRadioButton(IDC_LIN1, IDC_LIN2, IDC_LIN1);
    else if (shell::CrReader.linear != 0) CheckRadioButton(IDC_LIN1, IDC_LIN2, IDC_LIN2);
    SetDlgItemText(IDC_SPIKE_LOW, IniText("pixclean", "low", "0"));
    SetDlgItemText(IDC_SPIKE_HIGH, IniText("pixclean", "high", "0"));
    SetDlgItemText(IDC_MAXPIX, IniText("dr-tech", "maxpix", "65535"));
    SetDlgItemInt(IDC_DR_OFF, static_cast<platform::UINT>(shell::PixelClean.drOff), true);
    SetDlgItemInt(IDC_TX_OFF, static_cast<platform::UINT>(shell::PixelClean.txOff), true);
    return true;
}

bool CDigiGO::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    // Switching one of the two on switches the other off; switching one off leaves the other
    // alone, so both may be off.
    if (Clicked(wParam) && (id == IDC_AUTOUNBEF || id == IDC_AUTOEND) && IsDlgButtonChecked(id))
        CheckDlgButton(id == IDC_AUTOUNBEF ? IDC_AUTOEND : IDC_AUTOUNBEF, 0);
    return CDialog::OnCommand(wParam, lParam);
}

void CDigiGO::OnOK() {
    const auto flag = [this](int id) { return std::string(IsDlgButtonChecked(id) ? "1" : "0"); };
    const int scannerIds[] = {IDC_SCANNER2, IDC_SCANNER3, IDC_SCANNER4};
    const char* scannerKeys[] = {"scanner2", "scanner3", "scanner4"};
    for (int i = 0; i < 3; ++i) IniWrite("zevo", scannerKeys[i], GetDlgItemText(scannerIds[i]).substr(0, 259));
    const std::string unit = GetDlgItemText(IDC_DAP_UNIT);
    IniWrite("dap", "unit", unit);
    for (const DigiCheck& c : kDigiChecksBeforeShutter) IniWrite(c.section, c.key, flag(c.id));
    // No control of this dialog stands for the key: each OK sets it to 0.
    IniWrite("swert", "new", "0");
    if (IsDlgButtonChecked(IDC_TYPE0)) IniWrite("oshutter", "typ", "0");
    if (IsDlgButtonChecked(IDC_TYPE1)) IniWrite("oshutter", "typ", "1");
    const bool kodak = IsDlgButtonChecked(IDC_KODAK) != 0;
    IniWrite("zevo", "kodak", kodak ? "1" : "0");
    // Must come after the loop that has written header and new from their boxes: with Kodak on,
    // the file ends up with header 0 and new 1 whatever the boxes say.
    if (kodak) {
        IniWrite("zevo", "header", "0");
        IniWrite("zevo", "new", "1");
    }
    for (const DigiCheck& c : kDigiChecksAfterKodak) IniWrite(c.section, c.key, flag(c.id));
    int linear = 0;
    if (IsDlgButtonChecked(IDC_LIN1)) linear = 1;
    if (IsDlgButtonChecked(IDC_LIN2)) linear = 2;
    // With neither button checked, the file and the running value both keep what they had.
    if (linear) IniWrite("zevo", "linear", std::to_string(linear));
    // The fields are parsed first, so the file gets plain numbers: "12 px" is stored as 12 and
    // text without a number as 0, which for maxPix is raised to 32.
    const unsigned long low = std::strtoul(GetDlgItemText(IDC_SPIKE_LOW).c_str(), nullptr, 10);
    const unsigned long high = std::strtoul(GetDlgItemText(IDC_SPIKE_HIGH).c_str(), nullptr, 10);
    const long maxPix = ClampedMaxPix(std::strtol(GetDlgItemText(IDC_MAXPIX).c_str(), nullptr, 10));
    const int drOff = std::atoi(GetDlgItemText(IDC_DR_OFF).c_str());
    const int txOff = std::atoi(GetDlgItemText(IDC_TX_OFF).c_str());
    IniWrite("pixclean", "low", std::to_string(low));
    IniWrite("pixclean", "high", std::to_string(high));
    IniWrite("dr-tech", "maxpix", std::to_string(maxPix));
    IniWrite("pixclean", "dr_off", std::to_string(drOff));
    IniWrite("pixclean", "tx_off", std::to_string(txOff));

    // The running program follows the switches at once.
    shell::XraySettings& x = shell::Xray;
    x.noAutoKvMas = IsDlgButtonChecked(IDC_NOAUTOKVMAS);
    x.kvMas = IsDlgButtonChecked(IDC_KVMAS);
    x.dapCm = IsDlgButtonChecked(IDC_DAPCM);
    x.noPcm = IsDlgButtonChecked(IDC_NOPCM);
    x.noMas = IsDlgButtonChecked(IDC_NOMAS);
    x.noXJournal = IsDlgButtonChecked(IDC_NOXJOURNAL);
    x.autoUnbef = IsDlgButtonChecked(IDC_AUTOUNBEF);
    x.autoEnd = IsDlgButtonChecked(IDC_AUTOEND);
    x.autoMini = IsDlgButtonChecked(IDC_AUTOMINI);
    // Both switches take effect only in X-ray mode with the auto archive sub-mode. The file keeps
    // what was checked; only the running values are cleared.
    if (!(shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeAutoArchive)) x.autoUnbef = x.autoEnd = 0;
    shell::CrReaderSettings& z = shell::CrReader;
    z.aclpoc = IsDlgButtonChecked(IDC_ACLPOC);
    // Repeats in memory the override made in the file above, so that the running reader settings
    // and the stored ones agree.
    z.newReader = kodak ? 1 : IsDlgButtonChecked(IDC_NEW);
    z.kodak = kodak ? 1 : 0;
    z.expoIndex = IsDlgButtonChecked(IDC_EXPOINDEX);
    if (IsDlgButtonChecked(IDC_TYPE0)) z.shutterType = 0;
    if (IsDlgButtonChecked(IDC_TYPE1)) z.shutterType = 1;
    if (linear) z.linear = linear;
    shell::PixelCleanSettings& p = shell::PixelClean;
    p.active = IsDlgButtonChecked(IDC_PIXCLEAN);
    p.low = static_cast<int>(low);
    p.high = static_cast<int>(high);
    p.maxPix = maxPix;
    p.drOff = drOff;
    p.txOff = txOff;
    processing::PipelineSettings.maxpix = maxPix;
    processing::PipelineSettings.denoise = IsDlgButtonChecked(IDC_DENOISE);
    // An empty unit has been written to the file above but does not replace the unit in use.
    if (!unit.empty()) {
        kv::CopyText(shell::DoseAreaUnitDefault, unit);
        kv::CopyText(shell::DoseAreaUnitText, unit);
    }
    CDialog::OnOK();
}

// ---- CKodakPlate -----------------------------------------------------------------------------

namespace {

// The reader database's password until one is set: a setting of its own, so that a site can
// change it without a new program.
std::string DefaultReaderPassword() { return IniText("DAVEZO", "DefaultPassword", "904861"); }

// The plate fields need consecutive identifiers from IDC_PLATE1 on, while the keys count from 1:
// the field IDC_PLATE1 + 15 holds PlateID16.
constexpr int kPlateIdCount = 16;

}  // namespace

bool CKodakPlate::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    if (platform::ui::CWnd* field = GetDlgItem(IDC_PASSWORD))
        if (auto* edit = qobject_cast<QLineEdit*>(field->GetWidget())) edit->setEchoMode(QLineEdit::Password);
    for (int i = 0; i < kPlateIdCount; ++i)
        SetDlgItemText(IDC_PLATE1 + i, IniText("Kodak", ("PlateID" + std::to_string(i + 1)).c_str(), ""));
    const int types[] = {IDC_OLD, IDC_NEW, IDC_V40, IDC_API};
    const int type = IniInt("Kodak", "DBTyp", 0);
    // DBTyp counts from 1, so 2 checks IDC_NEW. A number outside 1 to 4, a missing key included,
    // falls back to IDC_API.
    for (int i = 0; i < 4; ++i) CheckDlgButton(types[i], type == i + 1 || (i == 3 && (type < 1 || type > 4)));
    // The box shows the opposite of the key: it is checked when Hide is not 1, and OnOK writes "0"
    // for a checked box.
    CheckDlgButton(IDC_HIDE, IniInt("Kodak", "Hide", 1) != 1);
    SetDlgItemText(IDC_DSN, IniText("DAVEZO", "DSN", "DDS"));
    SetDlgItemText(IDC_LOGIN, IniText("DAVEZO", "LOGIN", "sa"));
    SetDlgItemText(IDC_PASSWORD, IniText("DAVEZO", "PASSWORD", DefaultReaderPassword().c_str()));
    const bool external = IniInt("Kodak", "ExtDB", 0) == 1;
    CheckDlgButton(IDC_EXTDB, external);
    // Only the screen is cleared here: OnOK writes these keys in installer mode alone, so the
    // stored login stays as it is.
    if (!shell::InstallationMode) {
        CheckDlgButton(IDC_EXTDB, 0);
        EnableLoginFields(false);
        for (int id : {IDC_OLD, IDC_NEW, IDC_V40, IDC_API, IDC_HIDE, IDC_EXTDB})
            if (platform::ui::CWnd* w = GetDlgItem(id)) w->EnableWindow(false);
    } else if (!external) {
        EnableLoginFields(false);
    }
    return true;
}

void CKodakPlate::EnableLoginFields(bool enable) {
    for (int id : {IDC_DSN, IDC_LOGIN, IDC_PASSWORD}) {
        // Switching off also blanks the texts; switching on restores nothing, so the caller has to
        // fill the fields itself.
        if (!enable) SetDlgItemText(id, "");
        if (platform::ui::CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
    }
}

bool CKodakPlate::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (Clicked(wParam) && platform::LOWORD(wParam) == IDC_EXTDB) {
        const bool external = IsDlgButtonChecked(IDC_EXTDB) != 0;
        EnableLoginFields(external);
        // The blanked texts are fetched from the file again; entries typed but not saved are lost
        // when the box is switched off and on.
        if (external) {
            SetDlgItemText(IDC_DSN, IniText("DAVEZO", "DSN", "DDS"));
            SetDlgItemText(IDC_LOGIN, IniText("DAVEZO", "LOGIN", "sa"));
            SetDlgItemText(IDC_PASSWORD, IniText("DAVEZO", "PASSWORD", DefaultReaderPassword().c_str()));
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CKodakPlate::OnOK() {
    // The plate fields are saved in either mode, the keys below only in installer mode.
    for (int i = 0; i < kPlateIdCount; ++i)
        IniWrite("Kodak", ("PlateID" + std::to_string(i + 1)).c_str(), GetDlgItemText(IDC_PLATE1 + i));
    if (shell::InstallationMode) {
        const int types[] = {IDC_OLD, IDC_NEW, IDC_V40, IDC_API};
        for (int i = 0; i < 4; ++i)
            if (IsDlgButtonChecked(types[i])) IniWrite("Kodak", "DBTyp", std::to_string(i + 1));
        IniWrite("Kodak", "Hide", IsDlgButtonChecked(IDC_HIDE) ? "0" : "1");
        IniWrite("Kodak", "ExtDB", IsDlgButtonChecked(IDC_EXTDB) ? "1" : "0");
        IniWrite("DAVEZO", "DSN", GetDlgItemText(IDC_DSN));
        IniWrite("DAVEZO", "LOGIN", GetDlgItemText(IDC_LOGIN));
        IniWrite("DAVEZO", "PASSWORD", GetDlgItemText(IDC_PASSWORD));
    }
    CDialog::OnOK();
}

void RunXrayScannerSettings(platform::ui::CWnd* frame) {
    CDigiGO dialog(frame);
    dialog.DoModal();
}

void RunPlateIdSettings(platform::ui::CWnd* frame) {
    CKodakPlate dialog(frame);
    dialog.DoModal();
}

}  // namespace xray::ui
