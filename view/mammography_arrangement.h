#pragma once
// The mammography arrangement: when the mammography mode is on and every open image is a
// mammogram, the table of open documents is ordered by the images' view orientation so that
// the window arrangement hangs them in fixed places, and the main window title is marked.
namespace view {

// The DICOM defined term of mammography in Modality (0008,0060).
inline constexpr const char* kMammographyModality = "MG";

// The orientation code of a patient orientation text ("P\L" 0, "A\R" 1, "P\FL" 2, "A\FR" 3,
// "P\FR" 4, "A\FL" 5, "P\F" 6, "A\F" 7; compared without regard to case), -1 for any other.
int MammographyOrientationCode(const char* orientation);

// Sets AllMammography and the title prefix ("M " / "N "), then orders the open documents by
// orientation (oblique views first while MammographyObliqueFirst is set). -1 when nothing was
// arranged (mode off, fewer than two images, not all mammograms without force), else 0. The
// callers arrange the windows afterwards.
int ArrangeMammography(int force);

}  // namespace view
