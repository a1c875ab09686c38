#pragma once
// The dialogs of the CR stations and readers: the modeless station status window, the station
// choice, the registration of further scanners with the reader options, and the plate IDs with
// the reader database's login.
#include "platform/ui/dialog.h"

namespace xray::ui {

// The state of the four stations (lock state, patient and order of the worklist handed over).
class CScaninfo : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 260;
    static constexpr int IDC_STATE = 1583, IDC_PATIENT = 1587, IDC_ORDER = 1591;  // + station index
    explicit CScaninfo(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnClose() override;

private:
    void Refresh();
};

// The window while it is open, else null. Open creates it (nothing when open already); Close
// destroys it. Refresh sends it 32926 when it is open.
CScaninfo* ScannerInfoWindow();
void OpenScannerInfo(platform::ui::CWnd* parent);
void CloseScannerInfo();
void RefreshScannerInfo();

// The station choice. DoModal: the station index 0 to 3, or -1 when no station is free (also
// when the window is closed without a choice).
class CScannerWahl : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 254;
    static constexpr int IDC_SCANNER1 = 1575;  // to 1578
    explicit CScannerWahl(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnCancel() override;
};
int RunScannerChoice();

// "Registration of additional x-ray scanners": further station folders and the reader options.
class CDigiGO : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 238;
    static constexpr int IDC_SCANNER2 = 1577, IDC_SCANNER3 = 1578, IDC_SCANNER4 = 1579;
    static constexpr int IDC_DAP_UNIT = 1752, IDC_DENOISE = 1501, IDC_HEADER = 1926, IDC_NEW = 1960;
    static constexpr int IDC_ACLPOC = 1963, IDC_TYPE0 = 2073, IDC_TYPE1 = 2074, IDC_KODAK = 1927;
    static constexpr int IDC_EXPOINDEX = 1961, IDC_NOAUTOKVMAS = 2037, IDC_KVMAS = 1761, IDC_DAPCM = 1762;
    static constexpr int IDC_NOPCM = 1882, IDC_NOMAS = 1886, IDC_NOXJOURNAL = 2042, IDC_AUTOUNBEF = 2046;
    static constexpr int IDC_AUTOEND = 2047, IDC_AUTOMINI = 2050, IDC_PIXCLEAN = 2049, IDC_LIN1 = 2064;
    static constexpr int IDC_LIN2 = 2065, IDC_SPIKE_LOW = 2036, IDC_SPIKE_HIGH = 2038, IDC_MAXPIX = 2019;
    static constexpr int IDC_DR_OFF = 2066, IDC_TX_OFF = 2067;
    explicit CDigiGO(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

// "Plate-IDs": the 16 plate IDs and, on an installer's workstation, the reader database's type
// and login.
class CKodakPlate : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 291;
    static constexpr int IDC_PLATE1 = 1778;  // to 1793
    static constexpr int IDC_OLD = 1794, IDC_NEW = 1795, IDC_V40 = 1797, IDC_API = 1803;
    static constexpr int IDC_HIDE = 1796, IDC_DSN = 1798, IDC_LOGIN = 1799, IDC_PASSWORD = 1800;
    static constexpr int IDC_EXTDB = 1801;
    explicit CKodakPlate(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void EnableLoginFields(bool enable);
};

// The settings dialogs of 32886 (X-ray scanner) and 32950 (Plate-IDs), run modally.
void RunXrayScannerSettings(platform::ui::CWnd* frame);
void RunPlateIdSettings(platform::ui::CWnd* frame);

}  // namespace xray::ui
