#pragma once
// The multiscale parameters (template 318) and the view command 32971 that runs the multiscale
// processing on the shown image with them.
#include "document/image_record.h"
#include "platform/ui/dialog.h"
#include "processing/murip_params.h"

namespace processing::ui {

class CAdjMurip : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 318 };
    enum : int {
        IDC_NSTEPS = 1918, IDC_CONTRAST = 1919, IDC_NLAT = 1920, IDC_FLAT = 1921, IDC_NEDGE = 1922, IDC_FEDGE = 1923,
        IDC_MODUS = 1924, IDC_XC = 1925, IDC_HAND1 = 1926
    };
    explicit CAdjMurip(platform::ui::CWnd* parent = nullptr);
    MuripParams values;  // shown clamped; OK takes the typed ones clamped, Cancel keeps them

    bool OnInitDialog() override;
    void OnOK() override;
};

// The instance that lives for the whole run (the organ program editor keeps an organ's values
// in it).
CAdjMurip& MuripDialog();

// The command on the record of the shown image: caution question, dialog, settings, the
// processing, the history step and the display. Nothing changes without a raw buffer, after No
// or Cancel, or when a buffer cannot be had.
void OnMultiscaleCommand(ImageRecord* record);

}  // namespace processing::ui
