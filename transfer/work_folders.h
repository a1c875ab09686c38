#pragma once
// The workstation's image folders as the main frame shows them: the folder lists of the image
// overview (inbox, outbox, fallback and server folders, the search path, the collect folder),
// filling and opening the collect folder, and emptying the collect, import and export folders.
// Dialogs reach this code through the list request; the rest runs without a window.
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace transfer {

inline constexpr int kCollectOpenLimit = 1024;

// One row of the folder lists.
struct FolderListRow {
    unsigned id;
    bool asksPatient;   // the patient id dialog runs before the list
    const char* title;  // English; 10016 carries "%s" for the search path
};
std::span<const FolderListRow> FolderListRows();
const FolderListRow* FindFolderListRow(unsigned id);

// The folder a row lists; searchPath is the path entered for 10016.
std::string FolderListFolder(unsigned id, const std::string& searchPath);
// The translated list title; 10016 shows the entered path in it.
std::string FolderListTitle(unsigned id, const std::string& searchPath);

// What the folder list of one command needs from the dialogs.
struct FolderListHooks {
    // The image search path dialog with the current path preset: the path entered, empty
    // after Cancel.
    std::function<std::string(const std::string& current)> askSearchPath;
    // The patient id dialog; leaves its code in the PatientContext.
    std::function<void()> askPatient;
    // The image overview: patient filter, title, folder. True after OK; the chosen bare names
    // are in names.
    std::function<bool(const std::string& filter, const std::string& title, const std::string& folder,
                       std::vector<std::string>* names)>
        chooseImages;
    std::function<void(const char* path)> open;  // opens one image file as a document
    std::function<void()> arrange;                // arranges the image windows and redraws
};
// A folder list command (10012 to 10016, 32912, 32945, 32851).
void RunFolderList(unsigned id, const FolderListHooks& hooks);

// The files of the collect folder ("collect" below the root folder): entries that are no
// folder, in listing order, at most limit.
std::vector<std::string> CollectFolderFiles(std::size_t limit = kCollectOpenLimit);
// 32851 and 33000: the collect folder holds a file, outside viewer operation.
bool CollectCommandsEnabled();

// 32850: every open image's file (a series' members, a tomography series file) into "collect".
void CopyShownImagesToCollect();
// 33000: every image of "collect" opened, at most 1,024.
void OpenCollectFolder(const std::function<void(const char* path)>& open, const std::function<void()>& arrange);
// 32852, 32866, 32865: asks, then empties the folder (files only).
void EmptyWorkFolder(unsigned id);

}  // namespace transfer
