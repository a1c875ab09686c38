#pragma once
// The splash window shown while the program starts: the picture "werbung.bmp" of the root
// folder, or the program's own splash picture, centred top-most on the screen. It lives on the
// user-interface thread; a timer ends it after the display time, and the main window (when
// there is one by then) comes to the foreground.
#include "controls/dib_file.h"
#include "controls/ui/dib_display.h"
#include "platform/ui/dialog.h"

namespace app::ui {

class CAuPWerb : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 211, kPictureBitmapId = 210 };

    CAuPWerb();
    ~CAuPWerb() override;

    bool DestroyWindow() override;

    // The picture shown (null before the window exists).
    const QImage* Picture() const { return bitmap_.get(); }

protected:
    // Loads the picture and sizes and places the window for it; drawn at once.
    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override;

private:
    controls::HGLOBAL dib_;
    controls::HPALETTE palette_;
    controls::ui::HBITMAP bitmap_;
};

// Shows the splash window for displayMs milliseconds (0: made and ended at once); false when it
// could not be made. The window is owned by the main window when one exists.
bool StartSplash(unsigned displayMs);
// The splash window while it is shown, else null.
CAuPWerb* CurrentSplash();

}  // namespace app::ui
