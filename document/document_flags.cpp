/*
 * Defines global document flags and the two deviation source pointers, which all start at zero or
 * null.
 */
#include "document/kolvan32_doc.h"

namespace document {

int ImageStoredFlag = 0;
CKolvan32Doc* DeviationSourceFirst = nullptr;
CKolvan32Doc* DeviationSourceSecond = nullptr;
int TomographyStateFlag = 0;
int SecondAcquisitionFlag = 0;
int CloseLinkedFlag = 0;
int BatchCreation = 0;
int SkipClosingWork = 0;

}  // namespace document
