#pragma once
// Small JPEG pictures appended to stored image files so that a partner program can show the
// image without decoding it. The picture lies between the image data and the suffix block;
// the suffix keys "Bildanzahl", "Bild1" (offset), "Laenge1" (length) and "Bildtyp1" locate it.
// The caller writes the suffix block afterwards. Every outcome goes to the protocol log.
#include "base/suffix_block.h"

struct ImageRecord;

namespace document {

// Long side of a thumbnail in pixels.
inline constexpr int kThumbnailSide = 400;
// Tries of every retried step, and the pause between two tries.
inline constexpr int kThumbnailTries = 6;
inline constexpr unsigned kThumbnailRetryMs = 200;
// Bound of one converter run.
inline constexpr int kThumbnailConverterMs = 60000;

// Thumbnail size for an image of width x height: the longer side becomes kThumbnailSide, the
// other one in proportion (cut to a whole number, at least 1).
void ThumbnailSize(int width, int height, int* thumbWidth, int* thumbHeight);

// An acquired X-ray image: the record's shown image, cropped to the collimation corners unless
// noCrop is set or a corner is negative. The keys go into the record's suffix list; the
// record's corners are left as they are.
void AddThumbnailRNT(const char* imagePath, ImageRecord* record, int noCrop);
// A DICOM image collection: the first frame of the DICOM file, rendered to "thumb.bmp" in the
// root folder and turned into "thumb.jpg" by the converter "devazezu". Only under
// ControlledOperation.
void AddThumbnailDCM(const char* imagePath, const char* dicomPath, kv::SuffixList* list);
// A video or camera image: the picture file, in 24-bit colour. Only under ControlledOperation.
void AddThumbnailVid(const char* imagePath, const char* picturePath, kv::SuffixList* list);

}  // namespace document
