#pragma once
// Stage dumps of the raw pipelines: while the marker file "zwischenbild.txt" is present the
// pipelines write the 16-bit image of each stage to the folder "zwischenbild" of the root folder,
// stop with a box, and take the file back in, so that a stage's output can be inspected and
// replaced by hand. Texts are code page 1252.
#include <cstdint>

namespace processing {

struct StageDump {
    const char* tag;      // file name without extension
    const char* comment;  // first line of the text file and of the box
};

// The stages in pipeline order.
inline constexpr StageDump kDumpAfterReading{"040_nach_einles", "nach Rohbild Einlesen"};
inline constexpr StageDump kDumpBeforeGrid{"050_vor_raster",
                                           "vor Rasterunterdr\xfc" "ckung vor Linearisierung (optional)"};
inline constexpr StageDump kDumpAfterGrid{"060_nach_raster",
                                          "nach Rasterunterdr\xfc" "ckung vor Linearisierung(optional)"};
inline constexpr StageDump kDumpBeforeDefects{"070_vor_stoerpix", "vor St\xf6rpixelunterdr\xfc" "ckung (optional)"};
inline constexpr StageDump kDumpAfterDefects{"080_nach_stoerpix", "nach St\xf6rpixelunterdr\xfc" "ckung (optional)"};
inline constexpr StageDump kDumpBeforeLinearisation{"090_vor_linear", "vor Linearisierung"};
inline constexpr StageDump kDumpAfterLinearisation{"100_nach_linear", "nach Linearisierung"};
inline constexpr StageDump kDumpBeforeGridLinearised{"110_vor_raster_nach_lin",
                                                     "vor Rasterunterdr\xfc" "ckung nach Linearisierung(optional)"};
inline constexpr StageDump kDumpAfterGridLinearised{"115_nach_raster_nach_lin",
                                                    "nach Rasterunterdr\xfc" "ckung nach Linearisierung (optional)"};
inline constexpr StageDump kDumpBeforePrefilter{"120_vor_vorfilt", "vor Vorfilter"};
inline constexpr StageDump kDumpAfterPrefilter{"130_nach_vorfilt_vor_expand", "nach Vorfilter vor Expansion"};
inline constexpr StageDump kDumpAfterPrefilterExpansion{"140_nach_expand", "nach Expansion"};
inline constexpr StageDump kDumpBeforeMultiscale{"150_vor_murip", "vor Murip"};
inline constexpr StageDump kDumpAfterMultiscale{"160_nach_murip", "nach Murip"};
inline constexpr StageDump kDumpBeforePostfilter{"170_vor_nachfilt", "vor Nachfilter"};
inline constexpr StageDump kDumpAfterPostfilter{"180_nach_nachfilt_vor_expand", "nach Nachfilter vor Expansion"};
inline constexpr StageDump kDumpAfterPostfilterExpansion{"190_nach_expand", "nach Expansion"};

inline constexpr StageDump kStageDumps[] = {
    kDumpAfterReading,         kDumpBeforeGrid,          kDumpAfterGrid,
    kDumpBeforeDefects,        kDumpAfterDefects,        kDumpBeforeLinearisation,
    kDumpAfterLinearisation,   kDumpBeforeGridLinearised, kDumpAfterGridLinearised,
    kDumpBeforePrefilter,      kDumpAfterPrefilter,      kDumpAfterPrefilterExpansion,
    kDumpBeforeMultiscale,     kDumpAfterMultiscale,     kDumpBeforePostfilter,
    kDumpAfterPostfilter,      kDumpAfterPostfilterExpansion,
};

// Writes "<tag>.txt" (five CR LF lines: comment, width, height, depth, data file name) and
// "<tag>.img" (width × height little-endian 16-bit values, rows from the top, no header) into
// the folder "zwischenbild", shows the box (not translated) and reads the data file back into
// the pixels; a file that cannot be opened is skipped, a shorter data file leaves the rest of
// the pixels as they were.
void DumpZwischenbild(const char* tag, const char* comment, long width, long height, std::uint16_t* pixels);

}  // namespace processing
