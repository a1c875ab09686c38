#include "orders/order_list.h"

#include "base/protocol_log.h"
#include "base/text_utils.h"

namespace orders {

// TODO(orders/order_list): the order list reader replaces this stand-in.
int TakeAuflistOrder(const char* accessionNumber, const char* studyInstanceUid, const char* patientId) {
    kv::WriteProtocol(kv::FormatText("TakeAuflistOrder not available: order %s / %s / %s not taken",
                                     accessionNumber ? accessionNumber : "", studyInstanceUid ? studyInstanceUid : "",
                                     patientId ? patientId : "")
                          .c_str());
    return -1;
}

}  // namespace orders
