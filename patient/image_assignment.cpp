#include "patient/image_assignment.h"

#include <string>

#include "base/protocol_log.h"
#include "document/image_record.h"

namespace patient {

// TODO(patient/image_assignment): the assignment in the practice database replaces this
// stand-in, which leaves every image unassigned.
int AssignImageInDatabase(ImageRecord* record) {
    kv::WriteProtocol(("TODO(patient/image_assignment): image assignment not built yet, " +
                       std::string(record ? record->filePath : "") + " stays unassigned")
                          .c_str());
    return 0;
}

}  // namespace patient
