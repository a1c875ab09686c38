#pragma once
// The file open commands' rules and their work that needs no window: "Open..." (57601) and its
// start folder, "Add" (57637), the next file of a series list (11037) and a handed-over file
// opened as a DICOM series (33112). The opening itself is the application's (a callback).
#include <functional>
#include <string>
#include <vector>

namespace opening {

// Set while one command opens several files.
extern int BatchOpen;

using OpenFileCallback = std::function<void(const char* path)>;

// "Open...": false when the operating mode has no such command; else sets OpenMode
// (kOpenModeUnprocessedRaw for the raw images of "RNTROH", else kOpenModeByFileKind) and
// *startFolder (empty: the dialog's own choice).
bool PrepareOpenCommand(std::string* startFolder);
// The update rule of "Open..." (activeDocument: the main frame has one).
bool OpenCommandEnabled(bool activeDocument);
// Opens every chosen file in order (a refused one does not stop the others) and remembers the
// folder of the last one as "picinpath", written to "kolvanto.ini" only when it changed.
void OpenChosenFiles(const std::vector<std::string>& paths, const OpenFileCallback& open);

// "Add": false when the operating mode takes no clipboard image; else OpenMode kOpenModeByFileKind.
bool PrepareAddCommand();
bool AddCommandEnabled(bool clipboardHasImage);

// 11037: the series list is given, OpenMode kOpenModeDicomSeries, and its first file opens when
// there is one.
void OpenNextSeriesFile(const OpenFileCallback& open);

// 33112: a compressed file gets 12392; else OpenMode kOpenModeDicomSeries and the file opens as
// a series. The list of handed-over files is emptied only after a plain file.
void OpenHandedOverSeries(const OpenFileCallback& open);

}  // namespace opening
