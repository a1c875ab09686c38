#pragma once
// The data overlay: four columns of outlined text lines in the corners of an image (patient,
// study, exposure and display data chosen by the [Overlay] settings), then the orientation
// letters, the ruler and the cut lines. DrawDataOverlay itself is declared in overlays.h:
// 0 when done or when nothing is to be drawn, kDataOverlayFileError when the record is of a
// DICOM kind and its file cannot be opened or loaded.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "measure/overlays.h"

class DcmDataset;

namespace measure {

inline constexpr int kDataOverlayFileError = -2030;

// The lines of each field of the overlay by its [Overlay] key ("name", "wincw", ...), in the
// order they are drawn (for the upward columns the first line is the lowest). UTF-8.
using OverlayTexts = std::map<std::string, std::vector<std::string>>;

// Fills the field texts of a record: from the DICOM data set when one is given (the DICOM
// route), else from the record's fields and suffix keys.
using OverlayTextSource = std::function<void(ImageRecord* record, DcmDataset* dataset, OverlayTexts* texts)>;
// Replaces the source of the field texts (tests); an empty function restores the default.
void SetOverlayTextSource(OverlayTextSource source);

// The frame of one overlay run, in target pixels.
struct DataOverlayFrame {
    int width = 0, height = 0;       // W and H
    bool recordSizeCounts = false;   // the record is at least 128 x 128
    int textHeight = 0;              // h, the requested character height
    int linePitch = 0;               // t, the font's height
    int left = 0, top = 0, right = 0, bottom = 0;  // the column anchors x0, y0, xR, yB
    bool sliceAtTargetLeft = false;  // the "slice" line is a video still's capture line, drawn at x = 0
};

// The character height: millimetres of the image kind (X-ray, CT/MR by the modality, else
// video), by the pixel size unless "autotext" is on or the size is unknown (then H / 40), times
// zoom and scale when the record size counts; at least 9.
int DataOverlayTextHeight(const ImageRecord* record, const char* modality, int imageHeight, bool recordSizeCounts,
                          double zoom, double scale);

// The column anchors of a frame whose size, text height and line pitch are set.
void DataOverlayAnchors(DataOverlayFrame* frame, int originX, int originY, double zoom, bool onCanvas);

// Draws the text (UTF-8) with a black outline and white inside; align 0 left, 1 right, other values
// centred on x. y is the top of the text.
void DrawOutlinedText(OverlayCanvas* canvas, int x, int y, const char* text, int length, int align);

// Draws the four columns of the texts whose keys are on. "name" takes its row even when
// empty; "no_tilt", "kernel", "contrast" and "apatid" take none; the second "contrast" line
// ("+C") stands centred two rows below the first.
void DrawDataOverlayColumns(OverlayCanvas* canvas, const DataOverlayFrame& frame, const OverlayTexts& texts);

}  // namespace measure
