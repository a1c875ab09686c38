#pragma once
// The main window's left bars: the dialog bar with the command buttons (from a bar template)
// and the picture bar that shows the overview of the active image. In the skinned look the
// dialog bar lies on the bar skin (bitmap 377) and the picture bar on a flat grey; in the
// system-colour look both take the system's face. Neither bar can be dragged or floated with the
// mouse. Button clicks reach the bar's owner (the frame) as WM_COMMAND.
#include <map>
#include <memory>
#include <string>

#include "controls/bar_template.h"
#include "controls/ui/image_text_button.h"
#include "platform/ui/wnd.h"

namespace platform::ui {
class CFrameWnd;
}

namespace controls::ui {

class CMyDialogBar : public platform::ui::CWnd {
public:
    CMyDialogBar();
    ~CMyDialogBar() override;

    // A child bar of the parent's built from the bar template: its controls take the ids and
    // texts of the template; picture buttons get cells sized for the image size (16 to 48).
    // False when the template does not exist.
    bool Create(platform::ui::CWnd* parent, platform::UINT templateId, platform::UINT id, int imageSize);
    void SetOwner(platform::ui::CWnd* owner) { owner_ = owner; }
    platform::UINT TemplateId() const { return templateId_; }

    // The bar's size as laid out (its default width and the height its rows need).
    platform::CSize DefaultSize() const { return size_; }
    // The size of a picture-button cell and of a text button for an image size.
    static platform::CSize PictureCellSize(int imageSize);
    static int TextButtonHeight(int imageSize);

    // The control of an id (a button, or the plain control without a button), or nullptr.
    platform::ui::CWnd* GetDlgItem(int id) const;
    bool HasControl(int id) const { return GetDlgItem(id) != nullptr; }
    // Destroys the control of an id.
    void DestroyControl(int id);
    // Gives a control another id (and a text, unless null).
    void ChangeControl(int oldId, int newId, const char* text);
    // The ids in template order of the controls that exist.
    std::vector<int> ControlIds() const;

    // Runs the frame's update handlers for every control: enabled or disabled.
    void UpdateControls(platform::ui::CFrameWnd* frame);

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnLButtonDown(platform::UINT, platform::CPoint) override {}
    void OnLButtonDblClk(platform::UINT, platform::CPoint) override {}

private:
    struct Control {
        int id = 0;
        platform::WindowHandle handle = 0;  // stays the control's when a button takes it over
        std::unique_ptr<platform::ui::CWnd> wnd;
    };
    std::vector<Control> controls_;
    platform::ui::CWnd* owner_ = nullptr;
    platform::UINT templateId_ = 0;
    platform::CSize size_;
};

class CMyPicBar : public platform::ui::CWnd {
public:
    // A child bar of the parent's (or a hidden top-level window without a parent) of the given
    // size, with a back buffer that the views draw the overview into.
    bool Create(platform::ui::CWnd* parent, platform::UINT id, platform::CSize size);

protected:
    int OnCreate(platform::ui::CREATESTRUCT* cs) override;
    bool OnEraseBkgnd(platform::ui::CDC* dc) override;
    void OnLButtonDown(platform::UINT, platform::CPoint) override {}
    void OnLButtonDblClk(platform::UINT, platform::CPoint) override {}
};

// The picture bar's background in the skinned look.
inline constexpr platform::COLORREF kPictureBarColour = platform::RGB(145, 145, 145);

}  // namespace controls::ui
