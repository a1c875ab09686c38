/*
 * Shows and stores the check boxes by which series are told apart, and ties the series commands to
 * the main frame. The dialog reads its boxes from the ini file when it opens and writes them back
 * on OK, both through the same table of sections, keys and control numbers. The stop command runs
 * RunStopTomo with hooks that supply the notice window and open documents.
 */
#include "dicom_services/ui/serial_settings_dialog.h"

#include <iterator>

#include "base/settings_file.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/stop_tomo.h"
#include "dicom_services/ui/series_start_command.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"

namespace dicom_services::ui {
namespace {

using dicom::kSerialKeys;

// The first check box of each section's row, in the order of dicom::kSerialSections.
constexpr int kFirstControls[] = {1005, 1013, 1029};
// A section added without its row of boxes would make the loops below read past the table. Within
// a row the control numbers must be consecutive: key k of the second section is box 1013 + k.
static_assert(std::size(kFirstControls) == std::size(dicom::kSerialSections));

std::string SerialIni() { return shell::KolvantoIniPath(); }

}  // namespace

CCTEinstell::CCTEinstell(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

// The base runs first so that the boxes exist when they are set. A missing key shows its section's
// default, and any value but 0 checks the box.
bool CCTEinstell::OnInitDialog() {
    CDialog::OnInitDialog();
    const std::string ini = SerialIni();
    for (std::size_t i = 0; i < std::size(dicom::kSerialSections); ++i) {
        const dicom::SerialSection& s = dicom::kSerialSections[i];
        for (int k = 0; k < dicom::kSerialSettingCount; ++k)
            CheckDlgButton(kFirstControls[i] + k, kv::IniReadInt(s.section, kSerialKeys[k], s.defaults[k], ini.c_str()) ? 1 : 0);
    }
    return true;
}

// Writes each box, also those left at their default, so later defaults no longer apply to them.
// The base's OnOK ends the dialog and so comes last.
void CCTEinstell::OnOK() {
    const std::string ini = SerialIni();
    for (std::size_t i = 0; i < std::size(dicom::kSerialSections); ++i)
        for (int k = 0; k < dicom::kSerialSettingCount; ++k)
            kv::IniWriteString(dicom::kSerialSections[i].section, kSerialKeys[k],
                               IsDlgButtonChecked(kFirstControls[i] + k) ? "1" : "0", ini.c_str());
    CDialog::OnOK();
}

void RunSerialSettingsDialog(platform::ui::CWnd* parent) { CCTEinstell(parent).DoModal(); }

// Stop-Tomo with the notice of template 300 over the main window while the series is compiled.
void RunStopTomoCommand(platform::ui::CWnd* frame) {
    // The hooks refer to this local window, so they must not be called after this function
    // returns.
    platform::ui::CDialog notice(kCompilingNoticeTemplate, frame);
    StopTomoHooks hooks;
    hooks.showNotice = [&] {
        if (notice.Create(kCompilingNoticeTemplate, frame)) notice.ShowWindow(platform::SW_SHOW);
    };
    hooks.removeNotice = [&] { notice.DestroyWindow(); };
    platform::ui::CWinApp* application = platform::ui::AfxGetApp();
    auto* mainFrame = frame ? dynamic_cast<platform::ui::CFrameWnd*>(frame) : nullptr;
    // False also when frame is null or is no CFrameWnd, as the dynamic_cast then gives null.
    hooks.imageWindowActive = mainFrame && mainFrame->GetActiveDocument();
    hooks.open = [application](const char* path) {
        if (application) application->OpenDocumentFile(path);
    };
    RunStopTomo(hooks);
}

// The arms keep the frame pointer, so the frame must live as long as they can be called. Whether
// stopping is enabled is asked at each call, not at registration.
void RegisterSeriesCommandArms(platform::ui::CWnd* frame) {
    shell::RegisterCommandArm(shell::kStartTomoSeriesCommand, [frame](const shell::CommandCall&) { RunSeriesStartCommand(frame); });
    shell::RegisterCommandArm(shell::kStopTomoCommand, [frame](const shell::CommandCall&) {
        if (StopTomoEnabled()) RunStopTomoCommand(frame);
    });
}

}  // namespace dicom_services::ui
