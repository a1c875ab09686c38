/*
 * Lets the user choose, name and set up laser imagers and pick the film for a print. The owner
 * puts an imager number into a dialog before DoModal, and ImagerSection turns it into the section
 * of the settings file to work on; when that is empty, nothing is read or written. The settings
 * dialogs fill their controls in OnInitDialog and write them back in OnOK, while the two choosers
 * leave their answer in a public member that the owner reads afterwards.
 */
#include "print/ui/laser_imager_dialogs.h"

#include <string>

#include "base/coded_message.h"
#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace print::ui {
namespace {

std::string Ini() { return shell::KolvantoIniPath(); }

// The size must not exceed the 256 bytes of the local buffer; the callers pass 64 or 256.
std::string ReadText(const std::string& section, const char* key, const char* fallback, int size,
                     const std::string& file) {
    char value[256] = {};
    kv::IniReadString(section.c_str(), key, fallback, value, size, file.c_str());
    return value;
}

// Values are cut to 255 characters, which together with the terminator is what ReadText can hold.
void Write(const std::string& section, const std::string& key, const std::string& value) {
    kv::IniWriteString(section.c_str(), key.c_str(), value.substr(0, 255).c_str(), Ini().c_str());
}

// Two ids per imager: number 3 has its choice button at 2048 and its rename button at 2049.
int ImagerButton(int number) { return CLasSelect::IDC_FIRST_IMAGER + 2 * (number - 1); }

}  // namespace

// ---- the imager chooser ------------------------------------------------------------------

CLasSelect::CLasSelect(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

// Reads the imager's settings at the moment of choice and ends the dialog; used by a click and by
// OnInitDialog when there is just one candidate.
void CLasSelect::Choose(int number) {
    chosen = ReadLaserImager(number);
    EndDialog(platform::IDOK);
}

bool CLasSelect::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    chosen = LaserImager();
    if (!settingsMode)
        for (int n = 1; n <= kImagerCount; ++n)
            if (platform::ui::CWnd* rename = GetDlgItem(ImagerButton(n) + 1)) rename->ShowWindow(platform::SW_HIDE);
    const auto names = ReadImagerNames();
    int named = 0, last = 0;
    for (int n = 1; n <= kImagerCount; ++n) {
        const std::string& name = names[static_cast<std::size_t>(n - 1)];
        if (!name.empty()) {
            SetDlgItemText(ImagerButton(n), name);
            ++named;
            last = n;
        } else if (platform::ui::CWnd* button = GetDlgItem(ImagerButton(n))) {
            // A nameless imager cannot be chosen, but in settings mode its rename button stays
            // usable, which is how it gets a name.
            button->EnableWindow(false);
        }
    }
    // For a print, no named imager means cancel and a single one is taken without asking. In
    // settings mode the dialog stays open in both cases, so that names can still be entered.
    if (named == 0 && !settingsMode) EndDialog(platform::IDCANCEL);
    else if (named == 1 && !settingsMode) Choose(last);
    return true;
}

bool CLasSelect::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    // Even offsets choose and odd ones rename: id 2049 gives offset 5, so number 3 and rename.
    // Outside settings mode a rename id is swallowed without effect.
    const int offset = id - IDC_FIRST_IMAGER;
    if (offset >= 0 && offset < 2 * kImagerCount) {
        const int number = offset / 2 + 1;
        if (offset % 2 == 0) {
            Choose(number);
        } else if (settingsMode) {
            CImagerName naming(this);
            naming.imager = number;
            if (naming.DoModal() == platform::IDOK) {
                // Only the number is set here, not the rest of the imager's settings;
                // RunImagerSettings needs no more than that.
                chosen.number = number;
                EndDialog(platform::IDOK);
            }
        }
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- naming --------------------------------------------------------------------------------

CImagerName::CImagerName(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CImagerName::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Without a section there is no place to keep a name, so the dialog ends as cancelled.
    if (ImagerSection(imager).empty()) {
        EndDialog(platform::IDCANCEL);
        return true;
    }
    SetDlgItemText(IDC_NAME, ReadText(ImagerSection(imager), "IMAGER", "", 256, Ini()));
    return true;
}

void CImagerName::OnOK() {
    // The name is taken from the control before the base method closes the dialog.
    Write(ImagerSection(imager), "IMAGER", GetDlgItemText(IDC_NAME));
    CDialog::OnOK();
}

// ---- connection settings -----------------------------------------------------------------

CLaserAdjust::CLaserAdjust(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

namespace {

// Ties a control to its key and to the two texts used when the key is missing, one for the local
// file and one for the server's.
struct AdjustField {
    int id;
    const char* key;
    const char* fallback;  // of the settings dialog
    const char* serverFallback;  // of the server's file
};
// The first letter of a key matters: OnOK writes the keys beginning with D from this table without
// a check, while the other three go through its checked steps. A new key with another first letter
// would be shown but not saved unless OnOK gets a step for it.
const AdjustField kAdjustFields[] = {
    {CLaserAdjust::IDC_PORT, "PORT", "3100", "3100"},
    {CLaserAdjust::IDC_SERVER_TITLE, "SAE", "SERVER_AE", "SERVER_AE"},
    {CLaserAdjust::IDC_OWN_TITLE, "CAE", "CLIENT_AE", "CLIENT_AE"},
    {CLaserAdjust::IDC_DDX, "DDX", "0", "0"},
    {CLaserAdjust::IDC_DDY, "DDY", "0", "0"},
    {CLaserAdjust::IDC_DPX, "DPX", "0", "0"},
    {CLaserAdjust::IDC_DPY, "DPY", "0", "0"},
};

}  // namespace

bool CLaserAdjust::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const std::string s = ImagerSection(imager);
    if (s.empty()) return true;
    const std::string ini = Ini();
    const std::string host = ReadText(s, "TCPIP", "", 64, ini);
    SetDlgItemText(IDC_HOST, host);
    // An empty host means that no connection is set up, so the other fields are not filled in.
    if (host.empty()) return true;
    for (const AdjustField& f : kAdjustFields) SetDlgItemText(f.id, ReadText(s, f.key, f.fallback, 64, ini));
    // Any number above 0 counts as on; OnOK writes back only 1 or 0.
    CheckDlgButton(IDC_WHITE_BORDER, kv::IniReadInt(s.c_str(), "WBD", 0, ini.c_str()) > 0 ? 1 : 0);
    return true;
}

void CLaserAdjust::OnOK() {
    const std::string s = ImagerSection(imager);
    if (s.empty()) {
        CDialog::OnOK();
        return;
    }
    // Cut to the same length as in Write, so the text that is checked is the text that is stored.
    auto field = [this](int id) { return GetDlgItemText(id).substr(0, 255); };
    const std::string host = field(IDC_HOST);
    Write(s, "TCPIP", host);
    if (host.empty()) {
        // Removing the host clears the whole connection with empty values. The imager's name is
        // not in this list and survives.
        for (const char* key : {"SAE", "CAE", "PORT", "DDX", "DDY", "DPX", "DPY", "WBD"}) Write(s, key, "");
        CDialog::OnOK();
        return;
    }
    const std::string server = field(IDC_SERVER_TITLE), own = field(IDC_OWN_TITLE), port = field(IDC_PORT);
    // A title the peer would refuse (too long, a backslash, a control character) is refused
    // here like a missing one, and so is a port that cannot be connected to. What passed
    // before a refusal stays written.
    const struct {
        // All three checks run while the array is built, before the loop writes anything; a null
        // code means accepted. The value members refer to the local strings above, which outlive
        // the array.
        ImagerEntryCheck check;
        const char* key;
        const std::string& value;
    } steps[] = {{CheckServerTitle(imager, server), "SAE", server},
                 {CheckOwnTitle(imager, own), "CAE", own},
                 {CheckImagerPort(imager, port), "PORT", port}};
    for (const auto& step : steps) {
        // With a bad port, for example, host and both titles are already written while PORT keeps
        // its old value. Returning without the base OnOK leaves the dialog open for a correction.
        if (step.check.code) {
            kv::ShowCodedMessage(step.check.code, step.check.text, "INCORRECT ENTRY",
                                 platform::MB_OK | platform::MB_ICONWARNING);
            return;
        }
        Write(s, step.key, step.value);
    }
    // The offsets and resolutions are stored as typed.
    for (const AdjustField& f : kAdjustFields)
        if (f.key[0] == 'D') Write(s, f.key, field(f.id));
    Write(s, "WBD", IsDlgButtonChecked(IDC_WHITE_BORDER) == 1 ? "1" : "0");
    CDialog::OnOK();
}

// Copies the server's values for this imager into the controls only; the local file changes when
// the user confirms with OnOK.
void CLaserAdjust::OnDefault() {
    const std::string& file = shell::ServerLocation.settingsFile;
    if (file.empty() || !platform::FileExists(file)) {
        kv::ShowCodedMessage("11281", "'NUROPATH.INI' is not available or not accessible on the server!");
        return;
    }
    const std::string s = ImagerSection(imager);
    if (s.empty()) return;
    // Unlike in OnInitDialog, a missing host gets a default here, and the other fields are filled
    // in any case.
    SetDlgItemText(IDC_HOST, ReadText(s, "TCPIP", "localhost", 64, file));
    for (const AdjustField& f : kAdjustFields) SetDlgItemText(f.id, ReadText(s, f.key, f.serverFallback, 64, file));
    CheckDlgButton(IDC_WHITE_BORDER, kv::IniReadInt(s.c_str(), "WBD", 0, file.c_str()) > 0 ? 1 : 0);
}

bool CLaserAdjust::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == IDC_DEFAULT) {
        OnDefault();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- film formats ------------------------------------------------------------------------

namespace {

// The order is that of the field offsets 0 to 3 in FieldId; changing it would put values under the
// wrong keys.
const char* const kFilmKeys[] = {"DDX", "DDY", "DPX", "DPY"};

// Four ids per format: format 2, field 1 is 1820 + 8 + 1 = 1829.
int FieldId(std::size_t format, int k) { return CAdjLasForm::IDC_FIRST_FIELD + 4 * static_cast<int>(format) + k; }

}  // namespace

CAdjLasForm::CAdjLasForm(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CAdjLasForm::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const std::string s = ImagerSection(imager);
    if (s.empty()) return true;
    const std::string ini = Ini();
    for (std::size_t i = 0; i < kFilmFormats.size(); ++i) {
        const FilmFormat& f = kFilmFormats[i];
        // Only a stored 1 counts as offered here, whereas the white border accepts any number
        // above 0.
        CheckDlgButton(f.button, kv::IniReadInt(s.c_str(), f.key, 0, ini.c_str()) == 1 ? 1 : 0);
        for (int k = 0; k < 4; ++k)
            SetDlgItemText(FieldId(i, k), ReadText(s, (std::string(kFilmKeys[k]) + f.suffix).c_str(), "0", 64, ini));
    }
    return true;
}

void CAdjLasForm::OnOK() {
    const std::string s = ImagerSection(imager);
    if (!s.empty())
        for (std::size_t i = 0; i < kFilmFormats.size(); ++i) {
            const FilmFormat& f = kFilmFormats[i];
            // Switching a format off also sets its four values to 0, so they have to be entered
            // again when it is switched back on.
            const bool on = IsDlgButtonChecked(f.button) == 1;
            Write(s, f.key, on ? "1" : "0");
            // The cut to 63 characters matches the size of 64 with which OnInitDialog reads the
            // values.
            for (int k = 0; k < 4; ++k)
                Write(s, std::string(kFilmKeys[k]) + f.suffix, on ? GetDlgItemText(FieldId(i, k)).substr(0, 63) : "0");
        }
    CDialog::OnOK();
}

// ---- the film chooser --------------------------------------------------------------------

CLasForm::CLasForm(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CLasForm::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    if (ImagerSection(imager).empty()) {
        EndDialog(0);
        return true;
    }
    int offered = 0;
    for (const FilmFormat& f : kFilmFormats) {
        const bool on = FilmFormatOffered(imager, f);
        if (platform::ui::CWnd* button = GetDlgItem(f.button)) button->EnableWindow(on);
        if (on) {
            ++offered;
            lastOfferedButton = f.button;
        }
    }
    // With nothing offered the film stays as the owner preset it. A single format is picked by
    // sending its own click through OnCommand, so it takes the same path as a choice by hand.
    if (offered == 0) EndDialog(0);
    else if (offered == 1) OnCommand(platform::MAKEWPARAM(static_cast<unsigned>(lastOfferedButton), platform::BN_CLICKED), 0);
    return true;
}

bool CLasForm::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    for (const FilmFormat& f : kFilmFormats)
        if (f.button == id) {
            // A format the imager does not offer cannot be chosen, also by a stray command.
            if (!FilmFormatOffered(imager, f)) return true;
            film = ReadFilmFormat(imager, f);
            // The result is 0 with or without a choice, so the owner has to look at film, not at
            // the return value.
            EndDialog(0);
            return true;
        }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- the settings commands -----------------------------------------------------------------

namespace {

// Settings must be constructible from the parent window and have an imager member, which is set
// before its dialog runs.
template <class Settings>
void RunImagerSettings(platform::ui::CWnd* frame) {
    CLasSelect chooser(frame);
    chooser.settingsMode = true;
    if (chooser.DoModal() != platform::IDOK) return;
    Settings settings(frame);
    settings.imager = chooser.chosen.number;
    settings.DoModal();
}

}  // namespace

void RunLaserImagerSettings(platform::ui::CWnd* frame) { RunImagerSettings<CLaserAdjust>(frame); }
void RunLaserFormatSettings(platform::ui::CWnd* frame) { RunImagerSettings<CAdjLasForm>(frame); }

}  // namespace print::ui
