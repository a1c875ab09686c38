#pragma once
// The organ dialogs.

namespace xray::ui {

// Runs the organ group dialog modally; the DoModal result. The chosen organ program is in
// OrganProgram afterwards.
int RunOrganGroupDialog();

}  // namespace xray::ui
