#pragma once
// The patient commands on the command bus: the patient intake (10011), the image assignment
// prompt (32952, which then goes on along the framework's route) and the commands below.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;
namespace platform::ui {
class CWnd;
}

namespace patient::ui {

// frame: the main window, which the intake closes or brings to the front and which the
// assignment sends 10002.
// Also the practice database (33015, 32997), the saved images (32932), the report (32846), the
// brief findings (32947) and the diagnosis waiting list (10000).
void RegisterPatientCommandArms(platform::ui::CWnd* frame);
// The converter's window and the arms of 33015 and 32997.
void RegisterDatabaseCommandArms(platform::ui::CWnd* frame);
// The update entries of 33015, 32997 and 32932 for the main frame's message map.
std::vector<platform::MessageMapEntry> PatientUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace patient::ui
