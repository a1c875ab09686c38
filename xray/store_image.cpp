/*
 * Turns a finished image record into a file on disk and, for a new image, passes it on to the
 * server transfer. Both entry points run the same chain: pixels through WriteRrawFile, then suffix
 * keys, thumbnail and suffix block. The order matters because WriteRrawFile puts a whole new file
 * in place, so a block appended earlier would be lost. A failed pixel write ends the chain, while
 * a failed suffix block is reported and the work goes on. The sender bound at start-up is the one
 * state kept between calls.
 */
#include "xray/store_image.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/translatable.h"
#include "context/patient_context.h"
#include "document/suffix_keys.h"
#include "document/thumbnails.h"
#include "platform/message_box.h"
#include "xray/rraw_file.h"

namespace xray {

namespace {

// Null until bound, so StoreRawImage tests it before calling.
ImageSender BoundImageSender = nullptr;

// The name comes from the scanner: it may only name a file inside "inbuff".
bool IsPlainImageName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    // Separators and the colon are refused anywhere in the name: "12345678.26r" passes, "../x"
    // fails at its slash and "C:x" at its colon.
    return std::strpbrk(name, "/\\:") == nullptr;
}

}  // namespace

void BindImageSender(ImageSender sender) { BoundImageSender = sender; }

int StoreRawImage(const char* targetFolder, ImageRecord* record, int keepNames, int thumbnail) {
    constexpr const char* kSaveError = kv::N_("Error when saving the image file (raw image)!");
    if (!record) return kRrawNoRawData;
    char name[kRecordPathSize];
    char timeStamp[sizeof record->imageTimeStamp];
    std::snprintf(name, sizeof name, "%s", record->acquiredName);
    // A copy, because the record itself is passed to WriteImageSuffixKeys beside this text; the
    // argument then does not point into the record.
    std::snprintf(timeStamp, sizeof timeStamp, "%s", record->imageTimeStamp);
    if (!IsPlainImageName(name)) {
        kv::WriteProtocol(("StoreRawImage: image name refused: " + std::string(name)).c_str());
        kv::LogCodedMessage("11242", kSaveError, "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return kRrawCannotCreate;
    }
    char programDir[kRecordPathSize];
    kv::GetProgramDir(programDir, sizeof programDir);
    const std::string path = std::string(programDir) + "/inbuff/" + name;
    if (const int rc = WriteRrawFile(path.c_str(), record, 0); rc != 0) {
        kv::LogCodedMessage("11242", kSaveError, "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return rc;
    }

    // Must come before the suffix keys, which are made from the record.
    if (!keepNames) {
        context::PutPatientNamesInto(record);
    }
    record->xray = 1;
    document::WriteImageSuffixKeys(record->pixelSize, timeStamp, record->source, record->device, record);
    document::AddThumbnailRNT(path.c_str(), record, thumbnail);
    if (!kv::WriteSuffixBlock(path.c_str(), record->suffixList))
        kv::LogCodedMessage("11241", kv::N_("Error when writing image suffix (raw image)!"), "ERROR",
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);

    // The sender gets this target path, not the local one. Folder "P1" and name "12345678.26r"
    // give "P1\12345678.26r"; a null folder leaves "\12345678.26r".
    const std::string target = std::string(targetFolder ? targetFolder : "") + "\\" + name;
    if (!BoundImageSender) kv::WriteProtocol("StoreRawImage: no image sender bound");
    if (!BoundImageSender || !BoundImageSender(target.c_str())) {
        kv::LogCodedMessage("11902",
                            kv::N_("Error during image copy.\nNo network connection.\nCheck LAN and inform the service "
                                   "personnel if necessary!"),
                            "COPYING ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // The same value as kRrawNoRawData; message 11902 marks the failed hand-over.
        return -1;
    }
    return 0;
}

// Unlike StoreRawImage it leaves patient names and the xray flag alone and sends nothing.
int ResaveRawImage(const char* path, ImageRecord* record, int working) {
    if (const int rc = WriteRrawFile(path, record, working); rc != 0) {
        kv::ShowCodedMessage("11244", kv::N_("Error when storing the image file (resave)!"), "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return rc;
    }
    char timeStamp[sizeof record->imageTimeStamp];
    std::snprintf(timeStamp, sizeof timeStamp, "%s", record->imageTimeStamp);
    document::WriteImageSuffixKeys(record->pixelSize, timeStamp, record->source, record->device, record);
    document::AddThumbnailRNT(path, record, 0);
    if (!kv::WriteSuffixBlock(path, record->suffixList))
        kv::ShowCodedMessage("11243", kv::N_("Error when writing the image suffix (resave)!"), "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return 0;
}

}  // namespace xray
