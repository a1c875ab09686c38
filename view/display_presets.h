#pragma once
// The four stored display presets of kolvanto.ini ([individuell1] to [individuell4]), the
// return to the image's original display parameters and the record side of the original
// presentation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/image_record.h"

namespace view {

// "individuell1" .. "individuell4" for n = 1 .. 4.
std::string PresetSection(int n);
// The preset counts as stored: its "gamma" (read with -1) is at least 3 for preset 1 and at
// least 0 for presets 2 to 4.
bool PresetStored(int n, const std::string& iniPath);
// Its reset is offered: "gamma" reads above 2.
bool PresetResetEnabled(int n, const std::string& iniPath);
// Writes the record's gamma, contrast, brightness, curve type, shift and slope.
void StorePreset(const ImageRecord* record, int n, const std::string& iniPath);
// Reads the six keys with their defaults into the record; contrast, gamma and brightness are
// kept within what painting can show (1..255, 3..300, -255..255).
void ReadPreset(ImageRecord* record, int n, const std::string& iniPath);
// Removes the six keys.
void ResetPreset(int n, const std::string& iniPath);

// The record holds 16-bit or plane data: X-ray, a pixel plane, a DICOM series or a series
// document.
bool IsSixteenBitSource(const ImageRecord* record);
// The display's contrast, brightness and gamma from the record; with a 16-bit source the
// display table and image are rebuilt first.
void ApplyDisplaySettings(ImageRecord* record);

// Brightness 0, contrast and gamma 100, and the window's curve values from the saved window.
void ResetDisplayParameters(ImageRecord* record);
// The record part of the original presentation: the neutral display, the saved window, the
// saved shutter (its mask rebuilt), and for a 16-bit source the loaded palette, the processed
// page dropped and the processing history removed from the suffix (and from the series record
// in the modes that keep one).
void RestoreOriginalRecord(ImageRecord* record);

}  // namespace view

namespace view {

// Blanks a frame 24 pixels wide around an image of rows of `width` values (the band where a
// scanner burnt in its text), clipped to the image and to the first `count` values.
void BlankScriborFrame(std::uint16_t* values, std::size_t count, int width, int height);

}  // namespace view
