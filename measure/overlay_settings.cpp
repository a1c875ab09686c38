/*
 * Reloads the overlay part of kolvanto.ini and flips the measurement overlay switch, in both cases
 * changing the shared shell state first and only then refreshing the image windows.
 */
#include "measure/overlay_settings.h"

#include <filesystem>

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "platform/message_box.h"
#include "shell/partner_link.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/window_arrangement.h"

namespace measure {

int ReloadOverlaySettings() {
    const std::string file = shell::KolvantoIniPath();
    // The settings library opens a missing file as a new one; here that is a failure too.
    std::error_code error;
    // This overload of exists reports through error instead of throwing, so a failed check counts
    // as a missing file.
    const int h = std::filesystem::exists(file, error) ? kv::IniOpen(file.c_str()) : -1;
    if (h < 0) {
        kv::WriteProtocol("Load kolvanto.ini Error!");
        platform::MessageBox("Load kolvanto.ini Error!", shell::ProgramDisplayName, platform::MB_OK);
        return 0;
    }
    shell::ReadOverlaySettings(h, &shell::Overlay, true);
    kv::IniClose(h);
    if (shell::DataOverlayActive) shell::ArrangeImageWindows();
    return 1;
}

void ToggleMeasurementOverlay() {
    shell::MeasurementOverlayActive = shell::MeasurementOverlayActive ? 0 : 1;
    // The flag is flipped before this, so the file, the partner and the redraw get the new state.
    kv::IniWriteString("messover", "active", shell::MeasurementOverlayActive ? "1" : "0", shell::KolvantoIniPath().c_str());
    shell::PostFlagWord();
    document::UpdateAllDocumentViews();
}

}  // namespace measure
