/*
 * Writes page images as spool files for the print server and reads that server's page geometry
 * from its ini file. WriteSpoolPage checks that page and geometry fit the header, reserves an
 * unused name, and then sends header and rows through a temporary file that replaces the reserved
 * one on commit. A guard object cleans up on every early return after the reservation. The code
 * returned is meant for ReportSpoolWriteFailure, which turns it into the user's message.
 */
#include "print/spool_file.h"

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/progress_status.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// ---- the print server ------------------------------------------------------------------------

namespace print {
namespace {

struct SpoolTime {
    unsigned year, month, day, hour, minute, second, millisecond;
};

SpoolTime CurrentUtcTime() {
    const std::int64_t now = platform::NowMilliseconds();
    // Seconds and milliseconds come from the same clock reading; a second reading could fall into
    // the next second and give a time that never was.
    const std::tm utc = platform::UtcTime(static_cast<std::time_t>(now / 1000));
    // std::tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    return SpoolTime{static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
                     static_cast<unsigned>(utc.tm_mday),        static_cast<unsigned>(utc.tm_hour),
                     static_cast<unsigned>(utc.tm_min),         static_cast<unsigned>(utc.tm_sec),
                     static_cast<unsigned>(now % 1000)};
}

bool FitsInt16(int v) { return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max(); }

// The name is taken by an empty file (other workstations spool into the same folder); the page
// goes to the writer's temporary and replaces it whole. Deleted when it could not be completed.
struct SpoolFileGuard {
    platform::WholeFileWriter writer;
    std::FILE* file = nullptr;
    std::string path;
    bool keep = false;
    // Runs on success too, where keep holds back the deletion. The path stays empty until a name
    // is reserved, so an earlier return deletes nothing.
    ~SpoolFileGuard() {
        writer.Abort();
        if (!keep && !path.empty()) platform::DeleteFile(path);
    }
};

}  // namespace

std::string PrintServerFile(const char* serverPath, const char* name) {
    return platform::JoinPath(platform::MapWindowsPath(serverPath ? serverPath : ""), name);
}

PrintServerSettings ReadPrintServerSettings(const char* serverPath) {
    PrintServerSettings s;
    const std::string file = PrintServerFile(serverPath, "pserv.ini");
    // Pairs each ini key with the field it fills; a new setting needs a field in the struct and a
    // row here.
    struct Key {
        const char* name;
        int PrintServerSettings::*field;
    } keys[] = {{"GDX", &PrintServerSettings::GDX}, {"GDY", &PrintServerSettings::GDY},
                {"GOX", &PrintServerSettings::GOX}, {"GOY", &PrintServerSettings::GOY},
                {"DDX", &PrintServerSettings::DDX}, {"DDY", &PrintServerSettings::DDY},
                {"DPX", &PrintServerSettings::DPX}, {"DPY", &PrintServerSettings::DPY},
                {"CLR", &PrintServerSettings::CLR}, {"WBD", &PrintServerSettings::WBD}};
    for (const Key& k : keys) s.*k.field = kv::IniReadInt("PRINT", k.name, 0, file.c_str());
    return s;
}

std::string BuildSpoolName() {
    const SpoolTime t = CurrentUtcTime();
    // 17 digits and the extension make 21 characters: 5 March 2024, 07:08:09.045 UTC gives
    // 20240305070809045.00p.
    char name[64];
    std::snprintf(name, sizeof name, "%04u%02u%02u%02u%02u%02u%03u.00p", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return name;
}

int WriteSpoolPage(imaging::ImageHandle page, const PrintServerSettings& server, const char* serverPath,
                   std::string* lastName, std::string* writtenPath) {
    int w = 0, h = 0, bits = 0;
    if (imaging::GetImageSize(page, &w, &h, &bits) != imaging::kOk) return kSpoolNotWritten;
    const std::uint32_t rowBytes = document::SpoolRowBytes(bits, w);
    // Values the header cannot carry would make the server print something else.
    const std::uint64_t total = std::uint64_t{rowBytes} * static_cast<std::uint64_t>(h);
    // Image sides go into unsigned 16-bit fields, placement and print size into signed ones, the
    // byte total into 32 bits. The total needs its own check: 40,000 x 40,000 pixels at three
    // bytes each pass the side limits but make 4.8 billion bytes.
    if ((bits != 8 && bits != 24) || w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF || total > 0xFFFFFFFFull ||
        !FitsInt16(server.GOX) || !FitsInt16(server.GOY) || !FitsInt16(server.DDX) || !FitsInt16(server.DDY))
        return kSpoolNotWritten;

    // The non-throwing new lets a lack of memory come back as a result code, before any file has
    // been created.
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[rowBytes]);
    if (!row) return kSpoolNoMemory;
    // Grey pages carry the grey value of each palette index (gamma lives in the palette).
    unsigned char grey[256];
    // An entry that cannot be read keeps its index as its grey value.
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e;
        grey[i] = bits == 8 && imaging::GetPaletteEntry(page, i, &e) == imaging::kOk ? e.red : static_cast<unsigned char>(i);
    }

    const std::string folder = PrintServerFile(serverPath, "spool");
    SpoolFileGuard out;
    std::string name;
    // At 10 ms a wait, 1,000 attempts give up after roughly ten seconds.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        name = BuildSpoolName();
        // The exclusive open alone would accept the last name again once that file had left the
        // folder.
        if (lastName && name == *lastName) {
            platform::Sleep(10);
            continue;
        }
        const std::string path = platform::JoinPath(folder, name);
        // Exclusive: a name another workstation took in the same millisecond is built again.
        if (std::FILE* reserved = platform::OpenFile(path, "wbx")) {
            std::fclose(reserved);
            // Set before the writer is opened, so that the guard also removes the empty file when
            // opening fails.
            out.path = path;
            if (!out.writer.Open(path, {0666, true}) || !(out.file = out.writer.Stream())) return kSpoolNotWritten;
            break;
        }
        // Only a taken name is worth another attempt; a missing folder, for instance, ends the
        // search at once.
        if (errno != EEXIST) return kSpoolNotWritten;
        platform::Sleep(10);
    }
    if (!out.file) return kSpoolNotWritten;
    // Remembered before the page is written, so even a page that fails later uses up its name.
    if (lastName) *lastName = name;

    document::SpoolFileHeader header;
    header.x = static_cast<std::int16_t>(server.GOX);
    header.y = static_cast<std::int16_t>(server.GOY);
    header.printWidth = static_cast<std::int16_t>(server.DDX);
    header.printHeight = static_cast<std::int16_t>(server.DDY);
    header.imageWidth = static_cast<std::uint16_t>(w);
    header.imageRows = static_cast<std::uint16_t>(h);
    header.pixelBytes = static_cast<std::uint32_t>(total);
    unsigned char bytes[document::kSpoolHeaderSize];
    document::EncodeSpoolFileHeader(header, bytes);
    if (std::fwrite(bytes, 1, sizeof bytes, out.file) != sizeof bytes) return kSpoolNotWritten;
    const int step = h < 100 ? 1 : h / 100;
    for (int r = 0; r < h; ++r) {
        // The rectangle's corners are inclusive, hence w - 1 and the same row twice.
        if (imaging::ReadPixelRect(page, imaging::Rect{0, r, w - 1, r}, row.get()) != imaging::kOk)
            return kSpoolNotWritten;
        if (bits == 8)
            for (std::uint32_t i = 0; i < rowBytes; ++i) row[i] = grey[row[i]];
        if (std::fwrite(row.get(), 1, rowBytes, out.file) != rowBytes) return kSpoolNotWritten;
        if (r % step == 0) shell::ShowProgress(r / step);
    }
    // The three leading bytes are overwritten last, after the rows have been flushed, so a failure
    // among the rows never reaches this step.
    if (std::fflush(out.file) != 0 || std::fseek(out.file, 0, SEEK_SET) != 0 ||
        std::fwrite(document::CompleteSpoolMagic(bits), 1, 3, out.file) != 3)
        return kSpoolNotWritten;
    if (!out.writer.Commit()) return kSpoolNotWritten;
    // Only after a successful commit; until then the guard would delete the file.
    out.keep = true;
    if (writtenPath) *writtenPath = out.path;
    return kSpoolWritten;
}

void ReportSpoolWriteFailure(int code) {
    if (code == kSpoolNoMemory)
        kv::ShowCodedMessage("12322", "Insufficient memory", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    else if (code == kSpoolNotWritten)
        kv::ShowCodedMessage("12323", "Server path does not exist or disc full!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace print
