/*
 * Lets measuring tools take mouse input from an image view and draw temporary lines on it.
 * BeginInput marks the view as measuring, chooses a cursor by command and takes the focus.
 * EndInput resets flags and cursor, and the destructor calls it too, so a tool that returns early
 * does not leave them set. The view must outlive the object, which holds a plain pointer to it.
 * Lines go directly to the client area with one pen that lasts across calls.
 */
#include "measure/ui/view_tool_input.h"

#include <QCursor>

#include "measure/interactive_tools.h"
#include "measure/reference_route.h"
#include "opening/ui/image_view_base.h"
#include "platform/ui/cursors.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "view/display_render.h"

namespace measure::ui {

namespace {

bool ViInteractive(unsigned command) {
    return command == shell::kSectionToolCommand || command == shell::kCircumferenceToolCommand || command == shell::kAngleToolCommand ||
           command == shell::kTwoLineAngleToolCommand;
}

// The text remark and the reference route set only the second flag and show no tool cursor.
bool ViSecondFlagOnly(unsigned command) {
    return command == shell::kRemarkToolCommand || command == shell::kReferenceRouteCommand;
}

// Zero means no tool cursor; BeginInput then leaves the current one.
int ViCursor(unsigned command) {
    if (ViInteractive(command)) return InteractiveToolCursor(command);
    if (ViSecondFlagOnly(command)) return 0;
    // The view's read-only tools: densitometer and pixel value, proportion.
    if (command == shell::kDensitometerCommand || command == shell::kPixelValueCommand) return 283;
    if (command == shell::kProportionCommand) return 278;
    if (command == shell::kGreyDistributionCommand) return 262;  // the view's grey-value distribution
    return command == shell::kSpaceToolCommand ? 261 : 258;
}

}  // namespace

ViewToolInput::ViewToolInput(opening::ui::ImageViewBase* view) : view_(view), pen_(platform::ui::PS_SOLID, 1, 0xFFFFFF) {}

ViewToolInput::~ViewToolInput() { EndInput(); }

unsigned ViewToolInput::NextMouse(int* x, int* y) { return platform::ui::GetNextMouseMessage(view_, x, y); }

void ViewToolInput::WaitMouse() { platform::ui::WaitForMouseInput(); }

void ViewToolInput::Line(int rop, int x0, int y0, int x1, int y1) {
    platform::ui::CClientDC dc(view_);
    // The old pen and mode go back in before the device context is released, since pen_ lives on.
    platform::ui::CPen* old = dc.SelectObject(&pen_);
    const int previous = dc.SetROP2(rop);
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
    dc.SetROP2(previous);
    dc.SelectObject(old);
}

// Drawing the same line twice restores the pixels, provided the pen is unchanged between the two
// calls.
void ViewToolInput::XorLine(int x0, int y0, int x1, int y1) { Line(platform::ui::R2_XORPEN, x0, y0, x1, y1); }

// R2_NOT inverts the screen pixels and ignores the pen's colour.
void ViewToolInput::InvertLine(int x0, int y0, int x1, int y1) { Line(platform::ui::R2_NOT, x0, y0, x1, y1); }

void ViewToolInput::SetPen(std::uint32_t colour, bool dotted) {
    pen_.CreatePen(dotted ? platform::ui::PS_DOT : platform::ui::PS_SOLID, 1, colour);
}

void ViewToolInput::TextExtent(const std::string& text, int characterHeight, int* width, int* height) {
    platform::ui::CClientDC dc(view_);
    // The negative height given below asks for a character height, not a cell height with internal
    // leading.
    platform::ui::CFont font;
    // As the measurement overlay creates its label font, so the outline fits the drawn text.
    font.CreateFont(-characterHeight, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    platform::ui::CFont* old = dc.SelectObject(&font);
    const platform::CSize size = dc.GetTextExtent(text);
    dc.SelectObject(old);
    *width = size.cx;
    *height = size.cy;
}

void ViewToolInput::BeginInput(unsigned command) {
    view_->measuringFlag = ViSecondFlagOnly(command) ? view_->measuringFlag : 1;
    view_->measuringFlag2 = 1;
    // cursor_ makes a repeated call set the cursor just once, so that the single RestoreCursor in
    // EndInput matches it.
    if (const int id = ViCursor(command); id && shell::Screen.messcurs && !cursor_)
        cursor_ = platform::ui::SetToolCursor(view_, id);
    view_->SetFocus();
}

void ViewToolInput::EndInput() {
    view_->measuringFlag = view_->measuringFlag2 = 0;
    if (cursor_) platform::ui::RestoreCursor();
    cursor_ = false;
}

void ViewToolInput::SetMouseToolFlag(bool on) { view_->measuringFlag2 = on ? 1 : 0; }

void ViewToolInput::PlaceCursor(int x, int y) {
    platform::CPoint p(x, y);
    // The position comes in client coordinates, while QCursor takes screen ones.
    view_->ClientToScreen(&p);
    QCursor::setPos(p.x, p.y);
}

void ViewToolInput::Redraw() {
    // UpdateWindow paints at once rather than with the next paint message, so that lines drawn
    // afterwards fall on the fresh picture.
    view_->Invalidate(false);
    view_->UpdateWindow();
}

void ViewToolInput::RenderImage(ImageRecord* record) { view::ShowChangedPixels(record); }

// Needs a view with a document, which RunViewMeasurementTool checks beforehand. Without a child
// frame the view's own client area gives the size.
ToolGeometry ViewToolGeometry(opening::ui::ImageViewBase* view, bool withCollimation) {
    const ImageRecord* r = &view->GetDocument()->record;
    platform::CRect client, frameClient;
    view->GetClientRect(&client);
    frameClient = client;
    if (platform::ui::CMDIChildWnd* frame = view->GetParentFrame()) frame->GetClientRect(&frameClient);
    return MeasurementToolGeometry(r, frameClient.Width(), frameClient.Width(), frameClient.Height(), withCollimation);
}

}  // namespace measure::ui
