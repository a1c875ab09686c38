/*
 * Turns the 16-bit values in a record's raw buffer into an 8-bit preview, a histogram and a value
 * range. RawPreviewPass reads the rows in twenty slices, feeds them to a RawValueCounter and maps
 * the same rows into the display image, so the display table, image, raw buffer and histogram must
 * exist beforehand. The counter spreads its counts over four tables and adds them up in Finish.
 * The window helpers then fit the display window to the range found.
 */
#include "xray/raw_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/image.h"
#include "shell/progress_status.h"
#include "view/display_render.h"

namespace xray {

// Each pointer is nulled after its release, so a second call finds nothing left to free, and
// freeing null does nothing. An image handle that is no longer valid is dropped without a delete.
void ReleaseRawImageBuffers(ImageRecord* record) {
    if (imaging::IsValidImage(record->displayImage)) imaging::DeleteImage(record->displayImage);
    record->displayImage = 0;
    std::free(record->pixelPlane);
    record->pixelPlane = nullptr;
    std::free(record->rawBuffer);
    record->rawBuffer = nullptr;
    std::free(record->processedBuffer);
    record->processedBuffer = nullptr;
    std::free(record->histogram);
    record->histogram = nullptr;
    std::free(record->workingBuffer);
    record->workingBuffer = nullptr;
    std::free(record->displayTable);
    record->displayTable = nullptr;
}

// The handle reaches the record after both calls succeeded; on a palette failure the new image is
// deleted here. A handle already in the record is overwritten, not deleted, so release it first.
int CreateRawDisplayImage(ImageRecord* record, int width, int height) {
    imaging::ImageHandle image = 0;
    if (const int rc = imaging::CreateImage(width, height, 8, &image); rc != imaging::kOk) return rc;
    if (const int rc = imaging::SetGreyPalette(image); rc != imaging::kOk) {
        imaging::DeleteImage(image);
        return rc;
    }
    record->displayImage = image;
    return 0;
}

RawValueCounter::RawValueCounter()
    : counts_(static_cast<std::uint32_t*>(std::calloc(4 * kDisplayTableEntries, sizeof(std::uint32_t)))) {}

RawValueCounter::~RawValueCounter() { std::free(counts_); }

void RawValueCounter::Add(const std::uint16_t* values, std::size_t count) {
    std::uint32_t* c0 = counts_;
    std::uint32_t* c1 = c0 + kDisplayTableEntries;
    std::uint32_t* c2 = c1 + kDisplayTableEntries;
    std::uint32_t* c3 = c2 + kDisplayTableEntries;
    std::size_t i = 0;
    std::uint16_t largest = 0;
    // Neighbouring values go to different tables: 7, 7, 7, 7 raises entry 7 once in each of the
    // four. The remaining one to three values go to the first table.
    for (; i + 4 <= count; i += 4) {
        const std::uint16_t a = values[i], b = values[i + 1], c = values[i + 2], d = values[i + 3];
        ++c0[a];
        ++c1[b];
        ++c2[c];
        ++c3[d];
        largest = std::max({largest, a, b, c, d});
    }
    for (; i < count; ++i) {
        ++c0[values[i]];
        largest = std::max(largest, values[i]);
    }
    if (count) end_ = std::max<std::uint32_t>(end_, largest + 1u);
}

void RawValueCounter::Merge(const RawValueCounter& other) {
    for (std::size_t t = 0; t < 4; ++t) {
        std::uint32_t* into = counts_ + t * kDisplayTableEntries;
        const std::uint32_t* from = other.counts_ + t * kDisplayTableEntries;
        for (std::uint32_t v = 0; v < other.end_; ++v) into[v] += from[v];
    }
    end_ = std::max(end_, other.end_);
}

// Overwrites the histogram with the sum of the four tables. With nothing counted the range stays
// inverted, smallest 65535 and largest 0.
void RawValueCounter::Finish(ImageRecord* record) const {
    const std::uint32_t* c = counts_;
    std::uint32_t* histogram = record->histogram;
    for (int v = 0; v < kDisplayTableEntries; ++v)
        histogram[v] = c[v] + c[v + kDisplayTableEntries] + c[v + 2 * kDisplayTableEntries] + c[v + 3 * kDisplayTableEntries];
    // The value range is where the histogram begins and ends.
    int smallest = 65535, largest = 0;
    for (int v = 0; v < kDisplayTableEntries; ++v)
        if (histogram[v]) {
            smallest = v;
            break;
        }
    for (int v = kDisplayTableEntries; v-- > 0;)
        if (histogram[v]) {
            largest = v;
            break;
        }
    record->smallestPixelValue = smallest;
    record->largestPixelValue = largest;
}

void RawValueCounter::FinishPass(ImageRecord* record) const {
    for (int k = 0; k < 20; ++k) shell::ShowProgress(5 * k);
    Finish(record);
    shell::ShowProgress(100);
}

int RawPreviewPass(ImageRecord* record) {
    const int w = record->width, h = record->height;
    if (!record->histogram || !record->rawBuffer || !record->displayTable) return -3020;
    imaging::ImageBits bits;
    if (const int rc = imaging::GetImageBits(record->displayImage, &bits); rc != imaging::kOk) return rc;
    if (bits.bitsPerPixel != 8 || bits.width < w || bits.height < h) return imaging::kErrorArgument;
    std::uint8_t high[kDisplayTableEntries];
    view::DisplayHighBytes(record->displayTable, high);
    RawValueCounter counter;
    if (!counter.Ready()) return -3020;

    const std::uint16_t* raw = record->rawBuffer;
    const std::size_t rowValues = w > 0 ? static_cast<std::size_t>(w) : 0;
    // Twenty slices of rows, so that progress costs nothing inside the loop.
    for (int k = 0; k < 20; ++k) {
        // The 64-bit product avoids overflow, and each slice begins where the one before ended: 50
        // rows give 0 to 2, 2 to 5 and so on. Fewer than 20 rows leave some slices empty.
        const int rowBegin = static_cast<int>(static_cast<long long>(h) * k / 20);
        const int rowEnd = static_cast<int>(static_cast<long long>(h) * (k + 1) / 20);
        if (rowEnd > rowBegin) {
            counter.Add(raw + static_cast<std::size_t>(rowBegin) * rowValues,
                        static_cast<std::size_t>(rowEnd - rowBegin) * rowValues);
            for (int y = rowBegin; y < rowEnd; ++y)
                view::MapRawRow(raw + static_cast<std::size_t>(y) * rowValues, high, bits.Row(y), w);
        }
        shell::ShowProgress(5 * k);
    }
    counter.Finish(record);
    shell::ShowProgress(100);
    return 0;
}

// The upper end goes first, then the lower. With all values at 100 and a window of 0 to 65535, the
// maximum becomes 100, the minimum 100 and then the maximum 101, so this case ends with a width of
// 1.
void ClampWindowToValueRange(ImageRecord* record) {
    if (record->largestPixelValue < record->windowMaximum) {
        record->windowMaximum = record->largestPixelValue;
        if (record->windowMinimum >= record->windowMaximum) record->windowMinimum = record->windowMaximum - 1;
    }
    if (record->smallestPixelValue > record->windowMinimum) {
        record->windowMinimum = record->smallestPixelValue;
        if (record->windowMaximum <= record->windowMinimum) record->windowMaximum = record->windowMinimum + 1;
    }
}

void SetRawDisplayWidth(ImageRecord* record, int extra) {
    // A window of 100 to 4000 with extra 0 gives width 3900 and centre 2050.
    record->windowWidth = record->windowMaximum - record->windowMinimum + extra;
    record->windowCentre = record->windowMinimum + record->windowWidth / 2;
    record->replayWindowWidth = record->windowWidth;
    record->replayWindowCentre = record->windowCentre;
}

std::int32_t RawValuePower(std::int32_t largest) {
    // 4096 stays 4096 and 4097 gives 8192; 65535 gives 65536, which needs more than 16 bits.
    std::int32_t p = 2;
    while (p < largest) p *= 2;
    return p;
}

void SetRawImageSize(ImageRecord* record, int width, int height) {
    record->width = width;
    record->height = height;
    record->tileWidth = width;
    record->tileHeight = height;
    record->largestPageWidth = width;
    record->largestPageHeight = height;
    record->tileCount = 1;
    record->pageCount = 1;
    record->currentPage = 0;
    record->bitsPerPixel = 8;
    record->largestBitsPerPixel = 8;
    record->greyFlag = 1;
    // The DICOM-source flags say the file is a DICOM object that may be copied as it is: a raw
    // exposure or a 16-bit TIFF never is, also when it replaces an image read from DICOM.
    record->has16BitPlane = 0;
    record->has8BitPlane = 0;
    record->has24BitPlane = 0;
}

}  // namespace xray
