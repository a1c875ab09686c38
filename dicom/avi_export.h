#pragma once
// A document of several pages saved as an AVI film: every page written as a 24-bit BMP frame
// "vd%05d.bmp" into the work root, the outside converter rur2uro run over them, the frames
// deleted again.
#include <string>

struct ImageRecord;

namespace dicom {

inline constexpr int kAviExportNotPossible = -1;
inline constexpr int kAviExportNoMemory = -3020;
// The bound of one converter run (990 frames take well under it).
inline constexpr int kAviConverterMs = 10 * 60 * 1000;

// 0 when the frames were written and the converter was run (a converter failure was shown to
// the user and leaves no target); -1 when the record cannot be exported, -3020 when the frame
// buffer cannot be had.
int ExportSequenceToAvi(ImageRecord* record, const char* targetPath);

// Frames per second for a frame time in milliseconds: 1000 / time, a time of 0 or less counts
// as 200 ms, at least 1.
int AviFramesPerSecond(double frameTimeMs);

// The converter program in the work root, "" when there is none.
std::string AviConverterPath();

}  // namespace dicom
