#include "patient/patient_entry.h"

#include <string>

#include "base/protocol_log.h"
#include "document/image_record.h"
#include "platform/message_box.h"

namespace patient {

// TODO(patient/patient_entry): the manual and veterinary entry dialogs replace this stand-in,
// which cancels.
int RunPatientEntryDialog(ImageRecord* record, bool veterinary) {
    kv::WriteProtocol(("TODO(patient/patient_entry): " + std::string(veterinary ? "veterinary " : "") +
                       "patient entry not built yet, " + (record ? record->filePath : "") + " cancelled")
                          .c_str());
    return platform::IDCANCEL;
}

}  // namespace patient
