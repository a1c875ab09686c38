#pragma once
// The interactive measuring tools of the image view (section, circumference, angle to a base
// line, angle between two lines): modal mouse loops that show their result in the status bar
// and store nothing. The view binds ToolView; tests script it.
#include <string>

#include "measure/measurement_tools.h"

class CKolvan32Doc;

namespace measure {

// The tool's cursor resource (259, 260 or 258) and pen colour (0x00BBGGRR).
int InteractiveToolCursor(unsigned command);
unsigned InteractiveToolColour(unsigned command);

// A length of `screenLength` output pixels at the scale as "%s %0.2f cm" above 50 millimetres,
// else "%s %0.2f mm", after the translated result text.
std::string LengthReadout(const char* resultText, double screenLength, double scale, double pixelSize);
// "%s %03.2f° / %03.2f°" with t and 360 - t.
std::string AngleReadout(const char* resultText, double t);
// direction(b) - direction(a) (lines as x0, y0, x1, y1 in output pixels), plus 360 when negative;
// the directions of the measurement overlay taken on points moved one pixel right and down.
// False when a line has length 0.
bool AngleBetweenLines(const int a[4], const int b[4], double* t);

// Runs the tool until a right-button press; the last text shown in the status bar is returned
// through lastText when given. Nothing in viewer operation.
void RunInteractiveTool(unsigned command, const ToolGeometry& geometry, double pixelSize, ToolView* view,
                        std::string* lastText = nullptr);

// Enabling of 10017 and 10018 (and 10025): a document with a pixel size above 0 and no more
// than one tile; 10019 and 32855 (and 32890): a document.
bool InteractiveCommandEnabled(unsigned command, const CKolvan32Doc* doc);

}  // namespace measure
