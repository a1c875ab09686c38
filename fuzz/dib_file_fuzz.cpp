// The BMP reader of the splash picture (packed DIBs) on arbitrary bytes, through a file as
// the program reads it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/dib_file.h"
#include "imaging/allocation_watch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/kv-fuzz-dib-" + std::to_string(getpid()) + ".bmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    imaging::AllocationWatch watch(std::size_t{300} << 20);
    controls::HGLOBAL dib = controls::LoadDibFile(path);
    if (watch.Largest() > size + 2048) std::abort();  // the block never exceeds the file
    if (dib) {
        controls::BITMAPINFOHEADER h;
        if (!controls::GetDibHeader(dib.get(), &h)) std::abort();
        controls::MakePaletteFromDib(dib.get());
    }
    return 0;
}
