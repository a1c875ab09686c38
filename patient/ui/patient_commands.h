#pragma once
// The patient commands on the command bus: the patient intake (10011) and the image
// assignment prompt (32952, which then goes on along the framework's route).
namespace platform::ui {
class CWnd;
}

namespace patient::ui {

// frame: the main window, which the intake closes or brings to the front and which the
// assignment sends 10002.
void RegisterPatientCommandArms(platform::ui::CWnd* frame);

}  // namespace patient::ui
