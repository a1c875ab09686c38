#pragma once
// The view's read-only measuring tools: the densitometer (32885), the pixel value under the
// mouse (32890) and the proportion of two distances (10025). Each is a modal mouse loop that
// ends with a right-button press and shows its results in the status bar (and, under
// ControlledOperation, in the value strip); nothing is stored.
#include <string>

#include "document/image_record.h"
#include "measure/measurement_tools.h"

namespace view {

// Client point to image pixel: trunc(v / scale) + origin, kept inside the image.
void ValueToolImagePoint(const measure::ToolGeometry& g, const ImageRecord* record, int x, int y, int* ix, int* iy);

// The last status text shown is returned through lastText when given.
void RunDensitometer(ImageRecord* record, const measure::ToolGeometry& geometry, measure::ToolView* view,
                     std::string* lastText = nullptr);
void RunPixelValueTool(const ImageRecord* record, const measure::ToolGeometry& geometry, measure::ToolView* view,
                       std::string* lastText = nullptr);
void RunProportionTool(const ImageRecord* record, const measure::ToolGeometry& geometry, measure::ToolView* view,
                       std::string* lastText = nullptr);

// The grey-value distribution (33058): rectangles dragged on the view, their mean, range and
// mean deviation reported until the right button.
void RunGreyDistribution(const ImageRecord* record, const measure::ToolGeometry& geometry, measure::ToolView* view,
                         std::string* lastText = nullptr);

}  // namespace view
