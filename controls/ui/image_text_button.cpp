/*
 * Draws push buttons and turns mouse input into a command for the parent window. The base class
 * keeps the press state: mouse handlers change it and invalidate, OnPaint gathers it in DrawState
 * and hands it to DrawItem, and a release inside the button sends WM_COMMAND. The derived class
 * paints a picture for each state, a hover frame, a rounded outline and a caption. Its pictures
 * come either from LoadBitmaps, held in memory, or from SetBitmapIds, fetched by id while
 * painting, and setting up one source clears the other. Hover is started by mouse moves and ended
 * by moves or a timer.
 */
#include "controls/ui/image_text_button.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "base/message_text.h"
#include "controls/ui/control_pictures.h"
#include "platform/codepage.h"
#include "platform/system_metrics.h"
#include "platform/ui/dc.h"
#include "platform/ui/qt_text.h"

namespace controls::ui {

using platform::CPoint;
using platform::CRect;
using platform::UINT;
using platform::ui::CDC;

namespace {

// Runs only while the button is hot; see TrackHover.
constexpr platform::UINT_PTR kHoverTimer = 1;
// Margin in pixels between the client edge and the zone that makes the button hot.
constexpr int kHoverInset = 5;
constexpr int kFocusInset = 3;
const QColor kFrameColour(90, 101, 114);


// Goes through width and height because the two types count edges differently: CRect's right lies
// one past the last pixel, QRect's right() is the last pixel itself.
QRect ToQRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

constexpr UINT kDefaultFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Qt's alignment for DrawText flags.
int AlignmentOf(UINT format) {
    // With both flags given, DT_CENTER wins over DT_RIGHT; with neither, the text is left-aligned.
    int a = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        // As in DrawText, the vertical flags count only together with DT_SINGLELINE; text of
        // several lines starts at the top.
        a |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
        a |= Qt::TextSingleLine;
    } else {
        a |= Qt::AlignTop;
        if (format & DT_WORDBREAK) a |= Qt::TextWordWrap;
    }
    return a;
}

// Tells a button of focus coming or going and of a change of its enabled state.
class FocusAndEnablingWatcher : public QObject {
public:
    // The parent is the watched widget, so the filter is destroyed with it at the latest.
    FocusAndEnablingWatcher(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed)) {}
    // Only observes: the base class's answer is returned, so the event still reaches the button.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut || e->type() == QEvent::EnabledChange)
            changed_();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> changed_;
};

}  // namespace

// ---- CButton ----

bool CButton::Create(const std::string& text, platform::DWORD style, const CRect& rect, platform::ui::CWnd* parent,
                     UINT id) {
    return CWnd::Create("Button", text, style | platform::WS_CHILD, rect, parent, id);
}

// Selected means either a mouse press whose pointer is still over the button, or a push held by
// SetState. A press dragged off the button therefore draws as up until the pointer returns.
UINT CButton::DrawState() const {
    UINT state = 0;
    if ((pressed_ && inside_) || held_) state |= ODS_SELECTED;
    if (!IsWindowEnabled()) state |= ODS_DISABLED;
    if (const QWidget* w = GetWidget(); w && w->hasFocus()) state |= ODS_FOCUS;
    return state;
}

// Holds the button down or lets it up from code, independently of the mouse; no command is sent.
void CButton::SetState(bool pushed) {
    if (held_ == pushed) return;
    held_ = pushed;
    Invalidate(false);
}

void CButton::OnPaint(CDC* dc) {
    if (!dc) return;
    CRect r;
    GetClientRect(&r);
    DrawItem(dc, r, DrawState());
}

// Draws the raised edge, light at top and left and dark at bottom and right; pushed swaps the two.
// The second pair of lines is drawn over the ends of the first, so the bottom-left and top-right
// corners take the second colour.
void CButton::DrawPushFrame(CDC* dc, const CRect& r, bool pushed) {
    QPainter* p = dc->GetPainter();
    if (!p || r.IsRectEmpty()) return;
    const QColor light = SysColor(COLOR_BTNHIGHLIGHT);
    const QColor dark = SysColor(COLOR_BTNSHADOW);
    const QRect q = ToQRect(r).adjusted(0, 0, -1, -1);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(pushed ? dark : light);
    p->drawLine(q.topLeft(), q.topRight());
    p->drawLine(q.topLeft(), q.bottomLeft());
    p->setPen(pushed ? light : dark);
    p->drawLine(q.bottomLeft(), q.bottomRight());
    p->drawLine(q.topRight(), q.bottomRight());
    p->restore();
}

// Shrinks the font until the caption fits the width less 4 pixels at each side, or until it
// reaches 6 pixels, where a long caption may still be too wide. A font that fits already, an empty
// caption or a width without room gives the font back unchanged.
QFont CaptionFontFitting(const QFont& font, const QString& caption, int width) {
    constexpr int kSideRoom = 4, kSmallest = 6;
    const int room = width - 2 * kSideRoom;
    QFont f = font;
    if (room < 1 || caption.isEmpty()) return f;
    // A font set in points has no pixel size (-1), so its line height serves as the starting
    // value.
    int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    for (int advance = QFontMetrics(f).horizontalAdvance(caption); advance > room && pixels > kSmallest;
         advance = QFontMetrics(f).horizontalAdvance(caption)) {
        // Scales by the measured excess, but by at least one pixel so that the loop ends. With
        // width 100 the room is 92: a 16 pixel font whose caption measures 120 goes to min(15, 16
        // * 92 / 120) = 12 and is measured again.
        pixels = std::max(kSmallest, std::min(pixels - 1, pixels * room / advance));
        f.setPixelSize(pixels);
    }
    return f;
}

void CButton::DrawItem(CDC* dc, const CRect& item, UINT state) {
    QPainter* p = dc->GetPainter();
    if (!p) return;
    p->fillRect(ToQRect(item), SysColor(COLOR_BTNFACE));
    DrawPushFrame(dc, item, state & ODS_SELECTED);
    p->setPen(SysColor(state & ODS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    // Translation works on the 1252 bytes of the window text, so it comes before the conversion to
    // Unicode.
    const QString caption = platform::ui::FromCp1252(kv::Translate(GetWindowText().c_str()));
    // Saved so that the shrunken font does not stay in the painter for whatever is drawn next.
    p->save();
    p->setFont(CaptionFontFitting(p->font(), caption, item.Width()));
    p->drawText(ToQRect(item), Qt::AlignCenter, caption);
    p->restore();
    if (state & ODS_FOCUS) DrawFocusFrame(dc, item);
}

void CButton::DrawFocusFrame(CDC* dc, const CRect& r) {
    // Inside the push frame, as on a desktop push button.
    CRect inside = r;
    inside.InflateRect(-kFocusInset, -kFocusInset);
    dc->DrawFocusRect(inside);
}

// pressed_ records that the press began on this button and lasts until the release; inside_
// follows the pointer meanwhile.
void CButton::OnLButtonDown(UINT, CPoint) {
    pressed_ = inside_ = true;
    Invalidate(false);
}

// The second press of a fast pair arrives as a double click; taken as an ordinary press, it lets
// two quick clicks send two commands.
void CButton::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

// Matters only during a press, and repaints only when the pointer crosses the button's edge.
void CButton::OnMouseMove(UINT, CPoint point) {
    if (!pressed_) return;
    CRect r;
    GetClientRect(&r);
    const bool in = r.PtInRect(point);
    if (in == inside_) return;
    inside_ = in;
    Invalidate(false);
}

// A click needs both the press and the release on the button; releasing outside cancels it without
// a command.
void CButton::OnLButtonUp(UINT, CPoint point) {
    if (!pressed_) return;
    CRect r;
    GetClientRect(&r);
    const bool click = r.PtInRect(point);
    // Cleared before the command goes out: SendMessage returns only after the parent's handler has
    // run, and a handler that looks at the button or runs a dialog finds it up. No member is used
    // after the call.
    pressed_ = inside_ = false;
    Invalidate(false);
    if (!click || !GetParent()) return;
    GetParent()->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(GetDlgCtrlID(), platform::BN_CLICKED),
                             static_cast<platform::LPARAM>(GetSafeHwnd()));
}

// ---- CImageTextButton ----

CImageTextButton::CImageTextButton()
    : textColor_(GetSysColor(COLOR_BTNTEXT)), disabledTextColor_(GetSysColor(COLOR_GRAYTEXT)) {}

// The watcher's callback holds this object's pointer, so the watcher must not outlive it, even if
// the widget does.
CImageTextButton::~CImageTextButton() { delete watcher_.data(); }

// Repaints the button when focus or the enabled state changes, since DrawState reads both from the
// window. Needs an existing widget, and does nothing when a watcher is already there, so it can be
// called from both OnCreate and SubclassWindow.
void CImageTextButton::WatchFocusAndEnabling() {
    QWidget* w = GetWidget();
    if (!w || watcher_) return;
    auto* watcher = new FocusAndEnablingWatcher(w, [this] { Invalidate(); });
    w->installEventFilter(watcher);
    watcher_ = watcher;
}

int CImageTextButton::OnCreate(platform::ui::CREATESTRUCT* cs) {
    if (CButton::OnCreate(cs) == -1) return -1;
    WatchFocusAndEnabling();
    return 0;
}

// The way in for a window that exists already; the watcher is installed here as OnCreate does it
// for a new one.
bool CImageTextButton::SubclassWindow(platform::WindowHandle window) {
    if (!CButton::SubclassWindow(window)) return false;
    WatchFocusAndEnabling();
    return true;
}

void CImageTextButton::SetFitToImage(bool fit) {
    fit_ = fit;
    Invalidate();
}

void CImageTextButton::SetRounded(bool rounded) {
    rounded_ = rounded;
    Invalidate();
}

void CImageTextButton::SetTextPosition(int x, int y) {
    textX_ = x;
    textY_ = y;
    Invalidate();
}

void CImageTextButton::SetCaptionFormat(UINT format) {
    format_ = format;
    Invalidate();
}

// Cuts the widget to a rounded rectangle, or removes the mask when rounding is off, which the
// empty region stands for. The corner is a fifth of the shorter side: a client of 100 by 40 gives
// 40 / 5 = 8, hence radii of 4.
void CImageTextButton::SetWindowRegion(const CRect& client) {
    QRegion region;
    if (rounded_) {
        const int corner = std::min(client.Width(), client.Height()) / 5;
        QPainterPath path;
        // The ellipse of a corner is corner wide and high: radii of half that.
        path.addRoundedRect(ToQRect(client), corner / 2.0, corner / 2.0);
        region = QRegion(path.toFillPolygon().toPolygon());
    }
    // DrawItem calls this at every paint; without the comparison each paint would set the mask
    // anew, and changing a mask can itself cause another paint.
    if (region == region_) return;
    region_ = region;
    if (QWidget* w = GetWidget()) {
        if (region_.isEmpty()) w->clearMask();
        else w->setMask(region_);
    }
}

// Makes an embossed picture for the disabled state. The top-left pixel gives the background
// colour; pixels of that colour and white ones are left as fill, and all others become dark with a
// light copy one pixel to the right and below. A null source gives a null image.
QImage CImageTextButton::MakeDisabledBitmap(const QImage& source, QColor fill) {
    if (source.isNull()) return {};
    const QImage src = source.convertToFormat(QImage::Format_RGB32);
    const QRgb background = src.pixel(0, 0);
    QImage target(src.size(), QImage::Format_RGB32);
    target.fill(fill);
    const QRgb light = SysColor(COLOR_BTNHIGHLIGHT).rgb();
    const QRgb dark = SysColor(COLOR_BTNSHADOW).rgb();
    auto foreground = [&](int x, int y) {
        // The top byte of an RGB32 pixel carries no colour, so it is set to the same value on both
        // sides of the comparison.
        const QRgb c = src.pixel(x, y) | 0xFF000000u;
        return c != (background | 0xFF000000u) && c != 0xFFFFFFFFu;
    };
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (foreground(x, y) && x + 1 < src.width() && y + 1 < src.height()) target.setPixel(x + 1, y + 1, light);
    // Dark goes on after light and wins where they meet: with foreground at (3,3) and (4,4), pixel
    // (4,4) ends dark and only (5,5) stays light.
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (foreground(x, y)) target.setPixel(x, y, dark);
    return target;
}

// Fills images_ in the order normal, pressed, disabled, hover, which ImageIndexFor relies on. Only
// the first picture is required: without it the result is 0 and the button has no pictures from
// either source.
int CImageTextButton::LoadBitmaps(UINT first, UINT second, UINT third, UINT fourth) {
    images_.clear();
    loaded_ = false;
    std::fill(std::begin(bitmapIds_), std::end(bitmapIds_), 0u);
    const QImage normal = LoadBitmapResource(static_cast<int>(first));
    if (normal.isNull()) return 0;
    firstSize_ = normal.size();
    // Brings each further picture to the size of the first, so that a change of state never
    // changes the picture's size; a missing one is replaced by the fallback.
    auto sized = [&](UINT id, const QImage& fallback) {
        QImage i = id ? LoadBitmapResource(static_cast<int>(id)) : QImage();
        if (i.isNull()) return fallback;
        return i.size() == firstSize_ ? i : i.scaled(firstSize_);
    };
    images_.push_back(normal);
    images_.push_back(sized(second, normal));
    images_.push_back(third ? sized(third, MakeDisabledBitmap(normal, SysColor(COLOR_BTNSHADOW)))
                            : MakeDisabledBitmap(normal, SysColor(COLOR_BTNSHADOW)));
    if (fourth) {
        const QImage hover = sized(fourth, QImage());
        // Added only when it exists: a count of 4 is how the other methods know that there is a
        // hover picture.
        if (!hover.isNull()) images_.push_back(hover);
    }
    loaded_ = true;
    Invalidate();
    return 1;
}

// Only stores the ids; DrawItem loads the bitmap it needs. Ids 10, 0, 0, 0 become 10, 10, 10, 0:
// pressed and disabled fall back to the normal one, but hover stays 0, which tells DrawItem to
// mark hovering with the wide frame.
void CImageTextButton::SetBitmapIds(UINT normal, UINT pressed, UINT disabled, UINT hover) {
    bitmapIds_[0] = normal;
    bitmapIds_[1] = pressed ? pressed : normal;
    bitmapIds_[2] = disabled ? disabled : normal;
    bitmapIds_[3] = hover;
    images_.clear();
    loaded_ = false;
    Invalidate();
}

void CImageTextButton::SetTextColors(const platform::COLORREF& normal, const platform::COLORREF& disabled) {
    textColor_ = normal;
    disabledTextColor_ = disabled;
    Invalidate();
}

void CImageTextButton::HideText(bool hide) {
    hideCaption_ = hide;
    Invalidate();
}

void CImageTextButton::SetTextFont(const std::string& faceName, int height) {
    // "Arial Black" is the heavy cut of the sans-serif face.
    const bool black = faceName.find("Black") != std::string::npos;
    QFont f(platform::ui::FontFamilyFor(black ? "Arial" : faceName));
    // Qt does not accept a pixel size of 0 or less, so such heights become 1.
    f.setPixelSize(std::max(1, height));
    f.setWeight(black ? QFont::Black : QFont::Normal);
    font_ = f;
    hasFont_ = true;
    Invalidate();
}

// Back to a plain button showing its window text. A mask left from rounding goes at the next
// paint, when SetWindowRegion finds rounded_ off.
void CImageTextButton::ResetStyle() {
    images_.clear();
    loaded_ = false;
    rounded_ = false;
    hideCaption_ = false;
    std::fill(std::begin(bitmapIds_), std::end(bitmapIds_), 0u);
    font_ = QFont();
    hasFont_ = false;
    format_ = kDefaultFormat;
    // -1 means no fixed position, so the caption is placed by format_.
    textX_ = textY_ = -1;
    caption_.clear();
    fit_ = false;
    textColor_ = GetSysColor(COLOR_BTNTEXT);
    disabledTextColor_ = GetSysColor(COLOR_GRAYTEXT);
    Invalidate();
}

// Disabled comes before pressed, and pressed before hover. The result is -1 only when no pictures
// are loaded; otherwise it is a valid index into images_.
int CImageTextButton::ImageIndexFor(UINT state) const {
    if (!loaded_) return -1;
    const int n = ImageCount();
    if (state & ODS_DISABLED) return n >= 3 ? 2 : 0;
    if (state & ODS_SELECTED) return n >= 2 ? 1 : 0;
    return hover_ && n == 4 ? 3 : 0;
}

// The counterpart of ImageIndexFor for buttons set up by ids; 0 means no bitmap to load. Here
// pressed is tested before disabled.
UINT CImageTextButton::BitmapIdFor(UINT state) const {
    if (loaded_) return 0;
    if (state & ODS_SELECTED) return bitmapIds_[1];
    if (state & (ODS_GRAYED | ODS_DISABLED)) return bitmapIds_[2] ? bitmapIds_[2] : bitmapIds_[1];
    if (hover_ && bitmapIds_[3]) return bitmapIds_[3];
    return bitmapIds_[0];
}

// Tells whether hovering shows as a frame. DrawItem makes the same choice on its own, so the two
// have to be changed together.
bool CImageTextButton::HoverFrameFor(UINT) const {
    if (!hover_) return false;
    if (loaded_) return ImageCount() < 4;
    return true;  // a wide frame without a hover bitmap, the thin one with it (see DrawItem)
}

void CImageTextButton::DrawItem(CDC* dc, const CRect& item, UINT state) {
    QPainter* p = dc->GetPainter();
    if (!p) return;
    // The fitted button takes its first picture's size where it stands.
    const bool fitted = loaded_ && fit_;
    CRect imageRect = item;
    if (fitted) {
        imageRect = CRect(0, 0, firstSize_.width(), firstSize_.height());
        // Resizing while painting brings a further paint; the size check keeps this from repeating
        // once the widget has the picture's size.
        if (QWidget* w = GetWidget(); w && w->size() != firstSize_) w->resize(firstSize_);
    }
    CRect client;
    // Read after the possible resize, so that the mask is cut for the new size.
    GetClientRect(&client);
    SetWindowRegion(client);
    const int wide = platform::GetSystemMetrics(platform::SM_CXDLGFRAME);
    auto frame = [&](int width) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(kFrameColour, width);
        pen.setJoinStyle(Qt::MiterJoin);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        // A pen is centred on its line, so the outline moves inwards by half its width to stay
        // within the rectangle. Width 3 on 100 by 40 gives a line from 1.5 with size 97 by 37,
        // which covers exactly 0 to 100 and 0 to 40.
        const qreal half = width / 2.0;
        p->drawRect(QRectF(imageRect.left + half, imageRect.top + half, imageRect.Width() - width,
                           imageRect.Height() - width));
        p->restore();
    };

    p->fillRect(ToQRect(item), SysColor(COLOR_BTNFACE));
    DrawPushFrame(dc, imageRect, state & ODS_SELECTED);
    const bool disabled = state & (ODS_DISABLED | ODS_GRAYED);
    const platform::COLORREF colour = disabled ? disabledTextColor_ : textColor_;

    if (loaded_) {
        const QImage& image = images_[static_cast<std::size_t>(ImageIndexFor(state))];
        if (fitted) {
            // Drawn unscaled: LoadBitmaps has given every picture the size that imageRect has
            // here.
            p->drawImage(QPoint(imageRect.left, imageRect.top), image);
        } else {
            p->save();
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(ToQRect(imageRect), image);
            p->restore();
        }
        if (hover_ && ImageCount() < 4) frame(wide);
    } else {
        const UINT id = BitmapIdFor(state);
        const QImage bitmap = id ? LoadBitmapResource(static_cast<int>(id)) : QImage();
        if (!bitmap.isNull()) {
            p->save();
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(ToQRect(imageRect), bitmap);
            p->restore();
            // A picture drawn by id has a thin frame at all times; the wide one replaces it only
            // while hot without a hover bitmap.
            frame(hover_ && !bitmapIds_[3] ? wide : 1);
        } else {
            // Neither loaded pictures nor a bitmap for the id: a plain push button, with the wide
            // frame while hot.
            p->fillRect(ToQRect(imageRect), SysColor(COLOR_BTNFACE));
            DrawPushFrame(dc, imageRect, state & ODS_SELECTED);
            if (hover_) frame(wide);
        }
    }
    // The caption goes on after the picture, which would otherwise cover it, and the focus frame
    // last.
    DrawCaption(p, imageRect, colour);
    if (state & ODS_FOCUS) DrawFocusFrame(dc, imageRect);
}

// caption_ takes precedence over the window text when it is not empty. captionRect_ is emptied
// first, so a hidden or empty caption leaves no old rectangle behind.
void CImageTextButton::DrawCaption(QPainter* p, const CRect& imageRect, platform::COLORREF colour) {
    captionRect_ = QRect();
    const std::string caption = caption_.empty() ? GetWindowText() : caption_;
    const char* translated = kv::Translate(caption.c_str());
    if (hideCaption_ || !translated || !*translated) return;
    p->save();
    const QString text = platform::ui::FromCp1252(translated);
    p->setPen(ToQColor(colour));
    // Both coordinates must differ from -1. At a fixed position the font is not shrunk to fit.
    if (textX_ != -1 && textY_ != -1) {
        // TextOut: the caption's top-left corner at the fixed position, in its own font.
        if (hasFont_) p->setFont(font_);
        const QFontMetrics metrics(p->font());
        // Qt places text by its baseline, so the ascent is added: textY_ 10 with an ascent of 12
        // draws at 22.
        p->drawText(QPoint(textX_, textY_ + metrics.ascent()), text);
        captionRect_ = QRect(QPoint(textX_, textY_), QSize(metrics.horizontalAdvance(text), metrics.height()));
    } else {
        const QFont font = CaptionFontFitting(hasFont_ ? font_ : p->font(), text, imageRect.Width());
        p->setFont(font);
        const int alignment = AlignmentOf(format_);
        // Also stores the rectangle the text really takes up in captionRect_.
        p->drawText(ToQRect(imageRect), alignment, text, &captionRect_);
    }
    p->restore();
}

// Updates the hot state from the cursor's present position, not from a message. Only a mouse move
// can make the button hot; the timer's part is to notice that the pointer has left, since moves
// outside may not reach the button.
void CImageTextButton::TrackHover(bool fromTimer) {
    CRect r;
    GetClientRect(&r);
    QWidget* w = GetWidget();
    if (!w) return;
    const QPoint c = w->mapFromGlobal(QCursor::pos());
    const int x = c.x(), y = c.y();
    bool hover = hover_;
    if (!hover_) {
        // Entering is strict and staying is inclusive: in a client 100 wide, x from 6 to 94 makes
        // the button hot, and 5 to 95 keeps it so.
        if (!fromTimer && x > r.left + kHoverInset && x < r.right - kHoverInset && y > r.top + kHoverInset &&
            y < r.bottom - kHoverInset) {
            hover = true;
            SetTimer(kHoverTimer, 100);
        }
    } else if (!(x >= r.left + kHoverInset && x <= r.right - kHoverInset && y >= r.top + kHoverInset &&
                 y <= r.bottom - kHoverInset)) {
        hover = false;
        KillTimer(kHoverTimer);
    }
    if (hover == hover_) return;
    hover_ = hover;
    Invalidate();
}

void CImageTextButton::OnMouseMove(UINT flags, CPoint point) {
    TrackHover(false);
    CButton::OnMouseMove(flags, point);
}

// The timer id is not looked at, so any timer set on this button leads to the hover check.
void CImageTextButton::OnTimer(platform::UINT_PTR) { TrackHover(true); }

// Stops the hover timer and gives up the loaded pictures and the font before the base class closes
// the window.
void CImageTextButton::OnClose() {
    KillTimer(kHoverTimer);
    images_.clear();
    loaded_ = false;
    hasFont_ = false;
    font_ = QFont();
    CButton::OnClose();
}

}  // namespace controls::ui
