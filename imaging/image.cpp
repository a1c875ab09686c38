#include "imaging/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "imaging/allocation_watch.h"
#include "imaging/image_internal.h"

namespace imaging {
namespace detail {
namespace {

std::mutex tableMutex;
std::unordered_map<ImageHandle, ImagePtr> table;
ImageHandle lastHandle = 0;

bool InsideImage(const Image& image, const Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           r.right < image.width && r.bottom < image.height;
}

Rect WholeImage(const Image& image) { return {0, 0, image.width - 1, image.height - 1}; }

int BytesPerBufferPixel(int bits) { return bits <= 8 ? 1 : bits / 8; }

// Grey palettes whose entries rise or fall steadily can be interpolated on the indices.
bool PaletteIsMonotonicGrey(const Image& image) {
    if (!PaletteIsGrey(image)) return false;
    const int n = image.PaletteSize();
    bool rising = true;
    bool falling = true;
    for (int i = 1; i < n; ++i) {
        if (image.palette[i].red < image.palette[i - 1].red) rising = false;
        if (image.palette[i].red > image.palette[i - 1].red) falling = false;
    }
    return rising || falling;
}

void ResizeNearest(const Image& src, Image& dst) {
    std::vector<int> xs(dst.width);
    for (int x = 0; x < dst.width; ++x)
        xs[x] = static_cast<int>(static_cast<long long>(x) * src.width / dst.width);
    const int bpp = src.bits >= 8 ? src.bits / 8 : 0;
    for (int y = 0; y < dst.height; ++y) {
        const std::uint8_t* s = src.Row(static_cast<int>(static_cast<long long>(y) * src.height / dst.height));
        std::uint8_t* d = dst.Row(y);
        if (bpp == 0) {
            for (int x = 0; x < dst.width; ++x) SetIndexAt(d, x, src.bits, IndexAt(s, xs[x], src.bits));
        } else {
            for (int x = 0; x < dst.width; ++x) std::memcpy(d + x * bpp, s + xs[x] * bpp, bpp);
        }
    }
}

// Bilinear on each sample (8-bit indices of a grey ramp, 16-bit values, 24-bit channels).
void ResizeBilinear(const Image& src, Image& dst) {
    struct Tap {
        int i0, i1;
        double f;
    };
    auto taps = [](int from, int to) {
        std::vector<Tap> t(to);
        for (int i = 0; i < to; ++i) {
            double p = (i + 0.5) * from / to - 0.5;
            p = std::clamp(p, 0.0, static_cast<double>(from - 1));
            const int i0 = static_cast<int>(p);
            t[i] = {i0, std::min(i0 + 1, from - 1), p - i0};
        }
        return t;
    };
    const std::vector<Tap> tx = taps(src.width, dst.width);
    const std::vector<Tap> ty = taps(src.height, dst.height);
    const int channels = src.bits == 24 ? 3 : 1;
    auto sample = [&](const std::uint8_t* row, int x, int c) -> double {
        if (src.bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * x, 2);
            return v;
        }
        return row[x * channels + c];
    };
    for (int y = 0; y < dst.height; ++y) {
        const std::uint8_t* r0 = src.Row(ty[y].i0);
        const std::uint8_t* r1 = src.Row(ty[y].i1);
        const double fy = ty[y].f;
        std::uint8_t* d = dst.Row(y);
        for (int x = 0; x < dst.width; ++x) {
            const Tap& t = tx[x];
            for (int c = 0; c < channels; ++c) {
                const double top = sample(r0, t.i0, c) * (1 - t.f) + sample(r0, t.i1, c) * t.f;
                const double bottom = sample(r1, t.i0, c) * (1 - t.f) + sample(r1, t.i1, c) * t.f;
                const double v = top * (1 - fy) + bottom * fy + 0.5;
                if (src.bits == 16) {
                    const auto w = static_cast<std::uint16_t>(std::min(v, 65535.0));
                    std::memcpy(d + 2 * x, &w, 2);
                } else {
                    d[x * channels + c] = static_cast<std::uint8_t>(std::min(v, 255.0));
                }
            }
        }
    }
}

int CreateDetached(int width, int height, int bits, bool cleared, ImagePtr* out) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return kErrorArgument;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) return kErrorArgument;
    const std::size_t stride = StrideFor(width, bits);
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    if (bytes > kMaxImageBytes || !AllocationAllowed(bytes)) return kErrorNoMemory;
    auto* raw = static_cast<std::uint8_t*>(cleared ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (!raw) return kErrorNoMemory;
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->bits = bits;
    image->stride = stride;
    image->pixels = std::shared_ptr<std::uint8_t>(raw, [](std::uint8_t* p) { std::free(p); });
    SetGreyRamp(*image);
    image->imageRect = WholeImage(*image);
    image->deviceRect = image->imageRect;
    *out = std::move(image);
    return kOk;
}

}  // namespace

int NewImage(int width, int height, int bits, ImagePtr* out) { return CreateDetached(width, height, bits, true, out); }

int NewImageUncleared(int width, int height, int bits, ImagePtr* out) {
    return CreateDetached(width, height, bits, false, out);
}

ImageHandle Register(ImagePtr image) {
    std::lock_guard lock(tableMutex);
    // Handles are not reused soon, so a stale handle is invalid rather than someone else's.
    for (int tries = 0; tries < 1000000; ++tries) {
        lastHandle = lastHandle >= 0x7FFFFFFF ? 1 : lastHandle + 1;
        if (!table.count(lastHandle)) {
            table.emplace(lastHandle, std::move(image));
            return lastHandle;
        }
    }
    return 0;
}

ImagePtr Lookup(ImageHandle handle) {
    if (handle <= 0) return nullptr;
    std::lock_guard lock(tableMutex);
    auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

void ReplacePixels(Image& target, Image&& source) {
    target.width = source.width;
    target.height = source.height;
    target.bits = source.bits;
    target.stride = source.stride;
    target.pixels = std::move(source.pixels);
    target.palette = source.palette;
    target.imageRect = WholeImage(target);
}

void SetGreyRamp(Image& image) {
    const int n = image.PaletteSize();
    image.palette = {};
    for (int i = 0; i < n; ++i) {
        const auto g = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        image.palette[i] = {g, g, g};
    }
}

bool PaletteIsGrey(const Image& image) {
    const int n = image.PaletteSize();
    for (int i = 0; i < n; ++i) {
        const PaletteEntry& e = image.palette[i];
        if (e.red != e.green || e.green != e.blue) return false;
    }
    return true;
}

bool PaletteIsRamp(const Image& image) {
    const int n = image.PaletteSize();
    for (int i = 0; i < n; ++i) {
        const auto g = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        if (image.palette[i] != PaletteEntry{g, g, g}) return false;
    }
    return n > 0;
}

}  // namespace detail

using detail::Image;
using detail::ImagePtr;
using detail::Lookup;

int CreateImage(int width, int height, int bitsPerPixel, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    ImagePtr image;
    if (int rc = detail::NewImage(width, height, bitsPerPixel, &image); rc != kOk) return rc;
    *out = detail::Register(std::move(image));
    return *out ? kOk : kErrorNoMemory;
}

int DuplicateImage(ImageHandle source, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    ImagePtr s = Lookup(source);
    if (!s) return kErrorInvalidHandle;
    ImagePtr copy;
    if (int rc = detail::NewImage(s->width, s->height, s->bits, &copy); rc != kOk) return rc;
    std::memcpy(copy->pixels.get(), s->pixels.get(), s->stride * static_cast<std::size_t>(s->height));
    copy->palette = s->palette;
    copy->resolution = s->resolution;
    *out = detail::Register(std::move(copy));
    return *out ? kOk : kErrorNoMemory;
}

int DeleteImage(ImageHandle image) {
    if (image <= 0) return kErrorInvalidHandle;
    ImagePtr doomed;  // released outside the lock
    std::lock_guard lock(detail::tableMutex);
    auto it = detail::table.find(image);
    if (it == detail::table.end()) return kErrorInvalidHandle;
    doomed = std::move(it->second);
    detail::table.erase(it);
    return kOk;
}

bool IsValidImage(ImageHandle image) { return Lookup(image) != nullptr; }

int GetImageSize(ImageHandle image, int* width, int* height, int* bitsPerPixel) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (width) *width = p->width;
    if (height) *height = p->height;
    if (bitsPerPixel) *bitsPerPixel = p->bits;
    return kOk;
}

int GetImageRect(ImageHandle image, Rect* rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!rect) return kErrorArgument;
    *rect = p->imageRect;
    return kOk;
}

int SetImageRect(ImageHandle image, const Rect& rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    p->imageRect = rect;
    return kOk;
}

int GetDeviceRect(ImageHandle image, Rect* rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!rect) return kErrorArgument;
    *rect = p->deviceRect;
    return kOk;
}

int SetDeviceRect(ImageHandle image, const Rect& rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    p->deviceRect = rect;
    return kOk;
}

int GetImageBits(ImageHandle image, ImageBits* bits) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!bits) return kErrorArgument;
    bits->data = p->pixels.get();
    bits->width = p->width;
    bits->height = p->height;
    bits->bitsPerPixel = p->bits;
    bits->stride = p->stride;
    bits->keep = p->pixels;
    return kOk;
}

int ReadPixelRect(ImageHandle image, const Rect& rect, void* buffer) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!buffer || !detail::InsideImage(*p, rect)) return kErrorArgument;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const int bpp = detail::BytesPerBufferPixel(p->bits);
    const std::size_t rowBytes = static_cast<std::size_t>(rect.Width()) * bpp;
    for (int y = rect.top; y <= rect.bottom; ++y, out += rowBytes) {
        const std::uint8_t* row = p->Row(y);
        if (p->bits < 8) {
            for (int x = rect.left; x <= rect.right; ++x)
                out[x - rect.left] = static_cast<std::uint8_t>(detail::IndexAt(row, x, p->bits));
        } else {
            std::memcpy(out, row + static_cast<std::size_t>(rect.left) * bpp, rowBytes);
        }
    }
    return kOk;
}

int WritePixelRect(ImageHandle image, const Rect& rect, const void* buffer) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!buffer || !detail::InsideImage(*p, rect)) return kErrorArgument;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const int bpp = detail::BytesPerBufferPixel(p->bits);
    const std::size_t rowBytes = static_cast<std::size_t>(rect.Width()) * bpp;
    for (int y = rect.top; y <= rect.bottom; ++y, in += rowBytes) {
        std::uint8_t* row = p->Row(y);
        if (p->bits < 8) {
            for (int x = rect.left; x <= rect.right; ++x)
                detail::SetIndexAt(row, x, p->bits, in[x - rect.left]);
        } else {
            std::memcpy(row + static_cast<std::size_t>(rect.left) * bpp, in, rowBytes);
        }
    }
    return kOk;
}

int ReadPixel(ImageHandle image, int x, int y, PixelValue* pixel) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!pixel || x < 0 || y < 0 || x >= p->width || y >= p->height) return kErrorArgument;
    const std::uint8_t* row = p->Row(y);
    const PaletteEntry c = detail::ColourAt(*p, row, x);
    pixel->red = c.red;
    pixel->green = c.green;
    pixel->blue = c.blue;
    if (p->bits == 16) {
        std::memcpy(&pixel->value, row + 2 * x, 2);
    } else if (p->bits == 24) {
        pixel->value = 0;
    } else {
        pixel->value = static_cast<std::uint16_t>(detail::IndexAt(row, x, p->bits));
    }
    return kOk;
}

int GetPaletteEntry(ImageHandle image, int index, PaletteEntry* entry) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits > 8) return kErrorUnsupportedDepth;
    if (!entry || index < 0 || index >= p->PaletteSize()) return kErrorArgument;
    *entry = p->palette[index];
    return kOk;
}

int SetPaletteEntry(ImageHandle image, int index, const PaletteEntry& entry) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits > 8) return kErrorUnsupportedDepth;
    if (index < 0 || index >= p->PaletteSize()) return kErrorArgument;
    p->palette[index] = entry;
    return kOk;
}

int SetGreyPalette(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits > 8) return kErrorUnsupportedDepth;
    detail::SetGreyRamp(*p);
    return kOk;
}

bool IsGreyImage(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return false;
    if (p->bits == 16) return true;
    if (p->bits == 24) return false;
    return detail::PaletteIsGrey(*p);
}

int ConvertToGrey(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    ImagePtr grey;
    if (int rc = detail::NewImage(p->width, p->height, 8, &grey); rc != kOk) return rc;
    std::array<std::uint8_t, 256> lut{};
    for (int i = 0; i < p->PaletteSize(); ++i)
        lut[i] = detail::Luminance(p->palette[i].red, p->palette[i].green, p->palette[i].blue);
    for (int y = 0; y < p->height; ++y) {
        const std::uint8_t* s = p->Row(y);
        std::uint8_t* d = grey->Row(y);
        for (int x = 0; x < p->width; ++x) {
            if (p->bits == 24) {
                d[x] = detail::Luminance(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
            } else if (p->bits == 16) {
                std::uint16_t v;
                std::memcpy(&v, s + 2 * x, 2);
                d[x] = static_cast<std::uint8_t>(v >> 8);
            } else {
                d[x] = lut[detail::IndexAt(s, x, p->bits)];
            }
        }
    }
    detail::ReplacePixels(*p, std::move(*grey));
    return kOk;
}

int PromoteTo24(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits == 24) return kOk;
    ImagePtr colour;
    if (int rc = detail::NewImage(p->width, p->height, 24, &colour); rc != kOk) return rc;
    for (int y = 0; y < p->height; ++y) {
        const std::uint8_t* s = p->Row(y);
        std::uint8_t* d = colour->Row(y);
        for (int x = 0; x < p->width; ++x) {
            const PaletteEntry c = detail::ColourAt(*p, s, x);
            d[3 * x] = c.blue;
            d[3 * x + 1] = c.green;
            d[3 * x + 2] = c.red;
        }
    }
    detail::ReplacePixels(*p, std::move(*colour));
    return kOk;
}

int ExchangeRedBlue(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits == 24) {
        for (int y = 0; y < p->height; ++y) {
            std::uint8_t* r = p->Row(y);
            for (int x = 0; x < p->width; ++x) std::swap(r[3 * x], r[3 * x + 2]);
        }
    } else if (p->bits <= 8) {
        for (int i = 0; i < p->PaletteSize(); ++i) std::swap(p->palette[i].red, p->palette[i].blue);
    }
    return kOk;
}

int InvertImage(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // The complement of every used bit is the complement of every value at every depth.
    const std::size_t used = (static_cast<std::size_t>(p->width) * p->bits + 7) / 8;
    for (int y = 0; y < p->height; ++y) {
        std::uint8_t* r = p->Row(y);
        for (std::size_t i = 0; i < used; ++i) r[i] = static_cast<std::uint8_t>(~r[i]);
    }
    return kOk;
}

int SubtractImage(ImageHandle target, int x, int y, ImageHandle source, const Rect& sourceRect) {
    ImagePtr t = Lookup(target);
    ImagePtr s = Lookup(source);
    if (!t || !s) return kErrorInvalidHandle;
    if (t->bits != s->bits || (t->bits != 8 && t->bits != 16 && t->bits != 24)) return kErrorUnsupportedDepth;
    if (!detail::InsideImage(*s, sourceRect)) return kErrorArgument;
    const int bpp = t->bits / 8;
    for (int j = 0; j < sourceRect.Height(); ++j) {
        const int ty = y + j;
        if (ty < 0 || ty >= t->height) continue;
        const std::uint8_t* sr = s->Row(sourceRect.top + j);
        std::uint8_t* tr = t->Row(ty);
        for (int i = 0; i < sourceRect.Width(); ++i) {
            const int tx = x + i;
            if (tx < 0 || tx >= t->width) continue;
            const int sx = sourceRect.left + i;
            if (t->bits == 16) {
                std::uint16_t a, b;
                std::memcpy(&a, tr + 2 * tx, 2);
                std::memcpy(&b, sr + 2 * sx, 2);
                const std::uint16_t d = a > b ? static_cast<std::uint16_t>(a - b) : 0;
                std::memcpy(tr + 2 * tx, &d, 2);
            } else {
                for (int c = 0; c < bpp; ++c) {
                    const int a = tr[tx * bpp + c];
                    const int b = sr[sx * bpp + c];
                    tr[tx * bpp + c] = static_cast<std::uint8_t>(a > b ? a - b : 0);
                }
            }
        }
    }
    return kOk;
}

int CropImage(ImageHandle image, const Rect& rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!detail::InsideImage(*p, rect)) return kErrorArgument;
    ImagePtr part;
    if (int rc = detail::NewImage(rect.Width(), rect.Height(), p->bits, &part); rc != kOk) return rc;
    for (int y = 0; y < part->height; ++y) {
        const std::uint8_t* s = p->Row(rect.top + y);
        std::uint8_t* d = part->Row(y);
        if (p->bits < 8) {
            for (int x = 0; x < part->width; ++x) detail::SetIndexAt(d, x, p->bits, detail::IndexAt(s, rect.left + x, p->bits));
        } else {
            const int bpp = p->bits / 8;
            std::memcpy(d, s + static_cast<std::size_t>(rect.left) * bpp, static_cast<std::size_t>(part->width) * bpp);
        }
    }
    part->palette = p->palette;
    detail::ReplacePixels(*p, std::move(*part));
    return kOk;
}

int ResizeImage(ImageHandle image, int width, int height) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    ImagePtr resized;
    if (int rc = detail::NewImage(width, height, p->bits, &resized); rc != kOk) return rc;
    const bool smooth = p->bits == 24 || p->bits == 16 || (p->bits == 8 && detail::PaletteIsMonotonicGrey(*p));
    if (smooth) {
        detail::ResizeBilinear(*p, *resized);
    } else {
        detail::ResizeNearest(*p, *resized);
    }
    resized->palette = p->palette;
    detail::ReplacePixels(*p, std::move(*resized));
    return kOk;
}

int GetResolution(ImageHandle image, Resolution* resolution) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!resolution) return kErrorArgument;
    *resolution = p->resolution;
    return kOk;
}

int SetResolution(ImageHandle image, const Resolution& resolution) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (resolution.unit < 1 || resolution.unit > 6) return kErrorArgument;
    p->resolution = resolution;
    return kOk;
}

}  // namespace imaging
