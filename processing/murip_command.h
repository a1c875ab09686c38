#pragma once
// The multiscale command on the shown image: its start values (the image's own multiscale step
// or section "murip" of the settings), the clamps of its dialog, the processing of the pixels
// with the optional hold of the saturated pixels, and the history step it records.
#include <string>

#include "document/image_record.h"
#include "processing/murip_params.h"

namespace processing {

// Level counts 1 to 15, mode -1 to 2, noise factor 0.1 to 3, contrast 0 to 1, attenuation and
// edge gain at least 1, weights at least 0.
void ClampMuripParams(MuripParams* p);

// The multiscale step of "FILTER0" when the image has its own keys and that step comes first,
// else the keys of section "murip" of the settings file (defaults where missing). Unclamped.
MuripParams MuripStartValues(const ImageRecord* record, const std::string& settingsFile);
void WriteMuripSettings(const MuripParams& p, const std::string& settingsFile);

// The pixels: from a copy of the processed buffer (or the raw buffer) into the processed
// buffer; in the acquisition modes from the working buffer into the raw buffer, expanded
// afterwards. adjust holds the pixels that had the largest source value at one value (black
// surround: nothing above it). Every buffer is allocated first: false with the image unchanged
// when one cannot be had.
bool ApplyMultiscaleToRecord(ImageRecord* record, const MuripParams& p, bool adjust, bool blackSurround);

// The values become the current set; "FILTER<page>" gets the multiscale history text and
// "PRAE" 5.
void RecordMultiscaleStep(ImageRecord* record, const MuripParams& p);

}  // namespace processing
