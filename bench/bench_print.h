#pragma once
// Shared by the print benchmarks: the exposure they print and the page the print-page bench
// renders, a 3000 x 3000 8-bit grey X-ray fitted into 4480 x 4480 at 320 dpi.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "print/print_page_render.h"

namespace kvbench {

constexpr int kPrintSource = 3000;
constexpr int kPrintPage = 4480;
constexpr int kPrintDpi = 320;

// The exposure: the anatomy image in 8 grey bits with the patient's and the practice's lines.
inline void FillPrintExposure(ImageRecord* record) {
    imaging::ImageHandle display = 0;
    Require(imaging::CreateImage(kPrintSource, kPrintSource, 8, &display) == imaging::kOk, "the exposure");
    imaging::SetGreyPalette(display);
    imaging::ImageBits bits;
    imaging::GetImageBits(display, &bits);
    const std::vector<std::uint16_t> anatomy = AnatomyPixels12(kPrintSource);
    for (int y = 0; y < kPrintSource; ++y)
        for (int x = 0; x < kPrintSource; ++x)
            bits.Row(y)[x] = static_cast<std::uint8_t>(anatomy[static_cast<std::size_t>(y) * kPrintSource + x] >> 4);
    document::InitImageRecord(record);
    record->displayImage = display;
    record->width = record->height = kPrintSource;
    record->bitsPerPixel = 8;
    record->xray = 1;
    record->keysRead = 1;
    record->fitFlag = 1;
    std::strcpy(record->surname, "Mustermann");
    std::strcpy(record->firstName, "Erika");
    std::strcpy(record->birthDay, "12");
    std::strcpy(record->birthMonth, "08");
    std::strcpy(record->birthYear, "1964");
    std::strcpy(record->imageTimeStamp, "123456789012");
    std::strcpy(record->practiceName, "Radiologische Gemeinschaftspraxis am Markt, Dr. med. A. Beispiel");
}

// The print-page bench's page of the exposure; its size into width and height.
inline bool RenderBenchPage(ImageRecord* record, imaging::ImageHandle* page, int* width, int* height) {
    return print::RenderPrintPage(record, page, kPrintPage, kPrintPage, kPrintDpi, kPrintDpi, width, height, 0, 0) == 0;
}

}  // namespace kvbench
