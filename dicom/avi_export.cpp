/*
 * Renders the pages of a record into numbered bitmap files and has an outside program join them.
 * ExportSequenceToAvi checks the record and duplicates its display image, WriteFrames fills that
 * duplicate page by page, and RunConverter finds the files by name pattern in its working folder.
 * Frame files are deleted before writing, after a failed writing and after the converter has run,
 * so that runs don't mix.
 */
#include "dicom/avi_export.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wait_cursor.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace dicom {
namespace {

// Page 12 gives "vd00012.bmp". The five digits must agree with the pattern in DeleteFrames and
// with the one given to the converter.
std::string FramePath(int page) {
    char name[32];
    std::snprintf(name, sizeof name, "vd%05d.bmp", page);
    return shell::RootPath(name);
}

// Leftover frames of an earlier run would be appended to the film.
void DeleteFrames() {
    for (const platform::FileEntry& e : platform::ListFolder(shell::RootFolder(), "vd?????.bmp"))
        if (!e.folder) platform::DeleteFile(platform::JoinPath(shell::RootFolder(), e.name));
}

// Frees both the image and the heap cell that holds its handle. The cell starts at 0 and stays
// without an image when duplicating fails, hence the test.
struct ImageDeleter {
    void operator()(imaging::ImageHandle* h) const {
        if (*h > 0) imaging::DeleteImage(*h);
        delete h;
    }
};
using OwnedImage = std::unique_ptr<imaging::ImageHandle, ImageDeleter>;

// A second duplicate is promoted to 24 bits and saved, so that frame itself keeps its depth and
// can take the next page of one byte per pixel.
bool SaveGreyFrame(imaging::ImageHandle frame, const imaging::Rect& all, const unsigned char* buffer, int page) {
    imaging::WritePixelRect(frame, all, buffer);
    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(frame, &copy) != 0 || copy <= 0) return false;
    imaging::PromoteTo24(copy);
    const bool saved = imaging::SaveImage(copy, FramePath(page), imaging::kSaveBmp, false) == 0;
    imaging::DeleteImage(copy);
    return saved;
}

// The three fillings in their order; a later one writes the same frame names again. False when
// the 16-bit rendering lacks its table or buffer, or a frame could not be written (the film
// would show a frame of an earlier export, or none).
bool WriteFrames(ImageRecord* r, imaging::ImageHandle frame, unsigned char* buffer) {
    // Pixels of one page, also the step between pages: 512 x 512 gives 262144, so page 2 starts at
    // pixel 524288. The cast comes before the product so that large sequences are not counted in
    // int.
    const std::size_t size = static_cast<std::size_t>(r->width) * r->height;
    const imaging::Rect all{0, 0, r->width - 1, r->height - 1};
    if (r->has8BitPlane && r->pixelPlane) {
        for (int i = 0; i < r->pageCount; ++i) {
            const std::uint8_t* page = r->pixelPlane + static_cast<std::size_t>(i) * size;
            // With an inversion word of 0 the grey value is mirrored, 0x10 becoming 0xEF;
            // otherwise it is taken as stored.
            for (std::size_t j = 0; j < size; ++j) buffer[j] = r->inversionWord == 0 ? page[j] ^ 0xFF : page[j];
            if (!SaveGreyFrame(frame, all, buffer, i)) return false;
        }
    }
    if (r->has16BitPlane || r->rawBuffer) {
        if (!r->displayTable || !r->rawBuffer) return false;
        for (int i = 0; i < r->pageCount; ++i) {
            const std::uint16_t* page = r->rawBuffer + static_cast<std::size_t>(i) * size;
            // The raw value is the index into the table, which must therefore reach up to the
            // largest value in the buffer. The shift drops the low byte: an entry of 0xABCD gives
            // grey 0xAB.
            for (std::size_t j = 0; j < size; ++j) buffer[j] = static_cast<unsigned char>(r->displayTable[page[j]] >> 8);
            if (!SaveGreyFrame(frame, all, buffer, i)) return false;
        }
    }
    if (r->has24BitPlane && r->pixelPlane) {
        // One promotion serves all pages, as here the frame itself is saved. Red and blue are
        // exchanged after each write, because each write brings in the plane's own order again.
        imaging::PromoteTo24(frame);
        for (int i = 0; i < r->pageCount; ++i) {
            imaging::WritePixelRect(frame, all, r->pixelPlane + static_cast<std::size_t>(i) * size * 3);
            imaging::ExchangeRedBlue(frame);
            if (imaging::SaveImage(frame, FramePath(i), imaging::kSaveBmp, false) != 0) return false;
        }
    }
    return true;
}

// Both ways of failing show a message and delete the target, so that no partial film is left.
void RunConverter(const std::string& target, int fps) {
    const std::string converter = AviConverterPath();
    platform::ProcessOptions options;
    options.argv = {platform::NativePath(converter), "-f", std::to_string(fps)};
    if (shell::DebugOutput) options.argv.push_back("-v");
    options.argv.insert(options.argv.end(), {"-pattern", "vd%05d.bmp", platform::NativePath(target)});
    // The frames lie in the work root, also when the program folder is another one.
    options.workingFolder = shell::RootFolder();
    options.hidden = !shell::DebugOutput;
    platform::RunResult run;
    {
        platform::WaitCursorScope wait;
        // Without a converter nothing is run and the result stays unstarted, which leads to the
        // same message as a failed start. The wait cursor ends with this block, before a message
        // opens.
        if (!converter.empty()) run = platform::RunProcess(options, platform::RunBound{kAviConverterMs});
    }
    if (!run.Started()) {
        kv::ShowCodedMessage("11349", "Rur2Uro could not be started", "ERROR", platform::MB_ICONEXCLAMATION);
        platform::DeleteFile(target);
        return;
    }
    if (run.ExitedWith(0)) return;
    // A run stopped at its time bound has no exit code of its own, so StillActive is shown
    // instead.
    const int code = run.TimedOut() ? platform::Process::StillActive : run.exitCode;
    char text[256];
    // The translated text serves as the format, so a translation must keep exactly one %d.
    std::snprintf(text, sizeof text, kv::Translate("Rur2Uro erro no: %d stopped!"), code);
    kv::ShowCodedText("11348", text, "Software error", platform::MB_ICONEXCLAMATION);
    platform::DeleteFile(target);
}

}  // namespace

int AviFramesPerSecond(double frameTimeMs) {
    // Written as a negation so that NaN also becomes 200 ms. The result is cut, not rounded: 30 ms
    // gives 33, 200 ms gives 5, and 3000 ms gives 0, which is raised to 1.
    if (!(frameTimeMs > 0.0)) frameTimeMs = 200.0;
    const int fps = static_cast<int>(1000.0 / frameTimeMs);
    return fps < 1 ? 1 : fps;
}

std::string AviConverterPath() { return platform::FindProgram(shell::RootFolder(), "rur2uro"); }

int ExportSequenceToAvi(ImageRecord* r, const char* targetPath) {
    if (!r || !targetPath || !imaging::IsValidImage(r->displayImage)) return kAviExportNotPossible;
    if (!r->has8BitPlane && !r->has16BitPlane && !r->has24BitPlane) return kAviExportNotPossible;
    if (r->tileCount > 1 || r->pageCount < 2) return kAviExportNotPossible;
    // Missing sizes are taken from the display image and stay in the record afterwards.
    if (r->width == 0 || r->height == 0) {
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(r->displayImage, &w, &h, &bits);
        r->width = w, r->height = h, r->bitsPerPixel = bits;
    }
    if (r->width <= 0 || r->height <= 0) return kAviExportNotPossible;
    // The image's rectangle is set to the whole page for duplicating and put back before the
    // result is tested, so a failure leaves it unchanged too.
    imaging::Rect kept;
    imaging::GetImageRect(r->displayImage, &kept);
    imaging::SetImageRect(r->displayImage, imaging::Rect{0, 0, r->width - 1, r->height - 1});
    OwnedImage frame(new imaging::ImageHandle(0));
    const int duplicated = imaging::DuplicateImage(r->displayImage, frame.get());
    imaging::SetImageRect(r->displayImage, kept);
    if (duplicated != 0 || *frame <= 0) return kAviExportNotPossible;
    const std::size_t size = static_cast<std::size_t>(r->width) * r->height * (r->has24BitPlane ? 3 : 1);
    // The non-throwing form lets a lack of memory be returned as a code; frame is freed by its
    // owner on that way out.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer) return kAviExportNoMemory;
    DeleteFrames();
    bool written;
    {
        platform::WaitCursorScope wait;
        written = WriteFrames(r, *frame, buffer.get());
    }
    // The image and the buffer are given back before the converter starts, as its run can take
    // minutes and needs only the files.
    frame.reset();
    buffer.reset();
    platform::SetCurrentFolder(shell::RootFolder());
    if (!written) {
        DeleteFrames();
        return kAviExportNotPossible;
    }
    RunConverter(targetPath, AviFramesPerSecond(r->cineInterval));
    DeleteFrames();
    return 0;
}

}  // namespace dicom
