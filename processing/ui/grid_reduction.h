#pragma once
// The parameters of the grid-line suppression (dialog CRaster, template 1052 "Grid Parameter")
// and the image command "Grid Reduction" (33088), which runs it on the shown image with the
// values of section "raster" of kolvanto.ini.
#include <cstdint>

#include "document/image_record.h"
#include "platform/cmd_target.h"
#include "platform/ui/dialog.h"

namespace processing::ui {

class CRaster : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1052, IDC_RMODUS = 2062, IDC_RPFA = 2063, IDC_RCMODUS = 2064, IDC_RCLEANF = 2065 };
    explicit CRaster(platform::ui::CWnd* parent = nullptr);

    // Shown by OnInitDialog, read back by OnOK; typed text that is not a number reads as 0.
    std::uint16_t rmodus = 0;
    double rpfa = 0.1;
    std::int16_t rcmodus = 0;
    double rcleanf = 1.0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// The instance that lives for the whole run and keeps the last values it was given (the organ
// program editor edits an organ's grid values through it).
CRaster& RasterDialog();

// Whether "Grid Reduction" (and the multiscale command 32971, which shares the rule) is
// offered: the image has a raw buffer and exactly one page.
bool GridReductionAvailable(const ImageRecord* record);
void OnUpdateGridReduction(platform::CCmdUI* ui, const ImageRecord* record);

// The command on the record of the shown image: caution question, dialog, settings, the
// suppression into the processed buffer (the raw buffer from the working buffer in the
// acquisition modes), display update. Nothing happens without a raw buffer, after No or
// Cancel, or when a buffer cannot be had.
void OnGridReduction(ImageRecord* record);

}  // namespace processing::ui
