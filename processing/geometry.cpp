/*
 * Mirrors and turns an image record by quarter turns, keeping its pixel buffers, shown image,
 * dimensions, orientation fields, annotations and stored orientation keys in step. Public calls
 * end in Flip or, through RotateTo, in RotateImage, and both begin with Prepare, which gathers the
 * buffers present and allocates a temporary for each before pixels move. The shown image moves
 * next, since it can still fail, then the buffers, the shutter mask notice, the annotations and
 * the redraw. Flips and turns to a target angle return 1 on success, but RotateImage returns 0 on
 * success.
 */
#include "processing/geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/suffix_block.h"
#include "imaging/image.h"
#include "imaging/image_geometry.h"
#include "measure/annotation_transform.h"
#include "platform/message_box.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_render.h"
#include "view/shutter_mask.h"

namespace processing {
namespace {

// Both results are negative, so a caller of a flip can tell them from its 1 for done and 0 for
// nothing done.
constexpr int kNoMemory = -3020;
constexpr int kCollage = -1;

// In the two X-ray modes, with a sub-mode above kSubModeCrStations, the key goes to the suffix
// list of pVData and to that of the record. Otherwise only an X-ray record with an 8 or 16 bit
// plane gets it, and for other records nothing is written. Absent lists are skipped.
void WriteKey(ImageRecord* record, const char* key, const char* value) {
    if ((shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) && shell::OperatingSubMode > shell::kSubModeCrStations) {
        if (shell::pVData && shell::pVData->suffixList) kv::SuffixSet(shell::pVData->suffixList, key, value);
        if (record->suffixList) kv::SuffixSet(record->suffixList, key, value);
    } else if (record->xray && (record->has8BitPlane || record->has16BitPlane)) {
        if (record->suffixList) kv::SuffixSet(record->suffixList, key, value);
    }
}

// One buffer the operation moves: its pixels, its dimensions and the bytes of one pixel.
struct Plane {
    // Points into memory the record owns; null marks an absent buffer, which the loops skip.
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytes = 1;
    // Receives the moved pixels before they are copied back over data; owned here, so it is
    // released with the vector of planes on every return path.
    std::unique_ptr<std::uint8_t[]> temp;
    std::size_t Size() const { return static_cast<std::size_t>(width) * height * bytes; }
};

// The codes of the allocation messages, in the order raw page, processed, working, pixel
// page, shutter mask.
struct Codes {
    const char* plane[5];
};
constexpr Codes kFlipVerticalCodes{{"11247", "12160", "12161", "12162", "11248"}};
constexpr Codes kFlipHorizontalCodes{{"12163", "12164", "12165", "12166", "12167"}};
constexpr Codes kRotateCodes{{"12168", "12170", "12169", "12171", "12172"}};

// The present buffers of the record; index i of the result belongs to code i (absent ones
// have no data).
std::vector<Plane> PresentPlanes(ImageRecord* r) {
    // Always five entries, so that an absent buffer does not shift the message codes of the later
    // ones.
    std::vector<Plane> planes(5);
    const std::size_t pageSize = static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height);
    // A negative page counts as page 0. Of the raw and pixel buffers only the current page is
    // moved.
    const std::size_t page = static_cast<std::size_t>(std::max(r->currentPage, 0));
    if (r->rawBuffer)
        planes[0] = {reinterpret_cast<std::uint8_t*>(r->rawBuffer + page * pageSize), r->width, r->height, 2, nullptr};
    if (r->processedBuffer)
        planes[1] = {reinterpret_cast<std::uint8_t*>(r->processedBuffer), r->width, r->height, 2, nullptr};
    if (r->workingBuffer && r->rawWidth > 0 && r->rawHeight > 0)
        planes[2] = {reinterpret_cast<std::uint8_t*>(r->workingBuffer), r->rawWidth, r->rawHeight, 2, nullptr};
    if (r->pixelPlane) {
        const int bytes = r->has24BitPlane ? 3 : 1;
        // The page offset here is in bytes: page 2 of a 100 x 50 image with 3 bytes a pixel starts
        // at 2 * 5000 * 3 = 30000.
        planes[3] = {r->pixelPlane + page * pageSize * bytes, r->width, r->height, bytes, nullptr};
    }
    if (r->shutterMask && r->shutterMaskWidth > 0 && r->shutterMaskHeight > 0)
        planes[4] = {r->shutterMask, r->shutterMaskWidth, r->shutterMaskHeight, 1, nullptr};
    // Dropping planes without a positive size keeps Size() from being computed from a negative
    // width or height.
    for (Plane& p : planes)
        if (p.width <= 0 || p.height <= 0) p.data = nullptr;
    return planes;
}

// Steps shared by every operation: collage refusal, the processed buffer of a multi-page
// grey DICOM image, the temporaries. 0, or the failure result (the message shown).
int Prepare(ImageRecord* r, const Codes& codes, std::vector<Plane>* planes) {
    // Refused before anything is freed or allocated, and without a message from here.
    if (r->tileCount > 1) return kCollage;
    if ((r->has8BitPlane || r->has16BitPlane) && r->pageCount > 1 && r->processedBuffer) {
        std::free(r->processedBuffer);
        // The pointer must be null before PresentPlanes runs, or the freed buffer would be taken
        // as present.
        r->processedBuffer = nullptr;
    }
    *planes = PresentPlanes(r);
    // Every temporary is obtained before the first pixel moves, so running out of memory cannot
    // leave some buffers turned and others not.
    for (int i = 0; i < 5; ++i) {
        Plane& p = (*planes)[i];
        if (!p.data) continue;
        p.temp.reset(new (std::nothrow) std::uint8_t[p.Size()]);
        if (!p.temp) {
            planes->clear();
            // The table is recognised by its address, so codes has to be passed on by reference; a
            // copy would never match.
            kv::ShowCodedMessage(codes.plane[i], i == 4 && &codes == &kFlipVerticalCodes
                                                     ? "Error when mirroring the image!"
                                                     : "Memory error when mirroring the image!");
            return kNoMemory;
        }
    }
    return 0;
}

enum class Move { kFlipVertical, kFlipHorizontal, kTurn90, kTurn180, kTurn270 };

// Every move but the 90 and 180 degree turns gives 3, so callers sort out the flips first.
int QuarterTurns(Move move) { return move == Move::kTurn90 ? 1 : move == Move::kTurn180 ? 2 : 3; }

// Moves w x h pixels of `bytes` bytes from src to dst (dst of a quarter turn is h wide). The
// progress display gets the percentage of rows done every hundredth of the rows (every row
// of an image under 100 rows), and 100 at the end of the pass.
void MovePixels(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int bytes, Move move) {
    // With 305 rows the step is 3; the last block starts at row 303, reports 99 percent and is cut
    // to end at 305.
    const int step = std::max(1, h / 100);
    for (int y = 0; y < h; y += step) {
        shell::ShowProgress(static_cast<int>(static_cast<long long>(y) * 100 / h));
        const int end = std::min(h, y + step);
        switch (move) {
            case Move::kFlipVertical: imaging::FlipPixelsTopBottom(src, dst, w, h, bytes, y, end); break;
            case Move::kFlipHorizontal: imaging::FlipPixelsLeftRight(src, dst, w, h, bytes, y, end); break;
            default: imaging::TurnPixels(src, dst, w, h, bytes, QuarterTurns(move), y, end); break;
        }
    }
    shell::ShowProgress(100);
}

bool Swaps(Move move) { return move == Move::kTurn90 || move == Move::kTurn270; }

// The shown image through the same move. 0, or the imaging layer's code.
int MoveShownImage(imaging::ImageHandle image, Move move) {
    switch (move) {
        case Move::kFlipVertical: return imaging::FlipImageTopBottom(image);
        case Move::kFlipHorizontal: return imaging::FlipImageLeftRight(image);
        default: return imaging::RotateImageQuarterTurns(image, QuarterTurns(move));
    }
}

// The copy back also fits a quarter turn, because w x h and h x w pixels take the same number of
// bytes. The record therefore keeps its buffer pointers.
void MovePlanes(std::vector<Plane>& planes, Move move) {
    for (Plane& p : planes) {
        if (!p.data) continue;
        MovePixels(p.data, p.temp.get(), p.width, p.height, p.bytes, move);
        std::memcpy(p.data, p.temp.get(), p.Size());
    }
}

// Returns 1 when done, 0 for a null record or when the shown image could not be mirrored, and
// otherwise the negative result of Prepare.
int Flip(ImageRecord* record, int transformAnnotations, bool vertical) {
    if (!record) return 0;
    std::vector<Plane> planes;
    const Codes& codes = vertical ? kFlipVerticalCodes : kFlipHorizontalCodes;
    if (const int rc = Prepare(record, codes, &planes); rc != 0) return rc;
    const Move move = vertical ? Move::kFlipVertical : Move::kFlipHorizontal;
    // Done before the flag and the buffers change, so a failure here leaves both as they were. A
    // record without a valid shown image still has its buffers mirrored.
    if (imaging::IsValidImage(record->displayImage) && MoveShownImage(record->displayImage, move) != imaging::kOk) {
        kv::ShowCodedMessage(vertical ? "12173" : "12174", "Error when mirroring the image!");
        return 0;
    }
    std::int32_t& flag = vertical ? record->verticalMirror : record->horizontalMirror;
    // The flag toggles, so mirroring twice along the same axis returns it to 0.
    flag = flag ? 0 : 1;
    WriteKey(record, vertical ? "DCM_SPX" : "DCM_SPY", flag ? "1" : "0");
    MovePlanes(planes, move);
    view::ShutterMaskChanged(record);
    measure::TransformAnnotations(record, vertical ? 1 : 2, transformAnnotations);
    view::ShowChangedPixels(record);
    return 1;
}

// Turns to an absolute angle by handing RotateImage the difference from the present one. Returns 1
// when done, 0 for a null record, an angle already reached or a failed turn.
int RotateTo(ImageRecord* record, int target, int transformAnnotations, const char* code) {
    if (!record) return 0;
    const int current = record->rotation;
    // Set ahead of the turn, so the record already holds the new angle while RotateImage updates
    // annotations and display; a failed turn puts the old one back.
    record->rotation = target;
    char text[8];
    std::snprintf(text, sizeof text, "%d", target);
    // From an angle that is no quarter turn no difference can be formed, so only the field and the
    // key take the target and the pixels stay.
    if (current != 0 && current != 90 && current != 180 && current != 270) {
        WriteKey(record, "DCM_GRD", text);
        shell::ShowProgress(100);
        return 1;
    }
    if (current == target) return 0;
    // Adding 360 keeps the difference positive: from 270 to 0 gives 90, from 90 to 0 gives 270.
    // Equal angles have already returned, so 0 never reaches RotateImage.
    if (RotateImage(record, (target - current + 360) % 360, transformAnnotations) != 0) {
        record->rotation = current;
        shell::ShowProgress(100);
        kv::ShowCodedMessage(code, "Error when rotating the image!");
        return 0;
    }
    WriteKey(record, "DCM_GRD", text);
    shell::ShowProgress(100);
    return 1;
}

}  // namespace

int FlipImageVertical(ImageRecord* record, int transformAnnotations) {
    return Flip(record, transformAnnotations, true);
}

int FlipImageHorizontal(ImageRecord* record, int transformAnnotations) {
    return Flip(record, transformAnnotations, false);
}

// Turns by a relative angle of 90, 180 or 270 and leaves record->rotation to the caller. Returns 0
// on success, otherwise an error code.
int RotateImage(ImageRecord* record, int degrees, int transformAnnotations) {
    if (!record) return imaging::kErrorArgument;
    const Move move = degrees == 90 ? Move::kTurn90 : degrees == 180 ? Move::kTurn180 : Move::kTurn270;
    if (degrees != 90 && degrees != 180 && degrees != 270) return imaging::kErrorArgument;
    std::vector<Plane> planes;
    // The planes take their sizes here, before the record's are swapped below, and MovePixels
    // needs those old sizes.
    if (const int rc = Prepare(record, kRotateCodes, &planes); rc != 0) return rc;
    if (imaging::IsValidImage(record->displayImage)) {
        if (const int rc = MoveShownImage(record->displayImage, move); rc != imaging::kOk) return rc;
    }
    if (Swaps(move)) {
        // Has to be compared before width and height are swapped. A tile that does not cover the
        // whole image keeps its size.
        if (record->tileWidth == record->width && record->tileHeight == record->height)
            std::swap(record->tileWidth, record->tileHeight);
        std::swap(record->width, record->height);
        if (record->rawWidth > 0) std::swap(record->rawWidth, record->rawHeight);
        if (record->shutterMask) std::swap(record->shutterMaskWidth, record->shutterMaskHeight);
    }
    MovePlanes(planes, move);
    view::ShutterMaskChanged(record);
    // A quarter turn exchanges the axes, so a single mirror flag passes to the other axis:
    // vertical 1, horizontal 0 becomes 0 and 1. Equal flags would not change, and a half turn
    // keeps both.
    if (Swaps(move) && (record->verticalMirror != 0) != (record->horizontalMirror != 0)) {
        const bool x = record->verticalMirror != 0;
        record->verticalMirror = x ? 0 : 1;
        record->horizontalMirror = x ? 1 : 0;
        WriteKey(record, "DCM_SPX", x ? "0" : "1");
        WriteKey(record, "DCM_SPY", x ? "1" : "0");
    }
    measure::TransformAnnotations(record, degrees, transformAnnotations);
    view::ShowChangedPixels(record);
    return 0;
}

int RotateImageTo0(ImageRecord* record, int transformAnnotations) {
    return RotateTo(record, 0, transformAnnotations, "11246");
}
int RotateImageTo90(ImageRecord* record, int transformAnnotations) {
    return RotateTo(record, 90, transformAnnotations, "12157");
}
int RotateImageTo180(ImageRecord* record, int transformAnnotations) {
    return RotateTo(record, 180, transformAnnotations, "12158");
}
int RotateImageTo270(ImageRecord* record, int transformAnnotations) {
    return RotateTo(record, 270, transformAnnotations, "12159");
}

// Turns first, then mirrors, because a quarter turn after a single flip would move its flag to the
// other axis. The flips toggle, so a flag already set on the record would be cleared. A rotation
// other than 90, 180 or 270 turns nothing.
void RestoreOrientation(ImageRecord* record, int rotation, bool verticalMirror, bool horizontalMirror,
                        int transformAnnotations) {
    switch (rotation) {
    case 90: RotateImageTo90(record, transformAnnotations); break;
    case 180: RotateImageTo180(record, transformAnnotations); break;
    case 270: RotateImageTo270(record, transformAnnotations); break;
    default: break;
    }
    if (verticalMirror) FlipImageVertical(record, transformAnnotations);
    if (horizontalMirror) FlipImageHorizontal(record, transformAnnotations);
}

// Steps back by 90 degrees, so 180 goes to 90, which RotateTo carries out as a turn by 270. An
// angle that is no quarter turn gives 0 and changes nothing, unlike the calls with a fixed target.
int RotateImageLeft(ImageRecord* record, int transformAnnotations) {
    if (!record) return 0;
    switch (record->rotation) {
        case 0: return RotateImageTo270(record, transformAnnotations);
        case 90: return RotateImageTo0(record, transformAnnotations);
        case 180: return RotateImageTo90(record, transformAnnotations);
        case 270: return RotateImageTo180(record, transformAnnotations);
        default: return 0;
    }
}

int RotateImageRight(ImageRecord* record, int transformAnnotations) {
    if (!record) return 0;
    switch (record->rotation) {
        case 0: return RotateImageTo90(record, transformAnnotations);
        case 90: return RotateImageTo180(record, transformAnnotations);
        case 180: return RotateImageTo270(record, transformAnnotations);
        case 270: return RotateImageTo0(record, transformAnnotations);
        default: return 0;
    }
}

int RotateImageHalf(ImageRecord* record, int transformAnnotations) {
    if (!record) return 0;
    switch (record->rotation) {
        case 0: return RotateImageTo180(record, transformAnnotations);
        case 90: return RotateImageTo270(record, transformAnnotations);
        case 180: return RotateImageTo0(record, transformAnnotations);
        case 270: return RotateImageTo90(record, transformAnnotations);
        default: return 0;
    }
}

// Matches the collage refusal in Prepare: a record of several tiles cannot be flipped or turned.
bool GeometryCommandEnabled(const ImageRecord* record) { return record && record->tileCount == 1; }

// Returns 1 for a command whose orientation the record has now. Left corresponds to 270 and right
// to 90, the angles those commands reach from 0.
int GeometryCommandCheck(const ImageRecord* record, unsigned command) {
    if (!record) return 0;
    switch (command) {
        case shell::kRotation0Command: return record->rotation == 0 ? 1 : 0;
        case shell::kRotateLeftCommand: return record->rotation == 270 ? 1 : 0;
        case shell::kRotateRightCommand: return record->rotation == 90 ? 1 : 0;
        case shell::kRotation180Command: return record->rotation == 180 ? 1 : 0;
        case shell::kMirrorXCommand: return record->verticalMirror ? 1 : 0;
        case shell::kMirrorYCommand: return record->horizontalMirror ? 1 : 0;
        default: return 0;
    }
}

}  // namespace processing
