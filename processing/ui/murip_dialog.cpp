/*
 * Shows the multiscale parameters for editing and runs the multiscale processing on one image
 * record. The command fills a dialog of its own with start values, and after OK it writes the
 * accepted values to the settings file, processes the record, adds the history step and refreshes
 * the views. Each stage runs only if the one before it went through, so a refusal leaves the image
 * as it was.
 */
#include "processing/ui/murip_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "document/display_services.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "processing/curve_windows.h"
#include "processing/murip_command.h"
#include "shell/shell_state.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace processing::ui {
namespace {

std::string Decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.3f", v);
    return text;
}

}  // namespace

CAdjMurip::CAdjMurip(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CAdjMurip::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Clamping comes before the fields are filled, so values put in from outside are shown as they
    // would be accepted.
    ClampMuripParams(&values);
    SetDlgItemText(IDC_NSTEPS, std::to_string(values.nsteps));
    SetDlgItemText(IDC_NLAT, std::to_string(values.nlat));
    SetDlgItemText(IDC_NEDGE, std::to_string(values.nedge));
    SetDlgItemText(IDC_MODUS, std::to_string(values.modus));
    SetDlgItemText(IDC_CONTRAST, Decimal(values.contrast));
    SetDlgItemText(IDC_FLAT, Decimal(values.flat));
    SetDlgItemText(IDC_FEDGE, Decimal(values.fedge));
    SetDlgItemText(IDC_XC, Decimal(values.xc));
    // The fifteen hand fields rely on consecutive control ids: IDC_HAND1 is 1926, so hand[14]
    // belongs to control 1940.
    for (int i = 0; i < 15; ++i) SetDlgItemText(IDC_HAND1 + i, Decimal(values.hand[i]));
    return true;
}

void CAdjMurip::OnOK() {
    // Text that does not start with a number gives 0 here; the clamp below then decides what is
    // kept.
    auto integer = [this](int id) { return std::strtol(GetDlgItemText(id).c_str(), nullptr, 10); };
    auto decimal = [this](int id) {
        std::string text = GetDlgItemText(id);
        kv::NormalizeDecimalPoint(text.data());
        return kv::IniParseDouble(text.c_str());
    };
    // The typed values are gathered in a copy and clamped there, so the public values change in
    // one step, just before the dialog closes.
    MuripParams typed = values;
    typed.nsteps = static_cast<std::uint16_t>(integer(IDC_NSTEPS));
    typed.nlat = static_cast<std::uint16_t>(integer(IDC_NLAT));
    typed.nedge = static_cast<std::uint16_t>(integer(IDC_NEDGE));
    typed.modus = static_cast<std::int16_t>(integer(IDC_MODUS));
    typed.contrast = decimal(IDC_CONTRAST);
    typed.flat = decimal(IDC_FLAT);
    typed.fedge = decimal(IDC_FEDGE);
    typed.xc = decimal(IDC_XC);
    for (int i = 0; i < 15; ++i) typed.hand[i] = decimal(IDC_HAND1 + i);
    ClampMuripParams(&typed);
    values = typed;
    CDialog::OnOK();
}

CAdjMurip& MuripDialog() {
    // Never destroyed: it outlives every window of the run.
    static auto* instance = new CAdjMurip;
    return *instance;
}

void OnMultiscaleCommand(ImageRecord* record) {
    if (!record || !record->rawBuffer) return;
    if (platform::MessageBox(kv::Translate("Caution: This is an experimental filter. The image data may be "
                                           "permanently damaged. Do you really want to continue?"),
                             kv::Translate("Filter"), platform::MB_YESNO) != platform::IDYES)
        return;
    const std::string file = shell::KolvantoIniPath();
    CAdjMurip dialog;
    dialog.values = MuripStartValues(record, file);
    ClampMuripParams(&dialog.values);
    if (dialog.DoModal() != platform::IDOK) return;
    // The settings are saved before the processing, so they stay in the file even if the
    // processing then returns false.
    WriteMuripSettings(dialog.values, file);

    bool adjust = false, blackSurround = false;
    if (platform::MessageBox(kv::Translate("Adjust maximum to the filter?\n\nYes / No"), "MAX", platform::MB_YESNO) ==
        platform::IDYES) {
        adjust = true;
        // The surround question is asked only after a Yes to the maximum; otherwise blackSurround
        // stays false.
        blackSurround = platform::MessageBox(kv::Translate("Black surround?\n\n      Yes  /  No"), "Absolutes Maximum",
                                             platform::MB_YESNO) == platform::IDYES;
    }
    {
        platform::WaitCursorScope wait;
        if (!ApplyMultiscaleToRecord(record, dialog.values, adjust, blackSurround)) return;
    }
    // Reached only after successful processing, so a failed run leaves no history step.
    RecordMultiscaleStep(record, dialog.values);
    MarkCurveWindowsStale();
    view::ShowChangedWindow(record);
    document::RepaintFirstView(record->selfLink);
    document::RedrawOverview(record->selfLink);
}

}  // namespace processing::ui
