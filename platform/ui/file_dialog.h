#pragma once
// CFileDialog: the open and save dialogs over Qt's own file dialog. The filter string has the
// framework's form "Text|pattern|Text|pattern||"; the filter index is 1-based. With
// OFN_ALLOWMULTISELECT the open dialog returns several files, read through GetPathNames.
//
// DoModal asks the unattended-run script first (platform::ScriptedDoModal with the name
// "FILEOPEN" or "FILESAVE"): IDOK takes the next queued selection (QueueFileDialogSelection, or
// in unattended runs the lines of the file named by KOLVANTO_TEST_FILEDIALOG_SELECTIONS:
// "<filter index>|<path>|<path>..."); any other answer cancels. A scripted save asks no
// overwrite question.
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform::ui {

class CWnd;

enum : DWORD {
    OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
    OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
    OFN_EXPLORER = 0x80000,
};

class CFileDialog {
public:
    CFileDialog(bool openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);

    // IDOK when the user confirmed, else IDCANCEL.
    INT_PTR DoModal();

    // The first chosen file's full path; its name; its folder.
    std::string GetPathName() const;
    std::string GetFileName() const;
    std::string GetFolderPath() const;
    // Every chosen file in the dialog's order.
    const std::vector<std::string>& GetPathNames() const { return paths_; }
    // 1-based filter index: set before DoModal to preselect, read afterwards.
    int filterIndex = 1;
    // The folder the dialog starts in (empty: the dialog's own choice).
    std::string initialDir;
    // The dialog's title (empty: the platform's "Save As" or "Open").
    std::string title;

    struct Filter {
        std::string text;
        std::string pattern;
    };
    const std::vector<Filter>& Filters() const { return filters_; }

private:
    bool open_;
    DWORD flags_;
    std::string defaultExtension_;
    std::string fileName_;
    std::vector<Filter> filters_;
    CWnd* parent_;
    std::vector<std::string> paths_;
};

// Queues one scripted selection (the files and the filter index) for the next scripted DoModal.
void QueueFileDialogSelection(std::vector<std::string> paths, int filterIndex = 1);
void ClearFileDialogSelections();

}  // namespace platform::ui
