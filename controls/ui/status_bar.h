#pragma once
// The main frame's status bar: one owner-drawn pane that shows a line of text, translated when
// it is drawn. Texts set through SetStatusText show at once, without a pass of the message loop.
#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/wnd.h"

namespace controls::ui {

class CMyStatusbar : public platform::ui::CWnd {
public:
    // The status bar's window id.
    enum : platform::UINT { AFX_IDW_STATUS_BAR = 0xE801 };

    // A bar along the parent's client area (the frame places it).
    bool Create(platform::ui::CWnd* parent, platform::UINT id = AFX_IDW_STATUS_BAR);
    // The bar's height for its font.
    static int BarHeight();
    // The font of the pane text (Arial of a cell height); the bar's height follows it.
    void SetTextFont(const char* faceName, int height);
    int Height() const;

    // Keeps a copy of the text, marks it for drawing and repaints the bar at once; non-zero,
    // or 0 for a null text (nothing changes then).
    int SetStatusText(const char* text);
    const std::string& StatusText() const { return ownText_; }

protected:
    int OnCreate(platform::ui::CREATESTRUCT* cs) override;
    // The pane: its text translated, two pixels right of its left edge; black in the skinned look.
    void OnPaint(platform::ui::CDC* dc) override;

private:
    platform::ui::CFont font_;
    bool hasFont_ = false;
    std::string ownText_;
    bool ownTextSet_ = false;
};

}  // namespace controls::ui
