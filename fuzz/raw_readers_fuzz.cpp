// One reader of 16-bit raw X-ray files on arbitrary bytes, chosen at build time by
// KV_FUZZ_RAW_<name>: stoe (plain or gzip), tiff16, rraw, detector (the ZEVO header file and
// the Trixell file, by the first byte). Each must load or refuse; nothing the readers take
// through the imaging layer's allocation check may exceed what the file can back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "document/tests/record_fixture.h"
#include "fuzz/fuzz_input.h"
#include "imaging/allocation_watch.h"
#include "xray/detector_formats.h"
#include "xray/raw_readers.h"
#include "xray/rraw_file.h"

namespace {

void Read(const std::string& path, const std::uint8_t* data, std::size_t size) {
    kvtest::Record record;
#if KV_FUZZ_RAW_stoe
    (void)data, (void)size;
    xray::LoadStoeImage(path.c_str(), record.get());
#elif KV_FUZZ_RAW_tiff16
    (void)data, (void)size;
    xray::LoadTiff16Image(path.c_str(), record.get());
#elif KV_FUZZ_RAW_rraw
    (void)data, (void)size;
    xray::LoadRrawImage(path.c_str(), record.get());
#elif KV_FUZZ_RAW_detector
    const bool trixell = size > 0 && (data[0] & 1);
    const xray::DetectorKind kind = trixell ? xray::DetectorKind::Trixell : xray::DetectorKind::Zevo;
    xray::RawDetectorLayout layout;
    if (xray::ReadRawDetectorLayout(kind, path.c_str(), 0, 0, 0, !trixell, &layout) != 0) return;
    const std::size_t count = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
    // The layout was checked against the file: its pixels fit in what was read.
    if (count * 2 > size) std::abort();
    std::unique_ptr<std::uint16_t[]> raw(new (std::nothrow) std::uint16_t[count]);
    if (raw) xray::ReadRawDetectorPixels(kind, path.c_str(), layout, raw.get());
#else
#error "KV_FUZZ_RAW_<name> names the reader"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::InputFile(data, size, "raw");
    // The memory checks ask for up to five bytes a pixel (two of them in the file) and a quarter
    // megabyte; a gzip file holds at most 1,032 times its size.
    const std::size_t bound = size * 1032 * 3 + (std::size_t{1} << 20);
    imaging::AllocationWatch watch(std::size_t{512} << 20);
    Read(path, data, size);
    if (watch.Largest() > bound) std::abort();
    return 0;
}
