/*
 * Gets a document's image record through a registered resolver; until one is set, a lookup writes
 * a protocol line and returns null, so callers must check the result.
 */
#include "document/document_access.h"

#include "base/protocol_log.h"

namespace document {
namespace {

DocumentRecordResolver recordResolver = nullptr;

}  // namespace

void SetDocumentRecordResolver(DocumentRecordResolver resolver) { recordResolver = resolver; }

ImageRecord* RecordOfDocument(CKolvan32Doc* doc) {
    if (!doc) return nullptr;
    if (!recordResolver) {
        kv::WriteProtocol("RecordOfDocument: the document module is not built yet");
        return nullptr;
    }
    return recordResolver(doc);
}

}  // namespace document
