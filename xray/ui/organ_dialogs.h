#pragma once
// The organ group and organ selection (COGrpDlg) and the organ program editor.

namespace xray::ui {

// Runs COGrpDlg modally and returns the DoModal result; the chosen organ program is then in
// OrganProgram.
int RunOrganGroupDialog();

}  // namespace xray::ui
