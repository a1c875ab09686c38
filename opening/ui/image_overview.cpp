/*
 * Shows the image files of a folder in a modal list and hands the user's choice to the caller.
 * File names become sorted rows, rows become list items, and each item carries the index of its
 * row, so a click leads back to a file name. A load writes the chosen names to shell::OpenFileList
 * and their number to chosenCount, then ends the dialog with 1; the callers read both after
 * DoModal. One dialog object serves all runs, so a caller sets folder, title, filter and lock
 * before each one. In diagnosis mode a timer checks the folder again and rebuilds the list when
 * its names have changed.
 */
#include "opening/ui/image_overview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "opening/series_open.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_control.h"
#include "platform/wait_cursor.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace opening::ui {
namespace {

const char* const kFileViewLockedOne =
    "The file is being copied or written by another computer at present.\nPlease try again later.";
const char* const kFileViewLockedSome =
    "One or more files are being copied or written by another computer at present.\nPlease try again later.";

// Holds the folder of the latest dialog start and keeps it after the dialog has closed, which is
// what ListedFolder returns.
std::string& FileViewListedFolder() {
    static std::string folder;
    return folder;
}

void FileViewStatus(const char* text) { shell::SetStatusBarText(kv::Translate(text)); }

// The number follows the text without a space, so 12 rows show as "Create file list...12" when the
// text is not translated.
void FileViewStatusCount(const char* text, std::size_t count) {
    const std::string line = std::string(kv::Translate(text)) + std::to_string(count);
    shell::SetStatusBarText(line.c_str());
}

// Clears the whole table, so no name of an earlier, longer choice stays behind a shorter one. The
// sizeof covers it only as long as OpenFileList is a real array and not a pointer.
void ClearFileViewChoice() { std::memset(shell::OpenFileList, 0, sizeof shell::OpenFileList); }

}  // namespace

// The single instance is built on first use. Its fields survive from one run to the next, so
// whatever a caller does not set again keeps its last value.
CFileView& FileView() {
    static CFileView view;
    return view;
}

const std::string& ListedFolder() { return FileViewListedFolder(); }

bool CFileView::OnInitDialog() {
    CDialog::OnInitDialog();
    // Set before anything is built: OnCommand swallows the dialog's own actions while this is
    // true, so no click can work on half-filled rows.
    busy_ = true;
    timerRunning_ = false;
    controls::ui::TranslateWindowTexts(this);
    // The delete buttons stay visible only in diagnosis mode of the veterinary version.
    if (!(shell::OperatingMode == shell::kModeDiagnosis && shell::VeterinaryVersion)) {
        for (int id : {IDC_DELETE_ONE, IDC_DELETE_ALL})
            if (platform::ui::CWnd* b = GetDlgItem(id)) b->ShowWindow(platform::SW_HIDE);
    }
    platform::WaitCursorScope wait;
    FileViewStatusCount("Create file list...", 0);
    rows_.clear();
    listedNames_.clear();
    // The old choice goes at the start, so a run that is cancelled leaves no names and a count of
    // 0.
    ClearFileViewChoice();
    chosenCount = 0;
    SetWindowText(title);
    FileViewListedFolder() = folder;
    InitColumns();
    std::vector<std::string> names;
    // A missing or unreadable folder is treated like an empty one: no names, no rows, and the
    // dialog ends through EmptyListEnd.
    if (platform::FolderExists(folder) && platform::FileReadable(folder)) names = ReadyFileNames(folder);
    FillList(names, "Create file list...");
    ApplyLoadAllLock();
    FileViewStatus("Ready...");
    // This exit comes before the timer is set, so a dialog that ends here leaves no refresh
    // running.
    if (rows_.empty()) {
        EmptyListEnd();
        return false;
    }
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    list.SelectItem(0);
    if (platform::ui::CWnd* w = GetDlgItem(IDC_LIST)) w->SetFocus();
    if (shell::OperatingMode == shell::kModeDiagnosis) {
        SetTimer(kRefreshTimer, kRefreshMs);
        timerRunning_ = true;
    }
    busy_ = false;
    // False tells the dialog manager that the focus has already been set, here to the list; true
    // would move it to the default control.
    return false;
}

// What an empty list leads to depends on the mode: a message in diagnosis, the quit command in
// image editing, the end of the whole process in manual allocation. Except after that exit, the
// dialog closes with 0, which callers take as nothing chosen.
void CFileView::EmptyListEnd() {
    busy_ = false;
    if (shell::OperatingMode == shell::kModeDiagnosis) {
        kv::ShowCodedMessage("11068", "No patient data files have been found!", kv::ShownCaption{title});
    } else if (shell::OperatingMode == shell::kModeImageEditing) {
        shell::SendFrameCommand(shell::kQuitCommand);
    } else if (shell::OperatingMode == shell::kModeManualAllocation) {
        std::exit(0);
    }
    EndDialog(0);
}

void CFileView::InitColumns() {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    const int height = shell::Fonts.fileView;
    font_.CreateFont(-height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    list.SetFont(font_);
    // The list grows with the font, 16 being the size that leaves it unchanged: with height 20 a
    // width of 800 becomes 1000. The width is measured again afterwards because the column widths
    // are worked out from the new value.
    list.SetWidth(list.ClientWidth() * height / 16);
    listWidth_ = list.ClientWidth();
    // At least 1, so a failed measurement cannot pass a zero character width on to the reading and
    // writing of the column widths.
    averageChar_ = std::max(1, list.AverageCharWidth());
    const FileViewWidths w = ReadFileViewWidths(shell::KolvantoIniPath(), averageChar_, listWidth_);
    const bool vet = shell::VeterinaryVersion != 0;
    // The order in w.col is not that of the list: col[0] to col[4] belong to columns 3 to 7,
    // col[5] to column 0, col[6] to column 2 and col[7] to column 1. OnDestroy maps them back, so
    // both places must change together.
    list.InsertColumn(0, kv::Translate("Pat.-ID"), w.col[5]);
    // The veterinary version keeps columns 1 and 2 with width 0 instead of leaving them out, so
    // the column numbers are the same in both versions.
    list.InsertColumn(1, vet ? "" : kv::Translate("Referred physician"), vet ? 0 : w.col[7]);
    list.InsertColumn(2, vet ? "" : kv::Translate("Title:"), vet ? 0 : w.col[6]);
    list.InsertColumn(3, kv::Translate(vet ? "Owner:" : "Surname:"), w.col[0]);
    list.InsertColumn(4, kv::Translate(vet ? "Name:" : "First name:"), w.col[1]);
    list.InsertColumn(5, kv::Translate("Birth. :"), w.col[2]);
    list.InsertColumn(6, kv::Translate("Work list/Image:"), w.col[3]);
    list.InsertColumn(7, kv::Translate("From"), w.col[4]);
    list.InsertColumn(8, kv::Translate("c"), 0);
}

// Builds the rows for the first listing and for each refresh; only the progress text differs.
void CFileView::FillList(const std::vector<std::string>& names, const char* progress) {
    FileListContext context;
    context.folder = folder;
    context.filter = patientFilter;
    context.operatingMode = shell::OperatingMode;
    context.veterinary = shell::VeterinaryVersion != 0;
    context.diagnosisFolder = shell::Folders.diagnosisFolder;
    context.wasteFolder = shell::ServerLocation.wasteFolder;
    rows_.clear();
    bool lock = false;
    for (const std::string& name : names) {
        FileListRow row;
        // A name that is not plain or gives no row is left out of the list, but it still counts in
        // listedNames_, which OnTimer compares.
        if (!platform::IsPlainName(name) || !BuildFileListRow(context, name, &row, &lock)) continue;
        rows_.push_back(std::move(row));
        FileViewStatusCount(progress, rows_.size());
    }
    // A scan can only raise this lock. Once a file has set it, it holds through later refreshes
    // until OnDestroy clears it.
    if (lock) scanLock_ = true;
    listedNames_ = names;
    // Sorting has to come before ShowRows, which stores positions in rows_ as item data; sorting
    // later would make items point to the wrong files.
    SortFileListRows(&rows_);
    ShowRows();
}

void CFileView::ShowRows() {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    list.DeleteAllItems();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int item = list.InsertItem(static_cast<int>(i), rows_[i].columns[0]);
        for (int c = 1; c < kFileListColumns; ++c) {
            // The UTF-8 text wins where a row has one; the plain column text is used only when it
            // is empty.
            if (rows_[i].shownUtf8[c].empty()) list.SetItemText(item, c, rows_[i].columns[c]);
            else list.SetItemTextUtf8(item, c, rows_[i].shownUtf8[c]);
        }
        list.SetItemText(item, 8, std::to_string(i));
        list.SetItemData(item, static_cast<std::intptr_t>(i));
    }
}

// This only ever raises loadAllLock; it goes back to 0 when a caller sets it for the next run.
void CFileView::ApplyLoadAllLock() {
    if (scanLock_) loadAllLock = 1;
    if (platform::ui::CWnd* b = GetDlgItem(IDC_LOAD_ALL)) b->EnableWindow(loadAllLock == 0);
}

int CFileView::SelectedRow() const {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    const int item = list.SelectedItem();
    if (item < 0) return -1;
    // The row comes from the item data, not from the position in the list. An index outside rows_
    // counts as no selection, so callers need to test only for -1.
    const auto row = static_cast<int>(list.ItemData(item));
    return row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

// Only bare names of the listing are joined to the folder.
bool CFileView::Ready(const std::string& name) const {
    return platform::IsPlainName(name) && kv::IsFileReady(platform::JoinPath(folder, name).c_str());
}

// Returns whether the timer was running, so that a caller can hand the answer to Resume when it
// gives up.
bool CFileView::StopRefresh() {
    const bool was = timerRunning_;
    if (was) KillTimer(kRefreshTimer);
    timerRunning_ = false;
    return was;
}

// Does nothing once the window is gone. Callers pass true after a locked file, so the list is then
// refreshed even if no timer ran before.
void CFileView::Resume(bool wasRunning) {
    if (!wasRunning || !GetSafeHwnd()) return;
    SetTimer(kRefreshTimer, kRefreshMs);
    timerRunning_ = true;
}

void CFileView::LoadSingle(const char* lockedCode) {
    // The refresh stops before the row is read, because a rebuild while a message is open would
    // replace rows_ and the name taken from it.
    const bool was = StopRefresh();
    FileViewStatus("Load selected file...");
    const int row = SelectedRow();
    if (row < 0) return Resume(was);
    const std::string& name = rows_[row].name;
    if (!Ready(name)) {
        kv::ShowCodedMessage(lockedCode, kFileViewLockedOne);
        return Resume(true);
    }
    ClearFileViewChoice();
    kv::CopyText(shell::OpenFileList[0], name);
    chosenCount = 1;
    FileViewStatus("Ready...");
    EndDialog(1);
}

// Loads all matching files or none: with five matches and one locked, a single message appears and
// the dialog stays open with nothing chosen.
void CFileView::LoadPatient(PatientMatch rule, bool dateOrder, const char* lockedCode) {
    const bool was = StopRefresh();
    FileViewStatus("Load selected files...");
    const int row = SelectedRow();
    if (row < 0) return Resume(was);
    const std::vector<int> matches = MatchPatientRows(rows_, row, rule, shell::VeterinaryVersion != 0);
    std::vector<std::string> names;
    int locked = 0;
    for (int m : matches) {
        if (Ready(rows_[m].name)) names.push_back(rows_[m].name);
        else ++locked;
    }
    if (locked) {
        kv::ShowCodedMessage(lockedCode, kFileViewLockedSome);
        return Resume(true);
    }
    if (dateOrder)
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            // The arguments are swapped, so a name goes first when comparing the other one with it
            // gives nonzero. Names that tie keep their list order.
            return kv::CompareImageNames(b.c_str(), a.c_str()) != 0;
        });
    ClearFileViewChoice();
    for (std::size_t i = 0; i < names.size(); ++i) kv::CopyText(shell::OpenFileList[i], names[i]);
    chosenCount = static_cast<int>(names.size());
    FileViewStatus("Ready...");
    EndDialog(1);
}

void CFileView::DeleteSelected() {
    // With the timer stopped, the list cannot change while the question is open, so the row read
    // after it is the one the user was asked about.
    const bool was = StopRefresh();
    FileViewStatus("Load selected file...");
    if (platform::MessageBox(kv::Translate("Do you really want to delete the selected image?"), shell::ProgramDisplayName,
                             platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return Resume(was);
    const int row = SelectedRow();
    if (row >= 0 && !rows_[row].name.empty()) {
        if (!Ready(rows_[row].name)) {
            kv::ShowCodedMessage("12222", kFileViewLockedOne);
            return Resume(true);
        }
        const std::string path = platform::JoinPath(folder, rows_[row].name);
        // Windows refuses to delete a read-only file, so the attribute has to go first.
        kv::file_detail::MakeWritable(path);
        platform::DeleteFile(path);
    }
    FileViewStatus("Ready...");
    // Closes with 0 just as a cancel does, so the caller opens nothing after a deletion.
    EndDialog(0);
}

void CFileView::DeleteAllOfPatient() {
    const bool was = StopRefresh();
    if (platform::MessageBox(kv::Translate("Do you really want to delete all images on this patient?"),
                             shell::ProgramDisplayName, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return Resume(was);
    FileViewStatus("Load selected files...");
    const int row = SelectedRow();
    if (row < 0) return Resume(was);
    std::vector<std::string> paths;
    // All paths are gathered and checked before the first deletion. A locked file found on the way
    // therefore leaves every file of the patient in place.
    for (int m : MatchPatientRows(rows_, row, PatientMatch::ByName, false)) {
        if (!Ready(rows_[m].name)) {
            kv::ShowCodedMessage("12224", kFileViewLockedSome);
            return Resume(true);
        }
        paths.push_back(platform::JoinPath(folder, rows_[m].name));
    }
    for (const std::string& path : paths) {
        kv::file_detail::MakeWritable(path);
        platform::DeleteFile(path);
    }
    FileViewStatus("Ready...");
    EndDialog(0);
}

bool CFileView::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    const unsigned code = platform::HIWORD(wParam);
    const bool action = id == IDC_LOAD_SINGLE || id == IDC_LOAD_ALL || id == IDC_DELETE_ONE ||
                        id == IDC_DELETE_ALL || (id == IDC_LIST && (code == platform::ui::LN_DBLCLK ||
                                                                     code == platform::ui::LN_RDBLCLK));
    if (!action) return CDialog::OnCommand(wParam, lParam);
    // Reports the command as handled without acting on it while the list is being built or
    // refreshed.
    if (busy_) return true;
    if (id == IDC_LIST) {
        // A left double click loads the one file. A right double click loads the patient's files
        // in list order, or just the one file when its row has no key to match by.
        if (code == platform::ui::LN_DBLCLK) LoadSingle("12220");
        else if (const int row = SelectedRow(); row >= 0 && rows_[row].key.empty())
            LoadSingle("12221");
        else
            LoadPatient(PatientMatch::ByFirstName, false, "12223");
        return true;
    }
    // Code 0 is a button click; other notifications of these buttons are dropped here.
    if (code != 0) return true;
    switch (id) {
        case IDC_LOAD_SINGLE: LoadSingle("11296"); break;
        case IDC_LOAD_ALL: LoadPatient(PatientMatch::ByNameUnlessVeterinary, true, "11297"); break;
        case IDC_DELETE_ONE: DeleteSelected(); break;
        case IDC_DELETE_ALL: DeleteAllOfPatient(); break;
        default: break;
    }
    return true;
}

void CFileView::OnTimer(platform::UINT_PTR id) {
    if (id != kRefreshTimer) return CDialog::OnTimer(id);
    busy_ = true;
    // The timer is off during the check and set again only at the end, so a slow folder cannot
    // start a second check on top of the first.
    StopRefresh();
    FileViewStatus("Check file list...");
    platform::WaitCursorScope wait;
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    const int selected = std::max(list.SelectedItem(), 0);
    // A folder that is gone or not writable at the moment skips the check, and the rows already
    // shown stay.
    if (platform::FolderExists(folder) && platform::ReadableAndWritable(folder)) {
        const std::vector<std::string> names = ReadyFileNames(folder);
        // The names of the last build, not the rows: files that give no row would otherwise
        // rebuild the list every time.
        if (names != listedNames_) {
            FileViewStatus("Prepare...");
            FileViewStatusCount("Renew file list...", 0);
            FillList(names, "Renew file list...");
            if (!rows_.empty()) {
                // The selection keeps its position, not its file: if item 7 was selected and 5
                // rows remain, row 4 is selected.
                const int row = std::min(selected, static_cast<int>(rows_.size()) - 1);
                list.SelectItem(row);
                list.EnsureVisible(row);
                if (platform::ui::CWnd* w = GetDlgItem(IDC_LIST)) w->SetFocus();
            }
        }
    }
    // Repeated here because the new scan may have found a file that raises the lock.
    ApplyLoadAllLock();
    FileViewStatus("Ready...");
    if (!rows_.empty()) {
        busy_ = false;
        Resume(true);
        return;
    }
    // Reached when the refresh has left no rows: the dialog closes with 0, and what follows
    // depends on the mode.
    busy_ = false;
    EndDialog(0);
    if (shell::OperatingMode == shell::kModeDiagnosis) shell::PostFrameCommand(shell::kWaitingListCommand);
    else if (shell::OperatingMode == shell::kModeImageEditing)
        platform::MessageBox(kv::Translate("There are at present no current diagnoses on this patient."),
                             kv::Translate("DIAGNOSIS"), platform::MB_OK);
}

void CFileView::OnCancel() {
    StopRefresh();
    EndDialog(0);
}

void CFileView::OnDestroy() {
    platform::ui::ListControl list(GetDlgItem(IDC_LIST));
    // The widths are read while the list control still exists, so this must stay ahead of
    // CDialog::OnDestroy. Without a width measured by InitColumns nothing is written.
    if (list.Valid() && listWidth_ > 0) {
        FileViewWidths w;
        for (int i = 0; i <= 4; ++i) w.col[i] = list.ColumnWidth(i + 3);
        w.col[5] = list.ColumnWidth(0);
        w.col[6] = list.ColumnWidth(2);
        w.col[7] = list.ColumnWidth(1);
        WriteFileViewWidths(shell::KolvantoIniPath(), w, averageChar_, listWidth_);
    }
    StopRefresh();
    // The dialog object is used again, so the lock of this run must not carry over to the next
    // folder.
    scanLock_ = false;
    CDialog::OnDestroy();
}

// ---- callers -----------------------------------------------------------------------------

int ShowImageOverview(ImageOverviewRequest& request) {
    CFileView& view = FileView();
    view.patientFilter = request.patientId;
    view.title = request.title;
    view.folder = request.folder;
    view.loadAllLock = 0;
    // Emptied before the dialog runs, so a result of 0 always comes with an empty choice.
    request.chosen.clear();
    if (view.DoModal() != 1) return 0;
    // Copies the names out because the next run clears the shared table. They are bare file names
    // without the folder.
    for (int i = 0; i < view.chosenCount && i < shell::kFileListCount; ++i) request.chosen.emplace_back(shell::OpenFileList[i]);
    return 1;
}

void RunImageListCommand(platform::ui::CWnd* frame, const std::function<void(const char*)>& openDocument) {
    if (shell::OperatingMode != shell::kModeDiagnosis && frame) frame->BringWindowToTop();
    CFileView& view = FileView();
    const ImageListRequest request = ImageListRequestFor(shell::OperatingMode, DermaSeriesFlag != 0);
    view.loadAllLock = request.loadAllLock;
    // The shared dialog may still hold the patient filter of an earlier ShowImageOverview, which
    // would hide rows here.
    view.patientFilter.clear();
    view.title = request.title;
    view.folder = request.folder;
    // In X-ray service mode a missing folder leads to the search path command instead of an empty
    // list; the list is not opened afterwards.
    if (shell::OperatingMode == shell::kModeXrayService && !platform::FolderExists(view.folder)) {
        shell::SendFrameCommand(shell::kListSearchPathCommand);
        return;
    }
    if (view.DoModal() != 1) return;
    // Stays at 1 until the last file has been opened; the windows are then arranged once for the
    // whole batch.
    shell::SuspendArrangement = 1;
    for (int i = 0; i < view.chosenCount && i < shell::kFileListCount; ++i) {
        const std::string name = shell::OpenFileList[i];
        if (platform::IsPlainName(name) && openDocument) openDocument(platform::JoinPath(view.folder, name).c_str());
    }
    shell::SuspendArrangement = 0;
    shell::ArrangeImageWindows();
    if (frame) {
        frame->Invalidate();
        frame->UpdateWindow();
    }
}

void OnUpdateImageList(platform::CCmdUI* ui) {
    ui->Enable(ImageListEnabled(shell::OperatingMode, shell::OpenDocumentTable.count, DermaSeriesFlag != 0));
}

void RegisterImageListCommandArms(platform::ui::CWnd* frame, std::function<void(const char*)> openDocument) {
    // The arm keeps the bare frame pointer, so the frame must live as long as the command can be
    // called.
    shell::RegisterCommandArm(shell::kImageListCommand, [frame, openDocument](const shell::CommandCall&) {
        RunImageListCommand(frame, openDocument);
    });
}

std::vector<platform::MessageMapEntry> ImageListUpdateEntries() {
    std::vector<platform::MessageMapEntry> entries(1);
    entries[0].firstId = entries[0].lastId = shell::kImageListCommand;
    // The target is ignored, since OnUpdateImageList works from the shared program state alone.
    entries[0].update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { OnUpdateImageList(&ui); };
    return entries;
}

}  // namespace opening::ui
