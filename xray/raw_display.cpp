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
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::unique_ptr<std::uint8_t[]> plane(new (std::nothrow) std::uint8_t[std::max<std::size_t>(count, 1)]);
    if (!plane || !record->histogram || !record->displayTable || !record->rawBuffer) return -3020;
    std::uint8_t high[kDisplayTableEntries];
    for (int i = 0; i < kDisplayTableEntries; ++i) high[i] = static_cast<std::uint8_t>(record->displayTable[i] >> 8);
    std::memset(record->histogram, 0, sizeof(std::uint32_t) * kDisplayTableEntries);

    const std::uint16_t* raw = record->rawBuffer;
    std::uint32_t* histogram = record->histogram;
    std::uint8_t* out = plane.get();
    unsigned smallest = 65535, largest = 0;
    // Twenty slices, so that progress costs nothing inside the loop.
    for (int k = 0; k < 20; ++k) {
        const std::size_t begin = count * static_cast<std::size_t>(k) / 20;
        const std::size_t end = count * static_cast<std::size_t>(k + 1) / 20;
        for (std::size_t i = begin; i < end; ++i) {
            const unsigned v = raw[i];
            out[i] = high[v];
            ++histogram[v];
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
        app::ShowProgress(5 * k);
    }
    record->smallestPixelValue = static_cast<std::int32_t>(smallest);
    record->largestPixelValue = static_cast<std::int32_t>(largest);
    if (count > 0) {
        const imaging::Rect whole{0, 0, w - 1, h - 1};
        if (const int rc = imaging::WritePixelRect(record->displayImage, whole, out); rc != imaging::kOk) return rc;
    }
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
