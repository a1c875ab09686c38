/*
 * Shows the brief findings of a document in a modal window and stores them again when the user
 * confirms. RunBriefFindings loads the text, hands it to the dialog in stored form and reads it
 * back after OK. The dialog converts to the edit field's form when it opens and back to stored
 * form in OnOK, keeping a UTF-8 and a code-page copy side by side. Its position and size are
 * written when the window is destroyed and read at the next opening.
 */
#include "patient/ui/brief_findings_dialog.h"

#include <algorithm>
#include <string>

#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "patient/brief_findings.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"

#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include <QWidget>

namespace patient::ui {
namespace {

constexpr const char* kPlacementSection = "kbefund";

int PlacementValue(const char* key, int fallback) {
    return kv::IniReadInt(kPlacementSection, key, fallback, shell::KolvantoIniPath().c_str());
}

// The value is written as an unsigned number, so a left edge of -8 appears in the file as
// 4294967288.
void WritePlacementValue(const char* key, int value) {
    const std::string text = std::to_string(static_cast<unsigned>(value));
    kv::IniWriteString(kPlacementSection, key, text.c_str(), shell::KolvantoIniPath().c_str());
}

}  // namespace

bool CKBefund::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const int width = PlacementValue("x_Size", 250), height = PlacementValue("y_Size", 100);
    int x = PlacementValue("x_Pos", 0), y = PlacementValue("y_Pos", 0);
    // A position saved on a larger screen stays inside the main window.
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) {
        platform::CRect bounds;
        main->GetWindowRect(&bounds);
        // With a main window from 0 to 1000 and a width of 250, a saved x of 1500 becomes 750. The
        // right limit is applied last, so it wins when the window is wider than the main window.
        x = std::min(std::max(x, bounds.left), bounds.right - width);
        y = std::min(std::max(y, bounds.top), bounds.bottom - height);
    }
    SetWindowPos(&wndTop, x, y, width, height, platform::SWP_SHOWWINDOW);
    const int size = std::clamp(shell::Fonts.briefFinding, 0, 72);
    font_.CreateFont(size, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0x20, "Arial");
    platform::ui::CWnd* edit = GetDlgItem(IDC_FINDINGS);
    if (edit && edit->GetWidget()) edit->GetWidget()->setFont(font_.font);
    // As typed where the caller has that form, else the code-page text.
    const std::string shown = findingsUtf8.empty() ? platform::Cp1252ToUtf8(findings) : findingsUtf8;
    if (edit) edit->SetWindowTextUtf8(FindingsForEdit(shown));
    if (editable) {
        if (edit) edit->SetFocus();
        // False tells the dialog that the focus has been set here; true leaves it to the default
        // control.
        return false;
    }
    if (edit) edit->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    return true;
}

// The field is read before the base class closes the window. The cut counts code-page bytes, one
// per character, so it cannot split a character; the UTF-8 copy keeps its full length.
void CKBefund::OnOK() {
    platform::ui::CWnd* edit = GetDlgItem(IDC_FINDINGS);
    findingsUtf8 = FindingsForStore(edit ? edit->GetWindowTextUtf8() : std::string());
    findings = platform::Utf8ToCp1252(findingsUtf8);
    if (findings.size() > static_cast<std::size_t>(kStoredFindingsLength)) findings.resize(kStoredFindingsLength);
    CDialog::OnOK();
}

// Runs after Cancel as well as OK, so the placement is kept either way. The rectangle is taken
// while the window still exists.
void CKBefund::OnDestroy() {
    platform::CRect r;
    GetWindowRect(&r);
    WritePlacementValue("x_Pos", r.left);
    WritePlacementValue("y_Pos", r.top);
    WritePlacementValue("x_Size", r.Width());
    WritePlacementValue("y_Size", r.Height());
    CDialog::OnDestroy();
}

void RunBriefFindings(CKolvan32Doc* doc) {
    if (!BriefFindingsApply(doc)) return;
    const BriefFindingsText shown = LoadBriefFindings(doc);
    CKBefund dialog;
    dialog.findings = shown.text;
    dialog.findingsUtf8 = shown.textUtf8;
    dialog.editable = shown.editable ? 1 : 0;
    if (dialog.DoModal() != platform::IDOK) return;
    StoreBriefFindings(doc, dialog.findings, dialog.findingsUtf8);
}

}  // namespace patient::ui
