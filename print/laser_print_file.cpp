/*
 * Turns a film page into a small grey DICOM file and runs the external print client on it.
 * ReserveLaserPrintFile supplies a free name, WriteLaserDicomFile fills the file,
 * TcpPrintArguments builds the command line, and RunTcpPrintJob passes a job to
 * ExecuteTcpPrintJob, which deletes the file once the client is done. Each element goes through
 * WriteImplicitElement, and each group is led by a length worked out beforehand, so the sizes
 * counted and the bytes written must agree. A failed write travels up as false to
 * WriteLaserDicomFile, which cleans up.
 */
#include "print/laser_print_file.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"

namespace print {
namespace {

constexpr char kMaker[] = "VELMORA GMBH";

// Rounds up to an even number: 11 gives 12, and 12 stays 12.
std::uint32_t Even(std::size_t length) { return static_cast<std::uint32_t>((length + 1) & ~std::size_t{1}); }

// The bytes of one element as counted in its group length.
std::uint32_t ElementSize(std::size_t length) { return length ? 8 + Even(length) : 0; }

struct TextElement {
    std::uint16_t element;
    std::string value;
};

bool WriteText(std::FILE* f, std::uint16_t group, const TextElement& e) {
    return WriteImplicitElement(f, group, e.element, static_cast<std::uint32_t>(e.value.size()), e.value.data()) == 1;
}

bool WriteUL(std::FILE* f, std::uint16_t group, std::uint16_t element, std::uint32_t value) {
    // Split by shifts, low byte first, so the result does not depend on the machine's byte order:
    // 146 becomes 92 00 00 00 in hex.
    const unsigned char v[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return WriteImplicitElement(f, group, element, 4, v) == 1;
}

bool WriteUS(std::FILE* f, std::uint16_t group, std::uint16_t element, unsigned value) {
    const unsigned char v[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    return WriteImplicitElement(f, group, element, 2, v) == 1;
}

// A group of text elements led by its length.
bool WriteTextGroup(std::FILE* f, std::uint16_t group, const std::vector<TextElement>& elements) {
    // Counts what follows the length element, not that element itself: a single 17-character UID
    // gives 8 + 18 = 26. Empty values count 0 because WriteImplicitElement leaves them out.
    std::uint32_t length = 0;
    for (const TextElement& e : elements) length += ElementSize(e.value.size());
    if (!WriteUL(f, group, 0x0000, length)) return false;
    for (const TextElement& e : elements)
        if (!WriteText(f, group, e)) return false;
    return true;
}

// Without a practice name the maker's stands in, so that the institution element still has a
// value.
std::string Institution() {
    std::string name = kv::AnsiToOemText(shell::Site.practiceName);
    if (name.empty()) name = kMaker;
    return kv::ReplaceUmlautsOem(name);
}

// The fixed 146 is the sum of the elements after it: nine US of 10 bytes, 20 for MONOCHROME2 and
// three short texts of 12. Whoever adds, drops or lengthens an element must change it too. Rows
// (the height) come before columns.
bool WriteImageGroup(std::FILE* f, int w, int h) {
    struct Us {
        std::uint16_t element;
        unsigned value;
    };
    if (!WriteUL(f, 0x0028, 0x0000, 146) || !WriteUS(f, 0x0028, 0x0002, 1) ||
        !WriteText(f, 0x0028, {0x0004, "MONOCHROME2"}) || !WriteUS(f, 0x0028, 0x0010, static_cast<unsigned>(h)) ||
        !WriteUS(f, 0x0028, 0x0011, static_cast<unsigned>(w)) || !WriteText(f, 0x0028, {0x0034, "1\\1"}))
        return false;
    // 8 bits allocated and stored, high bit 7, unsigned, values from 0 to 255: this describes
    // exactly the page that ToEightBitGrey lets through.
    const Us values[] = {{0x0100, 8}, {0x0101, 8}, {0x0102, 7}, {0x0103, 0}, {0x0106, 0}, {0x0107, 255}};
    for (const Us& v : values)
        if (!WriteUS(f, 0x0028, v.element, v.value)) return false;
    return WriteText(f, 0x0028, {0x1050, "128"}) && WriteText(f, 0x0028, {0x1051, "256"});
}

// Everything before the pixel group.
bool WriteHeader(std::FILE* f, int w, int h) {
    unsigned char preamble[132] = {};
    // DICOM readers expect the mark after 128 preamble bytes, here all zero.
    std::memcpy(preamble + 128, "DICM", 4);
    if (std::fwrite(preamble, 1, sizeof preamble, f) != sizeof preamble) return false;
    if (!WriteTextGroup(f, 0x0002, {{0x0010, "1.2.840.10008.1.2"}})) return false;
    if (!WriteTextGroup(f, 0x0008, {{0x0008, "DERIVED\\SECONDARY"},
                                    {0x0016, "1.2.840.10008.5.1.4.1.1.7"},
                                    {0x0060, "OT"},
                                    {0x0070, kMaker},
                                    {0x0080, Institution()},
                                    {0x1090, "KOLVANTO"}}))
        return false;
    // A square page counts as portrait. The group length follows the word: 18 + 10 = 28 for
    // LANDSCAPE, 16 + 10 = 26 for PORTRAIT.
    const std::string orientation = w > h ? "LANDSCAPE" : "PORTRAIT";
    if (!WriteUL(f, 0x0018, 0x0000, ElementSize(orientation.size()) + ElementSize(2)) ||
        !WriteText(f, 0x0018, {0x1402, orientation}) || !WriteUS(f, 0x0018, 0x1404, 1))
        return false;
    return WriteImageGroup(f, w, h);
}

// The page as 8-bit grey; false when it cannot be made so.
bool ToEightBitGrey(imaging::ImageHandle page, int* w, int* h) {
    int bits = 0;
    if (imaging::GetImageSize(page, w, h, &bits) != 0) return false;
    if (!imaging::IsGreyImage(page) || bits != 8) {
        if (imaging::ConvertToGrey(page) != 0) return false;
        // The conversion changes the page itself, so size and depth are read again before the
        // final check.
        imaging::GetImageSize(page, w, h, &bits);
    }
    return bits == 8 && *w > 0 && *h > 0;
}

// The pixel element: the rows top first, straight from the image when its rows lie packed.
bool WritePixels(std::FILE* f, imaging::ImageHandle page, int w, int h) {
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    imaging::ImageBits bits;
    // One write of w * h bytes is right only when no row is padded: at a width of 1001 and a
    // stride of 1004 the filler would shift every following row. Such pages are copied into a
    // packed buffer first.
    if (imaging::GetImageBits(page, &bits) == imaging::kOk && bits.data && bits.bitsPerPixel == 8 &&
        bits.stride == static_cast<std::size_t>(w))
        return WriteImplicitElement(f, 0x7FE0, 0x0010, static_cast<std::uint32_t>(size), bits.data) == 1;
    std::vector<unsigned char> pixels(size);
    // The rectangle's corners are inclusive, hence w - 1 and h - 1.
    return imaging::ReadPixelRect(page, imaging::Rect{0, 0, w - 1, h - 1}, pixels.data()) == imaging::kOk &&
           WriteImplicitElement(f, 0x7FE0, 0x0010, static_cast<std::uint32_t>(size), pixels.data()) == 1;
}

}  // namespace

int WriteImplicitElement(std::FILE* file, std::uint16_t group, std::uint16_t element, std::uint32_t length,
                         const void* value) {
    if (!file) return 0;
    // Returns before value is touched, so an empty element may come with any pointer.
    if (length == 0) return 1;
    const std::uint32_t even = Even(length);
    const unsigned char head[8] = {static_cast<unsigned char>(group),   static_cast<unsigned char>(group >> 8),
                                   static_cast<unsigned char>(element), static_cast<unsigned char>(element >> 8),
                                   static_cast<unsigned char>(even),    static_cast<unsigned char>(even >> 8),
                                   static_cast<unsigned char>(even >> 16), static_cast<unsigned char>(even >> 24)};
    if (std::fwrite(head, 1, 8, file) != 8) return 0;
    // Only length bytes are read from value; the padding byte is written separately, so callers
    // need not supply an even buffer.
    if (std::fwrite(value, 1, length, file) != length) return 0;
    if (even != length && std::fputc(0, file) == EOF) return 0;
    return 1;
}

int WriteLaserDicomFile(const char* path, imaging::ImageHandle page) {
    if (!imaging::IsValidImage(page)) return kLaserNoImage;
    int w = 0, h = 0;
    // A failed conversion is not reported yet: it runs into the common failure path below, which
    // also removes a file already reserved under this name.
    const bool grey = ToEightBitGrey(page, &w, &h);
    platform::WholeFileWriter out;
    std::FILE* f = out.Open(path, {0666, true}) ? out.Stream() : nullptr;
    if (!f) return kLaserNotCreated;
    bool ok = grey && WriteHeader(f, w, h);
    if (ok) {
        shell::ShowProgress(0);
        const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        // The limit keeps the group length, 8 plus the even size, within 32 bits. A page of 3 x 3
        // has 9 pixels, stored as 10 bytes, and a group length of 18.
        ok = size <= 0xFFFFFFF0u && WriteUL(f, 0x7FE0, 0x0000, 8 + Even(size)) && WritePixels(f, page, w, h);
    }
    // Success is reported only after Commit, which is not reached when an earlier step failed.
    ok = ok && out.Commit();
    if (ok) {
        shell::ShowProgress(100);
        return kLaserFileWritten;
    }
    std::error_code ec;
    std::filesystem::remove(platform::NativePath(path), ec);
    kv::ShowCodedMessage("12108",
                         "Internal error when writing file!\nCheck the network and computer first and inform the "
                         "service personnel if necessary!",
                         "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    shell::ShowProgress(100);
    return kLaserWriteFailed;
}

std::string ReserveLaserPrintFile(const std::string& folder, unsigned long time) {
    char base[32];
    std::snprintf(base, sizeof base, "%lx", time);
    // Tries the bare name and then _1 to _9999; for a time of 255 these are ff.dcm, ff_1.dcm and
    // so on.
    for (int n = 0; n < 10000; ++n) {
        const std::string name = n == 0 ? std::string(base) + ".dcm" : std::string(base) + "_" + std::to_string(n) + ".dcm";
        const std::string path = platform::JoinPath(folder, name);
        // The x makes fopen fail on an existing file, so testing and claiming the name are one
        // step, even between threads or processes.
        if (std::FILE* f = std::fopen(platform::NativePath(path).c_str(), "wbx")) {
            std::fclose(f);
            return path;
        }
        if (!platform::FileExists(path)) return {};  // not a name clash: the folder is not writable
    }
    return {};
}

std::vector<std::string> TcpPrintArguments(const std::string& program, const LaserImager& imager,
                                           const std::string& config, const std::string& file, bool diagnostic) {
    std::vector<std::string> argv = {program};
    if (diagnostic) argv.insert(argv.end(), {"-d", "-v"});
    // Host and port form one element, as do titles and paths, so blanks inside them need no
    // quoting.
    argv.insert(argv.end(), {"-a", "1", "-t", imager.host + ":" + imager.port, "-aet", imager.serverTitle, "-aec",
                             imager.ownTitle, "-c", config, platform::NativePath(file)});
    return argv;
}

int ExecuteTcpPrintJob(const TcpPrintJob& job) {
    platform::Sleep(200);
    platform::ProcessOptions options;
    options.argv = job.argv;
    options.workingFolder = job.workingFolder;
    options.hidden = !job.visible;
    const platform::RunResult result = platform::RunProcess(options, platform::RunBound{kTcpPrintBoundMs, 1000});
    std::error_code ec;
    // Deleted before the result is looked at, so the file goes on every path, also when the client
    // never started. The error code keeps a missing file from throwing.
    std::filesystem::remove(platform::NativePath(job.file), ec);
    const unsigned warning = platform::MB_OK | platform::MB_ICONWARNING;
    if (!result.Started()) {
        kv::ShowCodedMessage("11205", "TCP-PRINT cannot be executed!", "ERROR", warning);
        return -1;
    }
    if (result.TimedOut())
        kv::WriteProtocol(("RunTcpPrintJob: print client ended after " + std::to_string(kTcpPrintBoundMs / 1000) + " s").c_str());
    // A client ended at the bound counts as neither success nor lost connection, whatever its exit
    // code, and gets the general message 11207.
    if (result.exitCode == 0 && !result.TimedOut()) return 0;
    if (result.exitCode == 10 && !result.TimedOut()) {
        kv::ShowCodedMessage("11206", "TCP-PRINT has no connection!", "Network/server error", warning);
        return 10;
    }
    char text[256];
    std::snprintf(text, sizeof text, kv::Translate("TCP-PRINT ended with error no.: %d!"), result.exitCode);
    kv::ShowCodedText("11207", text, "Software error", warning);
    return result.exitCode;
}

unsigned RunTcpPrintJob(void* job) {
    // Owned from the first line, so the job is freed on return and the caller must not use it
    // after handing it over. A null job gives 0; a result of -1 comes out as the largest unsigned
    // value.
    std::unique_ptr<TcpPrintJob> owned(static_cast<TcpPrintJob*>(job));
    return owned ? static_cast<unsigned>(ExecuteTcpPrintJob(*owned)) : 0;
}

}  // namespace print
