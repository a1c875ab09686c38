/*
 * Shows live pictures from a capture device in a modeless window. A timer calls Poll, which has
 * the pane fetch the device's newest frame and repaint itself; SetSource decides which device that
 * is. One window object sits in a static slot, reached through LiveWindow, EnsureLiveWindow and
 * DestroyLiveWindow. Its widget can die before the object does, so the methods test their guarded
 * pointers or the handle first.
 */
#include "capture/ui/live_window.h"

#include <QBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "platform/capture_device.h"
#include "platform/ui/wnd.h"

namespace capture::ui {

// The picture area: the newest frame scaled into the whole area, black without one.
struct CLiveVideoWindow::Pane : public QWidget {
    platform::CaptureDevice* device = nullptr;
    QImage picture;
    std::uint64_t number = 0;

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (picture.isNull()) p.fillRect(rect(), Qt::black);
        else p.drawImage(rect(), picture);
    }

    void Take() {
        // A device that has stopped streaming leaves the last picture standing; only SetSource
        // with null clears it.
        if (!device || !device->Streaming()) return;
        platform::CaptureFrame frame;
        if (!device->LatestFrame(&frame) || frame.width <= 0) return;
        // The QImage constructor merely wraps the buffer of the local frame, so copy() is needed
        // to keep the pixels after return. The stride is given because the rows are packed: a
        // width of 639 has 1917 bytes a row, where QImage would otherwise assume 1920.
        picture = QImage(frame.rgb.data(), frame.width, frame.height, frame.width * 3, QImage::Format_RGB888).copy();
        number = frame.number;
        update();
    }
};

CLiveVideoWindow::CLiveVideoWindow() : CDialog(IDD) {}

CLiveVideoWindow::~CLiveVideoWindow() {
    // The capture module drops its pointer to this host first, before the timer and window go.
    capture::ForgetVideoPreviewHost(this);
    if (timer_) timer_->stop();
    if (GetSafeHwnd()) DestroyWindow();
}

bool CLiveVideoWindow::CreateLive(platform::ui::CWnd* owner) {
    owner_ = owner;
    // An existing window is reused, but owner_ has already changed, so later placement follows the
    // new owner.
    if (GetSafeHwnd()) return true;
    if (!Create(IDD, owner)) return false;
    QWidget* w = GetWidget();
    pane_ = new Pane;
    pane_->setMinimumSize(16, 16);
    if (auto* box = qobject_cast<QBoxLayout*>(w->layout())) {
        box->setContentsMargins(1, 1, 1, 1);
        // The layout makes the pane a child of w, which then owns and deletes it.
        box->insertWidget(0, pane_, 1);
        // The picture takes the whole window.
        for (int i = 1; i < box->count(); ++i) box->setStretch(i, 0);
    }
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    timer_ = new QTimer(w);
    // With w as context, the connection ends together with the widget.
    QObject::connect(timer_, &QTimer::timeout, w, [this] { Poll(); });
    timer_->start(kPreviewRateMs);
    return true;
}

void CLiveVideoWindow::PlaceOverOwner(int x, int y, int width, int height) {
    PlaceAt(x, y, width, height);
    ShowHost();
}

void CLiveVideoWindow::GetClientSize(int* width, int* height) {
    *width = pane_ ? pane_->width() : 0;
    *height = pane_ ? pane_->height() : 0;
}

// The window keeps the size it was placed with (the settings' live window size, at the right
// edge of the main window): grown to the device's picture size it would run off the screen.
// The picture is scaled into it, never cut.
void CLiveVideoWindow::SetPictureSize(int width, int height) {
    if (!pane_ || width <= 0 || height <= 0) return;
    pane_->update();
}

void CLiveVideoWindow::PlaceAt(int x, int y, int width, int height) {
    if (!GetWidget()) return;
    // Without a live owner, x and y are taken as screen coordinates.
    platform::CPoint at(x, y);
    if (owner_ && owner_->GetSafeHwnd()) owner_->ClientToScreen(&at);
    // The one-pixel margins use up 2 pixels each way, so a size of 2 or less is ignored and the
    // current one stays.
    if (pane_ && width > 2 && height > 2) GetWidget()->resize(width, height);
    GetWidget()->move(at.x, at.y);
}

void CLiveVideoWindow::ShowHost() {
    if (!GetWidget()) return;
    GetWidget()->show();
    GetWidget()->raise();
}

void CLiveVideoWindow::Repaint() {
    if (pane_) pane_->update();
}

void CLiveVideoWindow::SetSource(platform::CaptureDevice* device) {
    if (!pane_) return;
    pane_->device = device;
    // Clearing both makes the pane paint black and ShownFrameNumber return 0.
    if (!device) {
        pane_->picture = QImage();
        pane_->number = 0;
    }
    pane_->update();
}

std::uint64_t CLiveVideoWindow::ShownFrameNumber() const { return pane_ ? pane_->number : 0; }

void CLiveVideoWindow::Poll() {
    if (pane_) pane_->Take();
}

namespace {
std::unique_ptr<CLiveVideoWindow>& LiveWindowSlot() {
    static std::unique_ptr<CLiveVideoWindow> window;
    return window;
}
}  // namespace

CLiveVideoWindow* LiveWindow() {
    CLiveVideoWindow* w = LiveWindowSlot().get();
    // The object can outlive its window, and callers get null in that case.
    return w && w->GetSafeHwnd() ? w : nullptr;
}

CLiveVideoWindow* EnsureLiveWindow(platform::ui::CWnd* owner) {
    auto& slot = LiveWindowSlot();
    if (!slot) slot = std::make_unique<CLiveVideoWindow>();
    if (!slot->CreateLive(owner)) return nullptr;
    return slot.get();
}

void DestroyLiveWindow() {
    auto& slot = LiveWindowSlot();
    if (!slot) return;
    slot->SetSource(nullptr);
    slot.reset();
}

}  // namespace capture::ui
