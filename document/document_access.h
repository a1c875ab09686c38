#pragma once
// The image record of an open document, for code that walks the table of open documents.
#include "document/image_record.h"

namespace document {

// TODO(document/kolvan32_doc): the document class answers this with its embedded record and
// removes the resolver. Until then the record comes from the installed resolver; without one
// the call writes a protocol line and gives nullptr.
using DocumentRecordResolver = ImageRecord* (*)(CKolvan32Doc* doc);
void SetDocumentRecordResolver(DocumentRecordResolver resolver);

// The document's record, or nullptr for no document (or no resolver yet).
ImageRecord* RecordOfDocument(CKolvan32Doc* doc);

}  // namespace document
