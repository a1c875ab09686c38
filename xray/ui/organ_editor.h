#pragma once
// The organ program editor (template 142): one section "ORGAN<g>-<o>" of "rntorgan.ini". In
// installer mode every key is open and saved; otherwise only the lock, the organ name, the
// workstation, the machine switch, kV, mAs and the orientation are saved.
//
// While it is open the multiscale values live in the process-wide multiscale dialog and the
// grid and filter values in the current OrganProgram: opening replaces those fields of the
// current organ program with the edited organ's, and neither OK nor Cancel puts them back.
#include <initializer_list>
#include <string>

#include "platform/ui/dialog.h"

namespace xray::ui {

class COrgLn : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 142;
    enum : int {
        IDC_LOCK = 1927, IDC_NAME = 1086, IDC_WORKSTATION = 1088, IDC_MACHINE = 1089, IDC_MAS = 1099,
        IDC_KV = 1098, IDC_ROT90 = 1111, IDC_ROT180 = 1611, IDC_ROT270 = 1606, IDC_MIRROR_X = 1635,
        IDC_MIRROR_Y = 1636, IDC_FORMAT = 1087, IDC_LP0 = 1090, IDC_LP_DEF = 1093, IDC_GAIN0 = 1094,
        IDC_GAIN_DEF = 1097, IDC_EXKON = 1524, IDC_LIN = 1100, IDC_SK = 1101, IDC_SHIFT = 1102, IDC_STEIL = 1103,
        IDC_MIN = 1105, IDC_MAX = 1104, IDC_O_ORGAN = 1565, IDC_O_SUBORG = 1566, IDC_O_NORM = 1491,
        IDC_O_HIGH = 1492, IDC_CONSTANCY = 1705, IDC_SHUTTER = 1926, IDC_MINMAX = 2005, IDC_LINEAR = 1960,
        IDC_LOFFSET = 2019, IDC_LTYP = 2061, IDC_BODYPART = 1603, IDC_GENERAL = 1110, IDC_BONES = 1106,
        IDC_THORAX = 1109, IDC_MURIP_ON = 1112, IDC_MURIP = 1969, IDC_GRID_BEFORE = 2046, IDC_GRID_AFTER = 2047,
        IDC_GRID = 1972, IDC_RTEST0 = 2063, IDC_RTEST2 = 2065, IDC_VFLT = 1113, IDC_VFILT = 1970, IDC_NFLT = 1114,
        IDC_NFILT = 1971, IDC_WORKLIST = 1695, IDC_ORGAN_CODE = 1696, IDC_ROISEARCH = 1706, IDC_ROIX = 1964,
        IDC_ROIY = 1965, IDC_OGAIN = 2022, IDC_AGF_SEN = 2059, IDC_AGF_EXP = 2036, IDC_AGF_OPC = 2060,
        IDC_DR1 = 2057, IDC_DR2 = 2058
    };
    explicit COrgLn(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    int group = 0;  // set before the run
    int organ = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnOK() override;

private:
    void FillLists();
    void ShowExposureKeys(int handle, const char* section, const std::string& suffix);
    void ShowProcessingKeys(int handle, const char* section);
    void ShowOutputKeys(int handle, const char* section, const std::string& suffix);
    void DisableForUsers();
    void ShowPreparation(int value);
    void SaveExposureKeys(int handle, const char* section, const std::string& suffix);
    void SaveProcessingKeys(int handle, const char* section);
    void SaveOutputKeys(int handle, const char* section, const std::string& suffix);
    void Exclusive(int clicked, std::initializer_list<int> others);
};

// Runs the editor for an organ of a group.
void RunOrganEditor(int group, int organ, platform::ui::CWnd* parent = nullptr);

}  // namespace xray::ui
