/*
 * Lets the user choose an organ filter or change the display gradation of the current image
 * record. Choosing a filter only sets the public choice and ends with OK, leaving the image alone.
 * A preset or the reset writes display parameters straight into the record, and both finish
 * through ShowAndEnd, which redraws the image and closes the dialog. Storing and removing presets
 * work on kolvanto.ini and keep the dialog open with its buttons updated.
 */
#include "processing/ui/org_filter_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "controls/ui/dialog_texts.h"
#include "document/display_services.h"
#include "imaging/image.h"
#include "imaging/image_display.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "processing/curve_windows.h"
#include "processing/organ_program.h"
#include "processing/ui/processing_commands.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_presets.h"
#include "view/display_render.h"

namespace processing::ui {
namespace {

// The choices in the order "Apply" raises the number.
constexpr platform::UINT kChoices[5] = {COrgFilter::IDC_NONE, COrgFilter::IDC_BONES, COrgFilter::IDC_SOFT_TISSUE,
                                        COrgFilter::IDC_VASCULAR, COrgFilter::IDC_THORAX};
// The keys RemovePreset goes through. They must stay the same six that StorePreset writes and
// ApplyPreset reads.
constexpr const char* kPresetKeys[6] = {"gamma", "kont", "hell", "kurv", "shift", "steil"};

std::string PresetSection(int preset) { return "individuell" + std::to_string(preset); }

bool XrayMode() { return shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray; }

bool HasImageKind(const ImageRecord* r) {
    return r->xray || r->has8BitPlane || r->has16BitPlane || r->has24BitPlane;
}

}  // namespace

// A missing gamma key reads as -1 and so counts as no preset; the other five keys are not looked
// at.
bool GradationPresetPresent(int preset) {
    return kv::IniReadInt(PresetSection(preset).c_str(), "gamma", -1, shell::KolvantoIniPath().c_str()) >= 3;
}

COrgFilter::COrgFilter(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool COrgFilter::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The record's PRAE entry preselects a box only if the whole text is a number from 1 to 4: "3"
    // checks the vascular box, while "3x", "7" or an empty text leaves the choice at none.
    int initial = 0;
    if (record && record->keysRead && record->suffixList) {
        char prae[32];
        if (kv::SuffixGet(record->suffixList, "PRAE", prae, sizeof prae)) {
            char* end = nullptr;
            const long n = std::strtol(prae, &end, 10);
            if (end != prae && *end == '\0' && n >= 1 && n <= 4) initial = static_cast<int>(n);
        }
    }
    for (int i = 0; i < 5; ++i) CheckDlgButton(static_cast<int>(kChoices[i]), i == initial ? 1 : 0);
    // The accept button stores a default for the current organ, which is offered only in the two
    // X-ray modes. Accept checks the mode again itself.
    if (!XrayMode())
        if (platform::ui::CWnd* accept = GetDlgItem(IDC_ACCEPT)) accept->DestroyWindow();
    for (int preset = 1; preset <= 4; ++preset) ShowPresetState(preset, GradationPresetPresent(preset));
    return true;
}

// Takes the preset number from 1 to 4, not the row index. Store is enabled exactly when apply and
// remove are disabled, so a filled preset has to be removed before it can be stored anew. Buttons
// absent from the window are skipped.
void COrgFilter::ShowPresetState(int preset, bool present) {
    const platform::UINT* ids = kPresetButtons[preset - 1];
    if (platform::ui::CWnd* w = GetDlgItem(static_cast<int>(ids[0]))) w->EnableWindow(present);
    if (platform::ui::CWnd* w = GetDlgItem(static_cast<int>(ids[1]))) w->EnableWindow(!present);
    if (platform::ui::CWnd* w = GetDlgItem(static_cast<int>(ids[2]))) w->EnableWindow(present);
}

// Starts at 1 because "none" and no checked box at all both mean 0. Should several boxes be
// checked, the highest number wins.
int COrgFilter::CheckedChoice() const {
    int n = 0;
    for (int i = 1; i < 5; ++i)
        if (IsDlgButtonChecked(static_cast<int>(kChoices[i]))) n = i;
    return n;
}

bool COrgFilter::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const platform::UINT id = platform::LOWORD(wParam);
    for (platform::UINT c : kChoices) {
        if (id != c) continue;
        // The five boxes act as one group.
        if (IsDlgButtonChecked(static_cast<int>(id)))
            for (platform::UINT other : kChoices)
                if (other != id) CheckDlgButton(static_cast<int>(other), 0);
        return true;
    }
    // The final else moves on to the next preset, so the return below is reached only when one of
    // the three buttons of this preset was pressed.
    for (int preset = 1; preset <= 4; ++preset) {
        const platform::UINT* ids = kPresetButtons[preset - 1];
        if (id == ids[0]) ApplyPreset(preset);
        else if (id == ids[1]) StorePreset(preset);
        else if (id == ids[2]) RemovePreset(preset);
        else continue;
        return true;
    }
    switch (id) {
        case IDC_APPLY:
            // The choice is taken before the dialog ends, because the caller reads it from the
            // member afterwards.
            choice = CheckedChoice();
            EndDialog(platform::IDOK);
            return true;
        case IDC_ACCEPT:
            Accept();
            return true;
        case IDC_ORIGINAL:
            ResetToLoaded();
            return true;
        default: return CDialog::OnCommand(wParam, lParam);
    }
}

// Saves the choice as the default of the current organ and then closes like "Apply". With group
// index 2, organ index 5 and thorax checked, it writes APrae5=4 to section ORGAN2 of rntorgan.ini.
void COrgFilter::Accept() {
    if (!XrayMode()) return;
    choice = CheckedChoice();
    char section[32], key[32], value[16];
    std::snprintf(section, sizeof section, "ORGAN%d", processing::OrganProgram.groupIndex);
    std::snprintf(key, sizeof key, "APrae%d", processing::OrganProgram.organIndex);
    std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(choice));
    kv::IniWriteString(section, key, value, platform::JoinPath(platform::ProgramFolder(), "rntorgan.ini").c_str());
    EndDialog(platform::IDOK);
}

void COrgFilter::ResetToLoaded() {
    if (!record) return;
    // The matching EndWaitCursor is in ShowAndEnd, so there must be no return between here and
    // that call.
    platform::BeginWaitCursor();
    view::ResetDisplayParameters(record);
    // The saved window is put in after the general reset, so it stands whatever the reset left
    // there. A saved range of 1000 to 3000 gives width 2000 and centre 2000; an odd width is
    // halved downwards.
    record->windowMinimum = record->savedWindowMinimum;
    record->windowMaximum = record->savedWindowMaximum;
    record->windowWidth = record->savedWindowMaximum - record->savedWindowMinimum;
    record->windowCentre = record->savedWindowMinimum + record->windowWidth / 2;
    ShowAndEnd();
}

void COrgFilter::ApplyPreset(int preset) {
    if (!record) return;
    platform::BeginWaitCursor();
    const std::string file = shell::KolvantoIniPath();
    const std::string section = PresetSection(preset);
    // Each key has its own fallback, so a section with only some keys still gives a full set:
    // brightness 0, contrast and gamma 100, curve type 0, shift 1000 and slope 10000.
    auto read = [&](const char* key, int def) { return kv::IniReadInt(section.c_str(), key, def, file.c_str()); };
    record->brightness = read("hell", 0);
    record->contrast = read("kont", 100);
    record->gamma = read("gamma", 100);
    record->curveType = static_cast<std::uint8_t>(read("kurv", 0));
    record->shift = static_cast<std::uint16_t>(read("shift", 1000));
    record->slope = static_cast<std::uint16_t>(read("steil", 10000));
    ShowAndEnd();
}

void COrgFilter::ShowAndEnd() {
    // The display is rebuilt only for a record with some kind of image; the remaining steps run in
    // either case.
    if (HasImageKind(record)) {
        view::ShowChangedWindow(record);
    }
    // Contrast and gamma are kept as whole percentages, so 100 becomes the factor 1.0 and 85
    // becomes 0.85. Brightness is passed on unscaled.
    imaging::SetDisplayAdjustments(record->displayImage, record->contrast / 100.0, record->brightness,
                                     record->gamma / 100.0);
    platform::EndWaitCursor();
    shell::ShowProgress(100);
    processing::MarkCurveWindowsStale();
    document::RepaintFirstView(record->selfLink);
    EndDialog(platform::IDCANCEL);
}

void COrgFilter::StorePreset(int preset) {
    if (!record) return;
    const std::string file = shell::KolvantoIniPath();
    const std::string section = PresetSection(preset);
    const auto write = [&](const char* key, const char* format, auto value) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        kv::IniWriteString(section.c_str(), key, text, file.c_str());
    };
    write("gamma", "%d", record->gamma);
    write("kont", "%d", record->contrast);
    write("hell", "%d", record->brightness);
    // The small unsigned fields are widened to unsigned because the generic writer hands them to
    // snprintf with "%u".
    write("kurv", "%u", static_cast<unsigned>(record->curveType));
    write("shift", "%u", static_cast<unsigned>(record->shift));
    write("steil", "%u", static_cast<unsigned>(record->slope));
    ShowPresetState(preset, true);
}

// Needs no record, unlike applying and storing, as it works on the settings file alone.
void COrgFilter::RemovePreset(int preset) {
    const std::string file = shell::KolvantoIniPath();
    const std::string section = PresetSection(preset);
    for (const char* key : kPresetKeys) kv::IniWriteString(section.c_str(), key, nullptr, file.c_str());
    ShowPresetState(preset, false);
}

}  // namespace processing::ui
