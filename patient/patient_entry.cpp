#include "patient/patient_entry.h"

#include <string>
#include <utility>

#include "base/protocol_log.h"
#include "document/image_record.h"
#include "platform/message_box.h"

namespace patient {
namespace {

PatientEntryRunner& EntryRunner() {
    static PatientEntryRunner runner;
    return runner;
}

}  // namespace

void BindPatientEntryDialog(PatientEntryRunner runner) { EntryRunner() = std::move(runner); }

// TODO(patient/patient_entry): the manual and veterinary entry dialogs bind themselves here;
// until then nothing is bound and the entry cancels.
int RunPatientEntryDialog(ImageRecord* record, bool veterinary) {
    if (EntryRunner()) return EntryRunner()(record, veterinary);
    kv::WriteProtocol(("TODO(patient/patient_entry): " + std::string(veterinary ? "veterinary " : "") +
                       "patient entry not built yet, " + (record ? record->filePath : "") + " cancelled")
                          .c_str());
    return platform::IDCANCEL;
}

}  // namespace patient
