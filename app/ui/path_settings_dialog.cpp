/*
 * Moves the workstation's settings between the ini file, the dialog's controls and the
 * process-wide shell values. Tables tie section, key, control and kept value together, so filling
 * and storing walk the same rows; the numeric limits are handled by key. On opening, the controls
 * are filled from the file, with current values or defaults standing in for missing entries. On OK
 * the texts, then the numbers, then the switches go to the shell values and the file. A refused
 * number ends that sequence and leaves the dialog open, with the texts already stored.
 */
#include "app/ui/path_settings_dialog.h"

#include <QLineEdit>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "base/coded_message.h"
#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "platform/disk_space.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace app::ui {

using platform::UINT;

namespace {

// A text key with its field and the process-wide value it is kept in (null: only written).
// showCurrent: a missing or empty key shows the kept value, else fallback.
struct TextField {
    const char* section;
    const char* key;
    int control;
    char* value;
    int size;
    bool showCurrent;
    const char* fallback;
};

// Builds a row of section "nuropath". N is deduced from the array itself, so the size cannot drift
// from the buffer; a plain pointer does not compile here, and such a row has to state its size.
template <std::size_t N>
TextField Field(const char* key, int control, char (&value)[N], bool showCurrent, const char* fallback = "") {
    return TextField{"nuropath", key, control, value, static_cast<int>(N), showCurrent, fallback};
}

// In the order OK writes them; the TEQ-Box path goes last, after the switches.
const std::vector<TextField>& TextFields() {
    // Built on the first call. The rows hold addresses of the shell's buffers, not copies, so they
    // show the values of the moment whenever they are read.
    static const std::vector<TextField> fields = {
        Field("servpath", 1236, shell::ServerLocation.serverPath, true),
        Field("nurooff", 1237, shell::ServerLocation.subFolder, true),
        Field("praxiskennung", 1014, shell::Site.practiceId, false),
        // The clinic name is kept with up to 255 characters.
        TextField{"nuropath", "praxname", 1235, shell::Site.practiceName, shell::kNameTextSize, true, ""},
        Field("extpicpath", 1006, shell::Folders.extPicPath, true),
        Field("roentpath", 1003, shell::Folders.roentPath, true),
        Field("tmppath", 1004, shell::Folders.unchangedDiagnosisFolder, true),
        Field("altupath", 1018, shell::Folders.altuPath, true),
        Field("unixpath", 1005, shell::Folders.unixPath, true),
        Field("aufnpath", 1012, shell::Folders.aufnPath, true),
        Field("rntapath", 1013, shell::Folders.rntaPath, true),
        Field("altendab", 1015, shell::Folders.altEndAb, true),
        Field("stickpath", 1768, shell::Folders.stickPath, false, "e:"),
        Field("bonopath", 1769, shell::Folders.bonoPath, false),
        Field("bonopict", 1770, shell::Folders.bonoPict, false),
        Field("medicadpath", 1771, shell::Folders.medicadPath, false),
        Field("medicadpar", 1778, shell::Folders.medicadPar, false),
        Field("medicadpic", 1772, shell::Folders.medicadPic, false),
        Field("osteopath", 1773, shell::Folders.osteoPath, false),
        Field("osteopic", 1774, shell::Folders.osteoPic, false),
        Field("remote-cd", 1775, shell::Folders.remoteCd, true),
        Field("institutionname", 2036, shell::Site.institutionName, false),
        Field("institutionaddress", 2041, shell::Site.institutionAddress, false),
    };
    return fields;
}

const TextField kTeqPath{"PicSend", "TEQPath", CPfadDlg::IDC_TEQ_PATH, shell::Modes.teqPath, shell::kPathTextSize, false, ""};

// A switch: stored "1"/"0", or the two values of "dual".
struct SwitchField {
    const char* section;
    const char* key;
    int control;
    int* value;
    int on, off, fallback;
};

// The fallback applies when the key is missing and is compared with the on value: a missing "dual"
// gives 1, which is not 2, so the box stays clear, while a missing "Mail" gives 1 and is checked.
// A null value marks a switch that goes to the file only.
const SwitchField kSwitches[] = {
    {"Screen", "dual", 1388, &shell::ScreenLayout, 2, 1, 1},
    {"Screen", "befund", 1571, &shell::Screen.befund, 1, 0, 0},
    {"mammomodus", "active", 1724, &shell::MammographyMode, 1, 0, 0},
    {"Screen", "8bit", 2020, &shell::Screen.eightBit, 1, 0, 0},
    {"EXPIC", "nodelete", 1926, &shell::Modes.noDelete, 1, 0, 0},
    {"Mode", "dcm_only", 1598, &shell::Modes.dicomOnly, 1, 0, 0},
    {"Mode", "single_place", 1612, &shell::Modes.singlePlace, 1, 0, 0},
    {"Mode", "veterinaer", 1723, &shell::VeterinaryVersion, 1, 0, 0},
    {"Mode", "firstroent", 1960, &shell::Modes.firstRoent, 1, 0, 0},
    {"Mode", "gdt", CPfadDlg::IDC_GDT, nullptr, 1, 0, 0},
    {"Screen", "touchscreen", CPfadDlg::IDC_TOUCH_SCREEN, &shell::Screen.touchscreen, 1, 0, 0},
    {"Mode", "osteoinvert", 2015, &shell::Modes.osteoInvert, 1, 0, 0},
    {"Mode", "cad16", 2076, &shell::Modes.cad16, 1, 0, 0},
    {"PicSend", "Mail", CPfadDlg::IDC_MAIL, &shell::Modes.mail, 1, 0, 1},
};
// The other radio of the two pairs.
constexpr struct {
    // Only control has a row in kSwitches and is stored; other is set from it when the dialog is
    // filled.
    int control, other;
} kRadioPairs[] = {{2076, 2075}, {CPfadDlg::IDC_MAIL, CPfadDlg::IDC_TEQ_BOX}};

constexpr int kMaxTestPic = 1017, kMinPicOut = 1009, kMinServer = 1010, kMinTodo = 1011;

std::string Ini() { return shell::KolvantoIniPath(); }

std::string ReadText(const char* section, const char* key, const char* fallback, const std::string& file) {
    std::string value;
    kv::IniReadString(section, key, fallback, &value, file.c_str());
    return value;
}

void WriteNumber(const char* key, std::int64_t value) {
    kv::IniWriteString("nuropath", key, std::to_string(value).c_str(), Ini().c_str());
}

// Copies at most size - 1 bytes and terminates the result, so size must be at least 1. With size
// 4, "abcdef" is kept as "abc"; an empty text leaves an empty string.
void Keep(char* destination, int size, const std::string& text) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

// Measures the disk that holds the program folder, anew at each call, so the offered limit follows
// the space free at that moment.
std::int64_t CurrentInbuffDefault() {
    return InbuffDefaultMegabytes(platform::FreeDiskBytes(platform::ProgramFolder()));
}

}  // namespace

// The product is formed before the division, so whole-number arithmetic keeps its precision: 1224
// MB free gives 1024 * 67 / 100 = 686. At 200 MB or less the free megabytes are returned
// unchanged, so 150 gives 150.
std::int64_t InbuffDefaultMegabytes(std::uint64_t freeBytes) {
    const std::int64_t megabytes = static_cast<std::int64_t>(freeBytes / 1024 / 1024);
    return megabytes > 200 ? (megabytes - 200) * 67 / 100 : megabytes;
}

CPfadDlg::CPfadDlg(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

void CPfadDlg::FillTexts() {
    const std::string ini = Ini();
    for (const TextField& f : TextFields()) {
        // The field takes no more than is kept, so OK never cuts a text unseen.
        if (CWnd* w = GetDlgItem(f.control))
            if (auto* edit = qobject_cast<QLineEdit*>(w->GetWidget())) edit->setMaxLength(f.size - 1);
        std::string text = ReadText(f.section, f.key, "", ini);
        // An empty entry counts as missing. Without "stickpath" in the file the field shows "e:",
        // while an absent "servpath" shows the server path in force.
        if (text.empty()) text = f.showCurrent ? std::string(f.value) : std::string(f.fallback);
        SetDlgItemText(f.control, text);
    }
    // The TEQ path is not a row of TextFields(), so its length limit and text are set here; a
    // missing key leaves the field empty.
    if (CWnd* w = GetDlgItem(kTeqPath.control))
        if (auto* edit = qobject_cast<QLineEdit*>(w->GetWidget())) edit->setMaxLength(kTeqPath.size - 1);
    SetDlgItemText(kTeqPath.control, ReadText(kTeqPath.section, kTeqPath.key, "", ini));
}

void CPfadDlg::FillNumbersAndSwitches() {
    const std::string ini = Ini();
    const auto show = [&](int control, const char* key, std::int64_t fallback) {
        // The ini reader takes an int default. The 64-bit fallback is capped at INT_MAX first, so
        // that the megabytes of a very large disk cannot wrap in the cast.
        const int value = kv::IniReadInt("nuropath", key, static_cast<int>(std::min<std::int64_t>(fallback, INT_MAX)), ini.c_str());
        SetDlgItemText(control, std::to_string(value));
    };
    show(IDC_MAX_RAW, "maxunproc", 500);
    show(kMaxTestPic, "maxtestpic", 0);
    show(IDC_INBUFF, "maxibuf", CurrentInbuffDefault());
    show(kMinPicOut, "minpout", 50);
    show(kMinServer, "minuend", 50);
    show(kMinTodo, "minubef", 50);
    for (const SwitchField& s : kSwitches) {
        const int value = kv::IniReadInt(s.section, s.key, s.fallback, ini.c_str());
        // Checked only on the exact on value: "dual" 2 checks its box, 1 does not.
        CheckDlgButton(s.control, value == s.on ? 1 : 0);
        // The layout read takes effect at once (kept within the two layouts there are).
        if (s.value == &shell::ScreenLayout) shell::ScreenLayout = std::clamp(value, 1, 2);
    }
    // Runs after the switch loop because it reads the states set there; exactly one button of each
    // pair ends up checked.
    for (const auto& pair : kRadioPairs) CheckDlgButton(pair.other, IsDlgButtonChecked(pair.control) ? 0 : 1);
}

bool CPfadDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Without the on-screen keyboard program the touch screen box cannot be changed, but it is
    // still filled from the file and stored again on OK.
    if (platform::FindProgram(platform::ProgramFolder(), "click-n-type\\click-n-type.exe").empty())
        if (CWnd* w = GetDlgItem(IDC_TOUCH_SCREEN)) w->EnableWindow(false);
    FillTexts();
    FillNumbersAndSwitches();
    // Has to come last: it reads the TEQ path just filled in, and with an empty path it overrides
    // the mail choice loaded with the switches.
    OnTeqPathChanged();
    return true;
}

bool CPfadDlg::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    const UINT code = platform::HIWORD(wParam);
    if (id == IDC_DEFAULT && code == platform::BN_CLICKED) {
        OnDefault();
        return true;
    }
    if (id == IDC_GDT && code == platform::BN_CLICKED) {
        OnGdt();
        return true;
    }
    // Runs on each edit of the path, so the TEQ-Box button follows the typing.
    if (id == IDC_TEQ_PATH && code == platform::EN_CHANGE) {
        OnTeqPathChanged();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CPfadDlg::OnDefault() {
    // The server of the values in force, not of the fields being edited.
    const std::string& server = shell::ServerLocation.settingsFile;
    if (!platform::FileExists(server)) {
        kv::ShowCodedMessage("12211", "'NUROPATH.INI' is not available or not accessible on the server!");
        return;
    }
    // Each value in force is the fallback for a key the server's file lacks. Only the fields
    // change here; nothing is kept or written until OK.
    SetDlgItemText(1235, ReadText("nuropath", "praxname", shell::Site.practiceName, server));
    SetDlgItemText(1004, ReadText("nuropath", "tmppath", shell::Folders.unchangedDiagnosisFolder, server));
    SetDlgItemText(1013, ReadText("nuropath", "rntapath", shell::Folders.rntaPath, server));
    SetDlgItemText(1775, ReadText("nuropath", "remote-cd", shell::Folders.remoteCd, server));
}

// Checking GDT points both the archive query and the work list at the program's "ini" folder.
// Clearing it brings back the folders in force, not what was typed before the switch was checked.
void CPfadDlg::OnGdt() {
    if (IsDlgButtonChecked(IDC_GDT)) {
        const std::string folder = platform::JoinPath(platform::ProgramFolder(), "ini");
        SetDlgItemText(IDC_ARCHIVE_QUERY, folder);
        SetDlgItemText(IDC_WORK_LIST, folder);
    } else {
        SetDlgItemText(IDC_ARCHIVE_QUERY, shell::Folders.unixPath);
        SetDlgItemText(IDC_WORK_LIST, shell::Folders.aufnPath);
    }
}

// Sending to the TEQ-Box needs a path. With an empty one the choice falls back to mail and the
// TEQ-Box button is disabled; typing a path enables the button again but leaves the choice at mail
// until the user changes it.
void CPfadDlg::OnTeqPathChanged() {
    CWnd* teqBox = GetDlgItem(IDC_TEQ_BOX);
    const bool empty = GetDlgItemText(IDC_TEQ_PATH).empty();
    if (empty) {
        CheckDlgButton(IDC_TEQ_BOX, 0);
        CheckDlgButton(IDC_MAIL, 1);
    }
    if (teqBox) teqBox->EnableWindow(!empty);
}

// Works in two passes: first every field goes into its shell buffer, then the file is written from
// those buffers. The file therefore receives the texts as they were kept, including the work list
// folder filled in between.
void CPfadDlg::StoreTexts() {
    for (const TextField& f : TextFields()) Keep(f.value, f.size, GetDlgItemText(f.control));
    // Starts from the folder just typed; OnOK replaces it afterwards when an alternate input
    // folder is set.
    Keep(shell::Folders.diagnosisFolder, shell::kPathTextSize, shell::Folders.unchangedDiagnosisFolder);
    shell::DeriveServerLocationNames();
    // An empty work list folder takes over the archive query folder. This stands before the write
    // loop so that "aufnpath" reaches the file with the substituted path.
    if (!shell::Folders.aufnPath[0]) Keep(shell::Folders.aufnPath, shell::kPathTextSize, shell::Folders.unixPath);
    const std::string ini = Ini();
    for (const TextField& f : TextFields()) kv::IniWriteString(f.section, f.key, f.value, ini.c_str());
}

// Checks and stores one limit after the other and stops at the first refusal, so limits handled
// before it are already kept and written. Returning false makes OnOK leave before the switches are
// stored.
bool CPfadDlg::StoreNumbers() {
    // Unsigned fields: a sign or other text reads as 0 and then meets the field's check.
    const auto number = [this](int control) {
        // Capped at INT_MAX, so the later casts to int cannot overflow.
        return static_cast<std::int64_t>(std::min<UINT>(GetDlgItemInt(control, nullptr, false), INT_MAX));
    };
    std::int64_t maxUnproc = number(IDC_MAX_RAW);
    // A value below 10 is raised to 10 in memory and in the field, but not written yet. The dialog
    // stays open showing the 10, and the next OK accepts and writes it.
    if (maxUnproc < 10) {
        shell::StorageLimits.maxUnproc = 10;
        SetDlgItemInt(IDC_MAX_RAW, 10, false);
        return false;
    }
    shell::StorageLimits.maxUnproc = static_cast<int>(maxUnproc);
    WriteNumber("maxunproc", maxUnproc);
    shell::StorageLimits.maxTestPic = static_cast<int>(number(kMaxTestPic));
    WriteNumber("maxtestpic", shell::StorageLimits.maxTestPic);
    const std::int64_t inbuff = number(IDC_INBUFF);
    // Zero is refused with a message, and the field is refilled with the default for the space
    // free now.
    if (inbuff == 0) {
        SetDlgItemText(IDC_INBUFF, std::to_string(CurrentInbuffDefault()));
        kv::ShowCodedMessage("11280", "'inbuff' must not be 0!");
        return false;
    }
    shell::StorageLimits.maxIBuf = inbuff;
    WriteNumber("maxibuf", inbuff);
    // The braced list needs all tuples to have one type, so a limit added here must have the same
    // type as the others. A typed 0 becomes 50 without holding up OK: 0 for "minuend" writes 50,
    // 30 writes 30.
    for (const auto& [control, key, value] : {std::tuple{kMinPicOut, "minpout", &shell::StorageLimits.minPOut},
                                              std::tuple{kMinServer, "minuend", &shell::StorageLimits.minUEnd},
                                              std::tuple{kMinTodo, "minubef", &shell::StorageLimits.minUBef}}) {
        const std::int64_t typed = number(control);
        *value = typed == 0 ? 50 : typed;
        WriteNumber(key, *value);
    }
    return true;
}

void CPfadDlg::StoreSwitches() {
    const std::string ini = Ini();
    for (const SwitchField& s : kSwitches) {
        // Stores the row's own pair of values rather than the bare check state: a checked "dual"
        // keeps and writes 2, a clear one 1.
        const int value = IsDlgButtonChecked(s.control) ? s.on : s.off;
        if (s.value) *s.value = value;
        kv::IniWriteString(s.section, s.key, std::to_string(value).c_str(), ini.c_str());
    }
    Keep(kTeqPath.value, kTeqPath.size, GetDlgItemText(kTeqPath.control));
    kv::IniWriteString(kTeqPath.section, kTeqPath.key, kTeqPath.value, ini.c_str());
}

// The order matters: StoreTexts fills the folders that the last step reads, and the base OnOK,
// which closes the dialog, is reached only when the numbers were accepted.
void CPfadDlg::OnOK() {
    StoreTexts();
    if (!StoreNumbers()) return;
    StoreSwitches();
    // The images waiting for diagnosis come from the alternate input folder when there is one.
    if (shell::Folders.altuPath[0]) Keep(shell::Folders.diagnosisFolder, shell::kPathTextSize, shell::Folders.altuPath);
    CDialog::OnOK();
}

void RunPathSettings(platform::ui::CWnd* frame) { CPfadDlg(frame).DoModal(); }

}  // namespace app::ui
