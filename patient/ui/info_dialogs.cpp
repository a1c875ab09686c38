/*
 * Shows medical or technical information about an image file and connects the menu commands to
 * these dialogs. A command gets its path from a file dialog or from the record of the active view,
 * and the matching Show function passes it to a modal dialog. The dialog reads the file while it
 * initialises and ends itself there if nothing can be shown. For commands from the view the record
 * goes along, so that an image whose file cannot be read yet is described from memory.
 */
#include "patient/ui/info_dialogs.h"

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "opening/ui/image_view_base.h"
#include "patient/file_info.h"
#include "patient/medical_info.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/wnd.h"
#include "platform/wait_cursor.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace patient::ui {
namespace {

constexpr int kCheckButton = 1600;
constexpr int kKennelField = 1726;
constexpr int kFileNameField = 11023;

// The two flags make the zero position and size count for nothing; the stacking order alone
// changes.
void KeepOnTop(platform::ui::CWnd* window) {
    window->SetWindowPos(&platform::ui::CWnd::wndTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
}

// A template without this control is accepted. Unlike a disabled field, a read-only one still lets
// its text be selected and copied.
void ReadOnly(platform::ui::CDialog* dialog, int id) {
    if (platform::ui::CWnd* field = dialog->GetDlgItem(id))
        field->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
}

void SetStatus(const char* text) { shell::SetStatusBarText(kv::Translate(text)); }

// The chosen file of 32859 and 32858; empty when none.
std::string ChooseInfoFile(platform::ui::CWnd* frame) {
    using namespace platform::ui;
    CFileDialog dialog(true, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       kv::Translate("All files (*.*)|*.*||"), frame);
    // The dialog works with native paths, the rest of the program with its own form, so the folder
    // is converted on the way in and the choice on the way out.
    dialog.initialDir = platform::NativePath(InfoStartFolder());
    if (dialog.DoModal() != platform::IDOK) return std::string();
    const std::string chosen = dialog.GetPathName();
    return chosen.empty() ? chosen : platform::FromNativePath(chosen);
}

// Empty stands for no view, no record and a record without a file alike. A caller that must tell
// these apart has to look at the record itself.
std::string RecordPath(opening::ui::ImageViewBase* view) {
    ImageRecord* r = view ? view->Record() : nullptr;
    return r ? platform::NormalizeSeparators(r->filePath) : std::string();
}

}  // namespace

// ---- medical and veterinary information ----

bool CMedInfo::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    checkText.clear();
    ReadOnly(this, kKennelField);
    SetStatus("Check image file...");
    patient::MedicalInfo info;
    int result = 0;
    {
        // The inner block ends the wait cursor before a failure box can appear.
        platform::WaitCursorScope wait;
        result = patient::ReadMedicalInfo(path.c_str(), veterinary_, &info);
        // The record steps in for this one result; other failures are reported even when a record
        // was passed.
        if (result == patient::kMedicalInfoWrongType && shownRecord) {
            patient::RecordMedicalInfo(*shownRecord, veterinary_, &info);
            result = patient::kMedicalInfoOk;
        }
    }
    SetStatus("Ready...");
    if (result != patient::kMedicalInfoOk) {
        patient::ShowMedicalInfoFailure(result, veterinary_);
        // Ending the dialog during its initialisation makes DoModal return without the user
        // working in it. The fields below must not be filled after that.
        EndDialog(platform::IDCANCEL);
        return true;
    }
    // The fields come as pairs of control id and text; an id that the loaded template lacks is
    // skipped.
    for (const auto& [id, text] : info.fields)
        if (platform::ui::CWnd* field = GetDlgItem(id)) field->SetWindowTextUtf8(text);
    checkText = info.checkText;
    // The button has nothing to show without a check text, so it is disabled then.
    if (platform::ui::CWnd* check = GetDlgItem(kCheckButton)) check->EnableWindow(!checkText.empty());
    KeepOnTop(this);
    return true;
}

// The low word holds the control id. Other commands, OK and Cancel among them, must reach the base
// class or the dialog could not be closed by them.
bool CMedInfo::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == kCheckButton) {
        platform::MessageBox(checkText, shell::ProgramDisplayName, platform::MB_OK);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The dialog keeps the bare record pointer. This is sound because DoModal returns before the
// caller goes on, so the record has to live just as long as this call.
void ShowMedicalInfo(const std::string& path, const ImageRecord* shownRecord) {
    if (shell::VeterinaryVersion) {
        CVetMedInfo dialog;
        dialog.path = path;
        dialog.shownRecord = shownRecord;
        dialog.DoModal();
        return;
    }
    CMedInfo dialog;
    dialog.path = path;
    dialog.shownRecord = shownRecord;
    dialog.DoModal();
}

// ---- technical information ----

bool CFileInfo::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    ReadOnly(this, kFileNameField);
    SetStatus("Check image file...");
    std::string shown = path;
    for (char& c : shown)
        if (c == '/') c = '\\';
    // From "C:/a/b.tif" the field shows "b.tif". Without a separator find_last_of gives npos, and
    // adding 1 wraps to 0, so the whole string is shown.
    SetDlgItemText(kFileNameField, shown.substr(shown.find_last_of('\\') + 1));
    patient::FileInfoProbe probe;
    {
        platform::WaitCursorScope wait;
        probe = patient::ProbeFileTechInfo(path.c_str());
    }
    // The probe is filled by hand from the record. Setting the source to Probe also keeps the
    // sample range box and the format error below from appearing.
    if (probe.source == patient::FileInfoSource::None && shownRecord) {
        // The reader's raw file of an exposure not stored yet: the image on screen as it is.
        probe.info = patient::FileTechInfo{};
        probe.info.formatCode = patient::kFormatStoe;
        probe.info.width = shownRecord->width;
        probe.info.height = shownRecord->height;
        probe.info.bits = static_cast<std::int16_t>(shownRecord->bitsPerPixel);
        probe.source = patient::FileInfoSource::Probe;
    }
    // The sample range is shown for a TIFF that was opened but not identified by the probe itself.
    // It appears before the format error if nothing else recognised the file.
    if (probe.tiffOpened && probe.source != patient::FileInfoSource::Probe)
        platform::MessageBox(kv::FormatText("min=%u max=%u", probe.minSample, probe.maxSample), shell::ProgramDisplayName,
                             platform::MB_OK);
    if (probe.source == patient::FileInfoSource::None) {
        SetStatus("Ready...");
        kv::ShowCodedMessage("11681", "The selected file has not been recognized as an image file!", "FORMAT ERROR");
        EndDialog(platform::IDCANCEL);
        return true;
    }
    for (const auto& [id, text] : patient::FileInfoFields(probe.info, probe.source == patient::FileInfoSource::Library))
        SetDlgItemText(id, text);
    SetStatus("Ready...");
    KeepOnTop(this);
    return true;
}

void ShowTechnicalInfo(const std::string& path, const ImageRecord* shownRecord) {
    CFileInfo dialog;
    dialog.path = path;
    dialog.shownRecord = shownRecord;
    dialog.DoModal();
}

// The X-ray modes and the set-aside mode use configured folders, which are mapped from their
// Windows form. The other modes use a folder below the program folder.
std::string InfoStartFolder() {
    switch (shell::OperatingMode) {
        case shell::kModeXray:
        case shell::kModeManualAllocation:
        case shell::kModeManualXray: return platform::MapWindowsPath(shell::Folders.roentPath);
        case shell::kModeSetAside: return platform::MapWindowsPath(shell::ServerLocation.wasteFolder);
        case shell::kModeViewer: return platform::JoinPath(platform::ProgramFolder(), "patpic");
        default: return platform::JoinPath(platform::ProgramFolder(), "picin");
    }
}

std::string UnsavedImageInfoText(const ImageRecord& r) {
    const char* name = r.imageNames ? r.imageNames[0] : "";
    // The size is calculated in 64 bits and narrowed for the text. The K figure drops the
    // remainder: 1500000 bytes appear as 1464K.
    const std::int64_t size = patient::BitmapSize(r.width, r.height, r.bitsPerPixel);
    return kv::FormatText(
        "Name:           %s\n\nDimensions:  %d x %d\n\nBit Depth:      %d bits per pixel\n\nImage Size:   %dK (%d "
        "bytes)\n\nFile Format:   Clipboard / Foto\n\n_____________________________",
        name, r.width, r.height, r.bitsPerPixel, static_cast<int>(size / 1024), static_cast<int>(size));
}

// Defined in ocr_command.cpp and not declared in the header, so a change to the signature has to
// be made in both places.
void RegisterOcrCommandArm(ActiveImageView activeImageView);

// The arms keep the frame pointer, so the frame must live as long as they can be called. The
// active view is asked for at each command, never stored, because it can change between two calls.
void RegisterInfoCommandArms(platform::ui::CWnd* frame, ActiveImageView activeImageView) {
    shell::RegisterCommandArm(shell::kMedicalInfoFileCommand, [frame](const shell::CommandCall&) {
        const std::string path = ChooseInfoFile(frame);
        if (!path.empty()) ShowMedicalInfo(path);
    });
    shell::RegisterCommandArm(shell::kTechnicalInfoFileCommand, [frame](const shell::CommandCall&) {
        const std::string path = ChooseInfoFile(frame);
        if (!path.empty()) ShowTechnicalInfo(path);
    });
    shell::RegisterCommandArm(shell::kMedicalInfoViewCommand, [activeImageView](const shell::CommandCall&) {
        opening::ui::ImageViewBase* view = activeImageView();
        const std::string path = RecordPath(view);
        // A path that is not empty proves that both view and record exist, so the view needs no
        // further check here.
        if (!path.empty()) ShowMedicalInfo(path, view->Record());
    });
    shell::RegisterCommandArm(shell::kTechnicalInfoViewCommand, [activeImageView](const shell::CommandCall&) {
        opening::ui::ImageViewBase* view = activeImageView();
        ImageRecord* r = view ? view->Record() : nullptr;
        // The record is tested before the path, because an empty path with a record means an
        // unsaved image, which gets its own box.
        if (!r) return;
        const std::string path = RecordPath(view);
        if (!path.empty()) return ShowTechnicalInfo(path, r);
        platform::MessageBox(UnsavedImageInfoText(*r), kv::Translate("Technical info"), platform::MB_OK);
    });
    RegisterOcrCommandArm(activeImageView);
}

}  // namespace patient::ui
