/*
 * Moves the shown part of a zoomed image by dragging in its overview picture, and shows or hides
 * the floating navigator on command. Press fetches the view through the registered callback and
 * keeps it in navigating_, Move turns each point into a new image rectangle through NavigatedRect,
 * and Release ends the drag with a full repaint. RegisterOverviewNavigator has to run first, since
 * without the callback a press finds no view. Painting takes its view from OverviewSource instead.
 */
#include "view/ui/overview_navigator.h"

#include <algorithm>

#include "document/kolvan32_doc.h"
#include "platform/ui/application.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/settings_startup.h"
#include "shell/ui/frame_bars.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {
namespace {

// Empty until registration, so callers test the function before calling it, and then test the view
// it returns.
std::function<CKolvan32View*()>& NavigatorView() {
    static std::function<CKolvan32View*()> view;
    return view;
}

// The navigation button: the right one with [Screen] "oldmode", else the left one.
bool IsNavigationButton(bool right) { return right == (shell::Screen.oldmode != 0); }

short NavigatorSignedWord(std::uint64_t value) { return static_cast<short>(value & 0xFFFF); }

}  // namespace

// Returns a rectangle of the size of visible whose top-left corner lies under the point, kept
// inside the image. The picture is centred in a square of side clientWidth - 16 behind a margin of
// 8. Client 216, image 2000 x 1000, shown part 500 x 400: g = 200, y0 = 58, s = 0.1, so point (58,
// 78) gives left 500 and top 200.
imaging::Rect NavigatedRect(int clientWidth, int imageWidth, int imageHeight, const imaging::Rect& visible, int x, int y) {
    const int g = clientWidth - 16;
    // Returning visible unchanged makes Move do nothing.
    if (g < 1 || imageWidth < 1 || imageHeight < 1) return visible;
    int x0 = 8, y0 = 8, shownWidth = g;
    const double aspect = static_cast<double>(imageWidth) / imageHeight;
    // A wide image fills the width and is centred vertically; otherwise it fills the height and is
    // centred horizontally.
    if (static_cast<int>(g * aspect) > g) {
        y0 += (g - static_cast<int>(g / aspect)) / 2;
    } else {
        shownWidth = static_cast<int>(g * aspect);
        x0 += (g - shownWidth) / 2;
    }
    const double s = static_cast<double>(shownWidth) / imageWidth;
    const int w = visible.Width(), h = visible.Height();
    imaging::Rect r;
    // A shown part as large as the image gets the range 0 to 0 and stays at the edge.
    r.left = std::clamp(static_cast<int>((x - x0) / s), 0, std::max(imageWidth - w - 1, 0));
    r.top = std::clamp(static_cast<int>((y - y0) / s), 0, std::max(imageHeight - h - 1, 0));
    r.right = r.left + w - 1;
    r.bottom = r.top + h - 1;
    return r;
}

CViewPic& OverviewNavigator() {
    static CViewPic navigator;
    return navigator;
}

bool CViewPic::OnInitDialog() {
    CDialog::OnInitDialog();
    // The background of the navigator is the colour of window text.
    EnableBackBuffer(platform::RGB(0, 0, 0));
    return false;
}

// The window of the view that Paint shows; a handle that is not an image view's paints nothing.
platform::WindowHandle OverviewSource = 0;

void OverviewWindow::Paint(platform::ui::CDC* dc) {
    auto* view = dynamic_cast<CKolvan32View*>(platform::ui::CWnd::FromHandle(OverviewSource));
    ImageRecord* r = view ? view->Record() : nullptr;
    if (!dc || !r || !imaging::IsValidImage(r->displayImage)) return;
    // The paint goes to the window the views draw their overview into, which is this one.
    if (shell::ui::LeftPicBar() != window_) return;
    // The visible-part frame is drawn only for a zoomed image, as a fitted one is shown whole.
    view->PaintOverview(true, !r->fitFlag, true, dc);
}

// Starts a drag unless one is running, the image is fitted or measuringFlag2 is set. It ends with
// Move, so a plain click already shifts the shown part.
void OverviewWindow::Press(bool right, platform::CPoint point) {
    if (!IsNavigationButton(right) || navigating_) return;
    CKolvan32View* view = NavigatorView() ? NavigatorView()() : nullptr;
    ImageRecord* r = view ? view->Record() : nullptr;
    if (!r || r->fitFlag || view->measuringFlag2) return;
    navigating_ = view;
    Move(point);
}

void OverviewWindow::Move(platform::CPoint point) {
    ImageRecord* r = navigating_ ? navigating_->Record() : nullptr;
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    imaging::Rect visible;
    imaging::GetImageRect(r->displayImage, &visible);
    platform::CRect client;
    window_->GetClientRect(&client);
    const imaging::Rect moved = NavigatedRect(client.Width(), r->width, r->height, visible, point.x, point.y);
    if (moved == visible) return;
    navigating_->UpdateOverview(0);  // the old frame is erased by drawing it again in XOR
    // Must stand between the two overview updates: the first needs the old rectangle still set to
    // erase its frame, the second draws the new one.
    imaging::SetImageRect(r->displayImage, moved);
    navigating_->UpdateOverview(0);
    navigating_->Invalidate(false);
    navigating_->UpdateWindow();
}

void OverviewWindow::Release(bool right) {
    if (!IsNavigationButton(right) || !navigating_) return;
    CKolvan32View* view = navigating_;
    // Cleared before the repaints, so the drag is already over when they run.
    navigating_ = nullptr;
    if (ImageRecord* r = view->Record()) r->displayChanged = 1;
    view->Invalidate(false);
    view->UpdateWindow();
    view->DrawOverview();
}

void RegisterOverviewNavigator(std::function<CKolvan32View*()> activeView) {
    NavigatorView() = std::move(activeView);
    shell::RegisterCommandArm(shell::kShowNavigatorCommand, [](const shell::CommandCall& call) {
        CViewPic& navigator = OverviewNavigator();
        if (!navigator.GetSafeHwnd() && !navigator.Create(CViewPic::IDD, platform::ui::AfxGetMainWnd())) return;
        // The low word is x and the high word y, both signed: 0x0064FFF6 means x = -10, y = 100.
        const auto word = static_cast<std::uint64_t>(call.lParam);
        navigator.SetWindowPos(&platform::ui::CWnd::wndTopMost, NavigatorSignedWord(word), NavigatorSignedWord(word >> 16),
                               shell::kControlledLeftBarWidth, shell::kControlledLeftBarWidth, platform::SWP_SHOWWINDOW);
        // Repaints the view and its overview after the navigator has been shown.
        if (CKolvan32View* view = NavigatorView() ? NavigatorView()() : nullptr) {
            view->Invalidate(false);
            view->UpdateWindow();
            view->DrawOverview();
        }
    });
    shell::RegisterCommandArm(shell::kHideNavigatorCommand, [](const shell::CommandCall&) {
        CViewPic& navigator = OverviewNavigator();
        if (!navigator.GetSafeHwnd()) return;
        navigator.ShowWindow(platform::SW_HIDE);
        // Only the topmost state is given up here; the flags make the zero position and size count
        // for nothing. The window is kept for the next show command.
        navigator.SetWindowPos(&platform::ui::CWnd::wndNoTopMost, 0, 0, 0, 0,
                               platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    });
}

}  // namespace view::ui
