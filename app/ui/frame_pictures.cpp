/*
 * Draws the frame's button faces, tool-bar strips and client backgrounds in code and hands them
 * out by bitmap id. FramePicture is the entry: it tries the fixed ids first and then a table,
 * built on first use, that tells which command, size and state a button bitmap id stands for.
 * CommandIcon links a command to its icon's name, for the left bar's buttons and the tool-bar
 * strips alike. RegisterFramePictures must run before these pictures are asked for through the
 * bitmap providers.
 */
#include "app/ui/frame_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <map>

#include "app/button_bars.h"
#include "app/ui/shell_pictures.h"
#include "controls/menu_resource.h"
#include "controls/ui/control_bars.h"
#include "controls/ui/control_pictures.h"
#include "platform/ui/application.h"
#include "shell/command_ids.h"

namespace app::ui {
namespace {

using platform::UINT;

// The order is that of the four ids filled in by ButtonBitmapIds, whose position is cast to a
// State.
enum State { kNormal, kPressed, kDisabled, kHover };

struct ButtonPicture {
    UINT command = 0;
    int size = 16;
    State state = kNormal;
    bool reduced = false;
};

// Reverses ButtonBitmapIds: it is run for each bar member, size and look, and the ids it yields
// become the keys. The table is built once, at the first call, and not changed afterwards.
const std::map<int, ButtonPicture>& ButtonPictures() {
    static const std::map<int, ButtonPicture> table = [] {
        std::map<int, ButtonPicture> t;
        for (bool reduced : {false, true})
            for (int member = 0; member < kButtonBarCount; ++member)
                for (int size : {16, 24, 32, 48}) {
                    UINT ids[4];
                    ButtonBitmapIds(member, size, reduced, ids);
                    const bool alternate = reduced && ButtonBarMember(member).reducedBase;
                    // The second pass counts only for members with a reducedBase of their own; the
                    // others were fully entered in the first.
                    if (reduced && !alternate) continue;
                    for (int s = 0; s < 4; ++s)
                        if (ids[s]) t[static_cast<int>(ids[s])] = {ButtonBarMember(member).id, size, static_cast<State>(s), alternate};
                }
        return t;
    }();
    return table;
}

// A button face: a rounded plate in the state's colours.
void Face(QPainter& p, const QRect& r, State state, bool reduced, bool dark) {
    QColor top(248, 250, 253), bottom(214, 221, 232), border(128, 140, 160);
    if (reduced) {
        top = QColor(236, 242, 250);
        bottom = QColor(196, 210, 228);
        border = QColor(96, 118, 150);
    }
    // Tested after the reduced look, so dark wins if both are set.
    if (dark) {
        top = QColor(58, 84, 124);
        bottom = QColor(30, 48, 78);
        border = QColor(20, 30, 50);
    }
    switch (state) {
        case kPressed:
            // Swapping the gradient's ends makes the plate look sunken. What is darkened next is
            // therefore the former bottom colour.
            std::swap(top, bottom);
            top = top.darker(108);
            border = border.darker(125);
            break;
        case kDisabled:
            top = bottom = dark ? QColor(90, 98, 112) : QColor(226, 228, 232);
            border = QColor(170, 174, 182);
            break;
        case kHover:
            // A light plate gets fixed colours, so under the mouse a reduced button looks the same
            // as a normal one. A dark plate is lightened instead and keeps its tone.
            if (!dark) {
                top = QColor(238, 246, 255);
                bottom = QColor(190, 214, 246);
            } else {
                top = top.lighter(130);
                bottom = bottom.lighter(130);
            }
            border = QColor(52, 112, 196);
            break;
        case kNormal: break;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    // The half pixel inset puts the one-pixel border on pixel centres; otherwise antialiasing
    // would smear it over two rows.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// Greys are squeezed into 120 to 205: black becomes 120 and white 120 + 85 = 205. Alpha is kept,
// so soft edges stay soft. The conversion to ARGB32 is what allows the lines to be read as plain
// QRgb values.
QImage Greyed(const QImage& icon) {
    QImage g = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < g.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(g.scanLine(y));
        for (int x = 0; x < g.width(); ++x) {
            const int v = 120 + qGray(line[x]) / 3;
            line[x] = qRgba(v, v, v, qAlpha(line[x]));
        }
    }
    return g;
}

QImage LeftBarButton(const ButtonPicture& b) {
    const platform::CSize cell = controls::ui::CMyDialogBar::PictureCellSize(b.size);
    QImage image(cell.cx, cell.cy, QImage::Format_RGB32);
    image.fill(controls::ui::ToQColor(controls::ui::kSkinColour));
    QPainter p(&image);
    const bool dark = b.command == shell::kImageMatrixCommand;
    Face(p, image.rect(), b.state, b.reduced, dark);
    if (dark) return image;  // the arrangement matrix shows its text on the plate
    QImage icon = controls::ui::IconPicture(CommandIcon(b.command), b.size);
    // A command without a picture keeps its bare plate, still in the right state.
    if (icon.isNull()) return image;
    if (b.state == kDisabled) icon = Greyed(icon);
    // Centred in the cell, and moved one pixel right and down when pressed: in a cell 30 wide, an
    // icon of 16 starts at 7, or at 8 when pressed.
    const QPoint at((cell.cx - b.size) / 2 + (b.state == kPressed ? 1 : 0),
                    (cell.cy - b.size) / 2 + (b.state == kPressed ? 1 : 0));
    p.drawImage(at, icon);
    return image;
}

// Only the plate, 180 by 28; no text is drawn on it here.
QImage TextButton(State state) {
    QImage image(180, 28, QImage::Format_RGB32);
    image.fill(controls::ui::ToQColor(controls::ui::kSkinColour));
    QPainter p(&image);
    Face(p, image.rect(), state, false, false);
    return image;
}

// One picture per tool-bar button on magenta; the icons' soft edges are laid onto the bar's
// skin colour, so that only the key colour is transparent.
QImage ToolBarStrip(int size) {
    const controls::ToolBarData* bar = controls::FindToolBarResource(5);
    std::vector<UINT> ids;
    if (bar)
        for (UINT id : bar->ids)
            if (id) ids.push_back(id);
    // At least one cell wide, so that a missing or empty tool bar still gives a valid, wholly
    // magenta image.
    QImage strip(std::max<int>(1, static_cast<int>(ids.size())) * size, size, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    const QColor skin = controls::ui::ToQColor(controls::ui::kSkinColour);
    // Size 16 leaves an icon of 14 pixels, 24 one of 20 and 48 one of 44.
    const int margin = size >= 24 ? 2 : 1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A null icon stays null and has no rows, so its cell remains magenta, that is
        // transparent.
        const QImage icon = controls::ui::IconPicture(CommandIcon(ids[i]), size - 2 * margin)
                                .convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb c = icon.pixel(x, y);
                const int a = qAlpha(c);
                // Faint pixels stay magenta. The others become fully opaque, as the strip has no
                // alpha: at alpha 128, a channel of 255 over a background of 200 gives 227.
                // Blending with magenta instead would leave a pink fringe.
                if (a < 80) continue;
                // Un-premultiplied colour over the skin.
                const auto mix = [&](int ch, int bg) { return (ch * a + bg * (255 - a)) / 255; };
                strip.setPixel(static_cast<int>(i) * size + margin + x, margin + y,
                               qRgb(mix(qRed(c), skin.red()), mix(qGreen(c), skin.green()), mix(qBlue(c), skin.blue())));
            }
    }
    return strip;
}

// The MDI client's background: a dark or light plate with a fine grid that grows with the
// button size.
QImage Background(bool black, int size, bool solid) {
    const QColor base = black ? QColor(58, 63, 71) : QColor(186, 192, 202);
    // The grid's spacing is twice the button size, 32 pixels for 16 and 96 for 48. A solid plate
    // ignores the size.
    const int tile = solid ? 16 : size * 2;
    QImage image(tile, tile, QImage::Format_RGB32);
    image.fill(base);
    if (solid) return image;
    QPainter p(&image);
    p.setPen(black ? base.lighter(112) : base.darker(106));
    // Lines only along the bottom and right edges: when the tile is repeated they join to a grid
    // one pixel wide, where lines on all four edges would double it.
    p.drawLine(0, tile - 1, tile - 1, tile - 1);
    p.drawLine(tile - 1, 0, tile - 1, tile - 1);
    return image;
}

}  // namespace

// Several commands can share one icon. An unlisted command gives an empty name, not a null
// pointer.
const char* CommandIcon(unsigned id) {
    switch (id) {
        case platform::ui::ID_FILE_OPEN: return "open";
        case shell::kSaveAsCommand: return "save";
        case shell::kPrintCommand: case shell::kFastPrintCommand: return "print";
        case shell::kSendImageCommand: return "send";
        case shell::kMailShownImagesCommand: case shell::kTeqBoxCommand: return "mail";
        case platform::ui::ID_EDIT_COPY: return "copy";
        case platform::ui::ID_EDIT_PASTE: return "paste";
        case shell::kCancelLastEditingCommand: return "undo";
        case shell::kArchivedInDatabaseCommand: case shell::kAssignInDatabaseCommand: return "database";
        case shell::kMedicalInfoViewCommand: return "medical";
        case shell::kTechnicalInfoViewCommand: return "technical";
        case shell::kFullScreenCommand: return "fullscreen";
        case shell::kHelpFinderCommand: return "help";
        case platform::ui::ID_APP_ABOUT: return "about";
        case shell::kRotateLeftCommand: return "rotate_left";
        case shell::kRotateRightCommand: return "rotate_right";
        case shell::kRotation180Command: return "rotate_180";
        case shell::kMirrorYCommand: return "mirror";
        case shell::kScaleDownCommand: return "zoom_out";
        case shell::kMagnifyCommand: return "zoom_in";
        case shell::kZoom100Command: return "zoom_100";
        case shell::kZoom200Command: return "zoom_200";
        case shell::kZoomScaledCommand: return "scaled";
        case shell::kMaximizeWindowCommand: return "maximize";
        case shell::kAutomaticGroupingCommand: return "auto_grouping";
        case shell::kImageMatrixCommand: return "matrix";
        case shell::kPreviousImageCommand: return "previous";
        case shell::kNextImageCommand: return "next";
        case shell::kOriginalPresentationCommand: return "original";
        case shell::kOrganFilterCommand: return "filter";
        case shell::kImageParameterCommand: return "brightness";
        case shell::kGradationCommand: return "gradation";
        case shell::kRecordVideoImageCommand: return "video_image";
        case shell::kImageSelectionCommand: return "image_selection";
        case shell::kShowRecordedSeriesCommand: return "test";
        case shell::kScanImageCommand: return "scan";
        case shell::kDermaCoordinatesCommand: return "coordinates";
        case shell::kStopTomoCommand: return "stop";
        case shell::kWorklistInfoCommand: return "worklist_info";
        case shell::kScannerStatusCommand: case shell::kNextXrayOrderCommand: return "scanner_info";
        default: return "";
    }
}

// Each call draws the picture afresh; nothing is cached here. An id that is neither listed nor in
// the table gives a null image.
QImage FramePicture(int id) {
    switch (id) {
        case 380: return TextButton(kNormal);
        case 381: return TextButton(kPressed);
        case 382: return TextButton(kDisabled);
        case 383: return TextButton(kHover);
        case 1031: return ToolBarStrip(16);
        case 1032: return ToolBarStrip(24);
        case 1033: return ToolBarStrip(32);
        case 1034: return ToolBarStrip(48);
        case 315: return Background(true, 16, false);
        case 356: return Background(true, 24, false);
        case 357: return Background(true, 32, false);
        case 358: return Background(true, 48, false);
        case 316: return Background(false, 16, false);
        case 359: return Background(false, 24, false);
        case 360: return Background(false, 32, false);
        case 361: return Background(false, 48, false);
        case 320: return Background(true, 16, true);
        default: break;
    }
    const auto& table = ButtonPictures();
    // Reached only for ids without a case above, so a fixed id hides a table entry of the same
    // number.
    if (auto it = table.find(id); it != table.end()) return LeftBarButton(it->second);
    return {};
}

// ShellPicture is registered as a provider of its own, since FramePicture does not pass unknown
// ids on to it.
void RegisterFramePictures() {
    controls::ui::AddBitmapProvider(&FramePicture);
    controls::ui::AddBitmapProvider(&ShellPicture);
}

}  // namespace app::ui
