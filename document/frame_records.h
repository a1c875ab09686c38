#pragma once
// The two image records the main frame keeps for the whole run (pVData and pDData, shell
// state), with the work blocks a document gives its own record.
namespace document {

// Allocates both records. 0 when everything is there; otherwise the message code of the first
// block that could not be had (11695 to 11706) with *what naming it ("pVData->SF", ...), and
// what that step had begun is released again.
int AllocateFrameRecords(const char** what);
// Releases both records with their blocks; the pointers become null. Safe to call again.
void ReleaseFrameRecords();

}  // namespace document
