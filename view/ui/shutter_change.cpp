/*
 * Shows a modal choice that closes with the pressed button's id; when adding is not offered, one
 * flag both hides that button and keeps Enter from ending the dialog.
 */
#include "view/ui/shutter_change.h"

#include "controls/ui/dialog_texts.h"
#include "view/shutter_edit.h"

namespace view::ui {

CShutterChange::CShutterChange(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CShutterChange::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    addOffered_ = ShutterChoiceOffersAdd();
    if (!addOffered_)
        if (platform::ui::CWnd* add = GetDlgItem(kShutterAdd)) add->ShowWindow(platform::SW_HIDE);
    return true;
}

void CShutterChange::OnOK() {
    // Enter must not add where "Add" was removed.
    if (addOffered_) EndDialog(kShutterAdd);
}

bool CShutterChange::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    // These two ids end the dialog here with the id as result; other commands take the base
    // class's route.
    if (id == kShutterChange || id == kShutterDelete) {
        EndDialog(id);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

}  // namespace view::ui
