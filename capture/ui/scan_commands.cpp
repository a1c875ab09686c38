/*
 * Connects the scanning and image selection commands to their dialogs and to the capture module.
 * RegisterScanCommandArms binds the callbacks through which capture asks for a scanner, a profile,
 * the window order or the scanner settings, then registers the command handlers. ScanUpdateEntries
 * supplies the matching enabling rules. The dialogs hand results back through public members or
 * through pointers to the caller's data, so these have to be set before DoModal.
 */
#include "capture/ui/scan_commands.h"

#include <algorithm>

#include "capture/document_scan.h"
#include "capture/image_selection.h"
#include "capture/scan_profiles.h"
#include "capture/ui/frame_host.h"
#include "capture/ui/image_selection.h"
#include "capture/ui/scan_profiles.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "platform/message_box.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/wnd.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/ui/frame_bars.h"

namespace capture::ui {
namespace {

// Values other than 1 and 2 fall back to black and white, so exactly one of the three buttons is
// checked; a type of 7 checks IDC_BW.
void CheckScanType(platform::ui::CDialog& d, int type) {
    d.CheckDlgButton(CScanInterface::IDC_BW, type != 1 && type != 2 ? 1 : 0);
    d.CheckDlgButton(CScanInterface::IDC_GREY, type == 1 ? 1 : 0);
    d.CheckDlgButton(CScanInterface::IDC_COLOUR, type == 2 ? 1 : 0);
}

}  // namespace

// ---- CScanSource -------------------------------------------------------------------------------

bool CScanSource::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    sources_ = platform::ScannerSources();
    if (sources_.empty()) {
        // RunScannerChoice reads -1 as "no scanner there", which keeps it apart from a cancelled
        // dialog.
        EndDialog(-1);
        return true;
    }
    // Sorted before the list is filled, because OnOK uses the selected row as an index into
    // sources_.
    std::sort(sources_.begin(), sources_.end());
    platform::ui::CWnd* list = GetDlgItem(IDC_SOURCES);
    // Row 0 stays selected when the current source is no longer among those found.
    int selected = 0;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        list->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(sources_[i].c_str()));
        if (sources_[i] == m_source) selected = static_cast<int>(i);
    }
    list->SendMessage(platform::ui::CB_SETCURSEL, static_cast<platform::WPARAM>(selected), 0);
    return true;
}

void CScanSource::OnOK() {
    const auto row = static_cast<int>(GetDlgItem(IDC_SOURCES)->SendMessage(platform::ui::CB_GETCURSEL, 0, 0));
    // Without a valid row, m_source keeps the name the caller put in.
    if (row >= 0 && row < static_cast<int>(sources_.size())) m_source = sources_[row];
    CDialog::OnOK();
}

// Cancelling also returns true: the former source remains in force and nothing is stored. Only the
// -1 from an empty source list gives false.
bool RunScannerChoice(platform::ui::CWnd* parent) {
    CScanSource dialog(parent);
    dialog.m_source = capture::ChosenScannerSource();
    const auto result = dialog.DoModal();
    if (result == -1) return false;
    if (result == platform::IDOK && !dialog.m_source.empty()) capture::KeepScannerSource(dialog.m_source);
    return true;
}

// ---- CScanInterface ----------------------------------------------------------------------------

bool CScanInterface::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetDlgItemText(IDC_NAME, source_);
    CheckScanType(*this, settings_->pixelType);
    // A resolution that is not set yet is offered as 150.
    SetDlgItemInt(IDC_DPI, static_cast<platform::UINT>(settings_->xResolution > 0 ? settings_->xResolution : 150));
    CheckDlgButton(IDC_ADF, *feeder_ ? 1 : 0);
    return true;
}

// settings_ and feeder_ point at the caller's data and are written only here, so Cancel leaves
// both unchanged.
void CScanInterface::OnOK() {
    settings_->pixelType = IsDlgButtonChecked(IDC_COLOUR) ? 2 : IsDlgButtonChecked(IDC_GREY) ? 1 : 0;
    bool ok = false;
    const int dpi = static_cast<int>(GetDlgItemInt(IDC_DPI, &ok, false));
    // Both axes get the same value. Unreadable input and values up to 10 are dropped without a
    // message and the old resolution stays; 11 is the lowest accepted.
    if (ok && dpi > 10) settings_->xResolution = settings_->yResolution = dpi;
    *feeder_ = IsDlgButtonChecked(IDC_ADF) != 0;
    CDialog::OnOK();
}

// ---- commands ----------------------------------------------------------------------------------

void PlaceScanBand(platform::ui::CWnd* frame, bool topMost) {
    using platform::ui::CWnd;
    // Changes only the stacking order and shows the window; the zeros for position and size are
    // ignored because of the flags.
    const auto place = [](CWnd* w, const CWnd* after) {
        w->SetWindowPos(after, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
    };
    if (frame) {
        if (topMost) {
            place(frame, &CWnd::wndTopMost);
        } else {
            // Raising alone would not take a window out of the top-most band, so that is done
            // first and the raise follows.
            place(frame, &CWnd::wndNoTopMost);
            place(frame, &CWnd::wndTop);
        }
    }
    CWnd* bar = shell::ui::LeftPicBar();
    // A hidden bar is left out, as place() would make it visible.
    if (bar && bar->GetSafeHwnd() && bar->IsWindowVisible()) place(bar, topMost ? &CWnd::wndTopMost : &CWnd::wndTop);
}

// The handlers capture frame as a plain pointer, so it must stay alive for as long as they can be
// called.
void RegisterScanCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    ScanShell shell;
    shell.selectSource = [frame] { return RunScannerChoice(frame); };
    shell.chooseProfile = [frame](ScanChoice* choice) {
        // The choice goes in before DoModal, since OnInitDialog may already apply a profile to it.
        // It is copied back whatever the dialog returns; after Cancel that is the caller's preset.
        CScnTyp dialog(frame);
        dialog.m_choice = *choice;
        dialog.DoModal();
        *choice = dialog.m_choice;
    };
    shell.mainWindowBand = [frame](bool topMost) { PlaceScanBand(frame, topMost); };
    BindScanShell(std::move(shell));
    platform::BindScannerInterface([frame](const std::string& source, platform::ScanSettings* settings, bool* feeder) {
        CScanInterface dialog(source, settings, feeder, frame);
        return dialog.DoModal() == platform::IDOK;
    });

    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kScannerConnectCommand, [](const CommandCall&) { ConnectScanner(); });
    shell::RegisterCommandArm(shell::kScanImageCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        ScanImage(host);
    });
    shell::RegisterCommandArm(shell::kPrepareScanSeriesCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        PrepareScanSeries(host);
    });
    shell::RegisterCommandArm(shell::kImageSelectionCommand, [frame, activeDocument](const CommandCall&) {
        // Asked for at each call, so the command acts on the document active at that moment.
        CKolvan32Doc* doc = activeDocument ? activeDocument() : nullptr;
        if (!doc) return;
        CBildSelect dialog(frame);
        dialog.m_record = &doc->record;
        dialog.DoModal();
    });
}

std::vector<platform::MessageMapEntry> ScanUpdateEntries(std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    std::vector<platform::MessageMapEntry> entries(2);
    // One entry serves both commands as a range of ids, 32832 to 32833, which works because they
    // are adjacent. The image selection has its own entry, as its enabling depends on the
    // document.
    entries[0].firstId = shell::kScannerConnectCommand;
    entries[0].lastId = shell::kScanImageCommand;
    entries[0].update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(ScanCommandsEnabled()); };
    entries[1].firstId = entries[1].lastId = shell::kImageSelectionCommand;
    entries[1].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        const CKolvan32Doc* doc = activeDocument ? activeDocument(target) : nullptr;
        // The null test comes first, so without a document the command is disabled and the record
        // is not touched.
        ui.Enable(doc && ImageSelectionEnabled(doc->record));
    };
    return entries;
}

}  // namespace capture::ui
