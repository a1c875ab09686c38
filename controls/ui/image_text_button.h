#pragma once
// Push buttons of the main window's button bars. CButton is the plain owner-drawn push button:
// a click with the left mouse button tells its parent WM_COMMAND (id, BN_CLICKED), and
// DrawItem paints it in its state. CImageTextButton, which takes over a bar's button
// (SubclassWindow), draws a picture per state (an image list of up to four pictures, or one
// bitmap resource per state stretched over the button) with an optional caption translated
// through the message catalogue, and lights up while the mouse is over it.
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QPainter;

namespace controls::ui {

// Owner-draw states.
enum : platform::UINT { ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10 };
// DrawText formats of the caption.
enum : platform::UINT {
    DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
};
// Button styles.
inline constexpr platform::DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_OWNERDRAW = 0xB, BS_FLAT = 0x8000;

// The font made smaller, when need be, so that the caption fits the width in one line (a
// translated caption is often longer than the English one the bar was laid out for).
QFont CaptionFontFitting(const QFont& font, const QString& caption, int width);

class CButton : public platform::ui::CWnd {
public:
    bool Create(const std::string& text, platform::DWORD style, const platform::CRect& rect, platform::ui::CWnd* parent,
                platform::UINT id);
    // Paints the button for its owner-draw state into the item rectangle. The plain button: a
    // raised face with its window text, sunken while pressed.
    virtual void DrawItem(platform::ui::CDC* dc, const platform::CRect& item, platform::UINT state);
    platform::UINT DrawState() const;
    // Gives the button another control id (the id its clicks carry).
    void SetControlId(platform::UINT id) { SetDlgCtrlID(id); }
    // Shows the button pushed in (or not) until changed again, as a held-down push button.
    void SetState(bool pushed);
    bool GetState() const { return held_; }

protected:
    void OnPaint(platform::ui::CDC* dc) override;
    void OnLButtonDown(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonUp(platform::UINT flags, platform::CPoint point) override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonDblClk(platform::UINT flags, platform::CPoint point) override;

    // Draws the push-button frame (raised, or sunken when pushed).
    static void DrawPushFrame(platform::ui::CDC* dc, const platform::CRect& r, bool pushed);
    // Draws the keyboard-focus frame inside the button's rectangle.
    static void DrawFocusFrame(platform::ui::CDC* dc, const platform::CRect& r);

private:
    bool pressed_ = false;   // the left button went down on the button
    bool held_ = false;      // SetState
    bool inside_ = false;    // ... and the mouse is over it
};

class CImageTextButton : public CButton {
public:
    CImageTextButton();
    ~CImageTextButton() override;

    // The image list from four bitmap resources: normal, pressed (or the first again),
    // disabled (or an embossed copy of the first), mouse-over (only when given). The per-state
    // bitmap ids are cleared. 0 when the first bitmap cannot be loaded (no list then), else 1.
    int LoadBitmaps(platform::UINT first, platform::UINT second = 0, platform::UINT third = 0, platform::UINT fourth = 0);
    // One bitmap per state, stretched under the caption; pressed and disabled default to the
    // normal one. A loaded image list is deleted.
    void SetBitmapIds(platform::UINT normal, platform::UINT pressed, platform::UINT disabled, platform::UINT hover);
    void SetTextColors(const platform::COLORREF& normal, const platform::COLORREF& disabled);
    void HideText(bool hide);
    // Face and height of the caption font (normal weight).
    void SetTextFont(const std::string& faceName, int height);
    // Back to the constructed state: no pictures, no own font, caption empty, system colours.
    void ResetStyle();
    // The caption drawn instead of the window text (empty: the window text).
    void SetCaption(const std::string& caption) { caption_ = caption; }
    // The button takes the size of its first picture, which is drawn unstretched.
    void SetFitToImage(bool fit);
    // Corners rounded by min(width, height) / 5 (the window's region).
    void SetRounded(bool rounded);
    // The caption's top-left corner; -1, -1: placed by the caption format instead.
    void SetTextPosition(int x, int y);
    // DT_ flags of the caption (DT_CENTER | DT_VCENTER | DT_SINGLELINE by default).
    void SetCaptionFormat(platform::UINT format);
    // Takes over a bar's button; it repaints when it gets the focus or is enabled or disabled.
    bool SubclassWindow(platform::WindowHandle window);

    void DrawItem(platform::ui::CDC* dc, const platform::CRect& item, platform::UINT state) override;

    // State, for the tests and the dressing.
    bool ImageListLoaded() const { return loaded_; }
    int ImageCount() const { return static_cast<int>(images_.size()); }
    const QImage& Image(int index) const { return images_[static_cast<std::size_t>(index)]; }
    platform::UINT BitmapId(int state) const { return bitmapIds_[state]; }
    bool TextHidden() const { return hideCaption_; }
    bool Hovered() const { return hover_; }
    bool HasOwnFont() const { return hasFont_; }
    bool FitToImage() const { return fit_; }
    bool Rounded() const { return rounded_; }
    platform::CPoint TextPosition() const { return platform::CPoint(textX_, textY_); }
    platform::UINT CaptionFormat() const { return format_; }
    // The window region set by the last paint (empty: the whole window).
    const QRegion& WindowRegion() const { return region_; }
    // The caption's rectangle in the last paint (empty when none was drawn).
    const QRect& CaptionRect() const { return captionRect_; }
    const QFont& TextFont() const { return font_; }
    platform::COLORREF TextColor() const { return textColor_; }
    platform::COLORREF DisabledTextColor() const { return disabledTextColor_; }
    // What DrawItem shows for a state: the image list index or the bitmap id (-1 / 0 none), and
    // whether the hover frame is drawn.
    int ImageIndexFor(platform::UINT state) const;
    platform::UINT BitmapIdFor(platform::UINT state) const;
    bool HoverFrameFor(platform::UINT state) const;

    // The embossed disabled picture of a bitmap: its foreground (neither the colour at (0, 0)
    // nor white) in the highlight colour one pixel down-right and in the shadow colour, on the
    // fill colour.
    static QImage MakeDisabledBitmap(const QImage& source, QColor fill);

protected:
    int OnCreate(platform::ui::CREATESTRUCT* cs) override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnClose() override;

private:
    // Repaints on focus and on enabling (the framework tells windows neither).
    void WatchFocusAndEnabling();
    // The region of the client rectangle, rounded or not, as the window's mask.
    void SetWindowRegion(const platform::CRect& client);
    void DrawCaption(QPainter* p, const platform::CRect& imageRect, platform::COLORREF colour);

    // Hover by the cursor's screen position: a button becomes hovered strictly inside its
    // client rectangle inset by 5 pixels and stays hovered within it, borders included.
    void TrackHover(bool fromTimer);

    std::vector<QImage> images_;   // 0 normal, 1 pressed, 2 disabled, 3 hover
    bool loaded_ = false;
    QSize firstSize_;
    std::string caption_;
    platform::COLORREF textColor_;
    platform::COLORREF disabledTextColor_;
    QFont font_;
    bool hasFont_ = false;
    platform::UINT bitmapIds_[4] = {};
    bool hideCaption_ = false;
    bool hover_ = false;
    bool fit_ = false;
    bool rounded_ = false;
    int textX_ = -1, textY_ = -1;
    platform::UINT format_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    QRegion region_;
    QRect captionRect_;
    QPointer<QObject> watcher_;
};

}  // namespace controls::ui
