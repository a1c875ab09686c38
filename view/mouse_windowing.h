#pragma once
// The arithmetic of the view's mouse windowing, apart from the window: one step of the window
// from a mouse movement, the window of an area of the image, and the histogram panel of the
// overview picture (counts, value range, column heights and the positions of the window lines).
#include <cstdint>
#include <vector>

#include "document/image_record.h"

namespace view {

// Windowing 1 (left, "oldmode"), 2 (right + Alt) and 3 (left + Ctrl).
enum WindowingTool : int { kWindowing1 = 1, kWindowing2 = 2, kWindowing3 = 3 };

// Values per step: R / "mousesense" for windowing 1 (a sense below 1 counts as 1), R / 64 for
// the others; at least 1.
int WindowingStepSize(const ImageRecord* record, int tool, int mouseSense);

// Moves the window by one mouse movement (dx, dy): vertical movement shifts it, horizontal
// widens or narrows it; then the limits. When minimum or maximum changed, stores them with
// width and centre and clears the stored-gradation flag; true then.
bool ApplyWindowingStep(ImageRecord* record, int tool, int dx, int dy, int mouseSense);

// Stores a window minimum and maximum with its width and centre under the limits of the tool.
void StoreWindow(ImageRecord* record, int tool, int minimum, int maximum);

// The smallest and largest value of the processed buffer (else the raw page) in the image area
// [x0, x1] x [y0, y1] (clamped to the image). False without a buffer or an empty area.
bool AreaValueRange(const ImageRecord* record, int x0, int y0, int x1, int y1, int* smallest, int* largest);

// The histogram panel of a windowing drag, pw columns wide.
struct HistogramPanel {
    int start = 0, span = 2;        // shown value range
    int smallest = 0, largest = 0;  // of the counted values
    std::vector<int> heights;       // per column, 0..pw
    int minimumX = 0, centreX = 0, maximumX = 0;  // the window lines
};

// Counts the values of the processed buffer (else the raw page) into the record's 65,536
// counters (allocated on first use); never reads past the page. False without a source or
// without memory for the counters.
bool CountHistogram(ImageRecord* record, int* smallest, int* largest);

// Counts and lays out the panel; adjusts an unset (0) or empty window first, as the panel shows
// it. False when pw < 1 or nothing could be counted.
bool ComputeHistogramPanel(ImageRecord* record, int tool, int pw, HistogramPanel* panel);

}  // namespace view
