/*
 * Shows an enlarged piece of the displayed image in a frameless pop-up while the mouse is dragged
 * over the view. MagnifyAt takes sizes, factor and shown part once, then runs one cycle per mouse
 * message: limit the point, derive the source rectangle, build its picture, place the pop-up and
 * wait for the next message. The call blocks until the left button comes up or no picture can be
 * built, and repaints the view at the end.
 */
#include "view/ui/magnifier.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <memory>

#include "imaging/image_display.h"
#include "platform/ui/application.h"
#include "platform/ui/image_painting.h"
#include "platform/ui/mouse_loop.h"
#include "platform/window_messages.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "view/magnifier.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

namespace {

// The measurements of one magnifier run, constant while its loop runs. d is the enlargement in
// picture pixels per image pixel.
struct MgState {
    int windowWidth = 200, windowHeight = 200;
    double d = 1.0;
    imaging::Rect visible, device;
};

// The enlarged picture of the source rectangle; null when it cannot be built.
QImage MgPicture(const ImageRecord* r, const MgState& s, const imaging::Rect& source, bool smooth) {
    // With d = 2.5 a source 81 wide gives 202 pixels; the lower limit of 1 prevents an empty
    // picture.
    const int w = std::max(1, static_cast<int>(source.Width() * s.d));
    const int h = std::max(1, static_cast<int>(source.Height() * s.d));
    QImage picture;
    // Below zoom 1.0 the display picture is scaled without smoothing even if smooth is set.
    if (smooth && r->zoom >= 1.0) {
        imaging::ImageHandle enlarged = 0;
        if (ResampledMagnifierPicture(r->displayImage, source, w, h, &enlarged) != imaging::kOk) return {};
        // Shown as the view shows the image: through the monitor table, then the adjustments.
        imaging::SetDisplayTables(enlarged, shell::MonitorTable, shell::MonitorTable, shell::MonitorTable);
        // Contrast and gamma are percentages with 100 as neutral, so 120 is passed as 1.2;
        // brightness is passed unscaled.
        if (r->contrast != 100 || r->brightness != 0 || r->gamma != 100)
            imaging::SetDisplayAdjustments(enlarged, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
        picture = platform::ui::DisplayQImage(enlarged).convertToFormat(QImage::Format_RGB32);
        // The enlarged image belongs to this function and is built anew for each mouse message, so
        // it must be deleted here.
        imaging::DeleteImage(enlarged);
        return picture;
    }
    const QImage shown = platform::ui::DisplayQImage(r->displayImage);
    if (shown.isNull()) return {};
    return shown.copy(source.left, source.top, source.Width(), source.Height())
        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// The pop-up's top-left on the screen for the client point, kept inside the main window.
QPoint MgPlace(CKolvan32View* view, const MgState& s, int x, int y) {
    // Normally centred on the point; on a touchscreen the pop-up stands above it. With height 200
    // and y = 300 its top is at 100 or 200.
    platform::CPoint p(x - s.windowWidth / 2, shell::Screen.touchscreen ? y - s.windowHeight : y - s.windowHeight / 2);
    view->ClientToScreen(&p);
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) {
        platform::CRect m;
        main->GetWindowRect(&m);
        // If the main window is smaller than the pop-up, the outer max lets its left and top edges
        // win.
        p.x = std::max(m.left, std::min(p.x, m.right - s.windowWidth));
        p.y = std::max(m.top, std::min(p.y, m.bottom - s.windowHeight));
    }
    return QPoint(p.x, p.y);
}

}  // namespace

void MagnifyAt(ImageRecord* r, bool smooth, CKolvan32View* view, int x, int y) {
    if (!r || !view || !imaging::IsValidImage(r->displayImage)) return;
    MgState s;
    s.windowWidth = std::max(shell::Magnifier.dx, 1);
    s.windowHeight = std::max(shell::Magnifier.dy, 1);
    s.d = MagnifierFactor(r->zoom, shell::Magnifier.zoom);
    imaging::GetImageRect(r->displayImage, &s.visible);
    imaging::GetDeviceRect(r->displayImage, &s.device);
    // Without a usable shown part the whole image counts as shown.
    if (s.visible.Width() < 1 || s.visible.Height() < 1) s.visible = {0, 0, r->width - 1, r->height - 1};
    platform::CRect client;
    view->GetClientRect(&client);
    const int deviceWidth = s.device.Width() > 0 ? s.device.Width() : client.Width();
    const int deviceHeight = s.device.Height() > 0 ? s.device.Height() : client.Height();

    // Above a partner program only under ControlledOperation; else at the top of the program's windows.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
    if (shell::ControlledOperation) flags |= Qt::WindowStaysOnTopHint;
    auto popup = std::make_unique<QLabel>(nullptr, flags);
    popup->setWindowTitle("ZOOMWINDOW");
    popup->setObjectName("ZOOMWINDOW");
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    for (;;) {
        // A drag can leave the image area. The inner max keeps the upper limit from falling below
        // 0, which std::clamp does not allow.
        x = std::clamp(x, 0, std::max(deviceWidth - 1, 0));
        y = std::clamp(y, 0, std::max(deviceHeight - 1, 0));
        const imaging::Rect source = MagnifierSource(s.visible, deviceWidth, deviceHeight, x, y, s.windowWidth,
                                                     s.windowHeight, s.d, r->width, r->height);
        const QImage picture = MgPicture(r, s, source, smooth);
        if (picture.isNull()) break;
        popup->setFixedSize(picture.size());
        popup->setPixmap(QPixmap::fromImage(picture));
        popup->move(MgPlace(view, s, x, y));
        if (!popup->isVisible()) popup->show();
        popup->raise();
        // Paints at once, before the loop waits for the next mouse message.
        popup->repaint();
        if (platform::ui::GetNextMouseMessage(view, &x, &y) == platform::WM_LBUTTONUP) break;
    }
    popup.reset();
    view->Invalidate(false);
    view->UpdateWindow();
}

}  // namespace view::ui
