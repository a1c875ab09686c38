#include "print/ui/fast_print_window.h"

#include <QWidget>

#include "base/clipboard_text.h"
#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/patient_context.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/list_control.h"
#include "platform/ui/printer.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "print/print_settings.h"
#include "print/spool_file.h"
#include "print/ui/print_commands.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "view/window_title.h"

namespace print::ui {
namespace {

constexpr char kWindowClass[] = "CFastPrint";
constexpr char kPartnerReply[] = "bs:\ngmhccvhzlnalyu";

platform::ui::CWnd* MainFrame(platform::ui::CWnd* self) {
    platform::ui::CWnd* frame = self->GetParent();
    return frame ? frame : platform::ui::AfxGetMainWnd();
}

// The main window comes to the front with the windows it owns still in front of it, as the
// system keeps owned windows above their owner: raised alone, it covered the filter
// information panel where no window manager keeps that order.
void BringFrameForward(platform::ui::CWnd* self) {
    platform::ui::CWnd* frame = MainFrame(self);
    if (!frame) return;
    const platform::UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW;
    frame->SetWindowPos(&platform::ui::CWnd::wndTop, 0, 0, 0, 0, keep);
    QWidget* main = frame->GetWidget() ? frame->GetWidget()->window() : nullptr;
    if (!main) return;
    for (QWidget* owned : main->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (owned->isWindow() && owned->isVisible() && owned != self->GetWidget()) owned->raise();
}

void PostToFrame(platform::ui::CWnd* self, platform::UINT message, platform::WPARAM wParam) {
    if (platform::ui::CWnd* frame = MainFrame(self)) frame->PostMessage(message, wParam, 0);
}

// Column 0 (UTF-8: the name as the RIS sent it) and 1 of a document's row.
std::string RowName(const ImageRecord& r) {
    const context::PatientTextsUtf8 sent = context::RecordPatientTexts(&r);
    if (r.keysRead && !sent.surname.empty())
        return view::FormatPatientLine("", sent.surname.c_str(), sent.firstName.c_str(), "", "", "");
    return platform::Cp1252ToUtf8(r.filePath);
}

// Column 1 (UTF-8: the order text as the RIS sent it, where the record carries it).
std::string RowExamination(const ImageRecord& r) {
    if (!r.keysRead) return " -";
    // The record's order text, else its file's.
    const std::string order = context::RecordPatientTexts(&r).order;
    return order.empty() ? context::SuffixPatientTexts(r.suffixList).order : order;
}

}  // namespace

CFastPrint::CFastPrint() : CDialog(IDD, nullptr) {}
CFastPrint::~CFastPrint() = default;

CFastPrint& FastPrintWindow() {
    // Lives to the end of the process, as the main frame keeps it.
    static auto* window = new CFastPrint;
    return *window;
}

bool CFastPrint::ChoosePrinter() {
    printer_ = std::make_unique<platform::ui::Printer>();
    if (!printer_->ShowPrintDialog(GetWidget())) {
        printer_.reset();
        platform::MessageBox(kv::Translate("No printer selected. Print aborted."), "", platform::MB_OK);
        return false;
    }
    geometry_ = PrintServerSettings{};
    geometry_.GDX = geometry_.DDX = printer_->HorzRes();
    geometry_.GDY = geometry_.DDY = printer_->VertRes();
    geometry_.DPX = printer_->LogPixelsX();
    geometry_.DPY = printer_->LogPixelsY();
    geometry_.CLR = 0;
    geometry_.WBD = 1;
    return true;
}

void CFastPrint::EndAtSetUp() {
    opened_ = false;
    PostToFrame(this, platform::WM_COMMAND, shell::kCloseFastPrintCommand);
}

bool CFastPrint::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    FastPrintDocument = nullptr;
    FastPrintActive = 1;
    printerDocument_ = pagePrinted_ = false;
    opened_ = true;
    const platform::UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW;
    // The main window comes to the front but does not become topmost itself: changing a shown
    // top-level window's stacking class makes it anew (the screen went dark for seconds and the
    // window came back without its tool windows in front of it).
    BringFrameForward(this);
    SetWindowPos(&platform::ui::CWnd::wndTopMost, 0, 0, 0, 0, keep);
    if (PartnerPrintRequest) {
        if (!ChoosePrinter()) {
            EndAtSetUp();
            return false;
        }
    } else {
        geometry_ = ReadPrintServerSettings(shell::Folders.remotePrintPath);
    }
    gamma_ = ReadPrintGamma("Rem_Gamma");
    lastSpool_.clear();
    if (!geometry_.Usable()) {
        // The box names the file it looked for, so that the user knows what to set up; its folder
        // is set under "Remote printer", which only the installation mode's menu holds.
        const std::string file = PrintServerFile(shell::Folders.remotePrintPath, "pserv.ini");
        const char* where = shell::InstallationMode
                                ? kv::N_("The page geometry of the print server is read from \"%s\" (folder: Settings, "
                                         "Remote printer).")
                                : kv::N_("The page geometry of the print server is read from \"%s\". Its folder is set "
                                         "in the installation mode (Settings, Remote printer): please ask your system "
                                         "administrator.");
        const std::string text = std::string(kv::Translate("No infos from the server. Check the installations!")) +
                                 "\n\n" + kv::FormatText(kv::Translate(where), file.c_str());
        kv::ShowCodedText("11197", text,
                          kv::ShownCaption{kv::CodedBoxText("11198", kv::Translate("No initialisation data"))});
        EndAtSetUp();
        return false;
    }
    row_ = 0;
    PrepareList();
    if (PartnerPrintRequest) {
        ShowWindow(platform::SW_HIDE);
        OnPrintAll();
        opened_ = false;
        return false;
    }
    SetDlgItemText(IDC_PROMPT, kv::Translate("To select images for printing please press left mouse button"));
    return true;
}

void CFastPrint::PrepareList() {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    list.DeleteAllItems();
    const int c = list.AverageCharWidth();
    list.InsertColumn(0, kv::Translate("Name:"), 20 * c);
    list.InsertColumn(1, kv::Translate("Work list/Image:"), list.ClientWidth() - 30 * c - 1);
    list.InsertColumn(2, kv::Translate("State:"), 10 * c);
}

void CFastPrint::SetState(int row, const std::string& text) {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    list.SetItemText(row, 2, text);
    if (platform::ui::CWnd* control = GetDlgItem(IDC_LIST)) control->UpdateWindow();
}

void CFastPrint::PrintOnPrinter(imaging::ImageHandle page, const FastPrintPlacement& placement) {
    if (!printer_) return;
    // One document for the whole request: the printer chosen in the dialog is used as it is,
    // never looked up again by name.
    if (!printerDocument_) printerDocument_ = printer_->StartDoc("ZEZUREDO");
    if (!printerDocument_) return;
    imaging::SetDeviceRect(page, imaging::Rect{placement.x, placement.y, placement.x + placement.width - 1,
                                               placement.y + placement.height - 1});
    if (printer_->StartPage() && printer_->PaintImage(page) && printer_->EndPage()) pagePrinted_ = true;
}

void CFastPrint::PrintDocument(CKolvan32Doc* doc, const FastPrintCodes& codes, bool toPrinter) {
    ImageRecord& r = doc->record;
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    const int row = list.InsertItem(row_, "");
    list.SetItemTextUtf8(row, 0, RowName(r));
    list.SetItemTextUtf8(row, 1, RowExamination(r));
    list.SetItemText(row, 2, kv::Translate("printing ..."));
    platform::WaitCursorScope wait;
    const bool selected = &codes == &kPrintSelectedCodes;
    PrintRecordPages(
        &r, geometry_, gamma_, codes,
        [&](imaging::ImageHandle page, const FastPrintPlacement& placement) {
            if (toPrinter) PrintOnPrinter(page, placement);
            else WriteFastPrintSpool(page, placement, shell::Folders.remotePrintPath, &lastSpool_, selected);
        },
        [&](int p, int pages) {
            if (pages > 1) SetState(row, std::to_string(p + 1) + " / " + std::to_string(pages));
        });
    SetState(row, kv::Translate("printed."));
    ++row_;
}

void CFastPrint::OnPrintAll() {
    if (platform::ui::CWnd* ready = GetDlgItem(platform::IDOK)) ready->EnableWindow(false);
    const shell::DocumentTable& table = shell::OpenDocumentTable;
    for (int i = 0; i < table.count; ++i)
        if (CKolvan32Doc* doc = table.docs[i]) PrintDocument(doc, kPrintAllCodes, PartnerPrintRequest != 0);
    if (printerDocument_) printer_->EndDoc();
    printerDocument_ = false;
    PostToFrame(this, platform::WM_COMMAND, shell::kCloseFastPrintCommand);
}

void CFastPrint::OnPrintSelected() {
    CKolvan32Doc* doc = FastPrintDocument;
    if (!doc) return;
    PrintDocument(doc, kPrintSelectedCodes, false);
    FastPrintDocument = nullptr;
}

void CFastPrint::OnReady() {
    FastPrintActive = 0;
    FastPrintDocument = nullptr;
    PostToFrame(this, platform::WM_COMMAND, shell::kCloseFastPrintCommand);
}

void CFastPrint::OnOK() { OnReady(); }
// Esc and the window's close end the window as "Ready" does; not while "print all" prints,
// which closes it itself when done.
void CFastPrint::OnCancel() {
    platform::ui::CWnd* ready = GetDlgItem(platform::IDOK);
    if (!ready || ready->IsWindowEnabled()) OnReady();
}

bool CFastPrint::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (platform::LOWORD(wParam)) {
    case IDC_PRINT_ALL: OnPrintAll(); return true;
    case shell::kTakeSelectionCommand: OnPrintSelected(); return true;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

void CFastPrint::OnDestroy() {
    BringFrameForward(this);
    if (printerDocument_) printer_->EndDoc();
    printerDocument_ = false;
    printer_.reset();
    // However the window went, the next 33043 makes it again.
    shell::ToolWindowOf(kWindowClass).shown = false;
    FastPrintActive = 0;
    FastPrintDocument = nullptr;
    // The partner hears back only when something was printed for it; a cancelled dialog or a
    // print without a page leaves it without a reply, and the program runs on.
    const bool served = PartnerPrintRequest && pagePrinted_;
    PartnerPrintRequest = 0;
    if (served) {
        kv::SetClipboardText(this, kPartnerReply, 0);
        PostToFrame(this, platform::WM_CLOSE, 0);
    }
    CDialog::OnDestroy();
}

bool CreateFastPrintWindow(platform::ui::CWnd* parent) {
    shell::BindToolWindow(
        kWindowClass,
        [parent] {
            CFastPrint& window = FastPrintWindow();
            if (window.GetSafeHwnd()) return true;
            return window.Create(CFastPrint::IDD, parent);
        },
        [] { DestroyFastPrintWindow(); });
    return shell::ShowToolWindow(kWindowClass);
}

void SelectForFastPrint(CKolvan32Doc* doc) {
    FastPrintDocument = doc;
    CFastPrint& window = FastPrintWindow();
    if (window.GetSafeHwnd()) window.SendMessage(platform::WM_COMMAND, shell::kTakeSelectionCommand, 0);
}

void DestroyFastPrintWindow() {
    CFastPrint& window = FastPrintWindow();
    if (window.GetSafeHwnd()) window.DestroyWindow();
}

}  // namespace print::ui
