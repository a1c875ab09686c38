/*
 * Maps a dragged screen region to image pixels, and passes an image to a separate recogniser
 * through a work file, with the clipboard carrying the text back. RecogniseImageText saves,
 * searches, runs, deletes and only then judges the exit code, showing its own failure messages.
 * The work file has one fixed name, so two runs at once would share it.
 */
#include "patient/ocr_region.h"

#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "imaging/image_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "processing/view_processing.h"
#include "shell/progress_status.h"

namespace patient {

bool OcrProgramAvailable() { return !platform::FindProgram(platform::ProgramFolder(), "ocrmain").empty(); }

bool MapOcrRegion(int x0, int y0, int x1, int y1, double scale, int originX, int originY, int width, int height,
                  imaging::Rect* region) {
    processing::ImageSection section;
    // Written as a negation so that a NaN scale is refused too; "scale <= 0" would let it through.
    if (!(scale > 0) || !processing::MapSection(x0, y0, x1, y1, scale, originX, originY, width, height, &section))
        return false;
    *region = imaging::Rect{section.left, section.top, section.right, section.bottom};
    return true;
}

int RecogniseImageText(imaging::ImageHandle image) {
    const std::string folder = platform::ProgramFolder();
    const std::string workFile = platform::JoinPath(folder, "ocr.pbm");
    if (imaging::SaveImage(image, workFile, imaging::kSavePbm, false) != imaging::kOk) {
        kv::ShowCodedMessage("11245", "Error when creating the image!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        // A failed save can leave a partial file behind, so it is deleted on this path as well.
        platform::DeleteFile(workFile);
        return kOcrFileFailed;
    }
    // Declared outside the branch: when no program is found it stays default-constructed and goes
    // through the same exit test as a finished run.
    platform::RunResult run;
    const std::string program = platform::FindProgram(folder, "ocrmain");
    if (!program.empty()) {
        platform::ProcessOptions options;
        options.argv = {program, "/i", platform::NativePath(workFile), "/o", "clip", "/e", "/r"};
        options.workingFolder = folder;
        platform::RunBound bound;
        bound.timeoutMs = kOcrTimeoutMs;
        bound.pollMs = 100;
        run = platform::RunProcess(options, bound);
    }
    platform::DeleteFile(workFile);
    // No text on the clipboard unless ocrmain ended by itself with 0.
    if (!run.ExitedWith(0)) {
        kv::ShowCodedMessage("11006", "The OCR software could not be executed!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        shell::ShowProgress(100);
        return kOcrProgramFailed;
    }
    platform::Sleep(100);
    return kOcrTextCopied;
}

}  // namespace patient
