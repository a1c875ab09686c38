#pragma once
// Worklist data-set files of a folder kept by another program, removed under its lock.

namespace orders {

// Removes the worklist entry of the patient key. A null or empty key returns at once.
void RemoveWorklistFile(const char* patientKey);

// The worklist service's own folder below "wlist": its lock file deleted (a few tries), the
// folder emptied, and after a moment emptied again.
void EmptyWorklistFolder();

}  // namespace orders
