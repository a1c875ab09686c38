#pragma once
// The main window's base: it paints its own caption band, with a pattern or the system caption
// colour, the program icon, the window title and up to two bitmap buttons at the right end
// (close and minimize) that light up under the mouse; and it turns a posted system command
// into a minimize/restore toggle. In full-screen mode and under ControlledOperation the band is
// left alone.
#include <QImage>
#include <QObject>
#include <string>

#include "app/frame_caption.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"

namespace app::ui {

class CBeeMainFrame : public platform::ui::CMDIFrameWnd {
public:
    CBeeMainFrame();
    ~CBeeMainFrame() override;

    void SetCaptionTextColors(platform::COLORREF active, platform::COLORREF inactive);
    // Four bitmap resource ids: active frame / mouse away, active / over, inactive / away,
    // inactive / over. The button is present from then on.
    void SetCloseButtonBitmaps(platform::UINT awayActive, platform::UINT overActive, platform::UINT awayInactive,
                               platform::UINT overInactive);
    void SetMinimizeButtonBitmaps(platform::UINT awayActive, platform::UINT overActive, platform::UINT awayInactive,
                                  platform::UINT overInactive);

    bool FrameActive() const { return active_; }
    // The bitmap id each button shows now (0 when absent).
    platform::UINT CloseButtonState() const;
    platform::UINT MinimizeButtonState() const;

    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

protected:
    bool PreCreateWindow(platform::ui::CREATESTRUCT& cs) override;  // no system menu
    int OnCreate(platform::ui::CREATESTRUCT* cs) override;          // the caption band's height
    void OnNcPaint(platform::ui::CDC* dc) override;
    bool OnNcActivate(bool active) override;
    void OnActivate(platform::UINT state, platform::ui::CWnd* other, bool minimized) override;
    void OnNcMouseMove(platform::UINT hitTest, platform::CPoint screenPoint) override;
    void OnNcLButtonDown(platform::UINT hitTest, platform::CPoint screenPoint) override;
    // The band shown or taken away as the full-screen mode now says (a full screen has none).
    void UpdateCaptionBand();

private:
    struct CaptionButton {
        bool present = false;
        QImage bitmaps[4];             // active/away, active/over, inactive/away, inactive/over
        platform::UINT ids[4] = {};
        int drawn = 0;                 // index of the bitmap shown now
    };

    bool Painted() const;
    void SetButtonBitmaps(CaptionButton& button, const platform::UINT ids[4]);
    platform::CSize ButtonSize(const CaptionButton& button) const;
    CaptionLayout Layout() const;
    // The buttons' rectangles in window coordinates.
    void ButtonRects(platform::CRect* close, platform::CRect* minimize) const;
    // Shows each present button's bitmap for the active flag and the mouse.
    void DrawButtons(platform::ui::CDC* dc);
    void RepaintButtons();
    // The band's part a change of the title shows in.
    void RepaintTitle(const std::string& before, const std::string& after);
    static constexpr std::size_t kTitleContext = 3;
    void SetHandCursor(bool hand);
    void MouseLeftCaption();

    // Tells the frame when the mouse leaves the caption band.
    struct LeaveWatcher : QObject {
        CBeeMainFrame* frame = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    CaptionButton close_;
    CaptionButton minimize_;
    platform::COLORREF activeText_;
    platform::COLORREF inactiveText_;
    bool active_ = true;
    bool hoverClose_ = false;
    bool hoverMinimize_ = false;
    LeaveWatcher leaveWatcher_;
    // The title's font, made for the band's font height (finding a cell height measures a font
    // per size tried).
    platform::ui::CFont captionFont_;
    int captionFontHeight_ = 0;
    std::string shownTitle_;  // the title the band shows (UTF-8)
};

}  // namespace app::ui
