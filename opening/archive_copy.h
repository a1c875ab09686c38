#pragma once
// Work on the stored file of the current image: the archive copy (a copy of the file under a
// new image name, marked as not yet diagnosed and sent to the archive) and the anonymisation
// (a blank border and fixed test values instead of the patient data, in memory and in the
// file). The commands' dialogs and boxes are the callers'; these are the steps between them.
#include <ctime>
#include <string>

#include "document/image_record.h"

namespace opening {

// The file of an image: the series path when it is set, else the file path.
const char* ImageFileOf(const ImageRecord& record);

// ---- archive copy --------------------------------------------------------------------------

// The enabling of "Archive as copy" for the active image (null: none).
bool ArchiveCopyEnabled(const ImageRecord* record, int operatingMode, bool dermaSeriesGathered);

// "%08lu.%02dc" of the time, moved on second by second while a file of that name exists in the
// folder (two copies within one second would otherwise overwrite each other).
std::string ArchiveCopyName(const std::string& folder, std::time_t when);

// Copies the image's file beside it under a new name (the time given) and, only when the copy
// succeeded, sets "BEFU", "BEMK", "AUFN" (the order text typed, UTF-8, in the OEM code page, and
// as typed beside it where the code page lacks its letters) and the first free "OPIC%03d", and
// points the record at the copy. 1 done; 0 the copy failed and the record is unchanged.
int MakeArchiveCopy(ImageRecord* record, const std::string& typedUtf8, std::time_t when);

// ---- anonymisation ---------------------------------------------------------------------------

inline constexpr int kAnonymousFrame = 24;

struct AnonymiseRefusal {
    const char* code = nullptr;  // null: allowed
    const char* text = nullptr;
};
// The folders in which an image may not be anonymised, by the folder of its file.
AnonymiseRefusal AnonymiseFolderRefusal(const char* imageFile);

// Sets a frame of 24 pixels along the edges to 0 (all of an image under 48 pixels).
void BlankImageFrame(std::uint16_t* pixels, int width, int height);

// The fixed test values into the record and its suffix keys.
void WriteAnonymousValues(ImageRecord* record);

// Steps after the question: the refusals (codes shown), the frame in both 16-bit buffers, the
// raw file rewritten, the test values and the suffix block written back (all writing skipped
// under ControlledOperation). 1 done, 0 refused.
int RenderRecordAnonymous(ImageRecord* record);

}  // namespace opening
