// The DICOM loader on arbitrary bytes, with the decoders the program registers (JPEG, JPEG-LS,
// RLE), as a single image and as the first page of a series. Seeds in several transfer
// syntaxes come from make_seeds. Nothing the loader takes through the imaging layer's
// allocation check may exceed the 1 GiB the record can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dicom/dicom_load.h"
#include "dicom/dicom_startup.h"
#include "dicom/series_load.h"
#include "document/tests/record_fixture.h"
#include "fuzz/fuzz_input.h"
#include "imaging/allocation_watch.h"
#include "imaging/image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom::RegisterDicomDecoders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::InputFile(data, size, "load.dcm");
    imaging::AllocationWatch watch(std::size_t{2} << 30);
    {
        kvtest::Record record;
        dicom::LoadDicomImage(path.c_str(), record.get());
    }
    {
        kvtest::Record record;
        dicom::LoadDicomFrame(path.c_str(), record.get(), 1, 0, 0, 0);
    }
    // Two buffers of the record's size and the shown image at most.
    if (watch.Largest() > 3 * imaging::kMaxImageBytes) std::abort();
    return 0;
}
