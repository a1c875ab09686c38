#pragma once
// The save dialog of the save-as-DICOM commands, bound for the image document's handlers.
namespace dicom_services::ui {

// Binds the dialog (owned by the main window, started in the export folder with the proposed
// name, overwrite prompt, no default extension).
void InstallDicomSaveDialog();

}  // namespace dicom_services::ui
