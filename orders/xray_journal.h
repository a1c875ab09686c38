#pragma once
// The X-ray journal, run as a modal dialog for a record before it is sent or stored.
#include "document/image_record.h"

namespace orders {

// Shows the journal (the veterinary one when veterinary is set) for the record. 1 OK,
// 2 closed with nothing written, 3 abandoned by the user (the caller stops).
int RunXrayJournal(ImageRecord* record, bool veterinary);

}  // namespace orders
