#include "document/series_open.h"

#include <string>

#include "base/protocol_log.h"

namespace document {

// TODO(document/series_open): the opening of collections and DICOM series replaces this
// stand-in.
int OpenSeriesOrCollection(CKolvan32Doc*, const char* path, ImageFileType kind) {
    kv::WriteProtocol(("OpenSeriesOrCollection: not built yet, kind " + std::to_string(kind) + ", " +
                       (path ? path : "") + " not opened")
                          .c_str());
    return 0;
}

}  // namespace document
