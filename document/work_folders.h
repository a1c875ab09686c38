#pragma once
// The work folders that opening unpacks into.
#include <functional>
#include <string>
#include <vector>

namespace document {

// The input folder of the viewer's run ("video" or "tomoin"): below the user's temporary
// folder, else the one the start-up made on drive c; each only when it is the user's alone
// (else a folder of the run's own).
std::string ViewerInputFolder(const char* name);
// The start-up's making of it: false when neither place is (or can be made) the user's alone;
// *tried is the first place, for the message.
bool MakeViewerInputFolder(const char* name, std::string* tried);

// The tomography inbox: "tomoin" below RootFolder, the viewer's inbox in ViewerMode.
std::string TomographyInbox();

// What may be deleted from the series inbox. A file a receiver wrote there was acknowledged to
// its sender and exists nowhere else until a series file or a stored image holds it; members a
// collection was unpacked into (its work sub-folder) are held by that collection.
void NoteInboxFileHeld(const std::string& path);
// The one deletion from the series inbox, its collections' work sub-folders and the folders a
// series is compiled from: the files of `folder` (one level, or every level with `below`, the
// sub-folders they leave empty with them) that a series file or a stored image holds go and are
// forgotten; every other file stays. The number deleted.
int RemoveHeldInboxFiles(const std::string& folder, bool below = false);
// Whether a series file or a stored image holds the file (NoteInboxFileHeld).
bool IsInboxFileHeld(const std::string& path);
// Forgets what was noted, deleting nothing (tests).
void ForgetHeldInboxFiles();
// A series file written anew holds only what it was written from: what the folder's files (one
// level) were noted for is forgotten, deleting nothing.
void ForgetHeldInboxFiles(const std::string& folder);

// Images waiting in "<name>" below the root that nothing holds (left by a run that ended badly,
// or by a series that did not take them) go to "<name>-kept/<stamp>" below the root, entry by
// entry as listed, with a protocol line; folders without a file go. Nothing is deleted that
// was not moved: what a receiver writes meanwhile stays where it is. The folder they went to,
// empty when nothing went there. Entries that could not be moved (a full or read-only disk, a
// file still being written onto another disk) stay, counted in *stayed; those of "tomoin" are
// noted as earlier images until the next keeping moves them. An entry that an earlier keeping cut
// short by a kill already holds whole is not kept twice: its source goes, and that earlier
// folder is named before the new one, one a line.
// `handled` is called after each entry, moved or not (a keeping's progress). The folder is noted
// as not yet named to the user (UntoldKeptFolders) before anything goes there.
std::string KeepWaitingImages(const char* name, const std::string& stamp, int* stayed = nullptr,
                              const std::function<void()>& handled = {});
// The kept folders a keeping filled that no box has named yet, as noted on disk ("proto"): a
// run killed after its keeping and before its box leaves them for the next one to name. Only
// those still holding a file, in the order kept.
std::vector<std::string> UntoldKeptFolders();
// The box has named them: the note goes.
void ForgetUntoldKeptFolders();
// What the box says of the images that stayed in the folder: how many, where, and that no new
// series takes them. Empty for none.
std::string StayedImagesText(const std::string& folder, int stayed);
// An image of an earlier run or series that stayed in the series inbox: no series takes it.
bool IsEarlierInboxImage(const std::string& path);
// "<YYYYMMDD-HHMMSS>" of now, the name of a folder of kept images.
std::string KeptImagesStamp();

}  // namespace document
