#include "measure/overlay_settings.h"

#include <filesystem>

#include "shell/partner_link.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/window_arrangement.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "platform/message_box.h"
#include "document/display_services.h"

namespace measure {

int ReloadOverlaySettings() {
    const std::string file = app::KolvantoIniPath();
    // The settings library opens a missing file as a new one; here that is a failure too.
    std::error_code error;
    const int h = std::filesystem::exists(file, error) ? kv::IniOpen(file.c_str()) : -1;
    if (h < 0) {
        kv::WriteProtocol("Load kolvanto.ini Error!");
        platform::MessageBox("Load kolvanto.ini Error!", app::ProgramDisplayName, platform::MB_OK);
        return 0;
    }
    app::ReadOverlaySettings(h, &app::Overlay, true);
    kv::IniClose(h);
    if (app::DataOverlayActive) app::ArrangeImageWindows();
    return 1;
}

void ToggleMeasurementOverlay() {
    app::MeasurementOverlayActive = app::MeasurementOverlayActive ? 0 : 1;
    kv::IniWriteString("messover", "active", app::MeasurementOverlayActive ? "1" : "0", app::KolvantoIniPath().c_str());
    app::PostFlagWord();
    view::UpdateAllDocumentViews();
}

}  // namespace measure
