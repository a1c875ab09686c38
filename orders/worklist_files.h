#pragma once
// Worklist data-set files of a folder kept by another program, removed under its lock.

namespace orders {

// Removes the worklist entry of the patient key. A null or empty key returns at once.
void RemoveWorklistFile(const char* patientKey);

}  // namespace orders
