#pragma once
// The serial settings: per kind of series (CT, MR, general) the attributes by which incoming
// series are told apart, in "kolvanto.ini" of the work root.
#include "platform/ui/dialog.h"

namespace dicom_services::ui {

inline constexpr platform::UINT kCompilingNoticeTemplate = 300;

class CCTEinstell : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 129 };
    explicit CCTEinstell(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// Command 33002: the dialog, modal.
void RunSerialSettingsDialog(platform::ui::CWnd* parent);

// Stop-Tomo (32848) with its notice.
void RunStopTomoCommand(platform::ui::CWnd* frame);

// The DICOM series commands of the main frame.
void RegisterSeriesCommandArms(platform::ui::CWnd* frame);

}  // namespace dicom_services::ui
