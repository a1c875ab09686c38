#pragma once
// The eight CT window presets of section [CTPRE] ("bezeichnung%d", "center%d", "width%d") and
// how a preset windows an image: the window bounds in the image's stored values.
#include <string>

#include "document/image_record.h"

namespace view {

inline constexpr int kCtPresetCount = 8;

struct CtPreset {
    std::string name;  // empty: the slot is not defined
    long centre = 0;
    long width = 2;
};

// The presets of the settings file (defaults for missing keys).
void ReadCtPresets(const char* file, CtPreset presets[kCtPresetCount]);

// Checks and writes the presets in slot order (an unnamed slot writes three empty values).
// 0 when all eight were written; else the failing slot's number 1 .. 8, with *widthFailed
// telling whether the width (else the centre) was out of range. Slots before it are written.
int WriteCtPresets(const char* file, const CtPreset presets[kCtPresetCount], bool* widthFailed);

// Text of an edit as the presets read it: decimal, 0 when it is no number.
long CtPresetNumber(const std::string& text);

struct CtWindow {
    int lower = 0, upper = 0;
};

// The bounds of centre c and width w in stored values: lower = o + c - w/2 - r and
// upper = w/2 + o + c - r with the intercept r truncated; with a slope other than 0 and 1 the
// value scale is stored = (HU - intercept) / slope + offset. Kept in 0 .. 65535, upper at least
// 2 and lower at most upper - 2.
CtWindow CtPresetWindow(const ImageRecord* record, long centre, long width);

// Stores the preset's window in the record (and in the first global record where the
// operating mode says so), clears the stored-gradation flag, rebuilds the display table and
// the display image.
void ApplyCtPreset(ImageRecord* record, long centre, long width);

// 32953 is enabled: the record's modality is "CT" (any case).
bool CtPresetsEnabled(const ImageRecord* record);

}  // namespace view
