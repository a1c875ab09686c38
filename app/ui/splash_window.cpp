/*
 * Shows a start-up picture in a topmost dialog centred on the screen, and takes it away after a
 * given time. The dialog prefers "werbung.bmp" from the root folder and otherwise uses a picture
 * drawn by the program. StartSplash creates the timed variant on the heap and records it as the
 * current splash. From then on the window owns itself: the timer destroys it, and the object is
 * deleted after its window is gone.
 */
#include "app/ui/splash_window.h"

#include "app/ui/shell_pictures.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "shell/shell_state.h"

namespace app::ui {

using platform::SWP_SHOWWINDOW;

namespace {

constexpr platform::UINT_PTR kEndTimerId = 1;

// The splash as the start-up shows it: it goes away by its timer and frees itself.
class TimedSplash : public CAuPWerb {
public:
    static TimedSplash* current;

    ~TimedSplash() override {
        if (current == this) current = nullptr;
    }
    void End() {
        // Destroying the window ends in PostNcDestroy, which deletes this object, so nothing after
        // this line may touch a member.
        DestroyWindow();
        if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) main->SetForegroundWindow();
    }

protected:
    void OnTimer(platform::UINT_PTR id) override {
        if (id != kEndTimerId) return CAuPWerb::OnTimer(id);
        // Stopped first, so that no further tick arrives while the window is being taken down.
        KillTimer(kEndTimerId);
        End();
    }
    void PostNcDestroy() override {
        CAuPWerb::PostNcDestroy();
        delete this;
    }
};

TimedSplash* TimedSplash::current = nullptr;

}  // namespace

CAuPWerb::CAuPWerb() : CDialog(IDD) {}

CAuPWerb::~CAuPWerb() = default;

bool CAuPWerb::OnInitDialog() {
    CDialog::OnInitDialog();
    dib_.reset();
    palette_.reset();
    bitmap_.reset();

    const int screenWidth = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
    const int screenHeight = platform::GetSystemMetrics(platform::SM_CYFULLSCREEN);
    dib_ = controls::LoadDibFile(platform::JoinPath(shell::RootFolder(), "werbung.bmp"));
    if (dib_) {
        palette_ = controls::MakePaletteFromDib(dib_.get());
        bitmap_ = controls::ui::DibToDdb(dib_.get(), palette_.get());
    }
    int width = 0, height = 0;
    if (bitmap_) {
        controls::BITMAPINFOHEADER header;
        controls::GetDibHeader(dib_.get(), &header);
        width = header.biWidth;
        // A bottom-up bitmap has a positive height and a top-down one a negative height; -480
        // becomes 480.
        height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    } else {
        const QImage picture = ShellPicture(kPictureBitmapId);
        if (!picture.isNull()) bitmap_ = std::make_unique<QImage>(picture);
        // The window size is fixed here and not read from the picture, so it has to match the
        // drawn picture.
        width = 640;
        height = 480;
    }
    if (bitmap_) {
        EnableBackBuffer(platform::RGB(0, 0, 0));
        // Centred on the work area; a picture larger than the screen starts off its edges.
        SetWindowPos(&wndTopMost, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height,
                     SWP_SHOWWINDOW);
    }
    Invalidate(false);
    UpdateWindow();
    return true;
}

void CAuPWerb::OnPaint(platform::ui::CDC* dc) {
    if (bitmap_) controls::ui::DrawBitmapAtOrigin(dc, 0, 0, bitmap_.get(), controls::ui::SRCCOPY);
}

bool CAuPWerb::DestroyWindow() {
    dib_.reset();
    palette_.reset();
    bitmap_.reset();
    return CDialog::DestroyWindow();
}

bool StartSplash(unsigned displayMs) {
    // While a splash is showing, a further call succeeds without a second window and leaves the
    // running timer as it is.
    if (TimedSplash::current) return true;
    auto* splash = new TimedSplash;
    if (!splash->Create(CAuPWerb::IDD, platform::ui::AfxGetMainWnd())) {
        delete splash;
        return false;
    }
    // Recorded only after Create succeeded, so a failed start leaves no current splash.
    TimedSplash::current = splash;
    splash->SetForegroundWindow();
    splash->SetWindowPos(&platform::ui::CWnd::wndTopMost, 0, 0, 0, 0,
                         platform::SWP_NOMOVE | platform::SWP_NOSIZE | SWP_SHOWWINDOW);
    // With 0 the splash ends at once without a timer; it is freed by then and must not be used
    // below.
    if (displayMs == 0) splash->End();
    else splash->SetTimer(kEndTimerId, displayMs);
    return true;
}

CAuPWerb* CurrentSplash() { return TimedSplash::current; }

}  // namespace app::ui
