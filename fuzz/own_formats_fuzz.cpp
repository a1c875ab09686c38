// The document's own formats on arbitrary bytes (plain or gzip, as the fuzzer makes them): PGM,
// print-capture files and the STOE patient trailer, through a file as the program reads them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/own_formats.h"
#include "imaging/allocation_watch.h"
#include "imaging/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/kv-fuzz-own-" + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Plain files hold their size, gzip files at most 1,032 times it.
    const std::size_t bound = size * 1032 + 4096;
    {
        imaging::AllocationWatch watch(std::size_t{512} << 20);
        imaging::ImageHandle image = 0;
        if (document::LoadPgmImage(path.c_str(), &image) == 0) imaging::DeleteImage(image);
        if (watch.Largest() > bound) std::abort();
    }
    {
        imaging::AllocationWatch watch(std::size_t{512} << 20);
        imaging::ImageHandle image = 0;
        if (document::LoadPrintCaptureImage(path.c_str(), &image) == 0) imaging::DeleteImage(image);
        if (watch.Largest() > bound) std::abort();
    }
    char first[64], last[64], day[3], month[3], year[5];
    document::ReadStoePatientTrailer(path.c_str(), first, sizeof first, last, sizeof last, day, month, year);
    return 0;
}
