/*
 * Turns an image into a small JPEG, appends that to the stored image file and enters its offset
 * and length in the suffix list. The picture comes from a record's shown image, a DICOM file or a
 * picture file, and each way ends in ThumbAppend. That step needs "thumb.jpg" ready in the root
 * folder and a ThumbTarget whose end is already known. Steps that fail are retried or given up
 * with a protocol line, and the keys stay unset. The work files have fixed names, so calls must
 * run one after another.
 */
#include "document/thumbnails.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace document {
namespace {

// One protocol line "<function>: <text>".
void ThumbLog(const char* function, const char* format, ...) {
    char text[2048];
    // The text starts at n, right behind the prefix; whatever does not fit into the rest of the
    // buffer is cut off.
    int n = std::snprintf(text, sizeof text, "%s: ", function);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + n, sizeof text - static_cast<std::size_t>(n), format, args);
    va_end(args);
    kv::WriteProtocol(text);
}

void ThumbPause() { platform::Sleep(kThumbnailRetryMs); }

// The image file opened for appending and its length before the append.
struct ThumbTarget {
    // Null means nothing to close. The struct owns the file, so a copy of it would close the same
    // file twice.
    std::FILE* file = nullptr;
    // Becomes "Bild1", the offset of the first JPEG byte.
    long end = 0;
    ~ThumbTarget() {
        if (file) std::fclose(file);
    }
};

// Opens the image file for appending (retried); RNT's texts carry the count of tries.
bool ThumbOpenTarget(const char* function, const char* path, bool rntTexts, ThumbTarget* t) {
    // Six tries with five pauses of 200 ms: a file that stays locked holds the caller for about a
    // second before the step is given up.
    for (int tries = 1;; ++tries) {
        // Append mode puts each write at the end of the file, and binary mode keeps the JPEG bytes
        // unchanged.
        t->file = platform::OpenFile(path, "ab");
        if (t->file) return true;
        if (tries >= kThumbnailTries) {
            if (rntTexts)
                ThumbLog(function, "Could not open image file: %s for append. No Thumbnail created.", path);
            else
                ThumbLog(function, "Could not open file: %s for append. No Thumbnail created.", path);
            return false;
        }
        if (rntTexts)
            ThumbLog(function, "Could not open image file: %s for append CNT=%d.", path, tries);
        else
            ThumbLog(function, "Could not open file: %s for append.", path);
        ThumbPause();
    }
}

// Finds the end of the image file (retried); it must lie above 0.
bool ThumbFindEnd(const char* function, const char* path, ThumbTarget* t) {
    for (int tries = 1;; ++tries) {
        // The position right after opening for append is not defined to be the end, so it is set
        // before ftell is asked. A failed ftell gives -1 and is retried like an empty file.
        if (std::fseek(t->file, 0, SEEK_END) == 0) {
            t->end = std::ftell(t->file);
            if (t->end > 0) return true;
        }
        if (tries >= kThumbnailTries) {
            ThumbLog(function, "Could not find the end of image file: %s for append. No Thumbnail created.", path);
            return false;
        }
        ThumbLog(function, "Could not find the end of image file: %s for append.", path);
        ThumbPause();
    }
}

// Appends "thumb.jpg" to the open image file and sets the four keys; "thumb.jpg" is deleted
// after a successful append (and after a failed one when deleteOnFailure is set).
void ThumbAppend(const char* function, const char* path, ThumbTarget* t, kv::SuffixList* list, bool dcmTexts,
                 bool deleteOnFailure) {
    const std::string jpegPath = shell::RootPath("thumb.jpg");
    // Leaves the image file open for ThumbTarget's destructor and sets no key.
    auto fail = [&] {
        if (deleteOnFailure) platform::DeleteFile(jpegPath);
    };
    std::FILE* jpeg = nullptr;
    for (int tries = 1;; ++tries) {
        jpeg = platform::OpenFile(jpegPath, "rb");
        if (jpeg) break;
        if (tries >= kThumbnailTries) {
            ThumbLog(function, "Could not open Thumbnail file for image file: %s. No Thumbnail created.", path);
            return fail();
        }
        ThumbLog(function, dcmTexts ? "Could not open Thumbnail file for image file: %s."
                                    : "Could not open Thumbnail file for image file: %s",
                 path);
        ThumbPause();
    }
    char block[2048];
    std::size_t got = 0;
    // A JPEG that exists but is still empty reads as 0 bytes, so the first block has its own
    // retries. Nothing has been appended up to here: giving up in this loop leaves the image file
    // as it was.
    for (int tries = 1;; ++tries) {
        got = std::fread(block, 1, sizeof block, jpeg);
        if (got > 0) break;
        if (tries >= kThumbnailTries) {
            ThumbLog(function, "Could not copy from thumbnail for file %s. No Thumbnail created.", path);
            std::fclose(jpeg);
            return fail();
        }
        ThumbLog(function, "Could not copy from thumbnail for file: %s.", path);
        ThumbPause();
        // The empty read left the end-of-file mark set; it is cleared and reading starts again at
        // byte 0, so that the next try sees bytes that arrived meanwhile.
        std::clearerr(jpeg);
        std::rewind(jpeg);
    }
    long length = 0;
    // A JPEG of 5000 bytes passes as blocks of 2048, 2048 and 904; the next read gives 0 and ends
    // the loop with length 5000.
    while (got > 0) {
        const std::size_t put = std::fwrite(block, 1, got, t->file);
        if (put != got) {
            // What was written stays; the caller's suffix block follows it and the file reads on.
            ThumbLog(function, "Failure at Append of Thumbnail: lenin=%ld lenout=%ld for file %s.",
                     static_cast<long>(got), static_cast<long>(put), path);
            std::fclose(jpeg);
            return fail();
        }
        length += static_cast<long>(put);
        got = std::fread(block, 1, sizeof block, jpeg);
    }
    platform::Sleep(100);
    // fwrite may only have filled the buffer, so a full disk can show up as late as here. Both
    // results count, and the file is closed even when the flush failed.
    const bool flushed = std::fflush(t->file) == 0;
    const bool closed = std::fclose(t->file) == 0;
    // Already closed, so the destructor must not close it again.
    t->file = nullptr;
    std::fclose(jpeg);
    // Keys for bytes that never reached the disk would point the reader past the file's end.
    if (!flushed || !closed) {
        ThumbLog(function, "Failure at Append of Thumbnail: lenin=%ld lenout=%ld for file %s.", length, 0L, path);
        return fail();
    }
    platform::DeleteFile(jpegPath);
    char value[32];
    // With an image file of 1000000 bytes and a JPEG of 5000, "Bild1" is 1000000 and "Laenge1" is
    // 5000: the picture fills bytes 1000000 to 1004999. This holds only while nobody else appends
    // between ThumbFindEnd and the copy.
    kv::SuffixSet(list, "Bildanzahl", "1");
    std::snprintf(value, sizeof value, "%ld", t->end);
    kv::SuffixSet(list, "Bild1", value);
    std::snprintf(value, sizeof value, "%ld", length);
    kv::SuffixSet(list, "Laenge1", value);
    kv::SuffixSet(list, "Bildtyp1", "T-JPG");
}

// Resizes to the thumbnail size; false with the matching give-up line.
bool ThumbResize(const char* function, const char* path, imaging::ImageHandle image) {
    int w = 0, h = 0, bpp = 0;
    if (imaging::GetImageSize(image, &w, &h, &bpp) != imaging::kOk || w <= 0 || h <= 0) {
        ThumbLog(function, "Could not get dimensions of image in file: %s. No Thumbnail created.", path);
        return false;
    }
    int tw = 0, th = 0;
    ThumbnailSize(w, h, &tw, &th);
    // Works on the image behind the handle itself, so the caller must pass one it may change.
    if (imaging::ResizeImage(image, tw, th) != imaging::kOk) {
        ThumbLog(function, "Could not resize image in file: %s. No Thumbnail created.", path);
        return false;
    }
    return true;
}

// Saves "thumb.jpg" (retried).
bool ThumbSaveJpeg(const char* function, const char* path, imaging::ImageHandle image) {
    // Must be the path ThumbAppend reads; the file is the only link between the two steps.
    const std::string jpegPath = shell::RootPath("thumb.jpg");
    for (int tries = 1;; ++tries) {
        if (imaging::SaveImage(image, jpegPath, imaging::kSaveJpeg, false) == imaging::kOk) return true;
        if (tries >= kThumbnailTries) {
            ThumbLog(function, "Could not save thumbnail for file: %s. No Thumbnail created.", path);
            return false;
        }
        ThumbLog(function, "Could not save thumbnail for file: %s.", path);
        ThumbPause();
    }
}

// Owns an image handle and frees it on each way out; 0 means none. After freeing the image by
// hand, set h back to 0 or it is deleted twice.
struct ThumbImage {
    imaging::ImageHandle h = 0;
    ~ThumbImage() {
        if (h > 0) imaging::DeleteImage(h);
    }
};

// The first frame as rendered (8-bit grey or 24-bit colour, overlays burnt in) written as a
// BMP through our own writer; DCMTK's BMP writer frees its buffer with a mismatched delete.
bool ThumbWriteBmp(DicomImage* dicom, const std::string& path) {
    const int w = static_cast<int>(dicom->getWidth()), h = static_cast<int>(dicom->getHeight());
    const bool mono = dicom->isMonochrome() != 0;
    // Frame 0 at 8 bits per sample. The buffer belongs to the DicomImage, hence the copy below
    // before bytes are swapped.
    const auto* data = static_cast<const std::uint8_t*>(dicom->getOutputData(8, 0));
    if (!data || w <= 0 || h <= 0) return false;
    ThumbImage out;
    if (imaging::CreateImage(w, h, mono ? 8 : 24, &out.h) != imaging::kOk) return false;
    // One byte per grey pixel, three per colour pixel: 512 x 512 gives 262144 or 786432 bytes,
    // with no padding between rows.
    const std::size_t n = static_cast<std::size_t>(w) * h * (mono ? 1 : 3);
    std::vector<std::uint8_t> pixels(data, data + n);
    if (!mono)
        for (std::size_t i = 0; i + 2 < n; i += 3) std::swap(pixels[i], pixels[i + 2]);  // RGB to BGR
    if (imaging::WritePixelRect(out.h, imaging::Rect{0, 0, w - 1, h - 1}, pixels.data()) != imaging::kOk) return false;
    return imaging::SaveImage(out.h, path, imaging::kSaveBmp, false) == imaging::kOk;
}

}  // namespace

// 3000 x 2000 becomes 400 x 266, as 2000 * 400 / 3000 is cut from 266.67. Smaller images are
// enlarged: 200 x 100 becomes 400 x 200.
void ThumbnailSize(int width, int height, int* thumbWidth, int* thumbHeight) {
    const long longer = std::max(width, height);
    // Without a positive side there is no proportion to keep; 1 x 1 also avoids dividing by zero.
    if (longer <= 0) {
        *thumbWidth = *thumbHeight = 1;
        return;
    }
    // Multiplying before dividing keeps the proportion in whole numbers. A strip of 4000 x 5 would
    // come out as 0 and is raised to 1.
    const int shorter = static_cast<int>(std::max<long>(1, std::min(width, height) * long{kThumbnailSide} / longer));
    if (width >= height) {
        *thumbWidth = kThumbnailSide;
        *thumbHeight = shorter;
    } else {
        *thumbWidth = shorter;
        *thumbHeight = kThumbnailSide;
    }
}

// Opens and measures the image file before touching any picture, then crops and shrinks a
// duplicate, so the record's shown image stays unchanged.
void AddThumbnailRNT(const char* imagePath, ImageRecord* record, int noCrop) {
    static constexpr const char* kFn = "AddThumbnailRNT";
    ThumbTarget target;
    if (!ThumbOpenTarget(kFn, imagePath, true, &target)) return;
    if (!ThumbFindEnd(kFn, imagePath, &target)) return;
    if (!imaging::IsValidImage(record->displayImage)) {
        ThumbLog(kFn, "No valid image in image file: %s found. No Thumbnail created.", imagePath);
        return;
    }
    ThumbImage copy;
    for (int tries = 1;; ++tries) {
        if (imaging::DuplicateImage(record->displayImage, &copy.h) == imaging::kOk) break;
        if (tries >= kThumbnailTries) {
            ThumbLog(kFn, "Could not duplicate image in file: %s. No Thumbnail created.", imagePath);
            return;
        }
        ThumbLog(kFn, "Could not duplicate image in file: %s CNT=%d.", imagePath, tries);
        ThumbPause();
    }
    if (!imaging::IsValidImage(copy.h)) {
        ThumbLog(kFn, "No valid copied image for image file: %s. No Thumbnail created.", imagePath);
        return;
    }
    const std::int32_t* c = record->collimation;
    // One negative value among all the collimation values turns cropping off, even if it is not
    // one of the six read below.
    const bool anyNegative = std::any_of(c, c + kCollimationValues, [](std::int32_t v) { return v < 0; });
    if (!noCrop && !anyNegative) {
        // The corners stay as stored: the shutter reader takes the fourth corner as
        // p0 + p2 - p1, which a rewritten order would no longer give.
        const int xs[3] = {c[kZevoX0], c[kZevoX1], c[kZevoX2]};
        const int ys[3] = {c[kZevoY0], c[kZevoY1], c[kZevoY2]};
        // Three corners of an upright rectangle already hold both extremes of each axis, in any
        // order: (100,50), (900,50) and (900,650) give x 100 to 900 and y 50 to 650.
        int minX = *std::min_element(xs, xs + 3), maxX = *std::max_element(xs, xs + 3);
        int minY = *std::min_element(ys, ys + 3), maxY = *std::max_element(ys, ys + 3);
        // Corners without width or height, such as all zeros, mean no crop: the whole image is
        // used.
        if (minX != maxX && minY != maxY) {
            if (shell::ToolWindows.polygonShutter && shell::OperatingMode != shell::kModeXray && shell::OperatingSubMode != shell::kSubModeHandedOverRaw) {
                // The shown image already starts at the collimation's corner.
                maxX -= minX;
                maxY -= minY;
                // Only after the subtractions, which still need the old corner: x 100 to 900 has
                // become 0 to 800.
                minX = minY = 0;
            }
            // Right and bottom are exclusive, as the corners are stored.
            const imaging::Rect rect{minX, minY, maxX - 1, maxY - 1};
            if (imaging::CropImage(copy.h, rect) != imaging::kOk) {
                ThumbLog(kFn, "Could not crop image in file: %s. No Thumbnail created.", imagePath);
                return;
            }
        }
    }
    if (!ThumbResize(kFn, imagePath, copy.h)) return;
    if (!ThumbSaveJpeg(kFn, imagePath, copy.h)) return;
    // The JPEG is on disk, so the copy's memory is given back before the append with its possible
    // waits.
    imaging::DeleteImage(copy.h);
    copy.h = 0;
    ThumbAppend(kFn, imagePath, &target, record->suffixList, false, false);
}

// Unlike the other two, this opens the image file only after the picture is made, so it is not
// held open while the converter runs, which may take up to a minute.
void AddThumbnailDCM(const char* imagePath, const char* dicomPath, kv::SuffixList* list) {
    static constexpr const char* kFn = "AddThumbnailDCM";
    if (!shell::ControlledOperation) return;
    const std::string converter = platform::FindProgram(shell::RootFolder(), "devazezu");
    if (converter.empty()) {
        ThumbLog(kFn, "Could not find devazezu.exe. Can't create Thumbnail for: %s.", imagePath);
        return;
    }
    const std::string bmpPath = shell::RootPath("thumb.bmp");
    const std::string dicomNative = platform::NativePath(dicomPath);
    bool written = false;
    // Each round loads and renders the DICOM file anew, with a fresh count of load tries. Only a
    // failed BMP write leads to another round.
    for (int writes = 1; !written; ++writes) {
        // Declared before the DicomImage, which reads from it and must be destroyed first.
        DcmFileFormat file;
        for (int tries = 1;; ++tries) {
            if (file.loadFile(dicomNative.c_str()).good()) break;
            if (tries >= kThumbnailTries) {
                ThumbLog(kFn, "Could not load DICOM file: %s from image file %s. No Thumbnail created.", dicomPath,
                         imagePath);
                return;
            }
            ThumbLog(kFn, "Could not load DICOM file: %s from image file %s.", dicomPath, imagePath);
            ThumbPause();
        }
        // The last two arguments limit the work to one frame, starting at frame 0.
        DicomImage image(&file, file.getDataset()->getOriginalXfer(), CIF_UsePartialAccessToPixelData, 0, 1);
        if (image.getStatus() != EIS_Normal) {
            ThumbLog(kFn, "Could not get data from DICOM, file: %s. No Thumbnail created.", imagePath);
            return;
        }
        // Grey values need a window to map them to 8 bits: the first one stored in the file, or
        // else the range from the smallest to the largest pixel value. Colour images have none.
        if (image.isMonochrome()) {
            if (image.getWindowCount() > 0)
                image.setWindow(0);
            else
                image.setMinMaxWindow();
        }
        // Window and overlays must be set before ThumbWriteBmp, which renders with the settings in
        // force at that moment.
        if (image.getOverlayCount() > 0) image.showAllOverlays(EMO_Default, 1.0, 0.5);
        written = ThumbWriteBmp(&image, bmpPath);
        if (!written) {
            ThumbPause();
            ThumbLog(kFn, "Could not write BMP from DICOM, file: %s.", imagePath);
            if (writes >= kThumbnailTries) {
                ThumbLog(kFn, "Could not write BMP from DICOM, file: %s. No Thumbnail created.", imagePath);
                return;
            }
        }
    }
    platform::ProcessOptions options;
    options.argv = {platform::NativePath(converter)};
    // The converter gets no arguments, so the working folder is what leads it to "thumb.bmp" and
    // "thumb.jpg".
    options.workingFolder = shell::RootFolder();
    options.hidden = true;
    const platform::RunResult run = platform::RunProcess(options, platform::RunBound{kThumbnailConverterMs});
    if (!run.Started()) {
        ThumbLog(kFn, "Could not start devazezu.exe, file: %s. No Thumbnail created.", imagePath);
        platform::DeleteFile(bmpPath);
        return;
    }
    if (!run.ExitedWith(0)) {
        ThumbLog(kFn, "Run devazezu.exe failed, file: %s. No Thumbnail created.", imagePath);
        platform::DeleteFile(bmpPath);
        return;
    }
    ThumbTarget target;
    if (!ThumbOpenTarget(kFn, imagePath, false, &target)) return;
    if (!ThumbFindEnd(kFn, imagePath, &target)) return;
    ThumbAppend(kFn, imagePath, &target, list, true, false);
}

void AddThumbnailVid(const char* imagePath, const char* picturePath, kv::SuffixList* list) {
    static constexpr const char* kFn = "AddThumbnailVid";
    if (!shell::ControlledOperation) return;
    ThumbTarget target;
    if (!ThumbOpenTarget(kFn, imagePath, false, &target)) return;
    if (!ThumbFindEnd(kFn, imagePath, &target)) return;
    ThumbImage picture;
    for (int tries = 1;; ++tries) {
        if (imaging::LoadImageFile(picturePath, &picture.h) == imaging::kOk) break;
        // A failed load must not leave a handle for the destructor to free.
        picture.h = 0;
        if (tries >= kThumbnailTries) {
            ThumbLog(kFn, "Could not open video file: %s for image file: %s. No Thumbnail created.", picturePath,
                     imagePath);
            return;
        }
        ThumbPause();
        ThumbLog(kFn, "Could not open video file: %s for image file: %s.", picturePath, imagePath);
        // The image file may have grown during the pause; an old end would make "Bild1" point at
        // the wrong bytes.
        if (!ThumbFindEnd(kFn, imagePath, &target)) return;
    }
    if (!imaging::IsValidImage(picture.h)) {
        ThumbLog(kFn, "No valid image in video file: %s for image file: %s. No Thumbnail created.", picturePath,
                 imagePath);
        return;
    }
    if (!ThumbResize(kFn, imagePath, picture.h)) return;
    int w = 0, h = 0, bpp = 0;
    // Asked again after resizing, since only the depth the picture has now decides about the
    // promotion. An 8-bit picture is raised to 24 bits; 24 and above stay as they are.
    imaging::GetImageSize(picture.h, &w, &h, &bpp);
    if (bpp < 24 && imaging::PromoteTo24(picture.h) != imaging::kOk) {
        ThumbLog(kFn, "Could not promote image in file: %s to 24 bit. No Thumbnail created.", imagePath);
        return;
    }
    if (!ThumbSaveJpeg(kFn, imagePath, picture.h)) return;
    imaging::DeleteImage(picture.h);
    picture.h = 0;
    // The last argument has "thumb.jpg" deleted even when the append fails; the other two callers
    // leave it then.
    ThumbAppend(kFn, imagePath, &target, list, false, true);
}

}  // namespace document
