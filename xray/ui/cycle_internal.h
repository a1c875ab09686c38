#pragma once
// What the parts of the acquisition cycle share (not for other modules).
#include <string>

#include "xray/ui/acquisition_commands.h"

namespace xray::ui::cycle {

const CycleHost& Host();
// The frame to the front: top-most, then no longer.
void FrameToFront();
// The title of the current order, UTF-8, as the main window's (the program's name under
// ControlledOperation).
void SetCycleTitle(const std::string& title);
// Ends the application through the frame's normal close.
void EndApplication();
// The exposure values of the journal and the organ texts of the last exposure.
void ClearExposureValues();
// Name, birth, order, animal and owner fields of the current patient.
void ClearPatientFields();
// MultiOrderMode in kSubModeRegistrationTool to kSubModeWorklist: several orders are worked, the command just ends.
bool MultiOrderKeepsRunning();

CycleStage RunIntake();
// The patient entered by hand: from the intake (10002 outside the station modes) or from the
// order wait.
CycleStage RunManualEntry(bool fromIntake);
// The worklist to a CR station the user chooses (the hand-over in kSubModeCrStations).
CycleStage HandOverToStation();

}  // namespace xray::ui::cycle
