#include "app/ui/settings_launchers.h"

#include "app/ui/appearance_dialog.h"
#include "app/ui/path_settings_dialog.h"
#include "capture/ui/video_settings_dialog.h"
#include "dicom_services/ui/serial_settings_dialog.h"
#include "measure/ui/data_overlay_dialog.h"
#include "orders/ui/worklist_settings_dialog.h"
#include "print/ui/laser_imager_dialogs.h"
#include "print/ui/print_commands.h"
#include "processing/ui/image_analysis_dialogs.h"
#include "processing/ui/processing_commands.h"
#include "shell/command_bus.h"
#include "transfer/ui/remote_dialog.h"
#include "transfer/ui/send_dialogs.h"
#include "transfer/ui/viewer_cd_commands.h"
#include "xray/ui/organ_dialogs.h"
#include "xray/ui/scanner_dialogs.h"

namespace app::ui {

namespace {

// One line per launcher.
constexpr SettingsLauncher kLaunchers[] = {
    {32790, Launch<RunPathSettings>},
    {32791, Launch<transfer::ui::RunRemoteSettingsCommand>},
    {32792, Launch<print::ui::RunRemotePrinterSettings>},
    {32793, Launch<xray::ui::RunOrganGroupDialog>},
    {32814, Launch<processing::ui::RunUnsharpMaskSettings>},
    {32824, Launch<print::ui::RunLaserImagerSettings>},
    {32827, Launch<processing::ui::RunRoiSettings>},
    {32828, Launch<processing::ui::RunLocalEnhanceSettings>},
    {32835, Launch<capture::ui::RunVideoSettingsDialog>},
    {32849, Launch<print::ui::RunSeriesSettings>},
    {32853, Launch<transfer::ui::RunSendTargetsCommand>},
    {32886, Launch<xray::ui::RunXrayScannerSettings>},
    {32892, Launch<print::ui::RunMultiScriborSettings>},
    {32893, Launch<transfer::ui::RunCdSettings>},
    {32927, Launch<measure::ui::RunDataOverlayDialog>},
    {32934, Launch<processing::ui::RunOrganFilterSettings>},
    {32944, Launch<orders::ui::RunWorklistSettingsDialog>},
    {32950, Launch<xray::ui::RunPlateIdSettings>},
    {32951, Launch<print::ui::RunLaserFormatSettings>},
    {32969, Launch<RunAppearanceSettings>},
    {33002, Launch<dicom_services::ui::RunSerialSettingsDialog>},
};

}  // namespace

std::span<const SettingsLauncher> SettingsLaunchers() { return kLaunchers; }

void RegisterSettingsLaunchers(platform::ui::CWnd* frame) {
    for (const SettingsLauncher& launcher : kLaunchers) {
        const SettingsRun run = launcher.run;
        shell::RegisterCommandArm(launcher.id, [run, frame](const shell::CommandCall&) { run(frame); });
    }
}

}  // namespace app::ui
