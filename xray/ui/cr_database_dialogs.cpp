/*
 * Runs two dialogs around the CR reader's database: one picks the orientation of a cassette, the
 * other lists a patient's images and transfers the chosen one. The transfer dialog takes its names
 * from the caller or asks for them, fills rows_ from the database, and on OK passes the selected
 * row on, with the transfer's result as its own. Column widths are read from the ini file when the
 * list is built and written back when the window is destroyed.
 */
#include "xray/ui/cr_database_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "patient/ui/patient_choosers.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_control.h"
#include "shell/shell_state.h"
#include "xray/cr_database.h"

namespace xray::ui {

namespace {

using platform::ui::ListControl;

constexpr const char* kWidthSection = "KNOTTRNF";
// Default widths in average character widths; column 4 takes the rest.
constexpr int kDefaultChars[CKNottransfer::kColumnCount] = {8, 24, 24, 10, -1, 10, 10};
// The order must match kDefaultChars and, from the second column on, the texts array in
// OnInitDialog.
constexpr const char* kHeadings[CKNottransfer::kColumnCount] = {"PatID",    "Name",    "Vorname", "Geb.:",
                                                               "Aufnahme", "ImgDate", "ImgTime"};

std::string ChooseOrientation() {
    CCassOrient dialog;
    dialog.DoModal();
    return dialog.text;
}

}  // namespace

bool CCassOrient::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    return true;
}

bool CCassOrient::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    if (id == IDC_PORTRAIT || id == IDC_LANDSCAPE) {
        // The longer word needs 10 bytes with its terminator and fits the 12 of text.
        std::snprintf(text, sizeof text, "%s", id == IDC_PORTRAIT ? "PORTRAIT" : "LANDSCAPE");
        EndDialog(0);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Closing the window is no choice: the plate keeps the orientation shown first.
void CCassOrient::OnCancel() { EndDialog(0); }

// With an average character width of 6 the fixed columns take 86 * 6 = 516 pixels. A list 800 wide
// leaves 800 - 516 - 2 = 282 for column 4; one 600 wide would leave 82, so the minimum of 24 * 6 =
// 144 applies. A width stored in the ini file overrides the default.
void CKNottransfer::SetUpColumns() {
    ListControl list(GetDlgItem(IDC_LIST));
    const std::string ini = shell::KolvantoIniPath();
    // At least 1, so a failed measurement does not turn the default widths into zero.
    const int average = std::max(list.AverageCharWidth(), 1);
    int others = 0;
    for (int i = 0; i < kColumnCount; ++i)
        if (kDefaultChars[i] > 0) others += kDefaultChars[i] * average;
    for (int i = 0; i < kColumnCount; ++i) {
        // The description takes the rest of the list, but never less than a readable width.
        const int fallback =
            kDefaultChars[i] > 0 ? kDefaultChars[i] * average : std::max(list.ClientWidth() - others - 2, 24 * average);
        const std::string key = "col" + std::to_string(i);
        list.InsertColumn(i, kHeadings[i], std::max(kv::IniReadInt(kWidthSection, key.c_str(), fallback, ini.c_str()), 0));
    }
}

bool CKNottransfer::OnInitDialog() {
    CDialog::OnInitDialog();
    SetUpColumns();
    // Must be settled before the name dialog fills the same fields, because the selection below
    // depends on who supplied the names.
    preset_ = surname[0] || firstName[0];
    if (!preset_) {
        patient::ui::CPatName names;
        if (names.DoModal() != 0) {
            EndDialog(-1);
            return true;
        }
        std::snprintf(surname, sizeof surname, "%s", names.surname);
        std::snprintf(firstName, sizeof firstName, "%s", names.firstName);
    }
    // Just a negative result closes the dialog; a patient without images leaves an empty list
    // open.
    if (ListCrPatientImages(surname, firstName, &rows_) < 0) {
        EndDialog(-1);
        return true;
    }
    ListControl list(GetDlgItem(IDC_LIST));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const CrManualRow& r = rows_[i];
        const int item = list.InsertItem(static_cast<int>(i), r.patientId);
        const std::string texts[] = {r.surname, r.firstName, r.birth, r.description, r.imageDate, r.imageTime};
        for (int c = 0; c < 6; ++c) list.SetItemText(item, c + 1, texts[c]);
        // The row's index travels with the item, so OnOK finds the record without relying on the
        // item's position.
        list.SetItemData(item, static_cast<std::intptr_t>(i));
    }
    if (!rows_.empty()) {
        // Preset names start on the last row, typed names on the first: with 5 rows, index 4 or 0.
        const int chosen = preset_ ? static_cast<int>(rows_.size()) - 1 : 0;
        list.SelectItem(chosen);
        list.EnsureVisible(chosen);
    }
    if (auto* control = GetDlgItem(IDC_LIST)) control->SetFocus();
    // False tells the dialog manager that the focus has already been set.
    return false;
}

void CKNottransfer::OnOK() {
    if (rows_.empty()) {
        EndDialog(-1);
        return;
    }
    ListControl list(GetDlgItem(IDC_LIST));
    // Without a selection the first row is taken.
    const int item = std::max(list.SelectedItem(), 0);
    const auto index = static_cast<std::size_t>(list.ItemData(item));
    EndDialog(index < rows_.size() ? TransferCrImageManually(rows_[index]) : -1);
}

void CKNottransfer::OnCancel() { EndDialog(-1); }

bool CKNottransfer::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == IDC_LIST && platform::HIWORD(wParam) == platform::ui::LN_DBLCLK) {
        OnOK();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The widths must be read while the list window still exists, so the base class comes last.
// Clearing the names makes a second run of the same object ask again unless the caller presets
// them anew.
void CKNottransfer::OnDestroy() {
    surname[0] = firstName[0] = '\0';
    ListControl list(GetDlgItem(IDC_LIST));
    if (list.Valid()) {
        const std::string ini = shell::KolvantoIniPath();
        for (int i = 0; i < kColumnCount; ++i) {
            const std::string key = "col" + std::to_string(i);
            const std::string value = std::to_string(static_cast<unsigned>(std::max(list.ColumnWidth(i), 0)));
            kv::IniWriteString(kWidthSection, key.c_str(), value.c_str(), ini.c_str());
        }
    }
    CDialog::OnDestroy();
}

void RegisterCrDatabaseArms(platform::ui::CWnd* /*frame*/) {
    BindCrDatabaseServices();
    BindCassetteOrientationChooser(&ChooseOrientation);
}

}  // namespace xray::ui
