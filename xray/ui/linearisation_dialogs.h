#pragma once
// Two small editors of the current organ program's values: the offset and curve type of the
// raw linearisation (CLinOff, template 1049 "Linearization"), and one filter stage of the
// organ program, pre-filter or post-filter (COrganfilter, template 1043 "Body-part filter").
#include <cstdint>

#include "platform/ui/dialog.h"

namespace xray::ui {

// OK puts the typed offset (low 16 bits) and curve type into O_LOFFSET and O_LTYP of the
// current organ program; Cancel (Escape, closing) leaves them. Both fields start at 0.
class CLinOff : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1049, IDC_OFFSET = 2019, IDC_TYPE = 2061 };
    explicit CLinOff(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// The eleven values of one filter stage, in the order of the organ program's keys.
struct OrganFilterStage {
    std::int32_t u0enbl = 0;
    double u0kern = 0.0, u0mult = 0.0;
    std::int32_t u1enbl = 0;
    double u1kern = 0.0, u1mult = 0.0;
    std::int32_t aenbl = 0;
    double akern = 0.0, amult = 0.0;
    std::int32_t menbl = 0;
    double mkern = 0.0;
};

// Shows the stage with kernels clamped to 0.1 … 25.5 and multipliers to 0.1 … 10.0; OK takes
// the check boxes and the clamped numbers back into `stage`, Cancel leaves it.
class COrganfilter : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 1043,
        IDC_UMASK1 = 1650, IDC_U0KERN = 1651, IDC_U0MULT = 1652,
        IDC_UMASK2 = 1653, IDC_U1KERN = 1654, IDC_U1MULT = 1655,
        IDC_ADAPTF = 1656, IDC_AKERN = 1657, IDC_AMULT = 1690,
        IDC_MEDIAN = 1658, IDC_MKERN = 1659,
    };
    explicit COrganfilter(platform::ui::CWnd* parent = nullptr);

    OrganFilterStage stage;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// The instance that lives for the whole run and keeps the last values it was given.
COrganfilter& OrganFilterDialog();

// The organ program editor's "VFILT" (postFilter false) and "NFILT" buttons: the stage's values
// of the current organ program go into the instance, it runs modally, and its values come
// back into the organ program (unchanged after Cancel). The dialog's result.
int EditOrganFilterStage(bool postFilter);

}  // namespace xray::ui
