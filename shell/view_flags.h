#pragma once
// Switches and shared state of the image view that live for the run only.
#include "platform/window_lookup.h"

namespace shell {

// Synchronised browsing of series (view command 32937); off at start.
extern int SynchronisedBrowsing;
// The oblique views hang first; set and cleared by the mammography layout commands.
extern int MammographyObliqueFirst;

// An image window exists; set by every new view, cleared by the document's closing.
extern int ImageWindowOpen;
// Set by the activation of an image view, cleared at the end of every deactivation.
extern int ViewActive;
// The window of the active image view (0 none).
extern platform::WindowHandle ActiveImageView;
// A one-shot request of another dialog: the next view opens at 100 %, not fitted.
extern int ForceFullSizeOnOpen;
// An imaging handle shared by several view commands; a new view deletes one left over.
extern int SharedViewImage;

}  // namespace shell
