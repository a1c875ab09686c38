#pragma once
// Storing a finished X-ray image: the RRAW file with its suffix keys, thumbnail and suffix
// block, written into the outbox "inbuff" and handed to the server, or rewritten in place.
#include "document/image_record.h"

namespace xray {

// Writes the record's image as "inbuff/<image file name>" below the program folder and hands
// it to the server transfer with the target folder and that name. keepNames 0 replaces the
// record's patient texts by the current patient's; thumbnail is passed to the thumbnail step.
// The image file name (from the scanner's "digi_name") must be a plain name. 0 stored and
// handed over; the writer's code (message 11242; -2031 for a name that is not plain) when the
// file was not written; -1 when the hand-over failed (message 11902, the file stays in
// "inbuff"). A failed suffix block is reported (11241) and the store goes on.
int StoreRawImage(const char* targetFolder, ImageRecord* record, int keepNames, int thumbnail);

// Rewrites the image file at path (working 1: the working buffer) with its keys, thumbnail and
// suffix block. 0, also when only the suffix block failed (message 11243); the writer's code
// otherwise (message 11244), the file at path then as it was.
int ResaveRawImage(const char* path, ImageRecord* record, int working);

// The server transfer the store hands images to, bound at start-up by the transfer (a later
// floor); tests bind a double. Unbound, the store reports the image as not sent.
using ImageSender = int (*)(const char* targetPath);
void BindImageSender(ImageSender sender);

}  // namespace xray
