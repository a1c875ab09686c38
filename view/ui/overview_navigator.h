#pragma once
// The overview windows: the main frame's left picture bar and the overview navigator (CViewPic,
// dialog 1045, no caption), which takes the bar's place under ControlledOperation. The image's
// overview is painted into them, and dragging in them moves the visible part of the image. The
// navigator is shown at a position by the main frame's 33081 and hidden by 33082.
#include <functional>

#include "controls/ui/control_bars.h"
#include "imaging/image.h"
#include "platform/ui/dialog.h"

namespace view::ui {

class CKolvan32View;

// The visible part placed with its top-left corner under the cursor of an overview of the
// client width (8-pixel margins, the image fitted into the square), kept inside the image.
imaging::Rect NavigatedRect(int clientWidth, int imageWidth, int imageHeight, const imaging::Rect& visible, int x, int y);

// The view whose overview the overview window shows: the one that drew it last.
extern platform::WindowHandle OverviewSource;

// What every overview window does, the main frame's picture bar and the navigator alike: its
// repaint paints the overview, and the navigation button dragged over it moves the visible part
// of the active image.
class OverviewWindow {
public:
    explicit OverviewWindow(platform::ui::CWnd* window) : window_(window) {}
    void Paint(platform::ui::CDC* dc);
    void Press(bool right, platform::CPoint point);
    void Move(platform::CPoint point);
    void Release(bool right);

private:
    platform::ui::CWnd* window_;
    CKolvan32View* navigating_ = nullptr;
};

class CViewPic : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 1045;
    CViewPic() : CDialog(IDD) {}

    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override { overview_.Paint(dc); }
    void OnMouseMove(platform::UINT, platform::CPoint point) override { overview_.Move(point); }
    void OnLButtonDown(platform::UINT, platform::CPoint point) override { overview_.Press(false, point); }
    void OnLButtonUp(platform::UINT, platform::CPoint) override { overview_.Release(false); }
    void OnRButtonDown(platform::UINT, platform::CPoint point) override { overview_.Press(true, point); }
    void OnRButtonUp(platform::UINT, platform::CPoint) override { overview_.Release(true); }

protected:
    void OnCancel() override {}

private:
    OverviewWindow overview_{this};
};

// The main frame's left picture bar ("OVERVIEW IMAGE").
class COverviewBar : public controls::ui::CMyPicBar {
protected:
    void OnPaint(platform::ui::CDC* dc) override { overview_.Paint(dc); }
    void OnMouseMove(platform::UINT, platform::CPoint point) override { overview_.Move(point); }
    void OnLButtonDown(platform::UINT, platform::CPoint point) override { overview_.Press(false, point); }
    void OnLButtonUp(platform::UINT, platform::CPoint) override { overview_.Release(false); }
    void OnRButtonDown(platform::UINT, platform::CPoint point) override { overview_.Press(true, point); }
    void OnRButtonUp(platform::UINT, platform::CPoint) override { overview_.Release(true); }

private:
    OverviewWindow overview_{this};
};

CViewPic& OverviewNavigator();
// The arms of 33081 and 33082; activeView gives the main frame's active image view.
void RegisterOverviewNavigator(std::function<CKolvan32View*()> activeView);

}  // namespace view::ui
