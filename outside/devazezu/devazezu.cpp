// Stand-in for the thumbnail converter: started without arguments in the root folder, it
// reads "thumb.bmp" there and writes "thumb.jpg" there, its longer side 400 pixels. Exit code
// 0 on success, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/paths.h"

// Carries one result code through the size check, scaling, depth conversion and saving, so the
// first failure skips the later steps while the loaded image is still released.
int main() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec) return 1;
    const std::string in = platform::FromNativePath((folder / "thumb.bmp").string());
    const std::string out = platform::FromNativePath((folder / "thumb.jpg").string());
    imaging::ImageHandle image = 0;
    if (imaging::LoadImageFile(in, &image) != imaging::kOk) {
        std::fprintf(stderr, "devazezu: cannot read %s\n", in.c_str());
        return 1;
    }
    int w = 0, h = 0, bpp = 0;
    int rc = imaging::GetImageSize(image, &w, &h, &bpp);
    // Keeps a zero size from reaching the division by the longer side.
    if (rc == imaging::kOk && (w <= 0 || h <= 0)) rc = imaging::kErrorArgument;
    if (rc == imaging::kOk) {
        const long longer = std::max(w, h);
        // Integer division rounds down: 3000 x 2000 gives 400 x 266, while 5000 x 10 would give 0
        // and is raised to 1. Smaller images are enlarged, 200 x 100 to 400 x 200.
        const int shorter = static_cast<int>(std::max<long>(1, std::min(w, h) * 400L / longer));
        rc = w >= h ? imaging::ResizeImage(image, 400, shorter) : imaging::ResizeImage(image, shorter, 400);
    }
    // Only 24-bit and 8-bit grey images go to the JPEG writer unconverted.
    if (rc == imaging::kOk && bpp != 24 && !(bpp == 8 && imaging::IsGreyImage(image)))
        rc = imaging::PromoteTo24(image);
    if (rc == imaging::kOk) rc = imaging::SaveImage(image, out, imaging::kSaveJpeg);
    imaging::DeleteImage(image);
    // A failed size check, scaling or conversion also ends here.
    if (rc != imaging::kOk) {
        std::fprintf(stderr, "devazezu: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
