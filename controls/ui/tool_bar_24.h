#pragma once
// The main window's tool bar with true-colour pictures. From one strip of S x S button pictures
// (a bitmap resource) it builds the normal, disabled and hot image lists through the pixel
// processors, which also paint the bar's background into the pixels of the transparent key
// colour. The background is the skin picture 376, or the system's button face in the
// system-colour look.
#include <QBrush>
#include <QImage>
#include <vector>

#include "controls/image_processors.h"
#include "controls/ui/tool_bar.h"

namespace controls::ui {

// A bitmap that the processors work on in place.
class CEnBitmap {
public:
    explicit CEnBitmap(platform::COLORREF fill = platform::RGB(255, 255, 255)) : fill_(fill) {}

    bool LoadBitmap(platform::UINT id);
    void Attach(QImage image) { image_ = std::move(image); }
    const QImage& Image() const { return image_; }
    bool IsNull() const { return image_.isNull(); }

    // Runs the processors in order over the picture (the result of one is the source of the
    // next). False, leaving the picture as it was, when there is no picture or a processor
    // fails; true without change for no processors.
    bool ProcessImage(const std::vector<C32BitImageProcessor*>& processors);
    bool MakeNormalImage(platform::COLORREF transparent);
    bool MakeDisabledImage(platform::COLORREF transparent);
    bool MakeHotImage(platform::COLORREF transparent);

private:
    QImage image_;
    platform::COLORREF fill_;
};

// The picture the processors take transparent pixels from, for the current look: 376, or in the
// system-colour look a 320 x 80 picture of the button face.
BackgroundPicture CurrentBackgroundPicture();

class CToolBar24 : public CToolBar {
public:
    // Image size by the screen width: 16, 24 above 16, 32 above 24, 48 above 32 (width x 16 / 1024).
    CToolBar24();
    ~CToolBar24() override;

    // Sets S and rebuilds the background for the current look.
    void SetImageSize(int size);
    // Builds and installs the three image lists from the strip bitmapId. layout[0] is the number
    // of items n, layout[1..n] non-zero for a separator; an empty layout rebuilds the pictures
    // for the current one.
    bool LoadTrueColorImages(platform::UINT bitmapId, platform::COLORREF transparent, const std::vector<int>& layout);
    // The layout of the bar's buttons (separators marked).
    std::vector<int> CurrentLayout() const;
    // The strip the pictures were last loaded from.
    platform::UINT BitmapId() const { return bitmapId_; }

protected:
    void DrawBackground(QPainter& p, const QRect& client) override;
    // A double click is no second click on the bar.
    void OnLButtonDblClk(platform::UINT flags, platform::CPoint point) override;

private:
    CEnBitmap normal_, disabled_, hot_;
    QBrush background_;
    platform::UINT bitmapId_ = 0;
    platform::COLORREF transparent_ = platform::RGB(255, 0, 255);
};

}  // namespace controls::ui
