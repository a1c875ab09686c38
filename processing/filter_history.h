#pragma once
// The processing history ("FILTER%d" of an image's suffix): steps of '#', a three-letter name
// and fixed-width fields. The 16-bit steps (MUR, USM, ADF, MED) work on an image record's raw
// and processed buffers, the display steps (HSB, MDD, SHP, HSG, THO) on its shown image.
#include <cstdint>

#include "imaging/image.h"

struct ImageRecord;

namespace processing {

inline constexpr int kFilterHistorySize = 4096;

// The history text of an organ filter number: 0 nothing; 1 to 4 the organ filter of section
// "organflt0" to "organflt3" of "medfilter.ini" in the program folder; 5 and 50 the multiscale
// step of the current values alone; 51 to 54 the multiscale step followed by organ filter 1
// to 4. Other numbers name no filter and give the empty text. The text lives in one static
// buffer that the next call overwrites (user-interface thread only).
const char* BuildOrganFilterString(int number);

// Replays the 16-bit steps: a leading multiscale step (clamped values, inversion undone around
// it, saturated pixels held at one target when keepSaturated is set), then every unsharp,
// adaptive and median step of its exact length. Sets the SPECIAL mark when a step ran.
// Does nothing without record, text, raw buffer or valid shown image.
void ApplyFilterHistory(ImageRecord* record, const char* history, std::int32_t keepSaturated);

// Replays the display steps on the shown image, then repaints the record's first view.
// Does nothing without record, text or valid shown image.
void ApplyDisplayFilterHistory(ImageRecord* record, const char* history);

// Equalises the histogram of the rectangle (right and bottom inclusive) of the shown image, as
// the replay of a section step does. A rectangle reversed or not inside the image is skipped,
// since history texts come from files. False when skipped or no buffer could be had.
bool EqualizeDisplaySection(imaging::ImageHandle shown, long long left, long long top, long long right,
                            long long bottom);
// The thorax preset: harmonisation of the 16-bit data with the window set to the value range
// for an X-ray or 16-bit image of one tile, equalisation of the shown image for any other.
void HarmonizeDisplay(ImageRecord* record);

// The fixed chain unsharp 1, unsharp 2, adaptive, median over the whole image, each stage only
// when its flag is set. The result of the last filter that ran, 0 when none ran.
int ApplyFilterChain(ImageRecord* record, std::int32_t usm1On, double usm1Kernel, double usm1Multiplier,
                     std::int32_t usm2On, double usm2Kernel, double usm2Multiplier, std::int32_t adfOn,
                     double adfKernel, double adfMultiplier, std::int32_t medOn, double medKernel);

}  // namespace processing
