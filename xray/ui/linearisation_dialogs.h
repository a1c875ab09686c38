#pragma once
// The body-part filter editor of one filter stage of the current organ program.

namespace xray::ui {

// The organ program editor's "VFILT" (postFilter false) and "NFILT" buttons: the stage's values
// of the current organ program go into the editor, it runs modally, and its values come back
// into the organ program (unchanged after Cancel). The dialog's result.
int EditOrganFilterStage(bool postFilter);

}  // namespace xray::ui
