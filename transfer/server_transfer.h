#pragma once
// Handing the images of the workstation to the server through the local outbox.
#include "document/image_record.h"

namespace transfer {

// Copies the record's image file to the work folder's "tmp", writes its suffix block there,
// copies it into "inbuff" and on to the target path, and deletes the temporary copy. 1 done,
// 0 failed (every failure shows its own message).
int SendVideoImage(const char* targetPath, ImageRecord* record);

// Transfers the outbox copy ("inbuff" below the program folder) of the file named by the last
// part of targetPath to targetPath, falling back to a local folder. 1 when the image reached
// the target or the fallback folder, 0 when both failed.
int SendImageToServer(const char* targetPath);
// Binds SendImageToServer as the sender of the acquisition's stored raw images (at start-up).
void BindServerImageSender();

// Copies the record's image file into "inbuff" below the program folder, then transfers it to
// the target folder under its name; the fallback is "picout" when the record or the file is
// marked diagnosed. 1 when it reached the target or the fallback folder, else 0.
int SendImageViaInbuff(const char* targetFolder, ImageRecord* record);

// Copies the file into "inbuff" of the work root under its name, then deletes the oldest files
// of that folder while its size exceeds the quota. 1 done, 0 failed (a failed copy is written
// to the protocol, so a caller whose send already decided the image's fate goes on).
int CopyToInbuffWithQuota(const char* path);

// Whether the X-ray input folder ([nuropath] "roentpath") holds at least one ready file of the
// kind the reader of OperatingSubMode delivers: kSubModeCrStations any file,
// kSubModeRegistrationTool a DICOM file, any other a raw STOE file. 1 or 0.
int HasWaitingImages();
// The same for another folder (a CR station's "roentin").
int HasWaitingImages(const char* folder);

}  // namespace transfer
