#pragma once
// Worklist data-set files of a folder kept by another program, removed under its lock, and
// the worklist service's own folder.
#include <string>

namespace orders {

// Removes the worklist entry of the patient key. A null or empty key returns at once.
void RemoveWorklistFile(const char* patientKey);

// The worklist service's own folder: its title ([nurowork] "dicomw_acp") as a folder inside
// "wlist" of the root, "wlist" itself without a title. False (and *folder untouched) when the
// title would lead out of "wlist"; every use of the title as a folder goes through here.
bool WorklistServiceFolder(std::string* folder);

// The worklist service's own folder below "wlist": its lock file deleted (a few tries), the
// folder emptied, and after a moment emptied again.
void EmptyWorklistFolder();

}  // namespace orders
