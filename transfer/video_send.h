#pragma once
// Sending a still or video image's file to a target path through the transfer folders.
#include "document/image_record.h"

namespace transfer {

// Copies the record's image file to the target path with its suffix block written. 1 done,
// 0 failed.
int SendVideoImage(const char* targetPath, ImageRecord* record);

}  // namespace transfer
