/*
 * Holds the decisions and the geometry behind shutter editing, working on an ImageRecord and the
 * shell's global operating mode. ShutterEditEnabled and EditsCollimationField decide whether and
 * what is edited. A field travels from CollimationRect to the screen, through FieldGrabAt and
 * DragField, and back with StoreCollimationRect; drawn rectangles go into parallelogram slots
 * instead. WriteCollimationKeys copies whatever corners the record holds, so it has to come after
 * they are stored.
 */
#include "view/shutter_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/suffix_block.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_render.h"

namespace view {

namespace {

// Inclusive, in screen pixels: a distance of 20 still grabs, 21 does not.
constexpr int kHandleReach = 20;
// Entry i names the value collimation[i], so this order has to follow the kZevo indices.
const char* const kZevoKeys[kCollimationValues] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1", "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};

bool SeFieldMode() {
    const int m = shell::OperatingMode;
    return (shell::ModeIn(m, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
            shell::OperatingSubMode == shell::kSubModeCrStations);
}

bool SeSinglePage(const ImageRecord* r) { return r->pageCount == 1 && r->tileCount == 1; }

std::uint16_t SeClamp(int v, int low, int high) {
    // std::clamp is undefined when low exceeds high, so the upper limit is raised to low: a width
    // of 2 gives the limits 1 and 0, and every value becomes 1.
    return static_cast<std::uint16_t>(std::clamp(v, low, std::max(low, high)));
}

bool SeNear(int a, int b) { return std::abs(a - b) <= kHandleReach; }

}  // namespace

bool ShutterEditEnabled(const ImageRecord* r, bool constancyTest) {
    if (!r || shell::ViewerMode || !imaging::IsValidImage(r->displayImage)) return false;
    const bool valid = r->collimationValid != 0;
    // This rule is for single images: outside the field mode a valid collimation field switches it
    // off, inside that mode a constancy test does. The other rules can still enable the editor.
    bool rule1 = (r->xray || r->rawBuffer) && SeSinglePage(r);
    if (valid && !SeFieldMode()) rule1 = false;
    if (SeFieldMode() && constancyTest) rule1 = false;
    const bool rule2 = shell::OperatingMode == shell::kModeXrayService;
    // Relies on the numeric order of the mode constants, so renumbering them changes who may edit.
    const bool rule3 = valid && (r->archiveFetch || shell::OperatingMode < shell::kModeImageEditing);
    const bool rule4 = shell::ControlledOperation && r->xray && (r->rawXray || r->rraw || r->rawBuffer) &&
                       SeSinglePage(r);
    return rule1 || rule2 || rule3 || rule4;
}

bool CollimationFieldPresent(const ImageRecord* r, bool constancyTest) {
    if (!r || constancyTest) return false;
    // Only -1 marks a missing corner value, and a single one is enough to make the field absent;
    // collimationValid plays no part here.
    return std::none_of(r->collimation, r->collimation + kCollimationValues, [](std::int32_t v) { return v == -1; });
}

bool EditsCollimationField(const ImageRecord* r, bool constancyTest) {
    if (SeFieldMode() || shell::OperatingMode == shell::kModeXrayService) return true;
    return CollimationFieldPresent(r, constancyTest) && (r->archiveFetch || shell::OperatingMode < shell::kModeXray);
}

bool ShutterChoiceOffersAdd() {
    if (SeFieldMode() || shell::OperatingMode == shell::kModeXrayService) return false;
    return !(shell::OperatingMode == shell::kModeDiagnosis && !shell::ToolWindows.polygonShutter);
}

int ShutterScreenCoordinate(int image, int origin, double scale) {
    // Truncation can lose a pixel on the way back: with origin 100 and scale 0.5, image 111 gives
    // screen 5, which converts back to 110.
    return static_cast<int>((image - origin) * (scale > 0.0 ? scale : 1.0));
}

int ShutterImageCoordinate(int screen, int origin, double scale) {
    // The origin is added after the cast, so it is the distance from the origin that is truncated
    // toward zero.
    return static_cast<int>(screen / (scale > 0.0 ? scale : 1.0)) + origin;
}

bool StoreShutterRectangle(ImageRecord* r, int slot, int x0, int y0, int x1, int y1) {
    if (!r || slot < 0 || slot >= kShutterParallelogramCount) return false;
    // Sorting comes before clamping, so a drag in any direction works: x from 150 to -5 in an
    // image 100 wide gives left 1 and right 98.
    const std::uint16_t left = SeClamp(std::min(x0, x1), 1, r->width - 2);
    const std::uint16_t right = SeClamp(std::max(x0, x1), 1, r->width - 2);
    const std::uint16_t top = SeClamp(std::min(y0, y1), 1, r->height - 2);
    const std::uint16_t bottom = SeClamp(std::max(y0, y1), 1, r->height - 2);
    ShutterParallelogram& p = r->parallelograms[slot];
    // Three corners suffice, as the mask's rasteriser derives the fourth from them.
    // parallelogramCount is not touched here.
    p.p[0] = {left, top};
    p.p[1] = {right, top};
    p.p[2] = {right, bottom};
    return true;
}

void ClearShutterRectangles(ImageRecord* r) {
    for (ShutterParallelogram& p : r->parallelograms) p = ShutterParallelogram{};
}

FieldRect CollimationRect(const ImageRecord* r) {
    const std::int32_t* c = r->collimation;
    // Taking extremes over all three corners makes their order irrelevant, but a corner value of
    // -1 takes part like any other number.
    return FieldRect{std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]}), std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]}),
                     std::max({c[kZevoX0], c[kZevoX1], c[kZevoX2]}), std::max({c[kZevoY0], c[kZevoY1], c[kZevoY2]})};
}

void StoreCollimationRect(ImageRecord* r, FieldRect f) {
    // Expects an ordered rectangle: left and top are limited only at 0, right and bottom only at
    // the far border. The parameter is a copy, so the caller's rectangle keeps its values.
    f.left = std::max(f.left, 0);
    f.top = std::max(f.top, 0);
    f.right = std::min(f.right, r->width - 1);
    f.bottom = std::min(f.bottom, r->height - 1);
    std::int32_t* c = r->collimation;
    c[kZevoX0] = f.left;
    c[kZevoY0] = f.top;
    c[kZevoX1] = f.right;
    c[kZevoY1] = f.top;
    c[kZevoX2] = f.left;
    c[kZevoY2] = f.bottom;
}

void SetDefaultCollimationField(ImageRecord* r) {
    std::int32_t* c = r->collimation;
    c[kZevoX0] = 4;
    c[kZevoY0] = 4;
    c[kZevoX1] = r->width - 4;
    c[kZevoY1] = 4;
    c[kZevoX2] = 4;
    c[kZevoY2] = r->height - 4;
    r->collimationValid = 1;
}

void WriteCollimationKeys(ImageRecord* r) {
    if (!r->suffixList) return;
    for (int i = 0; i < kCollimationValues; ++i) {
        // Ten digits of a 32-bit unsigned value and the terminator fit into 16 bytes.
        char text[16];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(r->collimation[i]));
        kv::SuffixSet(r->suffixList, kZevoKeys[i], text);
    }
}

FieldGrab FieldGrabAt(const FieldRect& f, int x, int y) {
    // The order decides when several handles are in reach. In a field from left 100 to right 130,
    // x = 115 is near both sides and counts as left.
    if (SeNear(x, f.left) && SeNear(y, f.top)) return kGrabTopLeft;
    if (SeNear(x, f.right) && SeNear(y, f.top)) return kGrabTopRight;
    if (SeNear(x, f.left) && SeNear(y, f.bottom)) return kGrabBottomLeft;
    if (SeNear(x, f.right) && SeNear(y, f.bottom)) return kGrabBottomRight;
    // An edge can be caught from up to 20 pixels outside the field, but only alongside its own
    // length.
    const bool betweenY = y >= f.top && y <= f.bottom, betweenX = x >= f.left && x <= f.right;
    if (SeNear(x, f.left) && betweenY) return kGrabLeft;
    if (SeNear(x, f.right) && betweenY) return kGrabRight;
    if (SeNear(y, f.top) && betweenX) return kGrabTop;
    if (SeNear(y, f.bottom) && betweenX) return kGrabBottom;
    return kGrabNone;
}

void DragField(FieldRect* f, FieldGrab grab, int x, int y) {
    switch (grab) {
    // Corners move freely and may cross the opposite one, which leaves the rectangle unordered.
    case kGrabTopLeft: f->left = x, f->top = y; break;
    case kGrabTopRight: f->right = x, f->top = y; break;
    case kGrabBottomLeft: f->left = x, f->bottom = y; break;
    case kGrabBottomRight: f->right = x, f->bottom = y; break;
    // A refused move keeps the last accepted position: with right at 200, x = 199 is taken and 200
    // is ignored.
    case kGrabLeft: if (x < f->right) f->left = x; break;
    case kGrabRight: if (x > f->left) f->right = x; break;
    case kGrabTop: if (y < f->bottom) f->top = y; break;
    case kGrabBottom: if (y > f->top) f->bottom = y; break;
    case kGrabNone: break;
    }
}

void RefreshRawImageDisplays() {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    for (int i = 0; i < t.count; ++i) {
        CKolvan32Doc* d = t.docs[i];
        if (!d || !d->record.rawBuffer || !imaging::IsValidImage(d->record.displayImage)) continue;
        // The pixels are rebuilt and the change flag is set before the views are notified, so that
        // a repaint finds the new state.
        ShowChangedPixels(&d->record);
        d->record.displayChanged = 1;
        d->UpdateAllViews(nullptr);
    }
}

}  // namespace view
