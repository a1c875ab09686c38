/*
 * Edits one organ's section of rntorgan.ini in a modal dialog. RunOrganEditor sets group and
 * organ, OnInitDialog opens the file, fills the controls and closes it again, and OnOK reopens it
 * and writes the controls back, so no handle is held while the user works. Values that belong to
 * the sub-dialogs do not sit in controls here but in shared objects, the multiscale dialog's
 * values and processing::OrganProgram, and the save helpers collect them from there. The lists
 * must be filled before the keys are shown, and the names that depend on the file version need
 * their suffix first.
 */
#include "xray/ui/organ_editor.h"

#include <QLineEdit>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "controls/ui/dialog_texts.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "processing/ui/grid_reduction.h"
#include "processing/ui/murip_dialog.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/organ_file.h"
#include "xray/ui/linearisation_dialogs.h"

namespace xray::ui {

namespace {

// The position in this table is also the position in the body part list: ShowProcessingKeys
// selects by it and SaveProcessingKeys looks the name up by the selected position. Entries can be
// added or moved, since DCMORG stores the name and not the number, but a renamed entry no longer
// matches names already stored.
constexpr const char* kBodyParts[] = {"",      "SKULL",    "CSPINE",   "TSPINE",    "LSPINE", "SSPINE", "COCCYX",
                                      "CHEST", "CLAVICLE", "BREAST",   "ABDOMEN",   "PELVIS", "HIP",    "SHOULDER",
                                      "ELBOW", "KNEE",     "ANKLE",    "HAND",      "FOOT",   "EXTREMITY", "HEAD",
                                      "HEART", "NECK",     "LEG",      "ARM",       "FINGER", "TOE",    "CONSTANCE"};
constexpr const char* kSensitivities[] = {"12",  "18",  "25",  "37",  "50",  "75",   "100",  "150",
                                          "200", "300", "400", "600", "800", "1000", "1200", "1600"};
// The lowest and the highest entry are also the limits to which SaveOutputKeys clamps agf_exp, so
// a dose outside 100 to 750 needs that clamp widened as well.
constexpr const char* kExposureDoses[] = {"100", "300", "750"};
constexpr const char* kOpCodes[] = {"0", "1", "2", "3"};
constexpr const char* kLinearTypes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Controls closed without installer mode.
constexpr int kInstallerOnly[] = {
    COrgLn::IDC_NAME,   COrgLn::IDC_FORMAT, 1090, 1091, 1092, 1093, 1094, 1095, 1096, 1097, COrgLn::IDC_EXKON,
    COrgLn::IDC_LIN,    COrgLn::IDC_SK,     COrgLn::IDC_SHIFT,     COrgLn::IDC_STEIL,    COrgLn::IDC_MIN,
    COrgLn::IDC_MAX,    COrgLn::IDC_O_ORGAN, COrgLn::IDC_O_SUBORG, COrgLn::IDC_O_NORM,   COrgLn::IDC_O_HIGH,
    COrgLn::IDC_LINEAR, COrgLn::IDC_LOFFSET, COrgLn::IDC_LTYP,     COrgLn::IDC_CONSTANCY, COrgLn::IDC_SHUTTER,
    COrgLn::IDC_MINMAX, COrgLn::IDC_ROISEARCH, COrgLn::IDC_ROIX,   COrgLn::IDC_ROIY,     COrgLn::IDC_BODYPART,
    COrgLn::IDC_WORKLIST, 1106, 1107, 1108, 1109, 1110, COrgLn::IDC_MURIP_ON, COrgLn::IDC_GRID_BEFORE,
    COrgLn::IDC_GRID_AFTER, COrgLn::IDC_GRID, 2063, 2064, 2065, COrgLn::IDC_MURIP, COrgLn::IDC_VFLT,
    COrgLn::IDC_VFILT, COrgLn::IDC_NFLT, COrgLn::IDC_NFILT, COrgLn::IDC_OGAIN};

// Keys of one section on an open settings handle.
class Keys {
public:
    // Only borrows the handle and the section pointer: it neither closes the file nor copies the
    // name, so the section string must outlive the object. Here that string is a local of
    // OnInitDialog or OnOK, which lives until the Show or Save methods have returned.
    Keys(int handle, const char* section) : handle_(handle), section_(section) {}
    std::string Text(const std::string& key, int size, const char* defaultText = "") const {
        // The buffer starts as zeros and is read up to its first zero byte, so size has to count
        // the closing zero: 65 leaves room for 64 characters.
        std::vector<char> value(static_cast<std::size_t>(size), '\0');
        kv::IniGetString(handle_, section_, key.c_str(), value.data(), size, defaultText, 0);
        return value.data();
    }
    int Int(const char* key, int defaultValue = 0) const {
        return kv::IniGetInt(handle_, section_, key, defaultValue, 0);
    }
    // "Set when 1": the stored value taken as a 16-bit number.
    bool One(const char* key) const { return (Int(key) & 0xFFFF) == 1; }
    void Put(const std::string& key, const std::string& value) const {
        kv::IniSetString(handle_, section_, key.c_str(), value.c_str(), 0, 0);
    }
    void PutUnsigned(const char* key, unsigned value) const { Put(key, std::to_string(value)); }
    void PutInt(const char* key, int value) const { Put(key, std::to_string(value)); }
    void PutDouble(const char* key, const char* format, double value) const { Put(key, kv::FormatText(format, value)); }

private:
    int handle_;
    const char* section_;
};

std::string Cut(const std::string& text, std::size_t count) { return text.substr(0, std::min(text.size(), count)); }

template <std::size_t N>
void FillCombo(COrgLn* dialog, int id, const char* const (&items)[N]) {
    if (platform::ui::CWnd* combo = dialog->GetDlgItem(id))
        for (const char* item : items)
            combo->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(item));
}

// One retry after a second.
int OpenOrganFileForSaving() {
    const int handle = processing::OpenOrganFile();
    if (handle >= 0) return handle;
    // Blocks the calling thread for the whole second. The second result is returned as it is, so
    // the caller still has to check for a negative handle.
    platform::Sleep(1000);
    return processing::OpenOrganFile();
}

// The eleven values of one filter stage of an organ program.
struct FilterStage {
    // Pointers into an OrganProgramData rather than copies, so the same code can read or write
    // either stage. StageOf fills the struct by position, so the order of these members and of
    // both its initialiser lists must stay the same.
    std::int32_t* u0enbl;
    double *u0kern, *u0mult;
    std::int32_t* u1enbl;
    double *u1kern, *u1mult;
    std::int32_t* aenbl;
    double *akern, *amult;
    std::int32_t* menbl;
    double* mkern;
};

// With pre true the v fields are taken, otherwise the n fields. The result points into *p and is
// valid only as long as that object lives.
FilterStage StageOf(processing::OrganProgramData* p, bool pre) {
    if (pre)
        return {&p->vu0enbl, &p->vu0kern, &p->vu0mult, &p->vu1enbl, &p->vu1kern, &p->vu1mult,
                &p->vaenbl,  &p->vakern,  &p->vamult,  &p->vmenbl,  &p->vmkern};
    return {&p->nu0enbl, &p->nu0kern, &p->nu0mult, &p->nu1enbl, &p->nu1kern, &p->nu1mult,
            &p->naenbl,  &p->nakern,  &p->namult,  &p->nmenbl,  &p->nmkern};
}

// The grid values and both filter stages of the edited organ into the current organ program.
void TakeGridAndFilters(processing::OrganProgramData edited, processing::OrganProgramData* p) {
    // The edited organ arrives by value, which gives StageOf a writable object to point into. Only
    // the fields named here are replaced; the rest of the current program, its MuripParams among
    // them, stays as it was.
    p->Raster = edited.Raster;
    p->rmodus = edited.rmodus;
    p->rpfa = edited.rpfa;
    p->rcmodus = edited.rcmodus;
    p->rcleanf = edited.rcleanf;
    p->RTest = edited.RTest;
    p->VFlt = edited.VFlt;
    p->NFlt = edited.NFlt;
    for (const bool pre : {true, false}) {
        const FilterStage from = StageOf(&edited, pre);
        const FilterStage to = StageOf(p, pre);
        *to.u0enbl = *from.u0enbl, *to.u0kern = *from.u0kern, *to.u0mult = *from.u0mult;
        *to.u1enbl = *from.u1enbl, *to.u1kern = *from.u1kern, *to.u1mult = *from.u1mult;
        *to.aenbl = *from.aenbl, *to.akern = *from.akern, *to.amult = *from.amult;
        *to.menbl = *from.menbl, *to.mkern = *from.mkern;
    }
}

void SaveMultiscaleKeys(const Keys& k) {
    // The source is the shared multiscale dialog object, which ShowProcessingKeys loaded with this
    // organ's values on opening. If the user never opened that dialog, the loaded values go back,
    // with the doubles rounded to three decimals.
    const processing::MuripParams& m = processing::ui::MuripDialog().values;
    k.PutInt("nsteps", m.nsteps);
    k.PutInt("nlat", m.nlat);
    k.PutInt("nedge", m.nedge);
    k.PutInt("modus", m.modus);
    k.PutDouble("xc", "%0.3f", m.xc);
    k.PutDouble("contrast", "%0.3f", m.contrast);
    k.PutDouble("flat", "%0.3f", m.flat);
    k.PutDouble("fedge", "%0.3f", m.fedge);
    // The keys count from 1 while the array counts from 0: hand1 holds m.hand[0] and hand15 holds
    // m.hand[14].
    for (int i = 0; i < 15; ++i) k.PutDouble(kv::FormatText("hand%d", i + 1).c_str(), "%0.3f", m.hand[i]);
}

void SaveGridAndFilterKeys(const Keys& k, const COrgLn& d) {
    // Two sources are mixed here. The switches Raster, RTest, VFlt and NFlt come from this
    // dialog's controls, because clicks on them are not carried into OrganProgram, while the other
    // values come from OrganProgram, where the grid dialog leaves its results.
    const processing::OrganProgramData& p = processing::OrganProgram;
    k.PutInt("Raster", d.IsDlgButtonChecked(COrgLn::IDC_GRID_BEFORE) ? 1 : d.IsDlgButtonChecked(COrgLn::IDC_GRID_AFTER) ? 2 : 0);
    k.PutUnsigned("rmodus", p.rmodus);
    k.PutDouble("rpfa", "%0.2f", p.rpfa);
    k.PutInt("rcmodus", p.rcmodus);
    k.PutDouble("rcleanf", "%0.2f", p.rcleanf);
    // GetCheckedRadioButton gives 0 when no button of the group is checked; the comparison turns
    // that case and the first button alike into 0. The last button gives 2065 - 2063 = 2.
    const int test = d.GetCheckedRadioButton(COrgLn::IDC_RTEST0, COrgLn::IDC_RTEST2);
    k.PutInt("RTest", test > COrgLn::IDC_RTEST0 ? test - COrgLn::IDC_RTEST0 : 0);
    for (const bool pre : {true, false}) {
        const FilterStage s = StageOf(&processing::OrganProgram, pre);
        const std::string v = pre ? "v" : "n";
        k.PutUnsigned(pre ? "VFlt" : "NFlt", d.IsDlgButtonChecked(pre ? COrgLn::IDC_VFLT : COrgLn::IDC_NFLT) ? 1 : 0);
        k.PutUnsigned((v + "u0enbl").c_str(), static_cast<unsigned>(*s.u0enbl));
        k.PutDouble((v + "u0kern").c_str(), "%0.2f", *s.u0kern);
        k.PutDouble((v + "u0mult").c_str(), "%0.2f", *s.u0mult);
        k.PutUnsigned((v + "u1enbl").c_str(), static_cast<unsigned>(*s.u1enbl));
        k.PutDouble((v + "u1kern").c_str(), "%0.2f", *s.u1kern);
        k.PutDouble((v + "u1mult").c_str(), "%0.2f", *s.u1mult);
        k.PutUnsigned((v + "aenbl").c_str(), static_cast<unsigned>(*s.aenbl));
        k.PutDouble((v + "akern").c_str(), "%0.2f", *s.akern);
        k.PutDouble((v + "amult").c_str(), "%0.2f", *s.amult);
        k.PutUnsigned((v + "menbl").c_str(), static_cast<unsigned>(*s.menbl));
        k.PutDouble((v + "mkern").c_str(), "%0.2f", *s.mkern);
    }
}

}  // namespace

bool COrgLn::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    FillLists();
    // The limit of 19 matches the cut in SaveOutputKeys, so the user cannot type more than is
    // stored.
    if (platform::ui::CWnd* worklist = GetDlgItem(IDC_WORKLIST))
        if (auto* edit = qobject_cast<QLineEdit*>(worklist->GetWidget())) edit->setMaxLength(19);
    SetDlgItemText(IDC_MIRROR_X, "X |");
    SetDlgItemText(IDC_MIRROR_Y, "Y |");
    const int handle = processing::OpenOrganFile();
    // The names of AUFNAHME and AUFTEXT carry a suffix that depends on the file's version, so the
    // version must be read before either key.
    const std::string suffix = processing::OrganKeySuffix(kv::IniGetInt(handle, "Fileinfo", "Version", 0, 0));
    const std::string section = OrganSection(group, organ);
    ShowExposureKeys(handle, section.c_str(), suffix);
    ShowProcessingKeys(handle, section.c_str());
    ShowOutputKeys(handle, section.c_str(), suffix);
    if (handle >= 0) kv::IniClose(handle);
    if (shell::InstallationMode) {
        if (platform::ui::CWnd* name = GetDlgItem(IDC_NAME)) name->SetFocus();
        // By the dialog convention false says that the focus was set here; true would let the
        // dialog place it on its default control.
        return false;
    }
    DisableForUsers();
    return true;
}

void COrgLn::FillLists() {
    FillCombo(this, IDC_BODYPART, kBodyParts);
    FillCombo(this, IDC_AGF_SEN, kSensitivities);
    FillCombo(this, IDC_AGF_EXP, kExposureDoses);
    FillCombo(this, IDC_AGF_OPC, kOpCodes);
    FillCombo(this, IDC_LTYP, kLinearTypes);
}

// Lock, names, machine, kV, mAs, orientation, format and the reader's LP and gain.
void COrgLn::ShowExposureKeys(int handle, const char* section, const std::string& suffix) {
    const Keys k(handle, section);
    CheckDlgButton(IDC_LOCK, k.One("Disable"));
    SetDlgItemText(IDC_NAME, k.Text("AUFNAHME" + suffix, 64));
    SetDlgItemText(IDC_WORKSTATION, k.Text("APLATZ", 64));
    // With the machine switch on, the stored mAs is not looked at and 0.0 is shown;
    // SaveExposureKeys stores 0 in that case too. Otherwise mAs is held in tenths: 125 is shown as
    // "12.5".
    const bool machine = k.One("AUTOMAT");
    CheckDlgButton(IDC_MACHINE, machine);
    SetDlgItemText(IDC_MAS, machine ? "0.0" : kv::FormatText("%.1f", k.Int("mAs") / 10.0));
    SetDlgItemText(IDC_KV, k.Text("kV", 64, "0"));
    // DREH packs two choices: the low two bits give the rotation in quarter turns, the next two
    // the mirror. 6 is 4 + 2, so 6 & 3 = 2 checks IDC_ROT180 and 6 & 12 = 4 checks IDC_MIRROR_X.
    // With both mirror bits set neither mirror box is checked.
    const int turn = k.Int("DREH");
    const int rotations[] = {0, IDC_ROT90, IDC_ROT180, IDC_ROT270};
    if (turn & 3) CheckDlgButton(rotations[turn & 3], 1);
    if ((turn & 12) == 4) CheckDlgButton(IDC_MIRROR_X, 1);
    if ((turn & 12) == 8) CheckDlgButton(IDC_MIRROR_Y, 1);
    SetDlgItemText(IDC_FORMAT, k.Text("FORMAT", 64));
    // LP and GAIN are offsets into their radio groups, whose four identifiers must stay
    // consecutive: GAIN 3 gives 1094 + 3 = 1097, IDC_GAIN_DEF.
    CheckRadioButton(IDC_LP0, IDC_LP_DEF, IDC_LP0 + k.Int("LP"));
    CheckRadioButton(IDC_GAIN0, IDC_GAIN_DEF, IDC_GAIN0 + k.Int("GAIN"));
    SetDlgItemText(IDC_EXKON, k.Text("ExKon", 64, "0"));
}

// Curve, window, organ numbers, switches, preparation, multiscale, grid and filter stages.
void COrgLn::ShowProcessingKeys(int handle, const char* section) {
    const Keys k(handle, section);
    CheckRadioButton(IDC_LIN, IDC_SK, IDC_LIN + k.Int("KURVE"));
    SetDlgItemText(IDC_SHIFT, k.Text("SHIFT", 64, "1000"));
    SetDlgItemText(IDC_STEIL, k.Text("STEIL", 64, "10000"));
    SetDlgItemText(IDC_MIN, k.Text("MIN", 64, "0"));
    SetDlgItemText(IDC_MAX, k.Text("MAX", 64, "65535"));
    // The mask shows the number as an unsigned 16-bit value, the range SaveProcessingKeys stores:
    // -1 in the file appears as 65535.
    SetDlgItemText(IDC_O_ORGAN, std::to_string(k.Int("O_ORGAN") & 0xFFFF));
    SetDlgItemText(IDC_O_SUBORG, std::to_string(k.Int("O_SUBORG") & 0xFFFF));
    CheckRadioButton(IDC_O_NORM, IDC_O_HIGH, k.Int("O_LP") >= 1 ? IDC_O_HIGH : IDC_O_NORM);
    CheckDlgButton(IDC_CONSTANCY, k.One("O_KONSTANZ"));
    CheckDlgButton(IDC_SHUTTER, k.One("O_SHUTTER"));
    CheckDlgButton(IDC_MINMAX, k.One("O_MINMAX"));
    CheckDlgButton(IDC_LINEAR, k.One("O_LINEAR"));
    SetDlgItemText(IDC_LOFFSET, std::to_string(k.Int("O_LOFFSET") & 0xFFFF));
    SetDlgItemText(IDC_LTYP, std::to_string(k.Int("O_LTYP") & 0xFFFF));
    const std::string bodyPart = k.Text("DCMORG", 17);
    // A stored name that is not in the table leaves -1, which clears the selection of a combo box.
    // The comparison is exact, upper and lower case included.
    int index = -1;
    for (int i = 0; i < static_cast<int>(std::size(kBodyParts)); ++i)
        if (bodyPart == kBodyParts[i]) index = i;
    if (platform::ui::CWnd* combo = GetDlgItem(IDC_BODYPART)) combo->SendMessage(platform::ui::CB_SETCURSEL, index, 0);
    ShowPreparation(k.Int("APrae"));

    // The edited organ's values replace those of the current organ program (the grid's
    // false-alarm rate defaults to 0.1 here).
    processing::OrganProgramData edited;
    // A local object is filled first, so that only chosen parts reach the shared state: the
    // multiscale values go to the dialog object, the grid and filter values to OrganProgram.
    processing::ReadOrganProcessingKeys(handle, section, &edited, "0.1");
    processing::ui::MuripDialog().values = edited.MuripParams;
    // Has to happen before the grid button or a save can be used, since both take these values
    // from OrganProgram. Without it the numbers of the previously loaded program would be written
    // into this organ's section.
    TakeGridAndFilters(edited, &processing::OrganProgram);
    CheckDlgButton(IDC_GRID_BEFORE, edited.Raster == 1);
    CheckDlgButton(IDC_GRID_AFTER, edited.Raster == 2);
    // A value outside 0 to 2 would name a control outside the group, so it checks no button.
    if (edited.RTest >= 0 && edited.RTest <= 2) CheckRadioButton(IDC_RTEST0, IDC_RTEST2, IDC_RTEST0 + edited.RTest);
    CheckDlgButton(IDC_VFLT, (edited.VFlt & 0xFFFF) == 1);
    CheckDlgButton(IDC_NFLT, (edited.NFlt & 0xFFFF) == 1);
}

// Worklist text, organ code, ROI, the readers' own values and the DR channel.
// 1 to 4 one of the kinds, 5 and 50 only the multiscale switch, 51 to 54 both, else "General".
void COrgLn::ShowPreparation(int value) {
    // 51 to 54 are a kind plus 50: 52 gives kind 2, so 1106 + 2 - 1 = 1107 is checked, and the
    // multiscale switch as well.
    const bool both = value >= 51 && value <= 54;
    const int kind = both ? value - 50 : value;
    // The four kinds need consecutive identifiers from IDC_BONES on. 5 and 50 check neither a kind
    // nor IDC_GENERAL, while 0 and numbers without a rule fall to IDC_GENERAL.
    if (kind >= 1 && kind <= 4) CheckDlgButton(IDC_BONES + kind - 1, 1);
    else if (value != 5 && value != 50) CheckDlgButton(IDC_GENERAL, 1);
    CheckDlgButton(IDC_MURIP_ON, both || value == 5 || value == 50);
}

void COrgLn::ShowOutputKeys(int handle, const char* section, const std::string& suffix) {
    const Keys k(handle, section);
    SetDlgItemText(IDC_WORKLIST, k.Text("AUFTEXT" + suffix, 20));
    SetDlgItemText(IDC_ORGAN_CODE, k.Text("ORGKENNUNG", 65));
    CheckDlgButton(IDC_ROISEARCH, k.One("ROISEARCH"));
    SetDlgItemText(IDC_ROIX, std::to_string(k.Int("ROIX", 0) & 0xFFFF));
    SetDlgItemText(IDC_ROIY, std::to_string(k.Int("ROIY", 0) & 0xFFFF));
    SetDlgItemText(IDC_OGAIN, std::to_string(k.Int("OGAIN", 120)));
    SetDlgItemText(IDC_AGF_SEN, k.Text("agf_sen", 64, "200"));
    SetDlgItemText(IDC_AGF_EXP, k.Text("agf_exp", 64, "100"));
    SetDlgItemText(IDC_AGF_OPC, k.Text("agf_opc", 64, "0"));
    CheckRadioButton(IDC_DR1, IDC_DR2, (k.Int("dr_chn") & 0xFFFF) ? IDC_DR2 : IDC_DR1);
}

void COrgLn::DisableForUsers() {
    // Only blocks input; what gets stored is decided separately in OnOK, which writes the
    // processing and output keys in installer mode alone.
    for (int id : kInstallerOnly)
        if (platform::ui::CWnd* control = GetDlgItem(id)) control->EnableWindow(false);
}

void COrgLn::Exclusive(int clicked, std::initializer_list<int> others) {
    // Switching a box off changes nothing else, so a group may end up with no box checked;
    // SaveExposureKeys then adds nothing to DREH for it.
    if (!IsDlgButtonChecked(clicked)) return;
    for (int id : others) CheckDlgButton(id, 0);
}

bool COrgLn::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::HIWORD(wParam) != platform::BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
    processing::OrganProgramData& p = processing::OrganProgram;
    switch (platform::LOWORD(wParam)) {
        case IDC_ROT90: Exclusive(IDC_ROT90, {IDC_ROT180, IDC_ROT270}); break;
        case IDC_ROT180: Exclusive(IDC_ROT180, {IDC_ROT90, IDC_ROT270}); break;
        case IDC_ROT270: Exclusive(IDC_ROT270, {IDC_ROT90, IDC_ROT180}); break;
        case IDC_MIRROR_X: Exclusive(IDC_MIRROR_X, {IDC_MIRROR_Y}); break;
        case IDC_MIRROR_Y: Exclusive(IDC_MIRROR_Y, {IDC_MIRROR_X}); break;
        case IDC_GRID_BEFORE: Exclusive(IDC_GRID_BEFORE, {IDC_GRID_AFTER}); break;
        case IDC_GRID_AFTER: Exclusive(IDC_GRID_AFTER, {IDC_GRID_BEFORE}); break;
        case IDC_MURIP: processing::ui::MuripDialog().DoModal(); break;
        // The flag runs opposite to the one of StageOf: false goes with IDC_VFILT and true with
        // IDC_NFILT, while StageOf takes true for the v fields.
        case IDC_VFILT: EditOrganFilterStage(false); break;
        case IDC_NFILT: EditOrganFilterStage(true); break;
        case IDC_GRID: {
            // The grid dialog is a shared object, so its four values are loaded before each run.
            // The result of DoModal is not looked at: whatever the fields hold afterwards goes to
            // OrganProgram, from where a save in installer mode writes it to the file.
            processing::ui::CRaster& grid = processing::ui::RasterDialog();
            grid.rpfa = p.rpfa;
            grid.rcmodus = p.rcmodus;
            grid.rmodus = p.rmodus;
            grid.rcleanf = p.rcleanf;
            grid.DoModal();
            p.rpfa = grid.rpfa;
            p.rcmodus = grid.rcmodus;
            p.rmodus = grid.rmodus;
            p.rcleanf = grid.rcleanf;
            break;
        }
        default: break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void COrgLn::OnOK() {
    const int handle = OpenOrganFileForSaving();
    if (handle < 0) {
        platform::MessageBox(kv::Translate(kv::N_("Load rntorgan.ini Error!")), shell::ProgramDisplayName,
                             platform::MB_OK);
        return;
    }
    const int version = kv::IniGetInt(handle, "Fileinfo", "Version", 0, 0);
    // The suffix follows the version read from the file, before the next line can write another
    // number. A version below 110, a missing one included since it reads as 0, is then set to 100;
    // 110 and above stay untouched.
    const std::string suffix = processing::OrganKeySuffix(version);
    if (version < 110) kv::IniSetString(handle, "Fileinfo", "Version", "100", 0, 0);
    const std::string section = OrganSection(group, organ);
    SaveExposureKeys(handle, section.c_str(), suffix);
    if (shell::InstallationMode) {
        SaveProcessingKeys(handle, section.c_str());
        SaveOutputKeys(handle, section.c_str(), suffix);
    }
    // A file that cannot be written back is no saved organ program: say so and stay open.
    if (kv::IniClose(handle) != 0) {
        platform::MessageBox(kv::Translate(kv::N_("Save rntorgan.ini Error!")), shell::ProgramDisplayName,
                             platform::MB_OK);
        return;
    }
    CDialog::OnOK();
}

void COrgLn::SaveExposureKeys(int handle, const char* section, const std::string& suffix) {
    const Keys k(handle, section);
    k.PutInt("Disable", IsDlgButtonChecked(IDC_LOCK) ? 1 : 0);
    k.Put("AUFNAHME" + suffix, Cut(GetDlgItemText(IDC_NAME), 31));
    k.Put("APLATZ", Cut(GetDlgItemText(IDC_WORKSTATION), 11));
    const bool machine = IsDlgButtonChecked(IDC_MACHINE) != 0;
    k.PutUnsigned("AUTOMAT", machine ? 1 : 0);
    k.PutUnsigned("kV", GetDlgItemInt(IDC_KV) & 0xFF);
    std::string mas = GetDlgItemText(IDC_MAS);
    kv::NormalizeDecimalPoint(mas.data());
    // A negative amount is no exposure value: it is kept at 0 instead of wrapping to 16 bits.
    const double tenths = std::clamp(kv::IniParseDouble(mas.c_str()), 0.0, 500.0) * 10.0;
    // The amount is stored in tenths and cut, not rounded: "12.5" gives 125 and "12.34" gives 123.
    // The clamp limits it to 5000, so the 16-bit mask never takes anything away.
    k.PutUnsigned("mAs", machine ? 0 : static_cast<unsigned>(tenths) & 0xFFFF);
    // The reverse of the unpacking in ShowExposureKeys: IDC_ROT180 with IDC_MIRROR_Y gives 2 + 8 =
    // 10. The mirrors are added, so the sum relies on OnCommand keeping them exclusive; both
    // together would store 12, which is shown as neither.
    unsigned turn = 0;
    if (IsDlgButtonChecked(IDC_ROT90)) turn = 1;
    if (IsDlgButtonChecked(IDC_ROT180)) turn = 2;
    if (IsDlgButtonChecked(IDC_ROT270)) turn = 3;
    if (IsDlgButtonChecked(IDC_MIRROR_X)) turn += 4;
    if (IsDlgButtonChecked(IDC_MIRROR_Y)) turn += 8;
    k.PutUnsigned("DREH", turn);
}

void COrgLn::SaveProcessingKeys(int handle, const char* section) {
    const Keys k(handle, section);
    auto low16 = [this](int id) { return GetDlgItemInt(id) & 0xFFFF; };
    auto radio = [this](int first, int last) {
        // GetCheckedRadioButton returns 0 for a group without a checked button; without the test
        // the subtraction would give a negative offset such as -1090.
        const int checked = GetCheckedRadioButton(first, last);
        return checked ? checked - first : 0;
    };
    k.Put("FORMAT", Cut(GetDlgItemText(IDC_FORMAT), 11));
    k.PutUnsigned("LP", radio(IDC_LP0, IDC_LP_DEF));
    k.PutUnsigned("GAIN", radio(IDC_GAIN0, IDC_GAIN_DEF));
    k.PutUnsigned("ExKon", GetDlgItemInt(IDC_EXKON));
    k.PutUnsigned("KURVE", IsDlgButtonChecked(IDC_SK) ? 1 : 0);
    k.PutUnsigned("SHIFT", low16(IDC_SHIFT));
    k.PutUnsigned("STEIL", std::max(low16(IDC_STEIL), 1u));
    const std::string low = Cut(GetDlgItemText(IDC_MIN), 11);
    // Text without a leading number reads as 0. A result of 65535 is replaced by 65533 in the next
    // line, so MIN is never stored at the top of the 16-bit range.
    const unsigned minimum = static_cast<unsigned>(std::strtol(low.c_str(), nullptr, 10)) & 0xFFFF;
    k.PutUnsigned("MIN", minimum == 65535 ? 65533 : minimum);
    const std::string high = Cut(GetDlgItemText(IDC_MAX), 11);
    // An empty field means no upper limit and becomes 65535, while a typed 0 is raised to 1 in the
    // next line.
    const unsigned maximum = high.empty() ? 65535 : static_cast<unsigned>(std::strtol(high.c_str(), nullptr, 10)) & 0xFFFF;
    k.PutUnsigned("MAX", std::max(maximum, 1u));
    k.PutUnsigned("O_ORGAN", low16(IDC_O_ORGAN));
    k.PutUnsigned("O_SUBORG", low16(IDC_O_SUBORG));
    k.PutUnsigned("O_LP", IsDlgButtonChecked(IDC_O_HIGH) ? 1 : 0);
    const bool constancy = IsDlgButtonChecked(IDC_CONSTANCY) != 0;
    k.PutUnsigned("O_KONSTANZ", constancy ? 1 : 0);
    // The constancy switch overrides the shutter: with both boxes checked O_SHUTTER is stored as
    // 0, though its box stays checked on the screen.
    k.PutUnsigned("O_SHUTTER", !constancy && IsDlgButtonChecked(IDC_SHUTTER) ? 1 : 0);
    k.PutUnsigned("O_MINMAX", IsDlgButtonChecked(IDC_MINMAX) ? 1 : 0);
    k.PutUnsigned("O_LINEAR", IsDlgButtonChecked(IDC_LINEAR) ? 1 : 0);
    k.PutUnsigned("O_LOFFSET", low16(IDC_LOFFSET));
    k.PutUnsigned("O_LTYP", low16(IDC_LTYP));
    // Without the control, or with nothing selected, the position is -1 and DCMORG gets no name.
    // The table is indexed only after the range check.
    const int bodyPart = GetDlgItem(IDC_BODYPART)
                             ? static_cast<int>(GetDlgItem(IDC_BODYPART)->SendMessage(platform::ui::CB_GETCURSEL, 0, 0))
                             : -1;
    k.Put("DCMORG", bodyPart >= 0 && bodyPart < static_cast<int>(std::size(kBodyParts)) ? Cut(kBodyParts[bodyPart], 11) : "");
    const int checked = GetCheckedRadioButton(IDC_BONES, IDC_THORAX);
    unsigned preparation = checked ? static_cast<unsigned>(checked - IDC_BONES + 1) : 0;
    // The multiscale switch adds 50 to a kind and stands as 5 alone: kind 4 gives 54, no kind or
    // IDC_GENERAL gives 5. The 50 that ShowPreparation accepts is never written, so such an organ
    // is saved as 5 if left unchanged.
    if (IsDlgButtonChecked(IDC_MURIP_ON)) preparation = preparation ? preparation + 50 : 5;
    k.PutUnsigned("APrae", preparation);
    SaveMultiscaleKeys(k);
    SaveGridAndFilterKeys(k, *this);
}

void COrgLn::SaveOutputKeys(int handle, const char* section, const std::string& suffix) {
    const Keys k(handle, section);
    k.Put("AUFTEXT" + suffix, Cut(GetDlgItemText(IDC_WORKLIST), 19));
    k.Put("ORGKENNUNG", Cut(GetDlgItemText(IDC_ORGAN_CODE), 64));
    k.PutUnsigned("ROISEARCH", IsDlgButtonChecked(IDC_ROISEARCH) ? 1 : 0);
    k.PutUnsigned("ROIX", GetDlgItemInt(IDC_ROIX) & 0xFFFF);
    k.PutUnsigned("ROIY", GetDlgItemInt(IDC_ROIY) & 0xFFFF);
    k.PutInt("OGAIN", static_cast<int>(GetDlgItemInt(IDC_OGAIN)));
    k.PutInt("agf_sen", static_cast<int>(GetDlgItemInt(IDC_AGF_SEN)));
    // Numbers outside the offered doses are pulled to the nearest limit: 50 is stored as 100 and
    // 1000 as 750.
    k.PutInt("agf_exp", std::clamp(static_cast<int>(GetDlgItemInt(IDC_AGF_EXP)), 100, 750));
    k.PutInt("agf_opc", static_cast<int>(GetDlgItemInt(IDC_AGF_OPC)));
    k.PutUnsigned("dr_chn", IsDlgButtonChecked(IDC_DR2) ? 1 : 0);
}

void RunOrganEditor(int group, int organ, platform::ui::CWnd* parent) {
    COrgLn editor(parent);
    // Both numbers must be set before DoModal, since OnInitDialog builds the section name from
    // them. The caller gets no result: saving or cancelling is settled inside the dialog.
    editor.group = group;
    editor.organ = organ;
    editor.DoModal();
}

}  // namespace xray::ui
