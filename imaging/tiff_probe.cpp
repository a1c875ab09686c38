/*
 * Fills a TiffLayout from the tags of a TIFF's first directory. The overload taking a path opens a
 * descriptor, passes it to the overload taking a descriptor and closes it again. That one opens
 * the TIFF through the callbacks here, copies the tags and closes the TIFF. Messages of libtiff
 * are swallowed, so the bool result is the sole sign of failure.
 */
#include <tiffio.h>

#include <cstdarg>

#include "imaging/image_file.h"
#include "platform/file_names.h"

// Reads the first directory of a TIFF file without loading its pixels, so that callers can
// tell kinds of TIFF apart; libtiff reads over a descriptor opened by the program's path rules.
namespace imaging {
namespace {

// The handle is the address of the int descriptor, not its value. A failed read becomes -1, the
// end of the file 0.
tmsize_t DescriptorRead(thandle_t h, void* out, tmsize_t n) {
    if (n <= 0) return 0;
    const long long got = platform::ReadDescriptor(*static_cast<int*>(h), out, static_cast<std::size_t>(n));
    return got < 0 ? -1 : static_cast<tmsize_t>(got);
}
tmsize_t DescriptorWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t DescriptorSeek(thandle_t h, toff_t offset, int whence) {
    const std::int64_t at = platform::SeekDescriptor(*static_cast<int*>(h), static_cast<std::int64_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
int DescriptorClose(thandle_t) { return 0; }  // the caller owns the descriptor
toff_t DescriptorSize(thandle_t h) {
    const std::int64_t size = platform::DescriptorSize(*static_cast<int*>(h));
    return size < 0 ? 0 : static_cast<toff_t>(size);
}
// Returning 0 refuses memory mapping, so libtiff falls back to DescriptorRead.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// A nonzero result marks the message as handled and keeps libtiff from calling its global handler.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool ProbeTiffLayout(std::string_view path, TiffLayout* out) {
    const int fd = platform::OpenDescriptor(path, platform::OpenFlags::Read);
    if (fd < 0) return false;
    const bool probed = ProbeTiffLayout(fd, out);
    platform::CloseDescriptor(fd);
    return probed;
}

// Leaves *out untouched when the TIFF cannot be opened. The descriptor stays open, but its
// position has moved.
bool ProbeTiffLayout(int fd, TiffLayout* out) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    // A damaged directory must not make libtiff reserve absurd amounts of memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{64} << 20);
    // The address of the parameter serves as handle; it stays valid because tif is closed before
    // the function returns.
    TIFF* tif = TIFFClientOpenExt("probe", "rm", &fd, DescriptorRead, DescriptorWrite, DescriptorSeek,
                                  DescriptorClose, DescriptorSize, NoMap, NoUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif) {
        TiffLayout layout;
        // The defaulted getter supplies the TIFF default for an absent tag, such as 1 bit per
        // sample; plain TIFFGetField leaves its variable as it was.
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &layout.compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
        layout.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 0;
        if (!layout.hasPhotometric) layout.photometric = 0;
        const char* dateTime = nullptr;
        if (TIFFGetField(tif, TIFFTAG_DATETIME, &dateTime) && dateTime) layout.dateTime = dateTime;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_MINSAMPLEVALUE, &layout.minSampleValue);
        TIFFGetFieldDefaulted(tif, TIFFTAG_MAXSAMPLEVALUE, &layout.maxSampleValue);
        *out = layout;
        TIFFClose(tif);
    }
    return tif != nullptr;
}

}  // namespace imaging
