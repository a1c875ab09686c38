/*
 * Runs the print commands: each handler reads its settings, lets the user compose pages and sends
 * them to its target. RunPrintCommand and RunRemotePrintCommand share one path: DeletePrintPages,
 * SetPrintPage on a CCollage and a CPSelect, ComposePages, then output from the shared
 * PrintPageTable, to a printer or to spool files. RegisterPrintCommandArms ties the handlers to
 * the command bus, and PrintUpdateEntries supplies the matching enable checks.
 */
#include "print/ui/print_commands.h"

#include <cstring>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_display.h"
#include "platform/message_box.h"
#include "platform/ui/printer.h"
#include "platform/ui/wnd.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "print/multi_scribor.h"
#include "print/print_pages.h"
#include "print/print_settings.h"
#include "print/spool_file.h"
#include "print/ui/collage_dialog.h"
#include "print/ui/image_selection_dialog.h"
#include "print/ui/laser_imager_dialogs.h"
#include "print/ui/remote_printer_dialog.h"
#include "print/ui/scribor_dialogs.h"
#include "print/ui/series_settings_dialog.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"

namespace print::ui {

// The text is translated before the blanks are added, so the lookup uses the bare text. The counts
// must not be negative, as the cast would turn -1 into a huge length.
std::string Framed(int before, const char* text, int after) {
    return "\n\n" + std::string(static_cast<std::size_t>(before), ' ') + kv::Translate(text) +
           std::string(static_cast<std::size_t>(after), ' ') + "\n\n";
}

// Both dialogs need the same numbers, since the selection later takes over the layout made in the
// collage; the chained assignments keep each pair equal.
void SetPrintPage(CCollage* collage, CPSelect* select, int width, int height, int resX, int resY) {
    collage->pageW = select->pageWidth = width;
    collage->pageH = select->pageHeight = height;
    collage->resX = select->resX = resX;
    collage->resY = select->resY = resY;
}

// Shows the layout dialog, then the selection dialog, until one of them ends the loop. Cancelling
// (-100) the selection goes back to the layout, while cancelling the layout ends the command. For
// example layout 0, selection -100, layout 0, selection 0 returns 0 after two rounds.
int ComposePages(CCollage* collage, CPSelect* select, const PrintCodes& codes, platform::ui::CWnd* frame) {
    for (;;) {
        const platform::INT_PTR layout = collage->DoModal();
        if (layout == -100) {
            kv::ShowCodedText(codes.cancelled, Framed(13, "Printing request cancelled!", 16));
            return -100;
        }
        if (layout != 0) {
            kv::ShowCodedText(codes.collageFailed, Framed(14, "Error when printing! (BP)", 17));
            return static_cast<int>(layout);
        }
        // Needed on each round, as the layout may have changed after a return from the selection.
        select->TakeLayout(*collage);
        const platform::INT_PTR chosen = select->DoModal();
        if (chosen == 0) return 0;
        if (chosen == -100) continue;
        kv::ShowCodedText(codes.selectionFailed,
                          Framed(codes.selectionBefore, codes.selectionText, codes.selectionAfter));
        (void)frame;
        return static_cast<int>(chosen);
    }
}

// The first refused call ends the loop, and the && chain skips the rest of that page. Invalid
// table slots are passed over, so gaps between pages are allowed.
bool SendPagesToPrinter(platform::ui::Printer& printer, int gammaPercent) {
    bool ok = printer.StartDoc("NUROBILD");
    for (int i = 0; ok && i < kPrintPageCount; ++i) {
        const imaging::ImageHandle page = PrintPageTable[i];
        if (!imaging::IsValidImage(page)) continue;
        imaging::SetDeviceRect(page, imaging::Rect{0, 0, printer.HorzRes() - 1, printer.VertRes() - 1});
        // Percent becomes a factor: 120 gives 1.2. An integer 100 as divisor would drop the
        // fraction.
        imaging::ApplyDisplayAdjustments(page, 1.0, 0, gammaPercent / 100.0);
        ok = printer.StartPage() && printer.PaintImage(page) && printer.EndPage();
        shell::ShowProgress(100);
    }
    // EndDoc stands first so that it also runs after a failed page; with the operands swapped, a
    // false ok would skip it.
    return printer.EndDoc() && ok;
}

// The page size comes from the chosen printer, so its dialog has to precede SetPrintPage.
// Cancelling that dialog ends the command without a message, after the old pages have been
// deleted.
void RunPrintCommand(platform::ui::CWnd* frame, bool fromView) {
    CCollage collage(frame);
    CPSelect select(frame);
    const int paperWarning = PaperWarningFlag();
    const int gamma = ReadPrintGamma("Win_Gamma");
    const int limit = Read16MBSwitch("C16WPrint", fromView ? 0 : 1);
    DeletePrintPages();

    platform::ui::Printer printer;
    if (!printer.ShowPrintDialog(frame ? frame->GetWidget() : nullptr)) return;
    SetPrintPage(&collage, &select, printer.HorzRes(), printer.VertRes(), printer.LogPixelsX(), printer.LogPixelsY());
    select.greyPages = 0;
    select.whiteBackground = shell::Output.whiteBorder;
    select.limit16MB = limit;
    collage.paperWarning = select.paperWarning = paperWarning;

    const PrintCodes codes = fromView ? PrintCodes{"12464", "12465", "12319", 14, 17, kBP} : PrintCodes{"12457", "12458", "11196", 14, 17, kBP};
    if (ComposePages(&collage, &select, codes, frame) != 0) return;

    shell::ShowProgress(100);
    const bool ok = SendPagesToPrinter(printer, gamma);
    // A refused document or page is reported, not passed over.
    if (!ok) kv::ShowCodedText(codes.collageFailed, Framed(14, "Error when printing! (BP)", 17));

    if (fromView && shell::ControlledOperation && frame) {
        // These flags keep position and size, so the four zeros have no effect; the call changes
        // the stacking order and shows the window.
        const platform::UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW;
        frame->SetWindowPos(&platform::ui::CWnd::wndTop, 0, 0, 0, 0, keep);
    }
}

void RunFastPrintCommand(platform::ui::CWnd* frame) {
    if (!shell::ToolWindowShown("CFastPrint")) CreateFastPrintWindow(frame);
}

// Unusable server settings end the command before the page table is touched; a missing document or
// image ends it silently after the old pages are deleted. Page size and resolution come from the
// server settings, not from a printer.
void RunRemotePrintCommand(platform::ui::CWnd* frame, CKolvan32Doc* doc) {
    const PrintServerSettings server = ReadPrintServerSettings(shell::Folders.remotePrintPath);
    if (!server.Usable()) {
        kv::ShowCodedMessage("12320", "No infos from the server. Check the installations!");
        return;
    }
    DeletePrintPages();
    const int paperWarning = PaperWarningFlag();
    if (!doc || !imaging::IsValidImage(doc->record.displayImage)) return;
    const int limit = Read16MBSwitch("C16RPrint", 1);
    const int gamma = ReadPrintGamma("Rem_Gamma");

    CCollage collage(frame);
    CPSelect select(frame);
    SetPrintPage(&collage, &select, server.DDX, server.DDY, server.DPX, server.DPY);
    // The flag is inverted: CLR 0 gives grey pages. WBD keeps its sense, with nonzero values
    // becoming 1.
    select.greyPages = server.CLR == 0 ? 1 : 0;
    select.whiteBackground = server.WBD != 0 ? 1 : 0;
    select.limit16MB = limit;
    collage.paperWarning = select.paperWarning = paperWarning;
    if (ComposePages(&collage, &select, PrintCodes{"12460", "12461", "12318", 12, 16, kBP}, frame) != 0) return;

    platform::WaitCursorScope wait;
    // Lives outside the loop so that what one WriteSpoolPage call leaves in it reaches the next.
    std::string lastName;
    // Ends at the first invalid slot, unlike SendPagesToPrinter, which passes over gaps.
    for (int i = 0; i < kPrintPageCount && imaging::IsValidImage(PrintPageTable[i]); ++i) {
        imaging::ApplyDisplayAdjustments(PrintPageTable[i], 1.0, 0, gamma / 100.0);
        const int rc = WriteSpoolPage(PrintPageTable[i], server, shell::Folders.remotePrintPath, &lastName);
        // After a failure the loop goes on. The page is deleted like a written one, and its slot
        // is set to 0 so that no deleted handle stays in the table.
        if (rc != kSpoolWritten) ReportSpoolWriteFailure(rc);
        imaging::DeleteImage(PrintPageTable[i]);
        PrintPageTable[i] = 0;
    }
    shell::ShowProgress(100);
}

void RunRemotePrinterSettings(platform::ui::CWnd* frame) {
    CRemPrtDlg dialog(frame);
    dialog.DoModal();
}

void OnUpdatePrint(platform::CCmdUI* ui) {
    ui->Enable(shell::OpenDocumentTable.count >= 1 && !shell::ViewerMode && shell::OperatingMode != shell::kModeViewer);
}

void OnUpdateFastPrint(platform::CCmdUI* ui) {
    ui->Enable(shell::OpenDocumentTable.count >= 1 && !shell::ToolWindowShown("CDifferenz") &&
               !shell::ToolWindowShown("CBVergleich"));
}

void OnUpdateRemotePrint(platform::CCmdUI* ui, const CKolvan32Doc* doc) {
    // The path needs more than two characters: a bare "C:" keeps the command disabled.
    ui->Enable(doc != nullptr && std::strlen(shell::Folders.remotePrintPath) > 2 && !shell::ViewerMode && shell::OperatingMode != shell::kModeViewer);
}

void BindPrintDialogs() { BindMultiScriborDialog(RunMultiScriborDialog); }

void RunSeriesSettings(platform::ui::CWnd* frame) { CBildserie(frame).DoModal(); }
void RunMultiScriborSettings(platform::ui::CWnd* frame) { CMultiScr(frame).DoModal(); }

// The document is looked up when a command arrives, not at registration, since the active window
// can change. The arms hold frame as a plain pointer, so the window must outlive them. Without a
// document the print arm runs with fromView false, the remote arm does nothing and the laser arm
// passes the null on.
void RegisterPrintCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    BindPrintDialogs();
    shell::RegisterCommandArm(shell::kCloseFastPrintCommand, [](const shell::CommandCall&) { shell::HideToolWindow("CFastPrint"); });
    shell::RegisterCommandArm(shell::kLaserPrintCommand, [frame, activeDocument](const shell::CommandCall&) {
        RunLaserImagerPrint(frame, activeDocument());
    });
    shell::RegisterCommandArm(shell::kPrintCommand, [frame, activeDocument](const shell::CommandCall&) {
        RunPrintCommand(frame, activeDocument() != nullptr);
    });
    shell::RegisterCommandArm(shell::kFastPrintCommand, [frame](const shell::CommandCall&) { RunFastPrintCommand(frame); });
    shell::RegisterCommandArm(shell::kRemotePrintCommand, [frame, activeDocument](const shell::CommandCall&) {
        if (CKolvan32Doc* doc = activeDocument()) RunRemotePrintCommand(frame, doc);
    });
}

std::vector<platform::MessageMapEntry> PrintUpdateEntries(std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    // The size must cover the highest index filled below, so a further command needs it raised.
    std::vector<platform::MessageMapEntry> entries(4);
    entries[0].firstId = entries[0].lastId = shell::kPrintCommand;
    entries[0].update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { OnUpdatePrint(&ui); };
    entries[1].firstId = entries[1].lastId = shell::kFastPrintCommand;
    entries[1].update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { OnUpdateFastPrint(&ui); };
    entries[2].firstId = entries[2].lastId = shell::kRemotePrintCommand;
    entries[2].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        OnUpdateRemotePrint(&ui, activeDocument(target));
    };
    entries[3].firstId = entries[3].lastId = shell::kLaserPrintCommand;
    entries[3].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        OnUpdateLaserImagerPrint(&ui, activeDocument(target));
    };
    return entries;
}

}  // namespace print::ui
