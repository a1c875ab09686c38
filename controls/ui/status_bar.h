#pragma once
// The main frame's status bar: panes side by side; the first, owner-drawn, stretches and shows a
// line of text, translated when it is drawn; the others keep their width at the right end.
// Texts set through SetStatusText show at once, without a pass of the message loop.
#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/wnd.h"

namespace controls::ui {

class CMyStatusbar : public platform::ui::CWnd {
public:
    // The status bar's window id.
    enum : platform::UINT { AFX_IDW_STATUS_BAR = 0xE801 };
    // Pane styles.
    enum : platform::UINT { SBPS_NORMAL = 0, SBPS_NOBORDERS = 0x0100, SBPS_POPOUT = 0x0200, SBPS_OWNERDRAW = 0x1000,
                            SBPS_DISABLED = 0x04000000, SBPS_STRETCH = 0x08000000 };
    struct Pane {
        platform::UINT id = 0;
        platform::UINT style = SBPS_NORMAL;
        int width = 0;
    };

    // A bar along the parent's client area (the frame places it).
    bool Create(platform::ui::CWnd* parent, platform::UINT id = AFX_IDW_STATUS_BAR);
    // The bar's height for its font.
    static int BarHeight();
    // The font of the pane text (Arial of a cell height); the bar's height follows it.
    void SetTextFont(const char* faceName, int height);
    int Height() const;

    // One pane per id (0 is a separator pane); a bar starts with one stretching pane.
    bool SetIndicators(const platform::UINT* ids, int count);
    void SetPaneInfo(int index, platform::UINT id, platform::UINT style, int width);
    int GetCount() const { return static_cast<int>(panes_.size()); }
    const Pane& GetPane(int index) const { return panes_.at(static_cast<std::size_t>(index)); }
    // The pane's rectangle in the bar's client area (inside its border of two pixels); the
    // stretching pane takes what the others leave.
    platform::CRect GetItemRect(int index) const;

    // Keeps a copy of the text, marks it for drawing and repaints the bar at once (a text the
    // bar holds already is not drawn again); non-zero, or 0 for a null text (nothing changes
    // then).
    int SetStatusText(const char* text);
    const std::string& StatusText() const { return ownText_; }
    // The bar's background from now on (SB_SETBKCOLOR); until set, the look's colour.
    void SetBkColor(platform::COLORREF colour);
    platform::COLORREF BkColor() const;

protected:
    int OnCreate(platform::ui::CREATESTRUCT* cs) override;
    // The pane: its text translated, two pixels right of its left edge; black in the skinned look.
    void OnPaint(platform::ui::CDC* dc) override;

private:
    platform::ui::CFont font_;
    bool hasFont_ = false;
    platform::COLORREF background_ = 0;
    bool hasBackground_ = false;
    std::string ownText_;
    bool ownTextSet_ = false;
    std::vector<Pane> panes_{Pane{0, SBPS_STRETCH | SBPS_OWNERDRAW | SBPS_NOBORDERS, 0}};
};

}  // namespace controls::ui
