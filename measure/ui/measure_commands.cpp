#include "measure/ui/measure_commands.h"

#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "measure/measurement_tools.h"
#include "measure/overlay_settings.h"
#include "measure/ui/data_overlay_dialog.h"
#include "measure/ui/measurement_tools_view.h"
#include "measure/ui/reference_route_view.h"
#include "shell/command_bus.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace measure::ui {
namespace {

constexpr unsigned kMeasurementOverlayOffCommand = 33092;
constexpr unsigned kMeasurementOverlayOnCommand = 33093;
constexpr unsigned kReloadOverlaySettingsCommand = 33114;

void SetMeasurementOverlay(int on) {
    app::ToolWindows.measurementOverlay = on;
    kv::IniWriteString("messover", "active", on ? "1" : "0", app::RootPath("kolvanto.ini").c_str());
    for (int i = 0; i < app::OpenDocumentTable.count; ++i)
        if (CKolvan32Doc* doc = app::OpenDocumentTable.docs[i]) doc->UpdateAllViews(nullptr);
}

}  // namespace

void RegisterMeasureCommandArms(platform::ui::CWnd* frame, std::function<view::ui::CKolvan32View*()> activeImageView) {
    using app::CommandCall;
    using app::RegisterCommandArm;
    RegisterCalibrationCommandArms(frame);
    RegisterCommandArm(kMeasurementOverlayOffCommand, [](const CommandCall&) { SetMeasurementOverlay(0); });
    RegisterCommandArm(kMeasurementOverlayOnCommand, [](const CommandCall&) { SetMeasurementOverlay(1); });
    RegisterCommandArm(kReloadOverlaySettingsCommand, [](const CommandCall&) { ReloadOverlaySettings(); });
    RegisterCommandArm(kDataOverlayCommand, [frame](const CommandCall&) { RunDataOverlayDialog(frame); });
    for (unsigned id : {kSpaceToolCommand, kHipToolCommand, kInfantHipToolCommand, kCobbToolCommand})
        RegisterCommandArm(id, [activeImageView, id](const CommandCall&) {
            if (auto* view = activeImageView()) RunViewMeasurementTool(view, id);
        });
    RegisterCommandArm(kDeleteMeasurementCommand, [activeImageView](const CommandCall&) {
        if (auto* view = activeImageView()) DeleteViewMeasurement(view);
    });
    RegisterCommandArm(kMeasurementOverlayCommand, [](const CommandCall&) { ToggleMeasurementOverlay(); });
}

}  // namespace measure::ui
