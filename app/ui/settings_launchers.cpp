/*
 * Ties the settings commands of the menus to the functions that run their dialogs. A constant
 * table pairs each command id with a Launch instance, which gives run functions of different
 * signatures one common type. Registration walks the table and puts one handler per row on the
 * command bus; a command then goes from the bus through the handler to the dialog. A new dialog
 * needs only its include and a row.
 */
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
#include "shell/command_ids.h"
#include "transfer/ui/remote_dialog.h"
#include "transfer/ui/send_dialogs.h"
#include "transfer/ui/viewer_cd_commands.h"
#include "xray/ui/organ_dialogs.h"
#include "xray/ui/scanner_dialogs.h"

namespace app::ui {

namespace {

// One line per launcher.
constexpr SettingsLauncher kLaunchers[] = {
    {shell::kPathSettingsCommand, Launch<RunPathSettings>},
    {shell::kRemoteSettingsCommand, Launch<transfer::ui::RunRemoteSettingsCommand>},
    {shell::kRemotePrinterSettingsCommand, Launch<print::ui::RunRemotePrinterSettings>},
    {shell::kOrganSettingsCommand, Launch<xray::ui::RunOrganGroupDialog>},
    {shell::kUnsharpMaskSettingsCommand, Launch<processing::ui::RunUnsharpMaskSettings>},
    {shell::kLaserImagerSettingsCommand, Launch<print::ui::RunLaserImagerSettings>},
    {shell::kRoiSettingsCommand, Launch<processing::ui::RunRoiSettings>},
    {shell::kLocalEnhanceSettingsCommand, Launch<processing::ui::RunLocalEnhanceSettings>},
    {shell::kVideoSettingsCommand, Launch<capture::ui::RunVideoSettingsDialog>},
    {shell::kSeriesSettingsCommand, Launch<print::ui::RunSeriesSettings>},
    {shell::kSendTargetsCommand, Launch<transfer::ui::RunSendTargetsCommand>},
    {shell::kXrayScannerCommand, Launch<xray::ui::RunXrayScannerSettings>},
    {shell::kMultiScriborCommand, Launch<print::ui::RunMultiScriborSettings>},
    {shell::kCdSettingsCommand, Launch<transfer::ui::RunCdSettings>},
    {shell::kDataOverlaySettingsCommand, Launch<measure::ui::RunDataOverlayDialog>},
    {shell::kOrganFilterSettingsCommand, Launch<processing::ui::RunOrganFilterSettings>},
    {shell::kWorklistSettingsCommand, Launch<orders::ui::RunWorklistSettingsDialog>},
    {shell::kPlateIdsCommand, Launch<xray::ui::RunPlateIdSettings>},
    {shell::kLaserFormatSettingsCommand, Launch<print::ui::RunLaserFormatSettings>},
    {shell::kAppearanceCommand, Launch<RunAppearanceSettings>},
    {shell::kSerialSettingsCommand, Launch<dicom_services::ui::RunSerialSettingsDialog>},
};

}  // namespace

// The span views the constant table, which lives as long as the program, so callers may keep it.
std::span<const SettingsLauncher> SettingsLaunchers() { return kLaunchers; }

// The handlers keep the bare frame pointer, so the frame must live for as long as commands can
// arrive.
void RegisterSettingsLaunchers(platform::ui::CWnd* frame) {
    for (const SettingsLauncher& launcher : kLaunchers) {
        // Copied out so that the handler captures just the function pointer. Launch passes the
        // frame on only when the run function cannot be called without arguments, and it drops any
        // result.
        const SettingsRun run = launcher.run;
        shell::RegisterCommandArm(launcher.id, [run, frame](const shell::CommandCall&) { run(frame); });
    }
}

}  // namespace app::ui
