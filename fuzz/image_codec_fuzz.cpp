// One reader of the imaging layer on arbitrary bytes, chosen at build time by KV_FUZZ_CODEC
// (bmp, tiff, jpeg, png, pcx, pnm). Every input must load or be refused; the allocation watch
// turns a request beyond what a small file can justify into a crash libFuzzer reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/allocation_watch.h"
#include "imaging/codecs.h"
#include "imaging/image.h"

namespace {

using imaging::detail::ImagePtr;

int Decode(const std::uint8_t* data, std::size_t size, ImagePtr* out) {
#if KV_FUZZ_CODEC_bmp
    return imaging::detail::DecodeBmp(data, size, out);
#elif KV_FUZZ_CODEC_tiff
    imaging::detail::CountTiffPages(data, size);
    return imaging::detail::DecodeTiff(data, size, 1, out);
#elif KV_FUZZ_CODEC_jpeg
    return imaging::detail::DecodeJpeg(data, size, out);
#elif KV_FUZZ_CODEC_png
    return imaging::detail::DecodePng(data, size, out);
#elif KV_FUZZ_CODEC_pcx
    return imaging::detail::DecodePcx(data, size, out);
#elif KV_FUZZ_CODEC_pnm
    return size < 3 ? imaging::kErrorCorruptData : imaging::detail::DecodePnm(data, size, out);
#else
#error "KV_FUZZ_CODEC_<name> names the reader"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No header of a file this small may make us take more than this.
    imaging::AllocationWatch watch(std::size_t{512} << 20);
    ImagePtr image;
    const int rc = Decode(data, size, &image);
    if (watch.Largest() > (std::size_t{512} << 20)) std::abort();
    if ((rc == imaging::kOk) != (image != nullptr)) std::abort();
    return 0;
}
