/*
 * Asks for patient details in two small dialogs and runs two commands that lead to stored files.
 * The code dialog leaves its answer in the shared PatientContext, while the name dialog keeps its
 * answer in its own buffers for the caller. Listing images runs the code dialog first, then hands
 * the code found in the context to the image overview and opens what was picked there. A report is
 * located from the image's file name alone.
 */
#include "patient/ui/patient_choosers.h"

#include <cstdlib>
#include <cstring>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "controls/on_screen_keyboard.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "opening/ui/image_overview.h"
#include "patient/report_viewer.h"
#include "platform/cmd_target.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/window_arrangement.h"

namespace patient::ui {
namespace {

constexpr std::size_t kShortCodeLength = 10;

}  // namespace

bool CPatKzl::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    char* code = context::PatientContext.shortCode;
    // The conversion runs in place, so from here until OK or Cancel the context holds the ANSI
    // form; OnOK stores OEM text again.
    if (std::strlen(code) <= kShortCodeLength) {
        kv::OemToAnsiText(code, code);
        SetDlgItemText(IDC_CODE, code);
    }
    controls::StartOnScreenKeyboard();
    if (platform::ui::CWnd* edit = GetDlgItem(IDC_CODE)) edit->SetFocus();
    // False tells the dialog framework that the focus has already been set here.
    return false;
}

void CPatKzl::OnOK() {
    std::string typed = GetDlgItemText(IDC_CODE);
    if (typed.size() > 255) typed.resize(255);
    const std::string oem = kv::AnsiToOemText(typed);
    // The limit applies to the converted text, since that is what gets stored. Ten characters
    // pass; eleven empty the context's code and leave the dialog open.
    if (oem.size() > kShortCodeLength) {
        context::PatientContext.shortCode[0] = '\0';
        return;
    }
    kv::CopyText(context::PatientContext.shortCode, oem);
    CDialog::OnOK();
}

void CPatKzl::OnCancel() {
    context::PatientContext.shortCode[0] = '\0';
    CDialog::OnCancel();
}

bool CPatName::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    controls::StartOnScreenKeyboard();
    return true;
}

void CPatName::OnOK() {
    // 255 characters plus the terminator fill the 256-byte buffer.
    kv::CopyText(surname, GetDlgItemText(IDC_SURNAME).substr(0, 255));
    kv::CopyText(firstName, GetDlgItemText(IDC_FIRST_NAME).substr(0, 255));
    controls::CloseOnScreenKeyboard();
    EndDialog(0);
}

void CPatName::OnCancel() {
    controls::CloseOnScreenKeyboard();
    EndDialog(-1);
}

void RunListSavedImages(const std::function<bool(const char*)>& openDocument, const std::function<void()>& repaint) {
    CPatKzl chooser;
    chooser.DoModal();
    opening::ui::ImageOverviewRequest overview;
    overview.patientId = context::PatientContext.shortCode;
    overview.title = kv::Translate("Patient images");
    overview.folder = shell::RootPath("temp");
    if (opening::ui::ShowImageOverview(overview) != 1) return;
    shell::SuspendArrangement = 1;
    for (const std::string& name : overview.chosen) {
        std::string path;
        if (platform::ConfinedPath(overview.folder, name, &path) && openDocument) openDocument(path.c_str());
    }
    // Cleared before the call below, so one arrangement covers the whole batch.
    shell::SuspendArrangement = 0;
    shell::ArrangeImageWindows();
    if (repaint) repaint();
}

void OnUpdateListSavedImages(platform::CCmdUI* ui) { ui->Enable(shell::Modes.singlePlace != 0); }

std::string ReportPathOf(const char* imagePath) {
    if (!imagePath) return {};
    const char* name = imagePath;
    // Both separators count: "a\b/c.tif" yields "c.tif" and then "c.tif.txt", while a path ending
    // in a separator yields an empty name and so no report.
    for (const char* p = imagePath; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    const std::string file = std::string(name) + ".txt";
    std::string path;
    if (!*name || !platform::IsPlainName(name) || !platform::ConfinedPath(shell::RootPath("patdoc"), file, &path)) return {};
    return path;
}

void RunOpenReport(const CKolvan32Doc* doc) {
    if (!doc) return;
    const std::string report = ReportPathOf(doc->record.filePath);
    if (report.empty() || !platform::FileReadable(report)) return;
    patient::StartTextViewer(report);
}

}  // namespace patient::ui
