#pragma once
// The measuring tools' input on an image view: the view's mouse messages through the modal
// mouse loop, rubber bands in XOR or inverting on its client area, text extents in the overlay
// face, the view's measuring flags, the tool cursor and the focus.
#include "measure/measurement_tools.h"
#include "platform/ui/dc.h"

namespace opening::ui {
class ImageViewBase;
}

namespace measure::ui {

class ViewToolInput : public ToolView {
public:
    explicit ViewToolInput(opening::ui::ImageViewBase* view);
    ~ViewToolInput() override;

    unsigned NextMouse(int* x, int* y) override;
    void WaitMouse() override;
    void XorLine(int x0, int y0, int x1, int y1) override;
    void SetPen(std::uint32_t colour, bool dotted) override;
    void InvertLine(int x0, int y0, int x1, int y1) override;
    void TextExtent(const std::string& text, int characterHeight, int* width, int* height) override;
    // The documented tools set both flags, the text remark only the second one, the interactive
    // tools both; the tool cursor with "messcurs" (none for the remark).
    void BeginInput(unsigned command) override;
    void EndInput() override;
    void SetMouseToolFlag(bool on) override;
    void PlaceCursor(int x, int y) override;
    void Redraw() override;
    void RenderImage(ImageRecord* record) override;

private:
    void Line(int rop, int x0, int y0, int x1, int y1);

    opening::ui::ImageViewBase* view_;
    platform::ui::CPen pen_;
    bool cursor_ = false;
};

// The tools' scale and origin on the view: the fit scale from its child frame's client width;
// the origin with or without the collimation offset.
ToolGeometry ViewToolGeometry(opening::ui::ImageViewBase* view, bool withCollimation = true);

}  // namespace measure::ui
