#pragma once
// A horizontal tool bar window: buttons with command ids and separators, each with an image of
// the bar's image lists and/or a text. A click posts WM_COMMAND (id) to the bar's owner (the
// frame); the button under the mouse is hot and the owner is told (so that it shows the
// command's prompt). The owner's update handlers decide enabled and checked states
// (UpdateButtons). Derived bars paint the background and the buttons their own way.
#include <QFont>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

namespace platform::ui {
class CFrameWnd;
}

namespace controls::ui {

// Button states and styles, as the tool-bar control knows them.
enum : platform::UINT {
    TBSTATE_CHECKED = 0x01, TBSTATE_PRESSED = 0x02, TBSTATE_ENABLED = 0x04, TBSTATE_HIDDEN = 0x08,
    TBSTATE_WRAP = 0x20,
};
enum : platform::UINT { TBSTYLE_BUTTON = 0x00, TBSTYLE_SEP = 0x01, TBSTYLE_AUTOSIZE = 0x10 };

struct ToolBarButton {
    platform::UINT id = 0;     // 0 for a separator
    platform::UINT style = TBSTYLE_BUTTON;
    platform::UINT state = TBSTATE_ENABLED;
    int image = -1;            // index into the image lists, -1 none
    std::string text;          // 1252; translated when drawn
    platform::CRect rect;      // in client coordinates, after layout
};

class CToolBar : public platform::ui::CWnd {
public:
    CToolBar();
    ~CToolBar() override;

    // A child bar of the parent's; the owner gets the commands (default: the parent).
    bool CreateEx(platform::ui::CWnd* parent, platform::UINT id, platform::ui::CWnd* owner = nullptr);
    void SetOwner(platform::ui::CWnd* owner) { owner_ = owner; }
    platform::ui::CWnd* GetOwner() const { return owner_ ? owner_ : GetParent(); }

    // The buttons from command ids, 0 for a separator; images are numbered along the buttons.
    bool SetButtons(const std::vector<platform::UINT>& ids);
    bool AddTextButton(platform::UINT id, const std::string& text);
    void SetButtonInfo(int index, platform::UINT id, platform::UINT style, int image);
    int GetCount() const { return static_cast<int>(buttons_.size()); }
    const ToolBarButton& Button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
    platform::UINT GetItemID(int index) const;
    int CommandToIndex(platform::UINT id) const;
    // The button's rectangle in the bar's client coordinates (empty for a bad index).
    void GetItemRect(int index, platform::CRect* rect) const;
    void SetButtonState(int index, platform::UINT state);

    // Button and image sizes (button sizes include the border); a button with
    // TBSTYLE_AUTOSIZE is as wide as its text needs, at least the button width.
    void SetSizes(platform::CSize button, platform::CSize image);
    platform::CSize ButtonSize() const { return buttonSize_; }
    platform::CSize ImageSize() const { return imageSize_; }
    void SetTextFont(const QFont& font);
    const QFont& TextFont() const { return font_; }

    // The image lists: normal, hot and disabled pictures, one per image index.
    void SetImageList(std::vector<QImage> images) { images_ = std::move(images); Invalidate(); }
    void SetHotImageList(std::vector<QImage> images) { hotImages_ = std::move(images); Invalidate(); }
    void SetDisabledImageList(std::vector<QImage> images) { disabledImages_ = std::move(images); Invalidate(); }
    const std::vector<QImage>& ImageList() const { return images_; }
    const std::vector<QImage>& HotImageList() const { return hotImages_; }
    const std::vector<QImage>& DisabledImageList() const { return disabledImages_; }

    // Runs the frame's update handlers for every button: enabled and checked states.
    void UpdateButtons(platform::ui::CFrameWnd* frame);

    // The width and height the bar needs for its buttons.
    platform::CSize CalcSize() const;
    int HotItem() const { return hot_; }
    void SetHotItem(int index);

    // Told when the hot button changes: its command id, 0 when the mouse left the buttons.
    std::function<void(platform::UINT id)> onHotChanged;

protected:
    void OnPaint(platform::ui::CDC* dc) override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonDown(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonUp(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonDblClk(platform::UINT flags, platform::CPoint point) override;
    void OnTimer(platform::UINT_PTR id) override;

    // The bar's background over the whole client area.
    virtual void DrawBackground(QPainter& p, const QRect& client);
    // One button (not a separator).
    virtual void DrawButton(QPainter& p, const ToolBarButton& button, bool hot, bool pressed);
    virtual void DrawSeparator(QPainter& p, const ToolBarButton& button);
    // The picture of a button for its state (hot, disabled), or a null image.
    const QImage* ButtonImage(const ToolBarButton& button, bool hot) const;

    int HitTest(platform::CPoint point) const;
    void Layout();

private:
    void MouseLeft();

    std::vector<ToolBarButton> buttons_;
    platform::CSize buttonSize_{24, 22};
    platform::CSize imageSize_{16, 15};
    QFont font_;
    std::vector<QImage> images_, hotImages_, disabledImages_;
    platform::ui::CWnd* owner_ = nullptr;
    int hot_ = -1;
    int pressed_ = -1;
};

}  // namespace controls::ui
