#pragma once
// The image record of an open document, for code that walks the table of open documents.
#include "document/kolvan32_doc.h"

namespace document {

// The document's record, or nullptr for no document.
inline ImageRecord* RecordOfDocument(CKolvan32Doc* doc) { return doc ? &doc->record : nullptr; }

}  // namespace document
