#pragma once
// The wait for the CR reader's images through its database: the fetch thread beside the
// user-interface thread.
namespace xray {

// Unless the fetch thread still runs and an image window has been created since it started:
// resets the link's image state, sets ThreadStopFlag to 0, shows "Waiting for DICOM images
// ...." and starts the fetch thread with that flag. True when a thread was started.
bool ArmCrDatabaseFetch();

}  // namespace xray
