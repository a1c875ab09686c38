#pragma once
// The core of the image window's processing commands: recording a step in the page's history
// (and in the acquisition record in the X-ray modes), the palettes of the palette commands,
// the image rectangle of a section drawn with the mouse, the undo text and the organ filter
// run on a record.
#include <string>

#include "document/image_record.h"

namespace processing {

// A page's history stays below this many characters.
inline constexpr int kHistoryStepLimit = 4000;

// "FILTER%d" of the record's current page.
std::string HistoryKey(const ImageRecord* record);
// The page's history ("" when the record has none).
std::string ReadHistory(const ImageRecord* record);
// Stores the history of the current page (empty removes the key); with toAcquisition also in
// the acquisition record under the same key.
void StoreHistory(ImageRecord* record, const std::string& history, bool toAcquisition);

// kModeXray or kModeManualXray with kSubModeRegistrationTool or kSubModeRisList: the steps also
// go into the acquisition record.
bool HistoryMirroredToAcquisition();

// Appends step to the current page's history when the history stays below 4000 characters
// with it; else shows the limit message with code and returns false (the step is applied
// unrecorded).
bool RecordHistoryStep(ImageRecord* record, const char* step, const char* code);
// The bone and soft-tissue presets' rule: silent at the limit, and in kModeXray and kModeManualXray
// above kSubModeCrStations the result goes to the acquisition record under its own page's key.
bool RecordPresetStep(ImageRecord* record, const char* step);

// The 256 palette entries of the palette commands 32801 to 32806; false for another id.
bool PaletteTable(unsigned command, RgbEntry (&table)[256]);

// A section drawn from client (x0, y0) to (x1, y1) at scale, with the image rectangle's origin:
// corners ordered, mapped to image pixels (right and bottom one past the pixel under the
// point) and clamped to the width x height image. False when nothing of it lies in the image.
struct ImageSection {
    int left = 0, top = 0, right = 0, bottom = 0;
};
bool MapSection(int x0, int y0, int x1, int y1, double scale, int originX, int originY, int width, int height,
                ImageSection* section);
// "#HSB%05d%05d%05d%05d" with left, right, top, bottom.
std::string SectionStep(const ImageSection& section);

// The history without its last step: cut at the last '#'; a text without '#' stays.
std::string WithoutLastStep(const std::string& history);

// The organ filter n (0 to 4) on a record whose processed buffer is released and whose
// history was removed: empty key, the organ filter text replayed, history and "PRAE" stored
// (also in the acquisition record in kModeXray and kModeManualXray above kSubModeCrStations),
// display rebuilt.
// Clears the marks the organ filter replaces. Nothing without raw buffer.
void ApplyOrganFilter(ImageRecord* record, int n);

}  // namespace processing
