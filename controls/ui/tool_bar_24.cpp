/*
 * Turns one strip of button pictures into the bar's three image lists, with the background already
 * painted into them. SetImageSize sets the shared ToolBarImageSize and ToolBarBackgroundId and the
 * brush for the bar itself; LoadTrueColorImages works from those shared values, so it has to run
 * afterwards. A change of size or look needs both again in that order, as finished pictures keep
 * the old background.
 */
#include "controls/ui/tool_bar_24.h"

#include <QPainter>
#include <memory>

#include "controls/ui/control_pictures.h"
#include "shell/frame_layout.h"
#include "shell/settings_startup.h"

namespace controls::ui {

using platform::COLORREF;
using platform::UINT;

namespace {

// Copies row by row from a format with one 32-bit value per pixel into a vector without row gaps:
// at a width of 320, row 2 starts at element 640. A null picture gives 0 x 0 and no pixels.
BackgroundPicture FromImage(const QImage& source) {
    BackgroundPicture b;
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    b.width = image.width();
    b.height = image.height();
    b.pixels.resize(static_cast<std::size_t>(b.width) * b.height);
    for (int y = 0; y < b.height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::copy(line, line + b.width, b.pixels.begin() + static_cast<std::ptrdiff_t>(y) * b.width);
    }
    return b;
}

}  // namespace

BackgroundPicture CurrentBackgroundPicture() {
    if (shell::Screen.syscolor) {
        QImage face(320, 80, QImage::Format_RGB32);
        face.fill(SysColor(COLOR_BTNFACE));
        return FromImage(face);
    }
    return FromImage(LoadBitmapResource(ToolBarBackgroundId));
}

// ---- CEnBitmap ----

bool CEnBitmap::LoadBitmap(UINT id) {
    image_ = LoadBitmapResource(static_cast<int>(id));
    return !image_.isNull();
}

// All processors share one destination size, worked out from the original picture and never
// smaller than it. For a 16 x 16 picture and answers of 20 x 12 and 16 x 18 it is 20 x 18, and the
// second processor also gets a source of that size.
bool CEnBitmap::ProcessImage(const std::vector<C32BitImageProcessor*>& processors) {
    if (image_.isNull()) return false;
    if (processors.empty()) return true;
    platform::CSize size(image_.width(), image_.height());
    for (C32BitImageProcessor* p : processors) {
        const platform::CSize s = p->CalcDestSize(platform::CSize(image_.width(), image_.height()));
        size.cx = std::max(size.cx, s.cx);
        size.cy = std::max(size.cy, s.cy);
    }
    QImage source = image_.convertToFormat(QImage::Format_RGB32);
    QImage result(size.cx, size.cy, QImage::Format_RGB32);
    const auto fill = [&] {
        if (fill_ == platform::RGB(255, 255, 255)) result.fill(0xFFFFFFFFu);
        else if (fill_ == 0) result.fill(0xFF000000u);
        else result.fill(ToQColor(fill_));
    };
    for (std::size_t i = 0; i < processors.size(); ++i) {
        // The last result is set aside before fill() wipes it; pixels that a processor leaves
        // unwritten then show fill_, not the stage before.
        if (i > 0) source = result.copy();
        fill();
        // Scan lines are padded to 4 bytes, which 32-bit pixels always are.
        if (!processors[i]->ProcessPixels(reinterpret_cast<const std::uint32_t*>(source.constBits()),
                                          platform::CSize(source.width(), source.height()),
                                          reinterpret_cast<std::uint32_t*>(result.bits()), size))
            return false;
    }
    image_ = result;
    return true;
}

bool CEnBitmap::MakeNormalImage(COLORREF transparent) {
    CImageNormal p(true, transparent, CurrentBackgroundPicture());
    return ProcessImage({&p});
}

bool CEnBitmap::MakeDisabledImage(COLORREF transparent) {
    CImageGrayer p(true, transparent, CurrentBackgroundPicture());
    return ProcessImage({&p});
}

bool CEnBitmap::MakeHotImage(COLORREF transparent) {
    CImageHigh p(true, transparent, CurrentBackgroundPicture(), 0.04f);
    return ProcessImage({&p});
}

// ---- CToolBar24 ----

CToolBar24::CToolBar24() { SetImageSize(shell::ButtonImageSize(0, shell::ScreenWidth())); }

CToolBar24::~CToolBar24() = default;

// The size must be above 0, since the strip is later cut in steps of it. Lists already installed
// stay as they are until the next load.
void CToolBar24::SetImageSize(int size) {
    ToolBarImageSize = size;
    if (shell::Screen.syscolor) {
        ToolBarBackgroundId = kPlainSkinId;
        background_ = QBrush(SysColor(COLOR_BTNFACE));
    } else {
        ToolBarBackgroundId = kToolBarSkinId;
        background_ = QBrush(LoadBitmapResource(kToolBarSkinId));
    }
    Invalidate();
}

// The braces make a list holding just the count, and the flags follow it: button, separator,
// button gives 3, 0, 1, 0.
std::vector<int> CToolBar24::CurrentLayout() const {
    std::vector<int> layout{GetCount()};
    for (int i = 0; i < GetCount(); ++i) layout.push_back(Button(i).style & TBSTYLE_SEP ? 1 : 0);
    return layout;
}

bool CToolBar24::LoadTrueColorImages(UINT bitmapId, COLORREF transparent, const std::vector<int>& layout) {
    if (!layout.empty()) ButtonLayoutTable = BuildButtonLayout(layout, ToolBarImageSize);
    bitmapId_ = bitmapId;
    transparent_ = transparent;
    const int s = ToolBarImageSize;
    // Cuts whole squares only: with s = 16 a strip 100 wide gives 6 pictures and the last 4
    // columns are dropped. A strip that failed to load gives an empty list.
    auto split = [&](const CEnBitmap& strip) {
        std::vector<QImage> list;
        const QImage& image = strip.Image();
        for (int x = 0; !image.isNull() && x + s <= image.width(); x += s) list.push_back(image.copy(x, 0, s, s));
        return list;
    };
    // Each list starts from its own load of the strip, because the processors replace the picture
    // they work on.
    normal_ = CEnBitmap();
    disabled_ = CEnBitmap();
    hot_ = CEnBitmap();
    // A processing failure leaves that strip unprocessed; the list is still built from it.
    if (normal_.LoadBitmap(bitmapId)) normal_.MakeNormalImage(transparent);
    if (disabled_.LoadBitmap(bitmapId)) disabled_.MakeDisabledImage(transparent);
    if (hot_.LoadBitmap(bitmapId)) hot_.MakeHotImage(transparent);
    SetImageList(split(normal_));
    SetDisabledImageList(split(disabled_));
    SetHotImageList(split(hot_));
    return !normal_.IsNull();
}

void CToolBar24::OnLButtonDblClk(UINT, platform::CPoint) {}

void CToolBar24::DrawBackground(QPainter& p, const QRect& client) {
    if (shell::Screen.syscolor) {
        CToolBar::DrawBackground(p, client);
        return;
    }
    p.fillRect(client, background_);
}

}  // namespace controls::ui
