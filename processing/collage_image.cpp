/*
 * Fills a record's display image from its image file, either with page 1 alone or with a grid of
 * pages in equal cells. BuildCollageImage chooses by tile count and hands both ways the same
 * PageSource, which tries the open file first and falls back to data inflated once and kept for
 * the later pages. In a collage each page is brought to 24 bits, cut to its cell and written
 * straight into the record's display image, so that image must be in place before the first page.
 * Size, depth and palette are copied to the record last, after the image is complete.
 */
#include "processing/collage_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/coded_message.h"
#include "base/settings_file.h"
#include "document/gzip_reader.h"
#include "imaging/allocation_watch.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"
#include "shell/shell_state.h"

namespace processing {

namespace {

constexpr const char* kCannotOpen = "Error when loading image!\nFile cannot be opened!";
constexpr const char* kNoMemoryText = "Error when loading image, insufficient memory!";
constexpr const char* kWrongType = "Error when loading image or wrong file type!";
constexpr const char* kCannotCreate = "Error when creating the image!";

// The codes of one load: the single presentation's and the collage's differ.
struct LoadCodes {
    const char* fileOpen;
    const char* zlibOpen;
    const char* memory;
    const char* wrongType;
};
constexpr LoadCodes kSingleCodes{"11662", "11663", "11986", "11881"};
constexpr LoadCodes kCollageCodes{"11664", "11665", "11987", "11882"};

// Failed means that the message has already been shown, so callers only pass the failure on;
// NoSuchPage is silent.
enum class Load { Done, NoSuchPage, Failed };

// The file's image data inflated once for every page that cannot be read from the open file.
class PageSource {
public:
    explicit PageSource(const ImageRecord* record) : record_(record) {}

    // Pages count from 1. On Done the caller owns the image in out and must delete it or hand it
    // to the record.
    Load LoadPage(int page, imaging::ImageHandle* out, const LoadCodes& codes) {
        *out = 0;
        // A folder opens for reading too, but holds no pages.
        std::FILE* f = platform::FileExists(record_->filePath) ? platform::OpenFile(record_->filePath, "rb") : nullptr;
        if (!f) {
            kv::ShowCodedMessage(codes.fileOpen, kCannotOpen);
            return Load::Failed;
        }
        const int fromFile = imaging::LoadPageFromFile(f, page, out);
        std::fclose(f);
        if (fromFile == imaging::kOk) return Load::Done;
        // Any failure of the direct read leads here, a missing page included, so only the inflated
        // data decides between NoSuchPage and an error.
        if (!ReadData(codes)) return Load::Failed;
        const int fromMemory = imaging::LoadPage(data_.data(), data_.size(), page, out);
        if (fromMemory == imaging::kOk) return Load::Done;
        // A page the file does not have: the collage ends at the file's last page.
        if (fromMemory == imaging::kErrorNoSuchPage && page > 1) return Load::NoSuchPage;
        kv::ShowCodedMessage(codes.wrongType, kWrongType);
        return Load::Failed;
    }

private:
    // Sets read_ only once the reader has run, so a refused allocation or a failed open is tried
    // again at the next page that needs the data.
    bool ReadData(const LoadCodes& codes) {
        if (read_) return true;
        const std::int64_t length = record_->dataLength;
        // The test for less than 1 comes first, since a negative length would turn into a huge
        // number in the unsigned casts after it.
        if (length < 1 || static_cast<std::uint64_t>(length) > imaging::kMaxImageBytes ||
            !imaging::AllocationAllowed(static_cast<std::size_t>(length))) {
            kv::ShowCodedMessage(codes.memory, kNoMemoryText);
            return false;
        }
        try {
            data_.resize(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            kv::ShowCodedMessage(codes.memory, kNoMemoryText);
            return false;
        }
        document::GzipReader reader(record_->filePath);
        if (!reader.IsOpen()) {
            kv::ShowCodedMessage(codes.zlibOpen, kCannotOpen);
            return false;
        }
        const long long n = reader.ReadFull(data_.data(), data_.size());
        // Cuts the buffer to the bytes that really came, so the loader never takes the zero-filled
        // rest for file data; an error or an empty read leaves it empty.
        data_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        read_ = true;
        return true;
    }

    const ImageRecord* record_;
    std::vector<unsigned char> data_;
    bool read_ = false;
};

// The record owns its display image. The old one is deleted first, so the new handle must be a
// different one; 0 leaves the record without an image.
void ReplaceDisplayImage(ImageRecord* record, imaging::ImageHandle image) {
    if (record->displayImage > 0) imaging::DeleteImage(record->displayImage);
    record->displayImage = image;
}

// Places one page with its top-left corner at (x, y), cut at its cell; 0, -1 or -1000.
int PlacePage(ImageRecord* record, imaging::ImageHandle page, int x, int y) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(page, &w, &h, &bits);
    // The buffer below holds three bytes per pixel and the collage has 24 bits, so a page of
    // another depth must be converted before it is read.
    if (bits != 24 && imaging::PromoteTo24(page) != imaging::kOk) {
        kv::ShowCodedMessage("11883", kWrongType);
        return -1;
    }
    // Pages are cut, not scaled: a 300 × 100 page in a 200 × 150 cell gives 200 × 100 pixels, and
    // the cell's lower 50 rows keep the background.
    const int cw = std::min(w, record->tileWidth);
    const int ch = std::min(h, record->tileHeight);
    if (cw < 1 || ch < 1) return 0;
    std::vector<unsigned char> pixels;
    const std::size_t bytes = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch) * 3;
    if (!imaging::AllocationAllowed(bytes)) {
        kv::ShowCodedMessage("11884", kWrongType);
        return -1000;
    }
    try {
        pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        kv::ShowCodedMessage("11884", kWrongType);
        return -1000;
    }
    // Both corners of a Rect belong to it, hence the - 1 here and in the write below.
    if (imaging::ReadPixelRect(page, imaging::Rect{0, 0, cw - 1, ch - 1}, pixels.data()) != imaging::kOk) {
        kv::ShowCodedMessage("11885", kWrongType);
        return -1000;
    }
    if (imaging::WritePixelRect(record->displayImage, imaging::Rect{x, y, x + cw - 1, y + ch - 1}, pixels.data()) !=
        imaging::kOk) {
        kv::ShowCodedMessage("11886", kWrongType);
        return -1000;
    }
    return 0;
}

int BuildTiles(ImageRecord* record, PageSource* source, bool negativeBackground) {
    const int columns = record->collageColumns, rows = record->collageRows;
    // Fewer cells than tiles would put pages outside the image.
    const long long width = static_cast<long long>(record->tileWidth) * columns;
    const long long height = static_cast<long long>(record->tileHeight) * rows;
    imaging::ImageHandle collage = 0;
    // Five tiles in 2 × 2 cells are refused here. The size limits are tested before CreateImage,
    // so the casts to int lose nothing.
    if (columns < 1 || rows < 1 || static_cast<long long>(columns) * rows < record->tileCount ||
        width > imaging::kMaxDimension || height > imaging::kMaxDimension ||
        imaging::CreateImage(static_cast<int>(width), static_cast<int>(height), 24, &collage) != imaging::kOk) {
        kv::ShowCodedMessage("12155", kCannotCreate);
        return -1;
    }
    // PlacePage writes into record->displayImage, so the empty collage replaces the old image
    // before any page is loaded.
    ReplaceDisplayImage(record, collage);
    // Inverting before the pages are placed changes only the background; the pages keep their own
    // values.
    if (negativeBackground && imaging::InvertImage(collage) != imaging::kOk) {
        kv::ShowCodedMessage("12156", kCannotCreate);
        ReplaceDisplayImage(record, 0);
        return -1;
    }
    for (int page = 1; page <= record->tileCount; ++page) {
        imaging::ImageHandle image = 0;
        const Load load = source->LoadPage(page, &image, kCollageCodes);
        // Running out of pages is no error: the remaining cells stay background and the collage
        // counts as built.
        if (load == Load::NoSuchPage) break;
        if (load == Load::Failed) return -1;
        // Cells count from 0 and fill row by row: with 3 columns page 5 is cell 4, in column 1 of
        // row 1, so its corner is at (tileWidth, tileHeight).
        const int cell = page - 1;
        const int placed = PlacePage(record, image, (cell % columns) * record->tileWidth,
                                     (cell / columns) * record->tileHeight);
        // Deleted before the result is looked at, so a failed placement does not leak the page.
        imaging::DeleteImage(image);
        if (placed != 0) return placed;
    }
    return 0;
}

}  // namespace

int BuildCollageImage(ImageRecord* record) {
    // One tile of a one-page file has nothing to rebuild and gives -1 without a message.
    if (!record || (record->tileCount == 1 && record->pageCount == 1)) return -1;
    const bool negativeBackground = kv::IniReadInt("serie", "Kollbk", 0, shell::KolvantoIniPath().c_str()) != 0;
    PageSource source(record);
    if (record->tileCount <= 1) {
        // The shown image goes only once its replacement is there: a failed load leaves the
        // window something to show.
        imaging::ImageHandle page = 0;
        if (source.LoadPage(1, &page, kSingleCodes) != Load::Done) return -1;
        ReplaceDisplayImage(record, page);
    } else {
        const int built = BuildTiles(record, &source, negativeBackground);
        if (built != 0) return built;
    }
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(record->displayImage, &w, &h, &bits);
    record->width = w;
    record->height = h;
    record->bitsPerPixel = bits;
    // Each entry starts at zero, so one that GetPaletteEntry leaves unfilled is stored as black.
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e{};
        imaging::GetPaletteEntry(record->displayImage, i, &e);
        record->loadedPalette[i] = RgbEntry{e.red, e.green, e.blue};
    }
    return 0;
}

}  // namespace processing
