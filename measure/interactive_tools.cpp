/*
 * Runs the on-screen length and angle tools as modal loops over mouse messages from a ToolView.
 * RunInteractiveTool opens the input, repeats one measurement after another and closes the input
 * again. Each measurement draws through an IxRun, which holds the scale, the pixel size and the
 * last text shown, and it ends with an IxEnd value. That value decides whether the loop waits for
 * a further press, reuses the one already taken or stops, and a left press that continues the loop
 * is also the start point of the next measurement.
 */
#include "measure/interactive_tools.h"

#include <cmath>
#include <cstdio>

#include "base/message_text.h"
#include "document/kolvan32_doc.h"
#include "measure/measurement_overlay.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/start_word.h"

namespace measure {

namespace {

struct IxPoint {
    int x = 0, y = 0;
    bool operator==(const IxPoint&) const = default;
};

double IxLength(const IxPoint& a, const IxPoint& b) { return std::hypot(double(b.x - a.x), double(b.y - a.y)); }

// How a tool's measurement ended: at a right press during input, with a result on screen that
// waits for the next press, or with the press that ended the reading already taken.
enum class IxEnd { Stop, Shown, Pressed };

class IxRun {
public:
    // The scale is used as a divisor, so zero or a negative value is replaced by 1.
    IxRun(unsigned command, const ToolGeometry& g, double pixelSize, ToolView* view)
        : command_(command), scale_(g.scale > 0.0 ? g.scale : 1.0), pixelSize_(pixelSize), view_(view) {}

    void Show(const std::string& text) {
        shell::SetStatusBarText(text.c_str());
        last = text;
    }

    // A left press (true, its position) or a right press (false).
    bool Press(IxPoint* p) {
        // Moves and button releases are swallowed here; only a press of either button ends the
        // wait.
        for (;;) {
            const unsigned m = view_->NextMouse(&p->x, &p->y);
            if (m == platform::WM_LBUTTONDOWN) return true;
            if (m == platform::WM_RBUTTONDOWN) return false;
        }
    }

    // The line from the start follows the mouse until the left button is released away from the
    // start; the line stays drawn. False on a right press.
    bool Drag(const IxPoint& start, IxPoint* end) {
        for (;;) {
            IxPoint p;
            const unsigned m = view_->NextMouse(&p.x, &p.y);
            if (m == platform::WM_RBUTTONDOWN) return false;
            // A release on the start point is ignored, so a plain click does not end the line: it
            // keeps following the mouse until a later release elsewhere. This also guarantees that
            // a finished line has a length.
            if (m == platform::WM_LBUTTONUP && !(p == start)) {
                Fix(start, p);
                *end = p;
                return true;
            }
            Follow(start, p);
        }
    }

    // The start press (the one given, else a new one) and the dragged line.
    bool Line(const IxPoint* given, IxPoint* a, IxPoint* b) {
        // A given point is a press that was already consumed by the end of the previous
        // measurement, so no second press is awaited.
        if (given)
            *a = *given;
        else if (!Press(a))
            return false;
        return Drag(*a, b);
    }

    // A rubber band to the mouse: drawn, the wait, drawn again.
    void Follow(const IxPoint& a, const IxPoint& b) {
        // Drawing the same line twice in XOR mode restores the pixels below it. Both calls must
        // have the same end points, and the wait between them is what keeps the band visible.
        view_->XorLine(a.x, a.y, b.x, b.y);
        view_->WaitMouse();
        view_->XorLine(a.x, a.y, b.x, b.y);
    }

    // A fixed line; the section keeps its XOR line, the others invert the screen.
    void Fix(const IxPoint& a, const IxPoint& b) {
        if (command_ == shell::kSectionToolCommand)
            view_->XorLine(a.x, a.y, b.x, b.y);
        else
            view_->InvertLine(a.x, a.y, b.x, b.y);
    }

    std::string Length(const char* resultText, double screenLength) const {
        return LengthReadout(kv::Translate(resultText), screenLength, scale_, pixelSize_);
    }

    ToolView* view() const { return view_; }

    std::string last;
    unsigned pressMessage = 0;  // the press that ended a reading (IxEnd::Pressed)
    IxPoint pressAt;

private:
    unsigned command_;
    double scale_, pixelSize_;
    ToolView* view_;
};

IxEnd IxSection(IxRun* run, const IxPoint* given) {
    run->Show(kv::Translate("SECTION MEASUREMENT: new measurement"));
    IxPoint a, b;
    if (!run->Line(given, &a, &b)) return IxEnd::Stop;
    run->Show(run->Length("SECTION MEASUREMENT: Measuring value:", IxLength(a, b)));
    return IxEnd::Shown;
}

// The first side is dragged, the further corners are set by left clicks, and a right press closes
// the figure. Here the right press is the normal ending and not a cancel, unlike during the first
// line.
IxEnd IxCircumference(IxRun* run, const IxPoint* given) {
    run->Show(kv::Translate("CIRCUMFERENCE MEASUREMENT: new measurement"));
    IxPoint first, corner;
    if (!run->Line(given, &first, &corner)) return IxEnd::Stop;
    double sum = IxLength(first, corner);
    run->Show(kv::Translate("CIRCUMFERENCE MEASUREMENT: Close circumference with right mouse button"));
    for (;;) {
        IxPoint p;
        const unsigned m = run->view()->NextMouse(&p.x, &p.y);
        if (m == platform::WM_LBUTTONDOWN) {
            run->Fix(corner, p);
            sum += IxLength(corner, p);
            corner = p;
        } else if (m == platform::WM_RBUTTONDOWN) {
            // The closing side runs back to the first point; the position of the right press is
            // not used. Corners (0,0), (30,0) and (30,40) give 30 + 40 + 50 = 120.
            run->Fix(corner, first);
            sum += IxLength(corner, first);
            run->Show(run->Length("CIRCUMFERENCE MEASUREMENT: Measuring value", sum));
            return IxEnd::Shown;
        } else {
            run->Follow(corner, p);
        }
    }
}

// The base line is dragged once, then the angle to the line from its start to the mouse is shown
// continuously. There is no separate result step: the next press of either button ends the reading
// and is handed on in pressMessage and pressAt.
IxEnd IxAngleToBase(IxRun* run, const IxPoint* given) {
    run->Show(kv::Translate("ANGLE MEASUREMENT1: Enter base line"));
    IxPoint p0, p1;
    if (!run->Line(given, &p0, &p1)) return IxEnd::Stop;
    const int base[4] = {p0.x, p0.y, p1.x, p1.y};
    for (;;) {
        IxPoint p;
        const unsigned m = run->view()->NextMouse(&p.x, &p.y);
        if (m == platform::WM_LBUTTONDOWN || m == platform::WM_RBUTTONDOWN) {
            run->pressMessage = m;
            run->pressAt = p;
            return IxEnd::Pressed;
        }
        const int line[4] = {p0.x, p0.y, p.x, p.y};
        double t = 0.0;
        // With the mouse exactly on the start point the second line may have no direction; the
        // last reading then stays in the status bar.
        if (AngleBetweenLines(base, line, &t)) run->Show(AngleReadout(kv::Translate("ANGLE MEASUREMENT1: Measuring value"), t));
        run->Follow(p0, p);
    }
}

IxEnd IxTwoLineAngle(IxRun* run, const IxPoint* given) {
    run->Show(kv::Translate("ANGLE MEASUREMENT2: new measurement, 1 measuring line"));
    IxPoint a0, a1, b0, b1;
    if (!run->Line(given, &a0, &a1)) return IxEnd::Stop;
    run->Show(kv::Translate("ANGLE MEASUREMENT2: new measurement, 2 measuring line"));
    if (!run->Line(nullptr, &b0, &b1)) return IxEnd::Stop;
    const int first[4] = {a0.x, a0.y, a1.x, a1.y}, second[4] = {b0.x, b0.y, b1.x, b1.y};
    double t = 0.0;
    AngleBetweenLines(first, second, &t);  // dragged lines always have a length
    run->Show(AngleReadout(kv::Translate("ANGLE MEASUREMENT2: Measuring value"), t));
    return IxEnd::Shown;
}

IxEnd IxMeasure(unsigned command, IxRun* run, const IxPoint* given) {
    switch (command) {
    case shell::kSectionToolCommand: return IxSection(run, given);
    case shell::kCircumferenceToolCommand: return IxCircumference(run, given);
    case shell::kAngleToolCommand: return IxAngleToBase(run, given);
    // Every command without its own case runs the two-line angle.
    default: return IxTwoLineAngle(run, given);
    }
}

}  // namespace

int InteractiveToolCursor(unsigned command) {
    switch (command) {
    case shell::kSectionToolCommand: return 259;
    case shell::kCircumferenceToolCommand: return 260;
    default: return 258;
    }
}

unsigned InteractiveToolColour(unsigned command) {
    // Red and blue are equal in both colours, so the value reads the same in either byte order.
    return command == shell::kSectionToolCommand ? 0xFFFFFFu : 0xFF7FFFu;  // RGB(255, 127, 255)
}

std::string LengthReadout(const char* resultText, double screenLength, double scale, double pixelSize) {
    // Screen pixels are divided by the scale to get image pixels, and the pixel size is in
    // micrometres. A length of 400 at scale 2 and pixel size 200 gives 200 * 200 / 1000 = 40 mm.
    const double millimetres = screenLength / (scale > 0.0 ? scale : 1.0) * pixelSize / 1000.0;
    char text[512];
    // Exactly 50 mm is still shown in millimetres; 60 mm becomes "6.00 cm".
    if (millimetres > 50.0)
        std::snprintf(text, sizeof text, "%s %0.2f cm", resultText, millimetres / 10.0);
    else
        std::snprintf(text, sizeof text, "%s %0.2f mm", resultText, millimetres);
    return text;
}

std::string AngleReadout(const char* resultText, double t) {
    char text[512];
    // Shows the angle and its complement to the full circle, for example 30.00 and 330.00. The
    // degree sign is the single byte B0, so the text is not UTF-8. The space behind it matters,
    // since a hex digit there would be read as part of the escape.
    std::snprintf(text, sizeof text, "%s %03.2f\xB0 / %03.2f\xB0", resultText, t, 360.0 - t);
    return text;
}

bool AngleBetweenLines(const int a[4], const int b[4], double* t) {
    double da = 0.0, db = 0.0;
    if (!LineDirection(a[0] + 1, a[1] + 1, a[2] + 1, a[3] + 1, &da) ||
        !LineDirection(b[0] + 1, b[1] + 1, b[2] + 1, b[3] + 1, &db))
        return false;
    *t = db - da;
    // Brings a negative difference back into the circle: directions of 300 and 20 give -280, shown
    // as 80. The order of the lines matters, as swapping them gives 280.
    if (*t < 0.0) *t += 360.0;
    return true;
}

// Returns early before BeginInput, leaving lastText untouched. After that the only way out is
// through the end of the loop, so EndInput and the closing modal report always match their opening
// calls.
void RunInteractiveTool(unsigned command, const ToolGeometry& geometry, double pixelSize, ToolView* view,
                        std::string* lastText) {
    if (!view || shell::ViewerMode) return;
    view->BeginInput(command);
    view->SetPen(InteractiveToolColour(command), false);
    shell::ReportModalTool(true);
    IxRun run(command, geometry, pixelSize, view);
    IxPoint next;
    const IxPoint* given = nullptr;
    for (;;) {
        const IxEnd end = IxMeasure(command, &run, given);
        bool again = false;
        if (end == IxEnd::Pressed) {
            // After an angle reading the press has already been taken: a left one starts the next
            // measurement where it fell, a right one ends the tool.
            again = run.pressMessage == platform::WM_LBUTTONDOWN;
            next = run.pressAt;
        } else if (end == IxEnd::Shown) {
            again = run.Press(&next);
        }
        // Every ending takes the drawn lines away.
        view->Redraw();
        if (!again) break;
        // Points at next, which lives outside the loop and is not overwritten until the
        // measurement that uses it has ended.
        given = &next;
    }
    view->EndInput();
    shell::ReportModalTool(false);
    shell::ShowProgress(100);
    // This is the last text shown, which can be a prompt rather than a result if the tool was
    // stopped during input.
    if (lastText) *lastText = run.last;
}

bool InteractiveCommandEnabled(unsigned command, const CKolvan32Doc* doc) {
    if (!doc) return false;
    switch (command) {
    case shell::kSectionToolCommand:
    case shell::kCircumferenceToolCommand:
    case shell::kProportionCommand:
        // Lengths need a known pixel size to be given in millimetres, and the image must not be
        // made up of several tiles. The angle commands below depend on neither.
        return doc->record.pixelSize > 0.0 && doc->record.tileCount <= 1;
    case shell::kAngleToolCommand:
    case shell::kTwoLineAngleToolCommand:
    case shell::kPixelValueCommand:
        return true;
    default:
        return false;
    }
}

}  // namespace measure
