#pragma once
// The live window (template 224): a captionless modeless dialog that shows the newest frame
// of the open capture device, polled every 33 ms. It is the capture module's preview host.
#include <QPointer>

#include "capture/capture_driver.h"
#include "platform/ui/dialog.h"

class QTimer;

namespace capture::ui {

class CLiveVideoWindow : public platform::ui::CDialog, public capture::VideoPreviewHost {
public:
    enum : platform::UINT { IDD = 224 };
    static constexpr int kPreviewRateMs = 33;

    CLiveVideoWindow();
    ~CLiveVideoWindow() override;

    // Creates the window (hidden) with its picture area; true when it exists.
    bool CreateLive(platform::ui::CWnd* owner);
    // Places it at x, y of the owner's client area with the outer size, on top and shown.
    void PlaceOverOwner(int x, int y, int width, int height);

    // VideoPreviewHost
    void GetClientSize(int* width, int* height) override;
    void SetPictureSize(int width, int height) override;
    void PlaceAt(int x, int y, int width, int height) override;
    void ShowHost() override;
    void Repaint() override;
    void SetSource(platform::CaptureDevice* device) override;

    // The frame shown last (its number; 0 none), for tests.
    std::uint64_t ShownFrameNumber() const;
    // Takes the newest frame now (the timer does this every 33 ms).
    void Poll();

private:
    struct Pane;
    // Children of the window's widget, which goes with the main window when that closes first.
    QPointer<Pane> pane_;
    QPointer<QTimer> timer_;
    platform::ui::CWnd* owner_ = nullptr;
};

// The live window the main frame holds for the run (null before the first start).
CLiveVideoWindow* LiveWindow();
// Made when missing, owned by the capture UI until DestroyLiveWindow.
CLiveVideoWindow* EnsureLiveWindow(platform::ui::CWnd* owner);
void DestroyLiveWindow();

}  // namespace capture::ui
