#pragma once
// Opening a collection file or a DICOM image series into a document.
#include "document/file_type.h"

class CKolvan32Doc;

namespace document {

// A collection of file kind 15 to 18, or with kind 0 the DICOM series of the path's folder
// (open mode 3). 1 when the document holds the series and the opening goes on, else 0.
int OpenSeriesOrCollection(CKolvan32Doc* doc, const char* path, ImageFileType kind);

}  // namespace document
