#pragma once
// The staged preprocessing of raw CR exposures (16-bit little-endian pixels followed by a suffix
// block): IG_load_RawAufnahme runs the whole pipeline, stores the result and ends the run;
// LoadRawForCalibration and LoadRawUnprocessed (declared in raw_loaders.h) run its front part
// with fixed switches and leave the image open. The pieces below are shared with the detector
// import and are the steps the tests check on their own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/image_record.h"
#include "processing/stage_dump.h"

namespace xray {

// The detector's pixel offset, process-wide: set from a raw file's "pixoff" key when it has one;
// the exposure index sets it back to 0 when it cannot apply (it then stays 0).
extern std::int32_t pixoff;

// Every value above maxpix (below 65535) becomes maxpix - r / 32767 x 20 (truncated), r drawn
// from 0 ... 32767 per pixel by a generator seeded from the platform clock, so that saturated
// areas show no flat plateau. Nothing when maxpix >= 65535.
void ReplaceSaturatedPixels(std::uint16_t* pixels, std::size_t count, long maxpix);

// The next number 0 ... 32767 of the generator above, and its seed (the platform clock's
// seconds unless given).
void SeedRawRandom(std::uint32_t seed);
int NextRawRandom();

// Left, top, right, bottom of the exposed field as the column and row tests find it.
struct CollimationEdges {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Method A (shutterType not 0) or B (0) over width x height raw values; pixelSize in µm;
// smallest/largest the value range (empty: the image bounds, no search).
CollimationEdges FindCollimationEdges(const std::uint16_t* raw, int width, int height, double pixelSize,
                                      std::int32_t smallest, std::int32_t largest, int shutterType);

// The exposure window of the histogram (lo, hi) and the mean value between them.
struct HistogramWindow {
    std::int32_t lo = 0, hi = 0;
    std::int64_t mean = 0;
};
HistogramWindow SearchHistogramWindow(const std::uint32_t* histogram, std::int32_t smallest, std::int32_t largest);

// The S value of a CR exposure, clamped to 2 ... 20000; -1 when it cannot be computed (a gain,
// the reference pixel value or the reference dose not above 0). May set pixoff to 0.
long ComputeSValue(std::int64_t mean, double referencePixel, double currentGain, double referenceGain,
                   double referenceDose, double sensitivity);

// The 256-bin window of a finished image (rows and columns without a 5 % margin, the top
// margin 16 rows less but never above the image).
void Window256(const std::uint16_t* raw, int width, int height, std::int32_t* minimum, std::int32_t* maximum);

// ---- stages the raw pipeline and the detector import share ------------------------------------

// The stage's dump of the raw buffer while stage dumps are on.
void DumpRawStage(const processing::StageDump& dump, ImageRecord* record);

// Zeroes the histogram and counts every raw value; progress 5 x k per twentieth when asked.
void CountHistogram(ImageRecord* record, bool progress);

// Spikes at both ends of the histogram cut off and the values moved down to 0 (the defect
// pixels of the detector); value range 0 ... hi - lo afterwards.
void RemoveDefectPixels(ImageRecord* record);

// Linearisation of the raw buffer (without CalibrationMode, which the caller tests): with
// linearisierungstyp 1 an expansion first, whose value range becomes the window given; unless
// rawImage the transfer curve, then the grid suppression of Raster 2.
void RunLinearisationStage(ImageRecord* record, bool rawImage, std::int32_t* windowMinimum,
                           std::int32_t* windowMaximum);

// The pass over rows 16 ... h - 17 after the linearisation: histogram counts added (not
// cleared), value range widened from what it was, the window clamped into it; with preview
// the shown byte of every counted value as well.
void TrimmedRawPass(ImageRecord* record, bool preview);

// Pre-filter, multiscale step and post-filter of the organ program (skipped together by the
// "VROENN" start word), then the final window; APrae is lowered by the multiscale step.
void RunFilterStages(ImageRecord* record, bool skipStages);

// "FRMX" and "FRMY" from the first two runs of digits in the first 12 characters of the format
// text; a missing run removes its key.
void SetFormatKeys(ImageRecord* record, const char* format);

// SWERT and EUNIT into the record and their keys; the journal's last exposure takes the
// record's MANU and SWERT.
void SetExposureIndex(ImageRecord* record, const char* value, const char* unit);

// The collimation field of the detected edges (unless all six corners are set already),
// clamped into the image, its keys and the window from inside it.
void ApplyCollimationField(ImageRecord* record, const CollimationEdges& edges);

// The organ program's MIN and MAX as the final window bounds (when OrganLoaded).
void ApplyOrganWindowBounds(ImageRecord* record);
// The organ program's MIN and MAX over the window lo..hi of a buffer whose largest value is
// `largest`, in the buffer's scale (a 12-bit window on a 16-bit buffer is carried over).
void BoundWindowByOrgan(std::int32_t* lo, std::int32_t* hi, std::int32_t largest);

// Outside the veterinary version: "???" for empty names, "00" and "0000" for a birth date
// that reads as 0 (record texts only).
void FillPatientPlaceholders(ImageRecord* record);

// The top line (practice and date) and the bottom line (patient) burnt into the raw pixels,
// the exposure index above it, then (show) the display rebuilt.
void BurnAcquisitionTextLines(ImageRecord* record, const char* date, bool show);

// Keeps the folder at limit files (sub-folders not counted), deleting the oldest by their
// image names; stops at the first deletion that fails (the protocol line failureLine followed
// by the path). The number of files the first listing counted.
int PruneImageFolder(const std::string& folder, int limit, const char* failureLine);

}  // namespace xray
