// TIFF through libtiff: pages read from memory (grey, palette and RGB strips directly,
// everything else through libtiff's RGBA reader), pages written uncompressed to a file.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>

#include "imaging/allocation_watch.h"
#include "imaging/codecs.h"
#include "platform/whole_file.h"

namespace imaging::detail {
namespace {

// --- libtiff on memory and on a FILE ---

struct Memory {
    // Borrowed, not copied: the buffer has to outlive the TIFF handle that reads from it.
    const std::uint8_t* data;
    std::size_t size;
    // May lie beyond `size` after a seek; MemoryRead then delivers nothing.
    toff_t position = 0;
};

// Near the end it delivers what is left and returns that smaller count, from which libtiff can
// tell that the data is cut short.
tmsize_t MemoryRead(thandle_t h, void* out, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    if (n <= 0 || m->position >= m->size) return 0;
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), m->size - m->position);
    std::memcpy(out, m->data + m->position, take);
    m->position += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return 0; }
// The offset type is unsigned, so a backward step arrives as a huge number and the addition wraps
// to the right place: from 100, a step of -20 gives 80. The target is not checked here but in
// MemoryRead.
toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    const toff_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
    m->position = base + offset;
    return m->position;
}
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t h) { return static_cast<Memory*>(h)->size; }
// Offers the whole buffer as a ready mapping, so libtiff can take strips from it directly instead
// of going through MemoryRead. There is nothing to undo in MemoryUnmap.
int MemoryMap(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<Memory*>(h);
    *base = const_cast<std::uint8_t*>(m->data);
    *size = m->size;
    return 1;
}
void MemoryUnmap(thandle_t, void*, toff_t) {}

struct Report {
    // Set by the handlers below and not reset, so one look after a series of libtiff calls covers
    // all of them.
    bool failed = false;
};

// libtiff passes the Report given to Options as `user`. Recording the error there matters because
// some calls report damage and still return success.
int OnError(TIFF*, void* user, const char*, const char*, va_list) {
    if (user) static_cast<Report*>(user)->failed = true;
    return 1;  // handled: nothing printed
}
// Warnings are mostly harmless oddities, but libtiff also warns when a tag's data lies past
// the end of the file and then goes on without the tag.
int OnWarning(TIFF*, void* user, const char*, const char* format, va_list) {
    // Looks at the format before its arguments are filled in, so a tag name or other text from the
    // file cannot trigger it.
    if (user && format && std::strstr(format, "IO error")) static_cast<Report*>(user)->failed = true;
    return 1;
}

// Options that keep libtiff quiet and bound its allocations.
struct Options {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The Report must outlive the TIFF handle opened with these options, as the handlers go on
    // writing to it.
    explicit Options(Report* report) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, report);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, report);
        // Caps any single allocation libtiff makes, so sizes declared in a file cannot demand more
        // than the largest image allowed.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
    }
    // libtiff copies the settings when it opens a handle, so the options may be freed while that
    // handle is still in use.
    ~Options() { TIFFOpenOptionsFree(options); }
    // A copy would free the same options twice.
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The handle keeps both pointers. Callers declare the Memory and the Report before the TiffPtr, so
// that the handle is closed before they go away. The result is null when libtiff cannot open the
// data.
TiffPtr OpenMemory(Memory* m, Report* report) {
    Options o(report);
    return TiffPtr(TIFFClientOpenExt("memory", "r", m, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                                     MemoryMap, MemoryUnmap, o.options));
}

// libtiff seeks before every strip; a real fseek flushes the stream (and glibc then reads
// and stats), so seeks to where the stream already is are skipped. A change between reading
// and writing always seeks, as the C library requires.
struct FileHandle {
    std::FILE* file;
    // Mirrors the stream's own offset without asking for it; reads, writes and seeks must all keep
    // it in step, or FileSeek would skip seeks that are needed.
    toff_t position = 0;
    toff_t end = 0;  // the file's size, kept up to date so that seeks to the end cost nothing
    enum class Last { Seek, Read, Write } last = Last::Seek;
};

tmsize_t FileRead(thandle_t h, void* out, tmsize_t n) {
    auto* f = static_cast<FileHandle*>(h);
    // The stream is already at this offset; the seek is there only because C demands one between
    // writing and reading.
    if (f->last == FileHandle::Last::Write && std::fseek(f->file, static_cast<long>(f->position), SEEK_SET) != 0) return -1;
    const std::size_t got = std::fread(out, 1, static_cast<std::size_t>(n), f->file);
    // Advances by what was really read, so a short read leaves the position correct.
    f->position += got;
    f->last = FileHandle::Last::Read;
    return static_cast<tmsize_t>(got);
}
tmsize_t FileWrite(thandle_t h, void* in, tmsize_t n) {
    auto* f = static_cast<FileHandle*>(h);
    if (f->last == FileHandle::Last::Read && std::fseek(f->file, static_cast<long>(f->position), SEEK_SET) != 0) return -1;
    const std::size_t put = std::fwrite(in, 1, static_cast<std::size_t>(n), f->file);
    f->position += put;
    // Grows only when a write passes the old end; overwriting earlier bytes leaves the size as it
    // was.
    f->end = std::max(f->end, f->position);
    f->last = FileHandle::Last::Write;
    return static_cast<tmsize_t>(put);
}
toff_t FileSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<FileHandle*>(h);
    const toff_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->position + offset : f->end + offset;
    // `last` is deliberately left alone here: if a read is followed by a write at the same place,
    // FileWrite still sees Read and makes the required seek.
    if (target == f->position) return target;
    if (std::fseek(f->file, static_cast<long>(target), SEEK_SET) != 0) return static_cast<toff_t>(-1);
    // The position is taken from the stream and not from the request, so the mirror matches where
    // the stream really is.
    const long now = std::ftell(f->file);
    if (now < 0) return static_cast<toff_t>(-1);
    f->position = static_cast<toff_t>(now);
    f->last = FileHandle::Last::Seek;
    return f->position;
}
int FileKeepOpen(thandle_t) { return 0; }  // the caller closes a file it only lent for reading
toff_t FileSize(thandle_t h) { return static_cast<FileHandle*>(h)->end; }
// Returning 0 says that no mapping is available, which makes libtiff use the read callback.
int FileMap(thandle_t, void**, toff_t*) { return 0; }
void FileUnmap(thandle_t, void*, toff_t) {}

// Pages are written through the program's one file writer, which the caller commits.
tmsize_t WriterRead(thandle_t h, void* out, tmsize_t n) {
    return static_cast<tmsize_t>(static_cast<platform::WholeFileWriter*>(h)->Read(out, static_cast<std::size_t>(n)));
}
// The writer reports only success or failure, so the answer is either the full count or -1, not a
// partial count.
tmsize_t WriterWrite(thandle_t h, void* in, tmsize_t n) {
    return static_cast<platform::WholeFileWriter*>(h)->Write(in, static_cast<std::size_t>(n)) ? n : -1;
}
toff_t WriterSeek(thandle_t h, toff_t offset, int whence) {
    return static_cast<toff_t>(
        static_cast<platform::WholeFileWriter*>(h)->Seek(static_cast<std::int64_t>(offset), whence));
}
// TIFFClose ends up here, but the writer stays open because its owner still has to commit it.
int WriterClose(thandle_t) { return 0; }
toff_t WriterSize(thandle_t h) { return static_cast<toff_t>(static_cast<platform::WholeFileWriter*>(h)->Written()); }

// --- Reading ---

// Colour maps hold 16-bit values; some writers put 8-bit values there.
bool TakeColourMap(TIFF* tif, int bits, Image& image) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    // One entry per possible index in each of the three channels: 16 for 4 bits.
    const int n = 1 << bits;
    bool eightBit = true;
    // A single value above 255 in any channel marks the whole table as 16-bit, and then the high
    // byte is kept: 65280 becomes 255. If none is above, the values are used as they are.
    for (int i = 0; i < n; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
    const int shift = eightBit ? 0 : 8;
    for (int i = 0; i < n; ++i)
        image.palette[i] = {static_cast<std::uint8_t>(r[i] >> shift), static_cast<std::uint8_t>(g[i] >> shift),
                            static_cast<std::uint8_t>(b[i] >> shift)};
    return true;
}

void TakeResolution(TIFF* tif, Image& image) {
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    // Both axes are required; with one missing the image keeps the resolution it already has.
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) return;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Written as a negated comparison so that a NaN from the file is rejected as well.
    if (!(x > 0) || !(y > 0) || x > 1e9f || y > 1e9f) return;
    if (unit == RESUNIT_CENTIMETER) {
        // Per metre keeps centimetre values with two decimals exact.
        image.resolution = PerMetreResolution(std::lround(x * 100.0), std::lround(y * 100.0));
    } else {
        image.resolution = PerInchResolution(x, y);
        // The file names no unit, so the two values only give a ratio; unit 1 is what
        // PutResolution writes back as RESUNIT_NONE.
        if (unit != RESUNIT_INCH && image.resolution.unit == 3) image.resolution.unit = 1;
    }
}

// The page's strips or tiles must be in the file and hold what the page declares (uncompressed:
// all of it; compressed: at most kCompressionRatio bytes from each stored byte, CCITT fax
// coding of 1-bit pages far more), so that a small file cannot make us build a large page.
constexpr std::uint64_t kCompressionRatio = 4096;
constexpr std::uint64_t kFaxRatio = std::uint64_t{1} << 16;

// Compares what the page would decode to with the bytes really stored for it. ReadPage calls this
// before it allocates the image, so the declared dimensions alone cannot cause a large allocation.
bool StripsHoldThePage(TIFF* tif, std::uint64_t fileSize) {
    std::uint32_t height = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG, spp = 1;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // With separate planes a scan line covers one sample, so the lines count once per plane. The
    // number of tiles already includes the planes.
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const std::uint64_t declared = TIFFIsTiled(tif) ? TIFFTileSize64(tif) * TIFFNumberOfTiles(tif)
                                                    : TIFFScanlineSize64(tif) * height * planes;
    // libtiff's size functions also give 0 when the size cannot be computed, for instance on
    // overflow.
    if (declared == 0) return false;
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        const std::uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &failed);
        // Testing the offset first keeps the subtraction from wrapping, and comparing against the
        // remainder avoids an overflow in offset + bytes.
        if (failed || offset > fileSize || bytes > fileSize - offset) return false;
        stored += bytes;
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_NONE) return stored >= declared;
    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    // Dividing the declared size, instead of multiplying the stored one, cannot overflow. A page
    // of 10,000,000 bytes needs at least 10,000,000 / 4096 = 2441 stored bytes; for fax coding 152
    // are enough.
    return declared / (fax ? kFaxRatio : kCompressionRatio) <= stored;
}

int ReadThroughRgba(TIFF* tif, int w, int h, ImagePtr* out) {
    char message[1024];
    // libtiff checks here whether its RGBA reader knows this layout, which separates an
    // unsupported page from a damaged one.
    if (!TIFFRGBAImageOK(tif, message)) return kErrorUnknownFormat;
    const std::size_t rasterBytes = static_cast<std::size_t>(w) * h * 4;
    // The raster exists alongside the image and takes four bytes per pixel, so it is put to the
    // allocation watch separately.
    if (rasterBytes > kMaxImageBytes || !AllocationAllowed(rasterBytes)) return kErrorNoMemory;
    ImagePtr image;
    if (int rc = NewImage(w, h, 24, &image); rc != kOk) return rc;
    // The nothrow form turns a failed allocation into a return code instead of an exception.
    std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(w) * h]);
    if (!raster) return kErrorNoMemory;
    // Top-left orientation puts row 0 first, as the image wants it. The final 0 lets libtiff go on
    // after a decoding error; the error is still recorded in the Report, and DecodeOpened refuses
    // the page for it.
    if (!TIFFReadRGBAImageOriented(tif, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), raster.get(),
                                   ORIENTATION_TOPLEFT, 0))
        return kErrorCorruptData;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = image->Row(y);
        const std::uint32_t* src = raster.get() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            // The raster's alpha is dropped, and blue goes first as in other 24-bit rows.
            row[3 * x] = static_cast<std::uint8_t>(TIFFGetB(src[x]));
            row[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(src[x]));
            row[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(src[x]));
        }
    }
    *out = std::move(image);
    return kOk;
}

// fromFile: libtiff reads the file instead of its bytes in memory; pages that only libtiff's
// RGBA reader takes are then left to the caller (kTiffReadFromMemory), as that reader refuses
// small uncompressed tiles of a file it has not mapped.
int ReadPage(TIFF* tif, std::uint64_t fileSize, bool fromFile, ImagePtr* out) {
    std::uint32_t width = 0, height = 0;
    // The initial values match the TIFF defaults; `photometric` has none and is settled by the
    // lookup and its fallback below.
    std::uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return kErrorCorruptData;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Checked while still unsigned, so that the conversion to int below cannot turn a huge value
    // negative.
    if (width < 1 || height < 1 || width > static_cast<std::uint32_t>(kMaxDimension) ||
        height > static_cast<std::uint32_t>(kMaxDimension))
        return kErrorCorruptData;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (!StripsHoldThePage(tif, fileSize)) return kErrorCorruptData;

    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    const bool rgb = photometric == PHOTOMETRIC_RGB;
    // Samples beyond the third, such as alpha, do not rule out the direct way for RGB; they are
    // stepped over when the rows are converted.
    const bool direct = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT &&
                        ((spp == 1 && grey && (bps == 1 || bps == 4 || bps == 8 || bps == 16)) ||
                         (spp == 1 && palette && (bps == 1 || bps == 4 || bps == 8)) ||
                         (spp >= 3 && rgb && (bps == 8 || bps == 16)));
    ImagePtr image;
    if (!direct) {
        if (fromFile) return kTiffReadFromMemory;
        if (int rc = ReadThroughRgba(tif, w, h, &image); rc != kOk) return rc;
    } else {
        const int bits = rgb ? 24 : bps;
        const tmsize_t scanline = TIFFScanlineSize(tif);
        const tmsize_t stripSize = TIFFStripSize(tif);
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A missing tag defaults to the largest 32-bit value, meaning one strip for the whole
        // page, and is cut to the height. The lower bound turns a stored 0 into 1; without it the
        // strip loop would not advance.
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
        // Rows laid out as ours are decoded in place; others go through a strip buffer. In place
        // every byte of the image is read, so it need not be cleared first.
        const bool inPlace = !rgb && scanline > 0 && static_cast<std::size_t>(scanline) == StrideFor(w, bits) &&
                             !(bps == 16 && photometric == PHOTOMETRIC_MINISWHITE);
        if (int rc = inPlace ? NewImageUncleared(w, h, bits, &image) : NewImage(w, h, bits, &image); rc != kOk)
            return rc;
        if (scanline <= 0 || stripSize <= 0 || static_cast<std::size_t>(stripSize) > kMaxImageBytes)
            return kErrorCorruptData;
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        std::unique_ptr<std::uint8_t[]> strip;
        if (!inPlace) {
            if (!AllocationAllowed(static_cast<std::size_t>(stripSize))) return kErrorNoMemory;
            strip.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(stripSize)]);
            if (!strip) return kErrorNoMemory;
        }
        // The two lengths can differ through padding, so the copy takes the shorter one and stays
        // inside both buffers.
        const std::size_t rowBytes = std::min(static_cast<std::size_t>(scanline), image->stride);
        for (std::uint32_t y0 = 0; y0 < height; y0 += rowsPerStrip) {
            // The last strip may have fewer rows: a height of 100 with 32 rows per strip leaves 4.
            const std::uint32_t rows = std::min(rowsPerStrip, height - y0);
            const tmsize_t want = static_cast<tmsize_t>(rows) * scanline;
            // Keeps the decoded rows within the strip buffer, which has exactly `stripSize` bytes.
            if (want > stripSize) return kErrorCorruptData;
            const std::uint32_t index = TIFFComputeStrip(tif, y0, 0);
            // An uncompressed strip shorter than its rows: libtiff refuses it when it decodes
            // from memory, but would read the bytes after it from a file.
            if (compression == COMPRESSION_NONE && TIFFGetStrileByteCount(tif, index) < static_cast<std::uint64_t>(want))
                return kErrorCorruptData;
            // Fails on an error, which is returned as -1, as well as on a strip that decodes to
            // fewer bytes than its rows need. In place this also guarantees that no uncleared
            // image memory is left behind.
            if (TIFFReadEncodedStrip(tif, index, inPlace ? image->Row(static_cast<int>(y0)) : strip.get(), want) < want)
                return kErrorCorruptData;
            if (inPlace) continue;
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* src = strip.get() + static_cast<std::size_t>(r) * scanline;
                std::uint8_t* row = image->Row(static_cast<int>(y0 + r));
                if (!rgb) {
                    std::memcpy(row, src, rowBytes);
                    // 16-bit grey has no palette that could express the reversed scale, so the
                    // samples themselves are inverted. Smaller depths keep their samples and get a
                    // reversed palette further down.
                    if (bps == 16 && photometric == PHOTOMETRIC_MINISWHITE)
                        for (int x = 0; x < w; ++x) SetSample16(row, x, static_cast<std::uint16_t>(65535 - Sample16(row, x)));
                } else if (bps == 8) {
                    for (int x = 0; x < w; ++x) {
                        // `spp` is the step from pixel to pixel, so a fourth sample is passed
                        // over. The order is turned from red first to blue first.
                        row[3 * x] = src[spp * x + 2];
                        row[3 * x + 1] = src[spp * x + 1];
                        row[3 * x + 2] = src[spp * x];
                    }
                } else {
                    for (int x = 0; x < w; ++x) {
                        // Keeps the high byte of each 16-bit sample: 0xABCD becomes 0xAB.
                        row[3 * x] = static_cast<std::uint8_t>(Sample16(src, spp * x + 2) >> 8);
                        row[3 * x + 1] = static_cast<std::uint8_t>(Sample16(src, spp * x + 1) >> 8);
                        row[3 * x + 2] = static_cast<std::uint8_t>(Sample16(src, spp * x) >> 8);
                    }
                }
            }
        }
        if (palette) {
            // The colour map fills only as many entries as the depth can address; the rest are
            // reset.
            image->palette = {};
            if (!TakeColourMap(tif, bps, *image)) return kErrorCorruptData;
        } else if (photometric == PHOTOMETRIC_MINISWHITE && bps <= 8) {
            const int n = 1 << bps;
            for (int i = 0; i < n; ++i) {
                // A falling ramp from 255 to 0. With 16 entries, index 5 gives 255 - 5 * 255 / 15
                // = 170.
                const auto g = static_cast<std::uint8_t>(255 - i * 255 / (n - 1));
                image->palette[i] = {g, g, g};
            }
        }
    }
    TakeResolution(tif, *image);
    *out = std::move(image);
    return kOk;
}

// --- Writing ---

void PutResolution(TIFF* tif, const Resolution& r) {
    // Decides the unit tag only; the values are brought to that unit in `value` below. Any other
    // unit is written as RESUNIT_NONE.
    const bool inch = r.unit == 3 || r.unit == 5;
    const bool metric = r.unit == 2 || r.unit == 4 || r.unit == 6;
    auto value = [&](bool x) {
        // An axis without a positive numerator and denominator counts as 0, which avoids a
        // division by zero and makes the check below leave out all three tags.
        const double v = x ? (r.xNumerator > 0 && r.xDenominator > 0 ? double(r.xNumerator) / r.xDenominator : 0)
                           : (r.yNumerator > 0 && r.yDenominator > 0 ? double(r.yNumerator) / r.yDenominator : 0);
        // The tag can only say per inch or per centimetre, so other scales are converted: for unit
        // 2, 11811 becomes 118.11 per centimetre.
        switch (r.unit) {
        case 2: return v / 100.0;  // per centimetre
        case 5: return v / 10.0;
        case 6: return v / 10.0;
        default: return v;
        }
    };
    const double x = value(true), y = value(false);
    if (!(x > 0) || !(y > 0)) return;
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(x));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(y));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, inch ? RESUNIT_INCH : metric ? RESUNIT_CENTIMETER : RESUNIT_NONE);
}

bool WritePage(TIFF* tif, const Image& image) {
    const int w = image.width;
    const int h = image.height;
    // The order of the tests matters: a ramp is grey too, but it can keep its samples and depth,
    // while other grey palettes have to be resolved to grey values.
    enum class Kind { Rgb, Grey16, GreyAsIs, GreyMapped, Palette } kind;
    if (image.bits == 24) kind = Kind::Rgb;
    else if (image.bits == 16) kind = Kind::Grey16;
    else if (PaletteIsRamp(image)) kind = Kind::GreyAsIs;
    else if (PaletteIsGrey(image)) kind = Kind::GreyMapped;  // grey entries, but not in order
    else kind = Kind::Palette;
    // GreyMapped widens to 8 bits because it stores the palette's grey values, not the indexes.
    const int bps = kind == Kind::Rgb || kind == Kind::GreyMapped ? 8 : kind == Kind::Grey16 ? 16 : image.bits;
    const int spp = kind == Kind::Rgb ? 3 : 1;

    // TIFFSetField takes variable arguments and reads them back by the tag's type, so the casts to
    // 32 bits have to match. The layout tags must be set before the first strip is written.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 kind == Kind::Rgb ? PHOTOMETRIC_RGB : kind == Kind::Palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Strips of about 1 MiB: a few large writes; one strip is all a reader holds at a time.
    const std::size_t lineBytes = (static_cast<std::size_t>(w) * bps * spp + 7) / 8;
    // 1000 RGB pixels make lines of 3000 bytes and thus 349 rows per strip. A line longer than 1
    // MiB still gets one row, and a small image is a single strip.
    const auto rowsPerStrip = static_cast<int>(std::clamp<std::size_t>((1 << 20) / lineBytes, 1, static_cast<std::size_t>(h)));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
    if (kind == Kind::Palette) {
        std::vector<std::uint16_t> r(1u << bps), g(1u << bps), b(1u << bps);
        for (int i = 0; i < (1 << bps); ++i) {
            // Times 257 maps 0 to 255 evenly onto 0 to 65535. Any component above 0 becomes at
            // least 257, so TakeColourMap recognises the table as 16-bit and its high byte returns
            // the original.
            r[i] = static_cast<std::uint16_t>(image.palette[i].red * 257);
            g[i] = static_cast<std::uint16_t>(image.palette[i].green * 257);
            b[i] = static_cast<std::uint16_t>(image.palette[i].blue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    PutResolution(tif, image.resolution);

    // Whole strips: straight from the rows when they are laid out as the file wants them,
    // else converted into a strip buffer.
    const bool direct = (kind == Kind::GreyAsIs || kind == Kind::Grey16) && image.stride == lineBytes;
    std::vector<std::uint8_t> strip(direct ? 0 : lineBytes * static_cast<std::size_t>(rowsPerStrip));
    // `s` numbers the strips in step with their first row, as libtiff addresses them by index.
    for (int y0 = 0, s = 0; y0 < h; y0 += rowsPerStrip, ++s) {
        const int rows = std::min(rowsPerStrip, h - y0);
        const std::uint8_t* data = image.Row(y0);
        if (!direct) {
            for (int r = 0; r < rows; ++r) {
                const std::uint8_t* src = image.Row(y0 + r);
                std::uint8_t* line = strip.data() + lineBytes * static_cast<std::size_t>(r);
                if (kind == Kind::Rgb) {
                    for (int x = 0; x < w; ++x) {
                        line[3 * x] = src[3 * x + 2];
                        line[3 * x + 1] = src[3 * x + 1];
                        line[3 * x + 2] = src[3 * x];
                    }
                } else if (kind == Kind::GreyMapped) {
                    // All three components of an entry are equal here, so red stands for the grey
                    // value.
                    for (int x = 0; x < w; ++x) line[x] = image.palette[IndexAt(src, x, image.bits)].red;
                } else {
                    // Reached by palette images, and by grey ones whose rows have padding; copying
                    // `lineBytes` leaves the padding out.
                    std::memcpy(line, src, lineBytes);
                }
            }
            data = strip.data();
        }
        // Counts only the rows present, so a shorter last strip does not carry leftover rows from
        // the buffer into the file.
        const auto bytes = static_cast<tmsize_t>(lineBytes * static_cast<std::size_t>(rows));
        if (TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(s), const_cast<std::uint8_t*>(data), bytes) != bytes)
            return false;
    }
    // Completes the page: its tags go out after the strips, when their offsets and sizes are
    // known.
    return TIFFWriteDirectory(tif) == 1;
}

}  // namespace

// Gives 0 for data that cannot be opened and also when an error turns up along the chain of pages,
// so a partial count is not returned.
int CountTiffPages(const std::uint8_t* data, std::size_t size) {
    Memory m{data, size};
    Report report;
    TiffPtr tif = OpenMemory(&m, &report);
    if (!tif) return 0;
    const int pages = static_cast<int>(TIFFNumberOfDirectories(tif.get()));
    // Must come after the count, since walking the chain is what may set the flag.
    return report.failed ? 0 : pages;
}

namespace {

// Common end of both ways to open a file. It owns the handle and closes it on every return;
// `report` is const here but still changes, as libtiff's handlers write to the same object during
// the calls below.
int DecodeOpened(TiffPtr tif, const Report& report, std::uint64_t size, int page, bool fromFile, ImagePtr* out) {
    if (!tif) return kErrorCorruptData;
    // Walking the chain of pages finds a cut or broken file even when the page asked for is
    // intact.
    const int pages = static_cast<int>(TIFFNumberOfDirectories(tif.get()));
    if (report.failed) return kErrorCorruptData;
    if (page > pages) return kErrorNoSuchPage;
    // Pages count from 1, libtiff's directories from 0. Opening has already loaded the first
    // directory, so page 1 needs no switch.
    if (page > 1 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page - 1))) return kErrorCorruptData;
    ImagePtr image;
    const int rc = ReadPage(tif.get(), size, fromFile, &image);
    if (rc != kOk) return rc;
    // libtiff reports damage it can read around (a cut directory, a short table) as errors;
    // such a file is refused like any other damaged one.
    if (report.failed) return kErrorCorruptData;
    *out = std::move(image);
    return kOk;
}

}  // namespace

// The Memory and the Report live in this frame because the handle points to both until
// DecodeOpened returns.
int DecodeTiff(const std::uint8_t* data, std::size_t size, int page, ImagePtr* out) {
    Memory m{data, size};
    Report report;
    return DecodeOpened(OpenMemory(&m, &report), report, size, page, false, out);
}

// The caller keeps ownership of the file and has to be ready for kTiffReadFromMemory, which asks
// for the page to be decoded from the bytes in memory instead.
int DecodeTiffFile(std::FILE* file, std::uint64_t size, int page, ImagePtr* out) {
    FileHandle handle{file};
    handle.end = size;
    // FileHandle starts at position 0, so the stream has to be there too; otherwise FileSeek would
    // skip the first seek and read from the wrong place.
    if (std::fseek(file, 0, SEEK_SET) != 0) return kErrorCorruptData;
    Report report;
    Options o(&report);
    // Not mapped: libtiff then reads uncompressed strips straight into the rows.
    return DecodeOpened(TiffPtr(TIFFClientOpenExt("file", "rm", &handle, FileRead, FileWrite, FileSeek, FileKeepOpen,
                                                  FileSize, FileMap, FileUnmap, o.options)),
                        report, size, page, true, out);
}

int WriteTiff(const Image& image, platform::WholeFileWriter* file, bool append) {
    // Existing pages are read again before a new one is linked behind them, so the writer has to
    // start at the beginning.
    if (append && file->Seek(0, SEEK_SET) != 0) return kErrorWriteFile;
    Report report;
    Options o(&report);
    TIFF* tif = TIFFClientOpenExt("file", append ? "am" : "wm", file, WriterRead, WriterWrite, WriterSeek, WriterClose,
                                  WriterSize, FileMap, FileUnmap, o.options);
    // When appending, opening depends on the content already in the file, hence the different
    // error.
    if (!tif) return append ? kErrorCorruptData : kErrorWriteFile;
    const bool written = WritePage(tif, image);
    // Closing can still flush data and report errors, so it has to come before the checks in the
    // return statement; a TiffPtr would close too late.
    TIFFClose(tif);
    return written && !report.failed && file->Error() == 0 ? kOk : kErrorWriteFile;
}

}  // namespace imaging::detail

namespace imaging::detail {

// Reads only a page's tags and decodes no pixels. `out` is filled even if the result is false
// because of a reported error, but is left untouched when the page cannot be reached.
bool ReadTiffPageLayout(const std::uint8_t* data, std::size_t size, int page, TiffPageLayout* out) {
    Memory m{data, size};
    Report report;
    TiffPtr tif = OpenMemory(&m, &report);
    if (!tif || page < 1 || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page - 1))) return false;
    std::uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0;
    std::uint16_t bits = 1, samples = 1, compression = 1;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    TiffPageLayout layout;
    // Limited while still unsigned, so that an oversized value cannot become negative as an int.
    layout.width = static_cast<int>(std::min<std::uint32_t>(width, kMaxDimension));
    layout.height = static_cast<int>(std::min<std::uint32_t>(height, kMaxDimension));
    // Bits per pixel, not per sample: three samples of 8 bits give 24.
    layout.bits = bits * samples;
    layout.compression = compression;
    if (TIFFIsTiled(tif.get()) && TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth) &&
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tileLength) && tileWidth && tileLength) {
        // Rounds up so that partly filled edge tiles count: a width of 1000 with tiles of 256
        // gives 1255 / 256 = 4.
        layout.tilesAcross = static_cast<int>((width + tileWidth - 1) / tileWidth);
        layout.tilesDown = static_cast<int>((height + tileLength - 1) / tileLength);
    }
    *out = layout;
    return !report.failed;
}

}  // namespace imaging::detail
