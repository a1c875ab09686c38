/*
 * Holds the single definitions behind the header's externs, all zero at program start.
 */
#include "shell/view_flags.h"

namespace shell {

int SynchronisedBrowsing = 0;
int MammographyObliqueFirst = 0;
int ImageWindowOpen = 0;
int ViewActive = 0;
platform::WindowHandle ActiveImageView = 0;
int ForceFullSizeOnOpen = 0;
int SharedViewImage = 0;

}  // namespace shell
