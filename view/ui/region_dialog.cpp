/*
 * Lets the user choose part of an image with a movable, resizable frame and cuts the image to it.
 * The bound callback copies the request into a CAusschnitt, whose DoModal works out the fitted
 * window and the frame and runs a RoiWindow on them. The window changes its own copy of the
 * geometry while the mouse moves; a left click writes origin, field size and magnification back
 * and crops the image. The outcome travels back as 1, an imaging error or -100, and the callback
 * turns the 1 into 0.
 */
#include "view/ui/region_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "base/message_text.h"
#include "platform/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/image_painting.h"
#include "platform/ui/wnd.h"
#include "shell/ui/child_area.h"

namespace view::ui {

namespace {

// Points at a local variable of DoModal, so it has to be cleared before that function returns.
QWidget* g_current = nullptr;

// Works on its own copy of the geometry, so a cancelled choice leaves the caller's CAusschnitt as
// it was.
class RoiWindow : public QDialog {
public:
    RoiWindow(CAusschnitt* d, RoiGeometry g, QImage picture, QWidget* owner)
        : QDialog(owner), d_(d), g_(g), picture_(std::move(picture)) {
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(g_.clientWidth, g_.clientHeight);
        // Without tracking, moves arrive only while a button is held, and the frame would not
        // follow the free cursor.
        setMouseTracking(true);
        Caption();
    }
    // Starts as cancelled, because closing the window or pressing Escape passes through no handler
    // that sets it.
    int result = -100;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QRect(0, 0, g_.clientWidth, g_.clientHeight), picture_);
        // XOR with white inverts the colours below: 0 becomes 255 and 255 becomes 0, so the frame
        // shows on black and on white.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        // A one-pixel pen covers one column more than the width given: a frame of 100 is drawn
        // with 99 and covers columns 0 to 99.
        p.drawRect(frame_.x(), frame_.y(), g_.frameWidth - 1, g_.frameHeight - 1);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint at = e->position().toPoint();
        if ((e->buttons() & Qt::LeftButton) && (e->modifiers() & Qt::ShiftModifier)) {
            // The first move of a drag only fixes the start. Later distances count from there:
            // from 200 to 230 gives 15.0.
            if (!dragging_) {
                dragging_ = true;
                startY_ = at.y();
            }
            if (ChangeRoiMagnification(&g_, (at.y() - startY_) / 2.0)) Caption();
            // A grown frame may no longer fit at its old place, so the position is clamped again.
            Place(frame_);
            return;
        }
        Place(at);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (!dragging_) return;
        dragging_ = false;
        // During the drag the cursor left the frame's corner; putting it back keeps the next plain
        // move from making the frame jump.
        QCursor::setPos(mapToGlobal(frame_));
    }
    void wheelEvent(QWheelEvent* e) override {
        if (e->modifiers() != Qt::NoModifier) return;
        // Turning the wheel away from the user makes the magnification smaller.
        if (ChangeRoiMagnification(&g_, -e->angleDelta().y() / 8.0)) Caption();
        Place(frame_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            result = -100;
            accept();
            return;
        }
        // Shift with the left button begins a resizing drag, so a press with a modifier must not
        // cut the image.
        if (e->button() != Qt::LeftButton || e->modifiers() != Qt::NoModifier) return;
        Place(e->position().toPoint());
        const imaging::Rect rect = RoiCropRect(g_, frame_.x(), frame_.y(), d_->imageWidth, d_->imageHeight);
        d_->originX = rect.left;
        d_->originY = rect.top;
        d_->fieldWidth = rect.Width();
        d_->fieldHeight = rect.Height();
        d_->magnification = g_.m;
        d_->magnificationPerMille = g_.perMille;
        const int rc = imaging::CropImage(d_->image, rect);
        if (rc != imaging::kOk) {
            // After a failed cut the handle is deleted and zeroed, so nobody goes on using it.
            imaging::DeleteImage(d_->image);
            d_->image = 0;
        }
        result = rc == imaging::kOk ? 1 : rc;
        accept();
    }

private:
    // The frame's top-left at the point, kept so that the frame stays inside the picture (the
    // cursor is pulled back with it).
    void Place(QPoint at) {
        // With a client width of 800 and a frame of 200, x stays within 0 to 600. The inner max
        // keeps the upper bound from falling below 0, for which std::clamp is undefined.
        const QPoint kept(std::clamp(at.x(), 0, std::max(g_.clientWidth - g_.frameWidth, 0)),
                          std::clamp(at.y(), 0, std::max(g_.clientHeight - g_.frameHeight, 0)));
        // The move event this causes arrives at the kept point, needs no correction and so ends
        // the exchange.
        if (kept != at && underMouse()) QCursor::setPos(mapToGlobal(kept));
        frame_ = kept;
        update();
    }
    void Caption() {
        char text[128];
        std::snprintf(text, sizeof text, kv::Translate("ROI magnification: %d%%"),
                      static_cast<int>(g_.m * 100.0));
        setWindowTitle(QString::fromLatin1(text));
    }

    CAusschnitt* d_;
    RoiGeometry g_;
    QImage picture_;
    QPoint frame_{0, 0};
    bool dragging_ = false;
    int startY_ = 0;
};

}  // namespace

QWidget* CAusschnitt::Current() { return g_current; }

int CAusschnitt::DoModal() {
    if (!imaging::IsValidImage(image)) return imaging::kErrorInvalidHandle;
    int areaWidth = 0, areaHeight = 0;
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd())
        shell::ui::GetChildAreaOfWindow(main, &areaWidth, &areaHeight);
    RoiGeometry g;
    FitRoiWindow(imageWidth, imageHeight, areaWidth, areaHeight, &g);
    g.fieldWidth = fieldWidth;
    g.fieldHeight = fieldHeight;
    g.firstAspect = firstAspect;
    g.secondAspect = secondAspect;
    g.scale = scale;
    g.m = magnification;
    g.perMille = magnificationPerMille;
    ComputeRoiFrame(&g);
    // The frame is limited to the window so that Place has a valid range to move it in.
    g.frameWidth = std::min(g.frameWidth, g.clientWidth);
    g.frameHeight = std::min(g.frameHeight, g.clientHeight);
    const QImage picture = platform::ui::DisplayQImage(image).convertToFormat(QImage::Format_RGB32);
    // Opened from a modal dialog (the collage's cells), the window must block that dialog, not be
    // blocked by it: owned by the dialog in front and modal before it is first shown (a window
    // shown before it became modal stays modeless, and the modal one beneath took every click and
    // key).
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) owner = main->GetWidget();
    RoiWindow window(this, g, picture, owner);
    window.setWindowModality(Qt::ApplicationModal);
    g_current = &window;
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    // Runs once exec's event loop is working, when the window is already shown. Passing the window
    // as context drops the call if it is destroyed first.
    QTimer::singleShot(0, &window, [&window] {
        // Not once it has closed again (a choice made at once): a hidden window would take the
        // keyboard from the one it was opened over.
        if (!window.isVisible()) return;
        window.raise();
        window.activateWindow();
        window.setFocus(Qt::ActiveWindowFocusReason);
        platform::Sleep(100);
    });
    window.exec();
    g_current = nullptr;
    return window.result;
}

void BindRegionChoiceDialog() {
    BindRegionChoiceWindow([](RegionChoice* c) {
        CAusschnitt d;
        d.image = c->image;
        d.imageWidth = c->width;
        d.imageHeight = c->height;
        d.fieldWidth = c->frameWidth;
        d.fieldHeight = c->frameHeight;
        d.firstAspect = c->dpiX;
        d.secondAspect = c->dpiY;
        d.scale = c->trueScale;
        d.magnification = c->zoom;
        d.magnificationPerMille = c->zoomPerMille;
        const int rc = d.DoModal();
        if (rc == -100) return -100;
        if (rc != 1) {
            // DoModal has deleted the image by now or found its handle invalid, so the caller's
            // handle is cleared too.
            c->image = 0;
            return rc;
        }
        // The image is cut under its own handle, so c->image already refers to the result and is
        // not copied back.
        c->originX = d.originX;
        c->originY = d.originY;
        c->zoom = d.magnification;
        c->zoomPerMille = d.magnificationPerMille;
        return 0;
    });
}

}  // namespace view::ui
