/*
 * Two dialogs that edit values of the global OrganProgram: the linearisation offset and type, and
 * one filter stage of four switches and seven numbers. The stage dialog works on its own copy,
 * which EditOrganFilterStage fills from the program's pre or post fields and writes back
 * afterwards. Arrays of pointers, control ids and value kinds share one index order, so the same
 * loops load, store and copy either stage.
 */
#include "xray/ui/linearisation_dialogs.h"

#include <cstdio>
#include <string>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "platform/ui/dialog_template.h"
#include "processing/filter_settings.h"
#include "processing/organ_program.h"

namespace xray::ui {

namespace {

constexpr const char* kCurveTypes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// A stage's four switches and seven numbers, wherever they are kept.
struct StageFields {
    // These point into the owner's fields, so writing through them changes the owner, which must
    // outlive this struct.
    std::int32_t* flags[4];
    double* numbers[7];
};

// The order must match FieldsOf and kNumberKinds. Index 3, for example, is u1mult, IDC_U1MULT and
// Multiplier; moving one entry alone would store a value in the wrong field.
constexpr int kFlagControls[4] = {COrganfilter::IDC_UMASK1, COrganfilter::IDC_UMASK2, COrganfilter::IDC_ADAPTF,
                                  COrganfilter::IDC_MEDIAN};
constexpr int kNumberControls[7] = {COrganfilter::IDC_U0KERN, COrganfilter::IDC_U0MULT, COrganfilter::IDC_U1KERN,
                                    COrganfilter::IDC_U1MULT, COrganfilter::IDC_AKERN,  COrganfilter::IDC_AMULT,
                                    COrganfilter::IDC_MKERN};
using Kind = processing::FilterValueKind;
constexpr Kind kNumberKinds[7] = {Kind::Kernel, Kind::Multiplier, Kind::Kernel, Kind::Multiplier,
                                  Kind::Kernel, Kind::Multiplier, Kind::Kernel};

StageFields FieldsOf(OrganFilterStage& s) {
    return {{&s.u0enbl, &s.u1enbl, &s.aenbl, &s.menbl},
            {&s.u0kern, &s.u0mult, &s.u1kern, &s.u1mult, &s.akern, &s.amult, &s.mkern}};
}

// The fields with the prefix n are the post-filter stage, those with v the other one.
StageFields FieldsOf(processing::OrganProgramData& o, bool post) {
    if (post)
        return {{&o.nu0enbl, &o.nu1enbl, &o.naenbl, &o.nmenbl},
                {&o.nu0kern, &o.nu0mult, &o.nu1kern, &o.nu1mult, &o.nakern, &o.namult, &o.nmkern}};
    return {{&o.vu0enbl, &o.vu1enbl, &o.vaenbl, &o.vmenbl},
            {&o.vu0kern, &o.vu0mult, &o.vu1kern, &o.vu1mult, &o.vakern, &o.vamult, &o.vmkern}};
}

void CopyStage(const StageFields& from, const StageFields& to) {
    for (int i = 0; i < 4; ++i) *to.flags[i] = *from.flags[i];
    for (int i = 0; i < 7; ++i) *to.numbers[i] = *from.numbers[i];
}

}  // namespace

// ---- linearisation ----

CLinOff::CLinOff(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CLinOff::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    if (platform::ui::CWnd* combo = GetDlgItem(IDC_TYPE))
        for (const char* item : kCurveTypes)
            combo->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(item));
    // Both fields start at 0 whatever OrganProgram holds, so OK without an edit stores zeros.
    SetDlgItemText(IDC_OFFSET, "0");
    SetDlgItemText(IDC_TYPE, "0");
    return true;
}

void CLinOff::OnOK() {
    // The cast keeps the low 16 bits: 70000 would be stored as 4464.
    processing::OrganProgram.O_LOFFSET = static_cast<std::uint16_t>(GetDlgItemInt(IDC_OFFSET, nullptr, false));
    processing::OrganProgram.O_LTYP = static_cast<std::int32_t>(GetDlgItemInt(IDC_TYPE, nullptr, false));
    CDialog::OnOK();
}

// ---- one filter stage ----

COrganfilter::COrganfilter(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool COrganfilter::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const StageFields f = FieldsOf(stage);
    // Only the value 1 ticks the box; OK later stores exactly 1 or 0.
    for (int i = 0; i < 4; ++i) CheckDlgButton(kFlagControls[i], *f.flags[i] == 1 ? 1 : 0);
    // Clamped, then shown with two decimals, so OK stores the rounded figure: 1.237 appears as
    // 1.24 and is read back as that.
    for (int i = 0; i < 7; ++i)
        SetDlgItemText(kNumberControls[i], kv::FormatText("%0.2f", processing::ClampFilterValue(kNumberKinds[i], *f.numbers[i])));
    return true;
}

void COrganfilter::OnOK() {
    const StageFields f = FieldsOf(stage);
    for (int i = 0; i < 4; ++i) *f.flags[i] = IsDlgButtonChecked(kFlagControls[i]) ? 1 : 0;
    // Typed numbers pass through the same clamp as on loading, so the stage holds only values the
    // clamp returned.
    for (int i = 0; i < 7; ++i)
        *f.numbers[i] =
            processing::ClampFilterValue(kNumberKinds[i], kv::IniParseDouble(GetDlgItemText(kNumberControls[i]).c_str()));
    CDialog::OnOK();
}

COrganfilter& OrganFilterDialog() {
    // Never destroyed: it outlives every window of the run.
    static COrganfilter* instance = new COrganfilter;
    return *instance;
}

// The one dialog serves both stages, so its copy is refilled before each run.
int EditOrganFilterStage(bool postFilter) {
    COrganfilter& dialog = OrganFilterDialog();
    const StageFields program = FieldsOf(processing::OrganProgram, postFilter);
    CopyStage(program, FieldsOf(dialog.stage));
    const int result = static_cast<int>(dialog.DoModal());
    // Done after Cancel too: only OnOK changes the copy, so a cancelled dialog writes back the
    // values it was given.
    CopyStage(FieldsOf(dialog.stage), program);
    return result;
}

}  // namespace xray::ui
