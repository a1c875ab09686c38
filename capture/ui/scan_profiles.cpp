/*
 * Lets the user pick a stored scan profile or edit one. CScnTyp fills its buttons from the
 * profiles; in normal use a click applies the profile to m_choice and closes, while the edit
 * buttons open CScnParams on top of it. CScnParams loads one profile into its controls and writes
 * it back on OK, staying open when the store refuses the values.
 */
#include "capture/ui/scan_profiles.h"

#include <algorithm>

#include "base/coded_message.h"
#include "controls/ui/dialog_texts.h"
#include "platform/scanner.h"
#include "platform/ui/dialog_template.h"

namespace capture::ui {

// ---- CScnTyp -----------------------------------------------------------------------------------

bool CScnTyp::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    for (int k = 0; k < kScanProfileCount; ++k) {
        // Profiles count from 1 and controls from 0: k = 0 reads profile 1 into button 1971, with
        // edit button 1981 beside it.
        const ScanProfile p = ReadScanProfile(k + 1);
        SetDlgItemText(IDC_FIRST_PROFILE + k, p.name);
        // An unnamed profile cannot be picked, but its edit button stays usable in edit mode,
        // which is how an empty place gets its name.
        if (platform::ui::CWnd* b = GetDlgItem(IDC_FIRST_PROFILE + k)) b->EnableWindow(!p.name.empty());
        if (!m_editMode)
            if (platform::ui::CWnd* edit = GetDlgItem(IDC_FIRST_EDIT + k)) edit->ShowWindow(platform::SW_HIDE);
    }
    if (m_editMode) return true;
    int only = 0;
    const int named = NamedScanProfileCount(&only);
    // A single profile needs no choice; its feeder setting is not read, the caller's preset holds.
    if (named == 1) ApplyScanProfile(only, &m_choice, false);
    // With no named profile the dialog also closes at once, and m_choice remains as the caller
    // preset it.
    if (named <= 1) EndDialog(0);
    return true;
}

// The id alone tells which profile is meant: 1973 gives 1973 - 1971 + 1 = 3, and 1983 opens the
// editor for the same one. Other ids go on to the dialog.
bool CScnTyp::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam);
    if (id >= IDC_FIRST_PROFILE && id < IDC_FIRST_PROFILE + kScanProfileCount) {
        ApplyScanProfile(static_cast<int>(id - IDC_FIRST_PROFILE) + 1, &m_choice, true);
        EndDialog(0);
        return true;
    }
    if (id >= IDC_FIRST_EDIT && id < IDC_FIRST_EDIT + kScanProfileCount) {
        CScnParams editor(static_cast<int>(id - IDC_FIRST_EDIT) + 1, this);
        editor.DoModal();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- CScnParams --------------------------------------------------------------------------------

bool CScnParams::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const ScanProfile p = ReadScanProfile(m_profile);
    SetDlgItemText(IDC_NAME, p.name);
    sources_ = platform::ScannerSources();
    // Without a scanner source there is nothing to choose from, so the dialog ends before the
    // remaining fields are filled.
    if (sources_.empty()) {
        kv::ShowCodedMessage("12243", "A TWAIN interface could not be found!\n\nPlease check the installation.");
        EndDialog(0);
        return true;
    }
    // The sorted order is also the row order, which OnOK relies on to turn the row back into a
    // name.
    std::sort(sources_.begin(), sources_.end());
    platform::ui::CWnd* list = GetDlgItem(IDC_SOURCE);
    const std::string chosen = p.source.empty() ? platform::DefaultScannerSource() : p.source;
    // Stays -1 when the profile's source is not installed. The list then shows no selection, and
    // OK stores the profile with an empty source, which the next opening replaces with the default
    // one.
    int selected = -1;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (list) list->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(sources_[i].c_str()));
        if (sources_[i] == chosen) selected = static_cast<int>(i);
    }
    if (list) list->SendMessage(platform::ui::CB_SETCURSEL, static_cast<platform::WPARAM>(selected), 0);
    SetDlgItemText(IDC_LEFT, p.left);
    SetDlgItemText(IDC_RIGHT, p.right);
    SetDlgItemText(IDC_UP, p.top);
    SetDlgItemText(IDC_DOWN, p.bottom);
    SetDlgItemText(IDC_DPI, p.dpi);
    CheckDlgButton(IDC_ADF, p.useAdf ? 1 : 0);
    CheckDlgButton(IDC_INTERFACE, p.ownInterface ? 1 : 0);
    CheckDlgButton(IDC_GREY, p.scanType == 1 ? 1 : 0);
    CheckDlgButton(IDC_COLOUR, p.scanType == 2 ? 1 : 0);
    CheckDlgButton(IDC_BW, p.scanType != 1 && p.scanType != 2 ? 1 : 0);
    return true;
}

void CScnParams::OnOK() {
    ScanProfile e;
    e.name = GetDlgItemText(IDC_NAME);
    platform::ui::CWnd* list = GetDlgItem(IDC_SOURCE);
    const auto row = list ? static_cast<int>(list->SendMessage(platform::ui::CB_GETCURSEL, 0, 0)) : -1;
    if (row >= 0 && row < static_cast<int>(sources_.size())) e.source = sources_[row];
    e.left = GetDlgItemText(IDC_LEFT);
    e.right = GetDlgItemText(IDC_RIGHT);
    e.top = GetDlgItemText(IDC_UP);
    e.bottom = GetDlgItemText(IDC_DOWN);
    e.dpi = GetDlgItemText(IDC_DPI);
    e.useAdf = IsDlgButtonChecked(IDC_ADF) ? 1 : 0;
    e.ownInterface = IsDlgButtonChecked(IDC_INTERFACE) ? 1 : 0;
    // Colour is tested before grey, and neither checked means 0, matching the fallback used when
    // loading.
    e.scanType = IsDlgButtonChecked(IDC_COLOUR) ? 2 : IsDlgButtonChecked(IDC_GREY) ? 1 : 0;
    // Null means stored. Otherwise the returned code is shown with its text and the dialog stays
    // open, so the input can be corrected. The codes are compared as std::string because comparing
    // the bare pointers would not compare their characters.
    if (const char* code = StoreScanProfile(m_profile, e)) {
        const char* text = std::string(code) == "11344"   ? "The value of 'right' has to be bigger than 'left'!"
                           : std::string(code) == "11345" ? "The value 'down' has to be bigger than 'up'!"
                                                          : "Value of DPI has to be bigger than 10";
        kv::ShowCodedMessage(code, text);
        return;
    }
    CDialog::OnOK();
}

void RunScanProfileEditor(platform::ui::CWnd* parent) {
    CScnTyp dialog(parent);
    // Set before DoModal because OnInitDialog reads it to decide whether to keep the edit buttons
    // and skip the automatic close.
    dialog.m_editMode = 1;
    dialog.DoModal();
}

}  // namespace capture::ui
