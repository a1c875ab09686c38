/*
 * Runs an open or save dialog and keeps the chosen paths and filter index in the object, where the
 * getters read them. DoModal asks the unattended-run script first; when that answers, the result
 * comes from a process-wide queue of selections and no Qt dialog is built. Otherwise a QFileDialog
 * is set up from the constructor's arguments and the public fields, so those have to be set before
 * the call. The queue is filled by program code and, once, from a file.
 */
#include "platform/ui/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/message_box.h"
#include "platform/test_seams.h"
#include "platform/threads.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/wnd.h"

namespace platform::ui {
namespace {

struct FileSelection {
    std::vector<std::string> paths;
    int filterIndex = 1;
};

// Guards the queue and the loaded flag below. QueuedSelections takes no lock itself, so its
// callers hold this one.
std::mutex selectionMutex;

std::deque<FileSelection>& QueuedSelections() {
    static std::deque<FileSelection> queue;
    return queue;
}

// Unattended runs read their selections once from the file the environment names.
void LoadEnvironmentSelections() {
    static bool loaded = false;
    if (loaded) return;
    // Set before the name is looked up, so a missing name or an unreadable file is not tried a
    // second time.
    loaded = true;
    const char* name = TestSeamValue(TestSeam::FileDialogSelections);
    if (!name || !*name) return;
    std::ifstream in(name);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that end in CR LF may keep the CR here, and it would become part of the last path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::stringstream parts(line);
        std::string part;
        FileSelection s;
        // "2|a.txt|b.txt" gives filter index 2 and two paths. A first field that is no number
        // gives 0, which DoModal ignores.
        if (std::getline(parts, part, '|')) s.filterIndex = std::atoi(part.c_str());
        while (std::getline(parts, part, '|'))
            if (!part.empty()) s.paths.push_back(part);
        QueuedSelections().push_back(std::move(s));
    }
}

bool TakeSelection(FileSelection* out) {
    std::lock_guard lock(selectionMutex);
    // The file is read at the first take, so selections queued by code before that come ahead of
    // the file's.
    LoadEnvironmentSelections();
    if (QueuedSelections().empty()) return false;
    *out = std::move(QueuedSelections().front());
    QueuedSelections().pop_front();
    return true;
}

std::vector<CFileDialog::Filter> ParseFilter(const char* filter) {
    std::vector<CFileDialog::Filter> result;
    if (!filter) return result;
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = filter; *p; ++p) {
        if (*p == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty()) parts.push_back(current);
    // Parts are read in pairs: "Text|*.txt||" splits into "Text", "*.txt" and an empty part, which
    // has no partner and is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].empty()) result.push_back({parts[i], parts[i + 1]});
    return result;
}

// Qt's form of one filter: "Text (p1 p2)"; the framework separates patterns with ';'. Qt reads
// the patterns from the parentheses, so a text that shows them already stays as it is.
QString QtFilter(const CFileDialog::Filter& f) {
    if (f.text.find('(') != std::string::npos) return FromCp1252(f.text);
    QString patterns = FromCp1252(f.pattern);
    patterns.replace(';', ' ');
    return FromCp1252(f.text) + " (" + patterns + ")";
}

}  // namespace

void QueueFileDialogSelection(std::vector<std::string> paths, int filterIndex) {
    std::lock_guard lock(selectionMutex);
    QueuedSelections().push_back({std::move(paths), filterIndex});
}

void ClearFileDialogSelections() {
    std::lock_guard lock(selectionMutex);
    QueuedSelections().clear();
}

CFileDialog::CFileDialog(bool openFileDialog, const char* defaultExtension, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : open_(openFileDialog),
      flags_(flags),
      defaultExtension_(defaultExtension ? defaultExtension : ""),
      fileName_(fileName ? fileName : ""),
      filters_(ParseFilter(filter)),
      parent_(parent) {}

INT_PTR CFileDialog::DoModal() {
    // Emptied first, so that after a cancel the getters return nothing instead of the previous
    // run's choice.
    paths_.clear();
    if (TerminationRequested()) return IDCANCEL;
    int scripted = 0;
    if (ScriptedDoModal(open_ ? "FILEOPEN" : "FILESAVE", &scripted)) {
        FileSelection s;
        // An OK with no queued selection, or with one that names no file, counts as a cancel; the
        // selection without files is used up all the same.
        if (scripted != IDOK || !TakeSelection(&s) || s.paths.empty()) return IDCANCEL;
        paths_ = std::move(s.paths);
        if (s.filterIndex >= 1) filterIndex = s.filterIndex;
        if (!(flags_ & OFN_ALLOWMULTISELECT) && paths_.size() > 1) paths_.resize(1);
        return IDOK;
    }

    QFileDialog dialog(parent_ ? parent_->GetWidget() : nullptr);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (open_)
        dialog.setFileMode((flags_ & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    QFileDialog::Options options;
    if (!(flags_ & OFN_OVERWRITEPROMPT)) options |= QFileDialog::DontConfirmOverwrite;
    dialog.setOptions(options);
    if (!defaultExtension_.empty()) dialog.setDefaultSuffix(FromCp1252(defaultExtension_));
    if (!title.empty()) dialog.setWindowTitle(FromCp1252(title));
    // Paths are taken and returned as UTF-8, while the title, the extension and the filter texts
    // go through FromCp1252.
    if (!initialDir.empty()) dialog.setDirectory(QString::fromStdString(initialDir));
    if (!fileName_.empty()) dialog.selectFile(QString::fromStdString(fileName_));
    QStringList qtFilters;
    for (const Filter& f : filters_) qtFilters << QtFilter(f);
    if (!qtFilters.isEmpty()) {
        dialog.setNameFilters(qtFilters);
        // Index 2 selects qtFilters[1]; an index outside the list leaves the choice to Qt.
        if (filterIndex >= 1 && filterIndex <= qtFilters.size()) dialog.selectNameFilter(qtFilters[filterIndex - 1]);
    }
    if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
    for (const QString& f : dialog.selectedFiles()) paths_.push_back(f.toStdString());
    if (paths_.empty()) return IDCANCEL;
    const int chosen = qtFilters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0) filterIndex = chosen + 1;
    return IDOK;
}

std::string CFileDialog::GetPathName() const { return paths_.empty() ? std::string() : paths_.front(); }

std::string CFileDialog::GetFileName() const {
    const std::string path = GetPathName();
    // Both kinds of separator count. Without one the whole path is the name, and GetFolderPath
    // returns an empty string.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileDialog::GetFolderPath() const {
    const std::string path = GetPathName();
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace platform::ui
