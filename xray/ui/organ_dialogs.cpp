/*
 * Lets the user pick an organ program through nested modal windows and keeps the names shown there
 * editable. RunOrganGroupDialog opens the groups, a group button opens its organs, and an organ
 * button loads the program into the shared OrganProgram and closes. The organ window reports a
 * cancel through its own field, by which the group window decides whether to close as well. Names
 * are looked up with the organ file's suffix first and without it second. The editors change the
 * stored entries, and the button concerned is then filled again from the file. An organ code set
 * beforehand can settle the choice before any button is shown.
 */
#include "xray/ui/organ_dialogs.h"

#include <QWidget>

#include <cstring>
#include <string>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "controls/ui/dialog_texts.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "shell/command_bus.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/organ_file.h"
#include "xray/ui/organ_editor.h"

namespace xray::ui {

namespace {

constexpr int kGroupNameSize = 32;   // 31 characters
constexpr int kOrganNameSize = 64;   // 63 characters
constexpr int kLabelSize = 64;
constexpr int kGroupLineSize = 20;   // the group editor's 19 characters

// The suffix is added after the formatting, so a percent sign in it does no harm: "ORGAN%d" with 3
// and a suffix "_X" gives "ORGAN3_X".
std::string Key(const char* format, int index, const std::string& suffix = "") {
    return kv::FormatText(format, index) + suffix;
}

// What a group button shows: the name when the group is offered, and its label.
struct GroupEntry {
    std::string name;
    std::string label;
    bool offered = false;
};

// With a suffix "_X", group 2 takes ORGAN2_X, and LABEL2 if LABEL2_X is empty; without ORGAN2_X it
// takes ORGAN2 and LABEL2. The lock Disable2 carries no suffix and so holds for both forms; a
// locked or nameless group comes back as not offered.
GroupEntry LookUpGroup(const OrganFile& file, int g) {
    GroupEntry e;
    const std::string& suffix = file.Suffix();
    const bool locked = file.Int("ORGTYP", Key("Disable%d", g)) == 1;
    const std::string name = file.Text("ORGTYP", Key("ORGAN%d", g, suffix), kGroupNameSize);
    if (!name.empty() && !locked) {
        e = {name, file.Text("ORGTYP", Key("LABEL%d", g, suffix), kLabelSize), true};
        if (e.label.empty() && !suffix.empty()) e.label = file.Text("ORGTYP", Key("LABEL%d", g), kLabelSize);
    } else if (!suffix.empty()) {
        const std::string plain = file.Text("ORGTYP", Key("ORGAN%d", g), kGroupNameSize);
        if (!plain.empty() && !locked) e = {plain, file.Text("ORGTYP", Key("LABEL%d", g), kLabelSize), true};
    }
    return e;
}

// The organ's name when it is offered, else empty.
std::string OfferedOrganName(const OrganFile& file, int g, int o) {
    const std::string section = OrganSection(g, o);
    const bool locked = file.Int(section, "Disable") == 1;
    std::string name = file.Text(section, "AUFNAHME" + file.Suffix(), kOrganNameSize);
    if ((name.empty() || locked) && !file.Suffix().empty()) name = file.Text(section, "AUFNAHME", kOrganNameSize);
    // The lock beats either name, including the one just read without the suffix.
    return locked ? std::string() : name;
}

// In the listed modes a pick always closes the group window. In the others it depends on
// OrganChoice; when that is 0, the window stays open for another pick although the program has
// been read.
bool PickClosesGroups() {
    switch (shell::OperatingMode) {
        case shell::kModeXray:
        case shell::kModeManualAllocation:
        case shell::kModeManualXray:
        case shell::kModeTomography:
        case shell::kModeXrayService:
            return true;
        default: return shell::OrganChoice != 0;
    }
}

// An empty name leaves a disabled button with its number counted from 1, so index 4 shows "5". A
// dialog without that control is passed over.
void ShowNumberedButton(platform::ui::CDialog* dialog, int id, int index, const std::string& name) {
    platform::ui::CWnd* button = dialog->GetDlgItem(id);
    if (!button) return;
    button->SetWindowText(name.empty() ? std::to_string(index + 1) : name);
    button->EnableWindow(!name.empty());
}

void HideControl(platform::ui::CDialog* dialog, int id) {
    if (platform::ui::CWnd* control = dialog->GetDlgItem(id)) {
        control->EnableWindow(false);
        control->ShowWindow(platform::SW_HIDE);
    }
}

}  // namespace

// ---- groups ------------------------------------------------------------------------------------

bool COGrpDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The style bit is what ApplyStyle and AcceptsSpontaneousClose read later. The comparison
    // rests on the numeric order of the operating modes.
    if (shell::OperatingMode > shell::kModeImageEditing) ModifyStyle(platform::WS_SYSMENU, 0);
    if (shell::CalibrationMode)
        platform::MessageBox(kv::Translate(kv::N_("Caution!!! The application is in calibration mode. Don't scan "
                                                  "images for patients.")),
                             shell::ProgramDisplayName, platform::MB_OK);
    if (processing::OrganProgram.ORGKENNUNG[0]) {
        // A copy, since the selection may overwrite the very record the code stands in.
        const std::string code = processing::OrganProgram.ORGKENNUNG;
        if (processing::SelectOrganByKennung(code.c_str())) {
            EndDialog(platform::IDOK);
            return true;
        }
        // An unknown code is dropped, and the choice goes on by hand.
        processing::OrganProgram.ORGKENNUNG[0] = '\0';
    }
    // Only the first six characters count. The test comes after the organ code, so such a start
    // cancels the choice only when no code has settled it.
    if (std::strncmp(shell::StartWord, "XROENT", 6) == 0) {
        EndDialog(platform::IDCANCEL);
        return true;
    }
    for (int g = 0; g < processing::kOrganGroupCount; ++g) {
        if (!shell::InstallationMode) HideControl(this, IDC_EDIT0 + g);
        ShowGroup(g);
    }
    return true;
}

void COGrpDlg::ApplyStyle() {
    QWidget* widget = GetWidget();
    if (!widget) return;
    Qt::WindowFlags flags = widget->windowFlags() | Qt::CustomizeWindowHint;
    flags.setFlag(Qt::WindowCloseButtonHint, (GetStyle() & platform::WS_SYSMENU) != 0);
    // Qt hides a visible window when its flags are set, so unchanged flags return early and a
    // visible window has to be shown again afterwards.
    if (flags == widget->windowFlags()) return;
    const bool visible = widget->isVisible();
    widget->setWindowFlags(flags);
    if (visible) widget->show();
}

bool COGrpDlg::AcceptsSpontaneousClose() const { return (GetStyle() & platform::WS_SYSMENU) != 0; }

// Serves the first filling as well as the refresh after the editor; a group that is not offered
// also loses its label.
void COGrpDlg::ShowGroup(int group) {
    const GroupEntry e = LookUpGroup(OrganFile(), group);
    ShowNumberedButton(this, IDC_GROUP0 + group, group, e.offered ? e.name : std::string());
    SetDlgItemText(IDC_LABEL0 + group, e.offered ? e.label : std::string());
}

void COGrpDlg::ChooseFromGroup(int group) {
    COrganDlg organs(this);
    organs.group = group;
    organs.DoModal();
    // The field is asked and not the result of DoModal. After a pick that closes the window,
    // installation mode ends too, so the next opening hides the edit buttons.
    if (organs.cancelled || !PickClosesGroups()) return;
    shell::InstallationMode = 0;
    EndDialog(platform::IDOK);
}

// The distance from the first id is the group: 1023 is group 2, and so is edit button 1053. The
// button is filled again after the editor whether it was left by OK or Cancel.
bool COGrpDlg::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    if (platform::HIWORD(wParam) == platform::BN_CLICKED) {
        if (id >= IDC_GROUP0 && id < IDC_GROUP0 + processing::kOrganGroupCount) {
            ChooseFromGroup(id - IDC_GROUP0);
        } else if (id >= IDC_EDIT0 && id < IDC_EDIT0 + processing::kOrganGroupCount) {
            COGrpLn editor(this);
            editor.group = id - IDC_EDIT0;
            editor.DoModal();
            ShowGroup(editor.group);
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- organs of a group -------------------------------------------------------------------------

bool COrganDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    cancelled = 0;
    const OrganFile file;
    for (int o = 0; o < processing::kOrgansPerGroup; ++o) {
        const std::string name = OfferedOrganName(file, group, o);
        ShowNumberedButton(this, IDC_ORGAN0 + o, o, name);
        // Unlike in the group window, the edit button of an offered organ stays visible outside
        // installation mode; only those of empty or locked organs go.
        if (name.empty() && !shell::InstallationMode) HideControl(this, IDC_EDIT0 + o);
    }
    std::string title = file.Text("ORGTYP", Key("ORGAN%d", group, file.Suffix()), kGroupNameSize);
    if (title.empty() && !file.Suffix().empty()) title = file.Text("ORGTYP", Key("ORGAN%d", group), kGroupNameSize);
    SetWindowText(title);
    // Cleared on opening, so that after a cancel the mark of an earlier organ does not remain.
    processing::OrganProgram.OrganLoaded = 0;
    return true;
}

bool COrganDlg::ShowOrgan(int organ) {
    const std::string name = OfferedOrganName(OrganFile(), group, organ);
    ShowNumberedButton(this, IDC_ORGAN0 + organ, organ, name);
    return !name.empty();
}

bool COrganDlg::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    if (platform::HIWORD(wParam) == platform::BN_CLICKED) {
        if (id >= IDC_ORGAN0 && id < IDC_ORGAN0 + processing::kOrgansPerGroup) {
            // Read before the dialog ends, so the program is in place when DoModal returns to the
            // group window.
            processing::ReadOrganProgram(group, id - IDC_ORGAN0);
            EndDialog(0);
            return true;
        }
        if (id >= IDC_EDIT0 && id < IDC_EDIT0 + processing::kOrgansPerGroup) {
            RunOrganEditor(group, id - IDC_EDIT0, this);
            ShowOrgan(id - IDC_EDIT0);
            return true;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Enter without a pick is no choice: only an organ button or Cancel ends the dialog.
void COrganDlg::OnOK() {}

// Sets the field ChooseFromGroup looks at; without it, a cancel would count as a pick and close
// the groups too.
void COrganDlg::OnCancel() {
    cancelled = 1;
    EndDialog(platform::IDCANCEL);
}

// ---- a group's name, label and lock ------------------------------------------------------------

bool COGrpLn::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const OrganFile file;
    CheckDlgButton(IDC_LOCK, file.Int("ORGTYP", Key("Disable%d", group)) == 1 ? 1 : 0);
    // Read without the fallback of LookUpGroup: an empty field means that this suffix has no name
    // of its own, even if the button shows the plain one.
    SetDlgItemText(IDC_NAME, file.Text("ORGTYP", Key("ORGAN%d", group, file.Suffix()), kGroupLineSize));
    SetDlgItemText(IDC_LABEL, file.Text("ORGTYP", Key("LABEL%d", group, file.Suffix()), kGroupLineSize));
    if (platform::ui::CWnd* name = GetDlgItem(IDC_NAME)) name->SetFocus();
    // False, because the focus has been set here and the default must not move it.
    return false;
}

void COGrpLn::OnOK() {
    const OrganFile file;
    char name[kGroupLineSize];
    char label[kGroupLineSize];
    GetDlgItemText(IDC_NAME, name, sizeof name);
    GetDlgItemText(IDC_LABEL, label, sizeof label);
    // The lock is stored without the suffix and so holds for each suffix, while name and label go
    // to the current one only. An emptied name makes LookUpGroup fall back to the plain entry when
    // there is a suffix.
    file.Write("ORGTYP", Key("Disable%d", group), std::to_string(IsDlgButtonChecked(IDC_LOCK) ? 1 : 0));
    file.Write("ORGTYP", Key("ORGAN%d", group, file.Suffix()), name);
    file.Write("ORGTYP", Key("LABEL%d", group, file.Suffix()), label);
    CDialog::OnOK();
}

int RunOrganGroupDialog() {
    COGrpDlg dialog;
    return static_cast<int>(dialog.DoModal());
}

}  // namespace xray::ui
