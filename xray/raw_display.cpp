#include "xray/raw_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/progress_status.h"
#include "imaging/image.h"

namespace xray {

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

int RawPreviewPass(ImageRecord* record) {
    const int w = record->width, h = record->height;
    if (!record->histogram || !record->displayTable || !record->rawBuffer) return -3020;
    imaging::ImageBits bits;
    if (const int rc = imaging::GetImageBits(record->displayImage, &bits); rc != imaging::kOk) return rc;
    if (bits.bitsPerPixel != 8 || bits.width < w || bits.height < h) return imaging::kErrorArgument;
    std::uint8_t high[kDisplayTableEntries];
    for (int i = 0; i < kDisplayTableEntries; ++i) high[i] = static_cast<std::uint8_t>(record->displayTable[i] >> 8);
    // Four counters per value, so that runs of equal values do not wait on one another.
    std::unique_ptr<std::uint32_t[]> counts(new (std::nothrow) std::uint32_t[4 * kDisplayTableEntries]());
    if (!counts) return -3020;
    std::uint32_t* c0 = counts.get();
    std::uint32_t* c1 = c0 + kDisplayTableEntries;
    std::uint32_t* c2 = c1 + kDisplayTableEntries;
    std::uint32_t* c3 = c2 + kDisplayTableEntries;

    const std::uint16_t* raw = record->rawBuffer;
    unsigned smallest = 65535, largest = 0;
    // Twenty slices of rows, so that progress costs nothing inside the loop.
    for (int k = 0; k < 20; ++k) {
        const int rowBegin = static_cast<int>(static_cast<long long>(h) * k / 20);
        const int rowEnd = static_cast<int>(static_cast<long long>(h) * (k + 1) / 20);
        for (int y = rowBegin; y < rowEnd; ++y) {
            const std::uint16_t* in = raw + static_cast<std::size_t>(y) * w;
            std::uint8_t* out = bits.Row(y);
            unsigned lo = smallest, hi = largest;
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                const unsigned a = in[x], b = in[x + 1], c = in[x + 2], d = in[x + 3];
                out[x] = high[a];
                out[x + 1] = high[b];
                out[x + 2] = high[c];
                out[x + 3] = high[d];
                ++c0[a];
                ++c1[b];
                ++c2[c];
                ++c3[d];
                lo = std::min(lo, std::min(std::min(a, b), std::min(c, d)));
                hi = std::max(hi, std::max(std::max(a, b), std::max(c, d)));
            }
            for (; x < w; ++x) {
                const unsigned v = in[x];
                out[x] = high[v];
                ++c0[v];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            smallest = lo;
            largest = hi;
        }
        app::ShowProgress(5 * k);
    }
    for (int i = 0; i < kDisplayTableEntries; ++i) record->histogram[i] = c0[i] + c1[i] + c2[i] + c3[i];
    record->smallestPixelValue = static_cast<std::int32_t>(smallest);
    record->largestPixelValue = static_cast<std::int32_t>(largest);
    app::ShowProgress(100);
    return 0;
}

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
    record->windowWidth = record->windowMaximum - record->windowMinimum + extra;
    record->windowCentre = record->windowMinimum + record->windowWidth / 2;
    record->replayWindowWidth = record->windowWidth;
    record->replayWindowCentre = record->windowCentre;
}

std::int32_t RawValuePower(std::int32_t largest) {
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
    record->has16BitPlane = 1;
    record->has8BitPlane = 0;
    record->has24BitPlane = 0;
}

}  // namespace xray
