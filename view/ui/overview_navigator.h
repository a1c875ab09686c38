#pragma once
// The overview navigator (CViewPic, dialog 1045, no caption): under ControlledOperation it
// takes the place of the main frame's left picture bar. The active image's overview is drawn
// into it, and dragging in it moves the visible part of the image. Shown at a position by the
// main frame's 33081, hidden by 33082.
#include <functional>

#include "imaging/image.h"
#include "platform/ui/dialog.h"

namespace view::ui {

class CKolvan32View;

inline constexpr platform::UINT kShowNavigatorCommand = 33081;
inline constexpr platform::UINT kHideNavigatorCommand = 33082;

// The visible part placed with its top-left corner under the cursor of an overview of the
// client width (8-pixel margins, the image fitted into the square), kept inside the image.
imaging::Rect NavigatedRect(int clientWidth, int imageWidth, int imageHeight, const imaging::Rect& visible, int x, int y);

class CViewPic : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 1045;
    CViewPic() : CDialog(IDD) {}

    bool OnInitDialog() override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonDown(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonUp(platform::UINT flags, platform::CPoint point) override;
    void OnRButtonDown(platform::UINT flags, platform::CPoint point) override;
    void OnRButtonUp(platform::UINT flags, platform::CPoint point) override;

protected:
    void OnCancel() override {}

private:
    void Press(bool right, platform::CPoint point);
    void Release(bool right);
    void Navigate(platform::CPoint point);

    CKolvan32View* navigating_ = nullptr;
};

CViewPic& OverviewNavigator();
// The arms of 33081 and 33082; activeView gives the main frame's active image view.
void RegisterOverviewNavigator(std::function<CKolvan32View*()> activeView);

}  // namespace view::ui
