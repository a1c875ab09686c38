#include "orders/worklist_files.h"

#include "base/protocol_log.h"
#include "base/text_utils.h"

namespace orders {

// TODO(orders/worklist_files): the removal under the folder's lock replaces this stand-in.
void RemoveWorklistFile(const char* patientKey) {
    if (!patientKey || !*patientKey) return;
    kv::WriteProtocol(kv::FormatText("RemoveWorklistFile not available: worklist file of %s not removed", patientKey)
                          .c_str());
}

}  // namespace orders
