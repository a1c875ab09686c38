/*
 * Runs the modal mouse entry of a documented measurement and decides which measurement commands
 * are enabled. RunDocumentedMeasurementTool creates a ToolRun for each try, lets the entry
 * functions prompt for the lines, asks for confirmation and then formats and stores the collected
 * fields. A right press ends the entry at whatever step it has reached, and the number of lines
 * completed by then decides whether there is enough to store. Points stay in screen pixels while
 * lines are drawn and become image pixels in Store. Moving lines are drawn by XOR, so each has to
 * be drawn again with unchanged end points before the next mouse input is read.
 */
#include "measure/measurement_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "base/message_text.h"
#include "document/kolvan32_doc.h"
#include "measure/documented_measurement.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace measure {

namespace {

struct ScreenPoint {
    int x = 0, y = 0;
};

// The input of one tool run; fields[] collects the lines, from the first group on.
class ToolRun {
public:
    ToolRun(ImageRecord* record, const ToolGeometry& g, ToolView* view) : record_(record), g_(g), view_(view) {}

    // Waits for a left press (true, its position) or a right press (false).
    bool Point(const std::string& prompt, ScreenPoint* p) {
        shell::SetStatusBarText(prompt.c_str());
        for (;;) {
            const unsigned m = view_->NextMouse(&p->x, &p->y);
            if (m == platform::WM_LBUTTONDOWN) return true;
            if (m == platform::WM_RBUTTONDOWN) return false;
        }
    }

    // The second end point: the line follows the mouse until a left press at another point
    // fixes it (it stays drawn). False on a right press.
    bool SecondPoint(const std::string& prompt, const ScreenPoint& first, ScreenPoint* p) {
        shell::SetStatusBarText(prompt.c_str());
        for (;;) {
            const unsigned m = view_->NextMouse(&p->x, &p->y);
            if (m == platform::WM_RBUTTONDOWN) return false;
            if (m == platform::WM_LBUTTONDOWN) {
                // A second point equal to the first would give a line without a direction, so the
                // press is ignored and the prompt shown again.
                if (p->x == first.x && p->y == first.y) {
                    shell::SetStatusBarText(prompt.c_str());
                    continue;
                }
                // The moving line has already been removed by its second XOR, so this single one
                // leaves the fixed line visible.
                view_->XorLine(first.x, first.y, p->x, p->y);
                return true;
            }
            view_->XorLine(first.x, first.y, p->x, p->y);
            view_->WaitMouse();
            view_->XorLine(first.x, first.y, p->x, p->y);
        }
    }

    // Both points of a line; false when input ended.
    bool Line(const std::string& firstPrompt, const std::string& secondPrompt, ScreenPoint* a, ScreenPoint* b) {
        // The && keeps the second prompt from appearing after a right press at the first.
        return Point(firstPrompt, a) && SecondPoint(secondPrompt, *a, b);
    }

    // Without c, fields 4 and 5 keep their initial 0.
    void Store(int group, const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint* c = nullptr) {
        int* f = fields[group];
        ToolImagePoint(g_, a.x, a.y, &f[0], &f[1]);
        ToolImagePoint(g_, b.x, b.y, &f[2], &f[3]);
        if (c) ToolImagePoint(g_, c->x, c->y, &f[4], &f[5]);
    }

    // The parallel's distance step of the space tool. False on a right press; else the offset.
    bool Distance(const std::string& prompt, const ScreenPoint& p0, const ScreenPoint& p1, ScreenPoint* offset) {
        shell::SetStatusBarText(prompt.c_str());
        const int x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
        double t = 0.0, c = 0.0, si = 1.0;
        if (y0 != y1) {
            // Only a line that is not horizontal has this slope.
            t = static_cast<double>(x1 - x0) / static_cast<double>(y1 - y0);
            // t is dx/dy, so (sin a, cos a) runs along the line and (-cos a, sin a) is square to
            // it; the offset is nd times the latter. The start values c = 0 and si = 1 make a
            // horizontal line's offset purely vertical.
            const double a = std::atan(t);
            c = std::cos(a);
            si = std::sin(a);
        }
        bool shown = false;
        int d = 0;
        ScreenPoint off;
        const auto draw = [&] {
            if (shown) view_->XorLine(x1 + off.x, y1 + off.y, x0 + off.x, y0 + off.y);
        };
        for (;;) {
            int mx = 0, my = 0;
            const unsigned m = view_->NextMouse(&mx, &my);
            if (m == platform::WM_RBUTTONDOWN) return false;
            if (m == platform::WM_LBUTTONDOWN) {
                // The position of the press itself is not used: the offset of the last move that
                // fitted counts, so a press before such a move is ignored too.
                if (!shown || d == 0) continue;  // a distance of 0 is asked for again
                draw();  // stays drawn
                *offset = off;
                return true;
            }
            int nd = 0;
            if (y0 == y1)
                nd = my - y0;
            else if (x0 == x1)
                nd = x0 - mx;
            else
                nd = static_cast<int>((std::trunc(my - mx / t) - std::trunc(y0 - x0 / t)) * si);
            const ScreenPoint noff{-static_cast<int>(nd * c), static_cast<int>(nd * si)};
            const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x <= g_.clientWidth && y <= g_.clientHeight; };
            // When either end of the parallel would leave the client area, the last offset that
            // fitted stays in force and is the one drawn.
            if (inside(x1 + noff.x, y1 + noff.y) && inside(x0 + noff.x, y0 + noff.y)) {
                d = nd;
                off = noff;
                shown = true;
            }
            draw();
            view_->WaitMouse();
            draw();
        }
    }

    int fields[kMeasurementGroups][kMeasurementFields] = {};

private:
    ImageRecord* record_;
    ToolGeometry g_;
    ToolView* view_;
};

std::string ToolPrompt(int k, const char* text) {
    char line[256];
    std::snprintf(line, sizeof line, "%d. %s", k, kv::Translate(text));
    return line;
}

// The lines of one try; the number completed.
int EnterSpaceLines(ToolRun* run) {
    // k numbers the steps shown to the user: a line's two points share one number and its distance
    // takes the next, so the first line uses 1 and 2, the second 3 and 4.
    int k = 1;
    ScreenPoint p0, p1;
    if (!run->Point(ToolPrompt(k, "Measuring line: Determine first end point"), &p0)) return 0;
    for (int line = 0; line < kMeasurementGroups; ++line) {
        // The unfinished line is not counted, and its slots are still empty because Store comes
        // after the distance step.
        if (!run->SecondPoint(ToolPrompt(k, "Measuring line: Determine second end point"), p0, &p1)) return line;
        ScreenPoint offset;
        if (!run->Distance(ToolPrompt(k + 1, "Measuring line: Determine distance"), p0, p1, &offset)) return line;
        // The offset is applied to p1, which is what MoLayOutSpace expects when it measures from
        // the second point to the third.
        const ScreenPoint p2{p1.x + offset.x, p1.y + offset.y};
        run->Store(line, p0, p1, &p2);
        if (line == kMeasurementGroups - 1) return line + 1;
        k += 2;
        // The left press that chooses to go on is already the first end point of the next line, so
        // the loop continues with the second point.
        if (!run->Point(ToolPrompt(k, "Measuring line: Selection -> left mouse button / End -> right mouse button"), &p0))
            return line + 1;
        shell::SetStatusBarText(ToolPrompt(k, "Measuring line: Determine first end point").c_str());
    }
    return kMeasurementGroups;
}

// The index in the list is also the group stored to, and the overlay depends on it: the base line
// is group 0 with the measuring lines in 1 and 2, while the Cobb tool has no base line and uses 0
// and 1.
int EnterAngleLines(ToolRun* run, unsigned command) {
    struct Prompts {
        const char* first;
        const char* second;
    };
    const Prompts base{command == shell::kHipToolCommand ? "Base line (center line): Determine first corner"
                                                  : "Base line (center line): Determine first end point",
                       "Base line (center line): Determine second end point"};
    const Prompts alpha{"1st Measuring line (Alpha): Determine first end point", "1st Measuring line (Alpha): Determine second end point"};
    const Prompts beta{"2nd Measuring line (Beta): Determine first end point", "2nd Measuring line (Beta): Determine second end point"};
    std::vector<Prompts> lines;
    if (command == shell::kCobbToolCommand)
        lines = {alpha, beta};
    else
        lines = {base, alpha, beta};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ScreenPoint a, b;
        if (!run->Line(kv::Translate(lines[i].first), kv::Translate(lines[i].second), &a, &b)) return static_cast<int>(i);
        run->Store(static_cast<int>(i), a, b);
    }
    return static_cast<int>(lines.size());
}

// With fewer lines a confirmed try stores nothing. The hip tool accepts the base line alone, which
// the overlay then draws without a label.
int MinimumLines(unsigned command) {
    switch (command) {
    case shell::kInfantHipToolCommand: return 3;
    case shell::kCobbToolCommand: return 2;
    default: return 1;
    }
}

int StoredType(unsigned command) {
    switch (command) {
    case shell::kHipToolCommand: return kHipLuxation;
    case shell::kInfantHipToolCommand: return kInfantHip;
    case shell::kCobbToolCommand: return kCobbAngle;
    default: return kSpaceMeasurement;
    }
}

bool SeriesModeKeepsAll() { return SeriesKeepsMeasurements(); }

}  // namespace

ToolGeometry MeasurementToolGeometry(const ImageRecord* r, int childClientWidth, int clientWidth, int clientHeight,
                                     bool withCollimation) {
    ToolGeometry g;
    // In fit mode the scale comes from the window: a childClientWidth of 799 and an image width of
    // 1600 give 0.5.
    g.scale = r->fitFlag && r->width > 0 ? static_cast<double>(childClientWidth + 1) / r->width : r->zoom;
    imaging::Rect visible;
    if (imaging::GetImageRect(r->displayImage, &visible) == 0) {
        g.originX = visible.left;
        g.originY = visible.top;
    }
    const int* c = r->collimation;
    // A single -1 among the collimation values leaves the origin unshifted; otherwise it moves by
    // the smallest x and y of the three corners read here.
    if (withCollimation && shell::SmartShutterActive && std::none_of(c, c + kCollimationValues, [](int v) { return v == -1; })) {
        g.originX += std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        g.originY += std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
    }
    g.displayWidth = r->width;
    g.displayHeight = r->height;
    g.clientWidth = clientWidth;
    g.clientHeight = clientHeight;
    return g;
}

// Maps a screen position to an image pixel, at scale 0.5 and originX 10 from x = 100 to 210. The
// result is held to 1 up to the display size less 2; the lower limit is applied last, so a tiny
// image still gives 1.
void ToolImagePoint(const ToolGeometry& g, int x, int y, int* imageX, int* imageY) {
    const double scale = g.scale > 0.0 ? g.scale : 1.0;
    int ix = static_cast<int>(std::trunc(x / scale + g.originX));
    int iy = static_cast<int>(std::trunc(y / scale + g.originY));
    ix = std::min(ix, g.displayWidth - 2);
    iy = std::min(iy, g.displayHeight - 2);
    *imageX = std::max(ix, 1);
    *imageY = std::max(iy, 1);
}

int RunDocumentedMeasurementTool(unsigned command, ImageRecord* record, const ToolGeometry& geometry, ToolView* view) {
    if (!record || !view || !imaging::IsValidImage(record->displayImage)) return 0;
    if (command != shell::kSpaceToolCommand && shell::ViewerMode) return 0;
    record->measurementState = 0;
    const int shown = shell::MeasurementOverlayActive;
    // The overlay is switched off for this one Redraw, so that the stored measurement does not
    // show beneath the new lines; the user's setting is put back straight after.
    shell::MeasurementOverlayActive = 0;
    view->Redraw();
    shell::MeasurementOverlayActive = shown;

    int stored = 0;
    for (;;) {
        // Every try starts from empty slots, so that a shorter try stores none of the rejected lines.
        ToolRun run(record, geometry, view);
        view->BeginInput(command);
        shell::ReportModalTool(true);
        const int lines = command == shell::kSpaceToolCommand ? EnterSpaceLines(&run) : EnterAngleLines(&run, command);
        shell::SetStatusBarText(kv::Translate("Ready..."));
        view->EndInput();
        shell::ReportModalTool(false);
        const int answer = platform::MessageBox(kv::Translate("Selected the measuring lines correct? (Yes / No / Cancel)"),
                                                kv::Translate("Selection confirmation"), platform::MB_YESNOCANCEL);
        // No starts a new try, Yes goes on to store, and any other answer leaves the loop with 0
        // as the result.
        if (answer == platform::IDNO) continue;
        if (answer == platform::IDYES) {
            view->Redraw();
            if (lines >= MinimumLines(command)) {
                const std::string value = FormatDocumentedMeasurement(StoredType(command), run.fields);
                stored = StoreDocumentedMeasurement(record, record->currentPage, value.c_str());
            }
        }
        break;
    }
    view->Redraw();
    shell::ShowProgress(100);
    return stored;
}

bool MeasurementCommandEnabled(unsigned command, const CKolvan32Doc* doc, bool* check) {
    if (check) *check = false;
    const ImageRecord* r = doc ? &doc->record : nullptr;
    switch (command) {
    case shell::kSpaceToolCommand:
        return r && r->keysRead && r->pixelSize > 0.0 && !r->companionImage && !r->dermatology;
    case shell::kHipToolCommand:
    case shell::kInfantHipToolCommand:
    case shell::kCobbToolCommand:
    case shell::kRemarkToolCommand:
        if (SeriesModeKeepsAll()) return true;
        // Refused only for a document whose keys are read and which has a companion image or is
        // dermatological; without a document the command stays enabled.
        return !(r && r->keysRead && (r->companionImage || r->dermatology));
    case shell::kDeleteMeasurementCommand: {
        if (SeriesModeKeepsAll()) return true;
        if (!r || !r->keysRead || r->companionImage) return false;
        const std::string value = ReadDocumentedMeasurement(r, r->currentPage);
        // The prefix is matched without regard to case, and a page without such a value leaves
        // nothing to delete.
        return strncasecmp(value.c_str(), "&#m", 3) == 0;
    }
    case shell::kMeasurementOverlayCommand:
        if (check) *check = shell::MeasurementOverlayActive != 0;
        return true;
    default:
        return false;
    }
}

}  // namespace measure
