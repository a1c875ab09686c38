// The readers of text records from outside on arbitrary bytes, chosen at build time by
// KV_FUZZ_TEXT_<name>, each in a work root of its own:
//   gdt       GDT files of the practice system
//   orders    order files ("[PATDAT]" blocks) and the worklist order list "wlist/auflist.txt"
//   archive   archive request files ("[PATDAT]" exchange files, "DISKID=" lists)
//   settings  organ programs and processing settings, the organ list, the filter settings, the
//             print server file
//   spool     print spool and RRAW headers
//   records   measurement and annotation records in an image's suffix block, drawn on a page
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/suffix_block.h"
#include "context/archive_requests.h"
#include "document/tests/record_fixture.h"
#include "fuzz/fuzz_input.h"
#include "imaging/image.h"
#include "measure/cairo_canvas.h"
#include "measure/documented_measurement.h"
#include "measure/overlays.h"
#include "orders/order_file.h"
#include "orders/order_list.h"
#include "patient/archive_request.h"
#include "patient/gdt_import.h"
#include "platform/paths.h"
#include "print/spool_file.h"
#include "processing/filter_history.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "xray/rraw_file.h"

namespace {

namespace fs = std::filesystem;

const std::string& Root() {
    static const std::string root = [] {
        const fs::path folder = fs::temp_directory_path() / ("kv-fuzz-root-" + std::to_string(getpid()));
        for (const char* sub : {"ini", "wlist", "orders", "pserv"}) fs::create_directories(folder / sub);
        return folder.string();
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers' retry pauses (a file missing or locked) take a thousandth of their time.
    setenv("KOLVANTO_TEST_TIME_SCALE", "1000", 0);
    shell::SetRootFolder(Root());
    platform::SetProgramFolder(Root());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if KV_FUZZ_TEXT_gdt
    const std::string path = fuzz::InputFile(data, size, "import.gdt");
    patient::ImportGdtFile(path.c_str());
    // A refused file is kept aside under a free name: the folder would grow with every input.
    std::error_code ignored;
    fs::remove_all(Root() + "/gdtin-failed", ignored);
#elif KV_FUZZ_TEXT_orders
    const std::string path = fuzz::InputFile(data, size, "orders.txt");
    orders::OrderFileHasOrders(path.c_str());
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char practice[256], code[256], place[256], surname[64], firstName[64], birth[16], text[128], sex[2], title[256];
        for (int i = 0; i < 1000 && orders::ReadNextOrder(f, practice, code, place, surname, firstName, birth, text, sex,
                                                           title) == 1;
             ++i) {
        }
        std::rewind(f);
        for (int i = 0; i < 1000 && *orders::ReadOrderListEntry(f); ++i) {
        }
        std::fclose(f);
    }
    fuzz::WriteFile(Root() + "/wlist/auflist.txt", data, size);
    orders::TakeAuflistOrder("ACC1", "1.2.3", "4711");
#elif KV_FUZZ_TEXT_archive
    const std::string path = fuzz::InputFile(data, size, "request.txt");
    context::ReadDiskIdList(path.c_str());
    patient::ReadArchiveRequest(path.c_str());
#elif KV_FUZZ_TEXT_settings
    fuzz::WriteFile(Root() + "/ini/fuzz.ini", data, size);
    processing::GetOKennDat("fuzz.ini", "THORAXPA");
    fuzz::WriteFile(Root() + "/rntorgan.ini", data, size);
    processing::ReadOrganProgram(1, 1);
    fuzz::WriteFile(Root() + "/pserv/pserv.ini", data, size);
    print::ReadPrintServerSettings((Root() + "/pserv").c_str());
    fuzz::WriteFile(Root() + "/medfilter.ini", data, size);
    for (int number : {1, 2, 3, 4}) processing::BuildOrganFilterString(number);
#elif KV_FUZZ_TEXT_spool
    document::SpoolFileHeader header;
    if (document::DecodeSpoolFileHeader(data, size, &header)) document::SpoolMagicOf(header);
    if (size >= xray::kRrawHeaderSize) {
        xray::RrawHeader rraw;
        xray::DecodeRrawHeader(data, &rraw);
    }
#elif KV_FUZZ_TEXT_records
    measure::ParseDocumentedMeasurement(std::string(reinterpret_cast<const char*>(data), size).c_str());
    kvtest::Record record;
    kv::ParseSuffixLines(reinterpret_cast<const char*>(data), static_cast<std::int64_t>(size), record->suffixList);
    ImageRecord* r = record.get();
    if (imaging::CreateImage(96, 64, 8, &r->displayImage) != imaging::kOk) return 0;
    r->width = 96;
    r->height = 64;
    r->keysRead = 1;
    r->pixelSize = 100;
    kv::SuffixGet(r->suffixList, "WM000", r->pageAnnotation, sizeof r->pageAnnotation);
    shell::MeasurementOverlayActive = 1;
    measure::DrawMeasurementOverlay(r, r->displayImage, 0, 0, 1.0, nullptr);
    measure::DrawAnnotationOverlay(r, r->displayImage, 0, 0, 1.0, nullptr);
#else
#error "KV_FUZZ_TEXT_<name> names the reader"
#endif
    return 0;
}
