#pragma once
// The documented measurement tools (space, hip luxation, infant hip, Cobb angle): the input of
// their lines from mouse messages, the confirmation and the stored value, apart from the window
// they run in. The view binds ToolView; tests script it.
#include <cstdint>
#include <string>

#include "document/image_record.h"

class CKolvan32Doc;

namespace measure {

// What a tool needs of the window it runs in.
class ToolView {
public:
    virtual ~ToolView() = default;
    // The next mouse message (presses, releases, moves) with its position in client coordinates
    // (removed from the queue).
    virtual unsigned NextMouse(int* x, int* y) = 0;
    // Returns once a mouse message is queued.
    virtual void WaitMouse() = 0;
    // A one-pixel line in XOR with the pen of SetPen (white and solid until set): drawn twice it
    // is gone.
    virtual void XorLine(int x0, int y0, int x1, int y1) = 0;
    // The pen of the XOR lines from now on: an RGB colour (0x00BBGGRR) and solid or dotted.
    virtual void SetPen(std::uint32_t /*colour*/, bool /*dotted*/) {}
    // A one-pixel line that inverts what it covers, whatever the pen's colour.
    virtual void InvertLine(int x0, int y0, int x1, int y1) { XorLine(x0, y0, x1, y1); }
    // Width and height in output pixels of a one-line text in the overlay face ("Arial") of the
    // given character height; 0 and 0 where nothing is drawn.
    virtual void TextExtent(const std::string& /*text*/, int /*characterHeight*/, int* width, int* height) {
        *width = *height = 0;
    }
    // Measuring flags, cursor and focus at the start of input, and back at its end.
    virtual void BeginInput(unsigned command) = 0;
    virtual void EndInput() = 0;
    // The view's mouse-tool flag (the main frame's commands wait while it is set), dropped
    // while a tool computes between inputs.
    virtual void SetMouseToolFlag(bool /*on*/) {}
    // Puts the mouse cursor at a client point of the view.
    virtual void PlaceCursor(int /*x*/, int /*y*/) {}
    // Draws the view again at once.
    virtual void Redraw() = 0;
    // Renders the record's display image anew from its state (the view's display floor does
    // it; a window without one shows what it has).
    virtual void RenderImage(ImageRecord* /*record*/) {}
};

// Screen to image: the scale (output pixels per image pixel), the image origin of the client
// area, the display size points are kept inside and the client size the space tool's parallel
// must stay in.
struct ToolGeometry {
    double scale = 1.0;
    int originX = 0, originY = 0;
    int displayWidth = 0, displayHeight = 0;
    int clientWidth = 0, clientHeight = 0;
};

// The record's scale and origin: fitted, (client width + 1) / display width, else its zoom; the
// visible rectangle's top left plus, with the smart shutter on and every collimation corner set
// (and withCollimation), the smallest corner x and y.
ToolGeometry MeasurementToolGeometry(const ImageRecord* record, int childClientWidth, int clientWidth,
                                     int clientHeight, bool withCollimation = true);

// trunc(v / scale + origin), kept within 1 .. size - 2.
void ToolImagePoint(const ToolGeometry& g, int x, int y, int* imageX, int* imageY);

// Runs one tool on the record's current page. 1 when a value was stored.
int RunDocumentedMeasurementTool(unsigned command, ImageRecord* record, const ToolGeometry& geometry, ToolView* view);

// Enabling of the view's commands 32899, 32900, 32897, 32898, 32908, 32907 and 32906 for the
// active document (null: none); *check for 32906.
bool MeasurementCommandEnabled(unsigned command, const CKolvan32Doc* doc, bool* check);

}  // namespace measure
