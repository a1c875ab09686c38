/*
 * Implements three modal dialogs for making a viewer CD: the number of copies, the burner settings
 * and the space with the folders to take along. The copy count just fills a member for the caller.
 * The other two also store their values on OK, in the settings file and in the shell globals, so
 * both have to be kept in step. A failed check shows a coded message and returns before
 * CDialog::OnOK, which leaves the dialog open. The space dialog handles video and documents
 * through two Kind records that point at the caller's path and size members.
 */
#include "transfer/ui/cd_dialogs.h"

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "platform/ui/file_dialog.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "transfer/cd_burn.h"
#include "transfer/viewer_cd.h"

namespace transfer::ui {
namespace {

constexpr const char* kViewCdSection = "VIEWCD";
constexpr const char* kTooManyFiles = "Too many files for CD/DVD";

// The dialogs' boxes carry the application's title and no icon.
void CdDialogMessage(const char* code, const char* text) {
    kv::ShowCodedMessage(code, text, kv::ShownCaption{shell::ProgramDisplayName});
}

std::string CdIniFile() { return shell::KolvantoIniPath(); }

void CdWrite(const char* section, const char* key, const std::string& value) {
    kv::IniWriteString(section, key, value.c_str(), CdIniFile().c_str());
}

// A file of the Nero folder, under its Windows name or the plain one.
bool NeroFolderHas(const std::string& folder, const char* name) {
    return !platform::FindProgram(folder, name).empty() ||
           platform::FileExists(platform::JoinPath(folder, std::string(name) + ".exe"));
}

}  // namespace

// ---- copy count -------------------------------------------------------------------------

bool CCDKopie::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetDlgItemInt(IDC_COPIES, 1);
    return true;
}

void CCDKopie::OnOK() {
    // The caller reads copies after DoModal. A dialog that is cancelled leaves it at its initial
    // 1.
    copies = static_cast<int>(GetDlgItemInt(IDC_COPIES));
    CDialog::OnOK();
}

// ---- burner settings ----------------------------------------------------------------------

bool CAdjCD::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    const std::string file = CdIniFile();
    char text[260];
    // The lengths 64, 64 and 260 match the buffers OnOK reads the fields into; change them
    // together, or a stored value would be cut in one direction.
    kv::IniReadString(kViewCdSection, "device", "", text, 64, file.c_str());
    SetDlgItemText(IDC_DEVICE, text);
    kv::IniReadString(kViewCdSection, "laufwerk", "", text, 64, file.c_str());
    SetDlgItemText(IDC_DRIVE, text);
    kv::IniReadString(kViewCdSection, "neropath", "c:\\programme\\ahead\\nero", text, 260, file.c_str());
    SetDlgItemText(IDC_NERO_PATH, text);
    SetDlgItemInt(IDC_SPEED, static_cast<platform::UINT>(kv::IniReadInt(kViewCdSection, "speed", 0, file.c_str())));
    // A stored number other than 0 ticks the box, though OnOK itself writes just 0 or 1.
    CheckDlgButton(IDC_USE_NERO, kv::IniReadInt(kViewCdSection, "usenero", 0, file.c_str()) != 0 ? 1 : 0);
    return true;
}

void CAdjCD::OnOK() {
    char device[64], drive[64], path[260];
    GetDlgItemText(IDC_DEVICE, device, sizeof device);
    GetDlgItemText(IDC_DRIVE, drive, sizeof drive);
    GetDlgItemText(IDC_NERO_PATH, path, sizeof path);
    const int speed = static_cast<int>(GetDlgItemInt(IDC_SPEED));
    const bool nero = IsDlgButtonChecked(IDC_USE_NERO) != 0;
    // The mapped folder serves the program checks below. What is stored is the path as typed, so
    // the dialog shows the user's own spelling next time.
    const std::string neroFolder = platform::MapWindowsPath(path);
    // The checks run in order and the first failing one ends the method, before anything is
    // stored. The device name is needed just without Nero; drive and path are needed just with it.
    if (!nero && !device[0]) return CdDialogMessage("11051", "Device name is missing!");
    if (speed < 1) return CdDialogMessage("11052", "The speed is missing!");
    if (nero) {
        if (!drive[0]) return CdDialogMessage("11309", "Drive letter is missing!");
        if (!path[0]) return CdDialogMessage("11310", "Path to NERO is missing!");
        // Both programs are looked for separately, so a folder with nerocmd but without nero is
        // refused with the second code.
        if (!NeroFolderHas(neroFolder, "nerocmd")) return CdDialogMessage("11029", "Path does not lead to NeroCMD.EXE!");
        if (!NeroFolderHas(neroFolder, "nero")) return CdDialogMessage("11030", "Path does not lead to Nero.EXE!");
    }
    CdWrite(kViewCdSection, "device", device);
    CdWrite(kViewCdSection, "laufwerk", drive);
    CdWrite(kViewCdSection, "neropath", path);
    CdWrite(kViewCdSection, "speed", std::to_string(static_cast<unsigned>(speed)));
    CdWrite(kViewCdSection, "usenero", nero ? "1" : "0");
    // The running program takes the new burner at once, so "Create viewer CD" needs no restart.
    kv::CopyText(shell::ViewCd.device, device);
    kv::CopyText(shell::ViewCd.drive, drive);
    kv::CopyText(shell::ViewCd.neroPath, path);
    shell::ViewCd.speed = speed;
    shell::ViewCd.useNero = nero ? 1 : 0;
    CDialog::OnOK();
}

// ---- space --------------------------------------------------------------------------------

bool CCdpGross::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetDlgItemInt(IDC_SPACE, static_cast<platform::UINT>(shell::StorageLimits.cdMegabytes));
    capacity = ViewerCdCapacity(shell::StorageLimits.cdMegabytes);
    video = document = 0;
    for (Kind* kind : {&video_, &document_}) {
        ShowFolder(*kind);
        *kind->bytes = kind->found;
    }
    return true;
}

// The folder's path and size, or an empty path, "nv" and a disabled box when it is not usable.
void CCdpGross::ShowFolder(Kind& kind) {
    const bool usable = !kind.folder->empty() && platform::ReadableAndWritable(*kind.folder);
    // This empties the caller's own videoPath or documentPath, since folder points at it. A path
    // that is not usable is thus gone for OnOK as well.
    if (!usable) kind.folder->clear();
    SetDlgItemText(kind.path, *kind.folder);
    // A negative result of the size query counts as 0, so it cannot lower the sum compared with
    // the capacity.
    kind.found = usable ? std::max<std::int64_t>(0, kv::GetFolderSize(kind.folder->c_str())) : 0;
    SetDlgItemText(kind.size, usable ? FormatCdSize(kind.found) : std::string(kv::Translate("nv")));
    if (platform::ui::CWnd* box = GetDlgItem(kind.take)) box->EnableWindow(usable);
}

// Sets the kind's share of the CD from its tick and compares the new sum with the capacity. With a
// capacity of 700, a video share of 500 and a ticked document share of 300, the sum 800 brings the
// message. The tick stays, so this is a warning; OnOK is what refuses.
void CCdpGross::TakeClicked(Kind& kind, const char* code) {
    *kind.bytes = IsDlgButtonChecked(kind.take) ? kind.found : 0;
    if (video + document > capacity) CdDialogMessage(code, kTooManyFiles);
}

// Lets the user pick a folder through a file dialog: some file in it is chosen and the directory
// part of its path is kept. Cancelling leaves path, size and tick as they were.
void CCdpGross::Browse(Kind& kind) {
    platform::ui::CFileDialog dialog(true, nullptr, "*.*",
                                     platform::ui::OFN_PATHMUSTEXIST | platform::ui::OFN_HIDEREADONLY |
                                         platform::ui::OFN_EXPLORER,
                                     "All|*.*||", this);
    dialog.initialDir = *kind.folder;
    if (dialog.DoModal() != platform::IDOK) return;
    *kind.folder = kv::GetDirPart(dialog.GetPathName());
    kv::ConvertSlashes(kind.folder->data(), '/');
    ShowFolder(kind);
    // The tick belonged to the previous folder. The new one has to be ticked again, or OnOK leaves
    // it out.
    CheckDlgButton(kind.take, 0);
}

// The two codes tell which box caused the overflow message. Other commands, among them OK and
// Cancel, must go on to the base class, or the dialog could not be closed by its buttons.
bool CCdpGross::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (platform::LOWORD(wParam)) {
        case IDC_VIDEO_TAKE: TakeClicked(video_, "12246"); return true;
        case IDC_DOCUMENT_TAKE: TakeClicked(document_, "12247"); return true;
        case IDC_VIDEO_BROWSE: Browse(video_); return true;
        case IDC_DOCUMENT_BROWSE: Browse(document_); return true;
        default: return CDialog::OnCommand(wParam, lParam);
    }
}

void CCdpGross::OnOK() {
    for (Kind* kind : {&video_, &document_}) {
        // A folder without a tick stays off the CD: the caller then finds size 0 and an empty path
        // for it.
        if (IsDlgButtonChecked(kind->take)) continue;
        *kind->bytes = 0;
        kind->folder->clear();
    }
    if (video + document > capacity) return CdDialogMessage("11352", kTooManyFiles);
    const int megabytes = static_cast<int>(GetDlgItemInt(IDC_SPACE));
    if (megabytes != shell::StorageLimits.cdMegabytes) {
        shell::StorageLimits.cdMegabytes = megabytes;
        capacity = ViewerCdCapacity(megabytes);
        CdWrite(kViewCdSection, "cdp_mb", std::to_string(static_cast<unsigned>(megabytes)));
    }
    // An empty choice does not replace a stored folder. With "/v" stored and no video taken, "/v"
    // stays the preset; with a new path, or with nothing stored yet, the member is written to both
    // the global and the file. The documents below follow the same rule.
    if (!shell::Folders.vidPath[0] || !videoPath.empty()) {
        kv::CopyText(shell::Folders.vidPath, videoPath);
        CdWrite("nuropath", "vidpath", videoPath);
    }
    if (!shell::Folders.docPath[0] || !documentPath.empty()) {
        kv::CopyText(shell::Folders.docPath, documentPath);
        CdWrite("nuropath", "docpath", documentPath);
    }
    CDialog::OnOK();
}

}  // namespace transfer::ui
