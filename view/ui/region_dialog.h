#pragma once
// The ROI magnification window: the whole image fitted, a frame of the print field's size
// moved over it with the mouse and resized by the wheel (or Shift and a left drag), and the
// image cut to the frame by a left click.
#include "imaging/image.h"
#include "view/region_choice.h"

class QWidget;

namespace view::ui {

class CAusschnitt {
public:
    enum { IDD = 161 };
    // Request and result (see RunRegionChoice for the caller's meaning).
    int fieldWidth = 0, fieldHeight = 0;
    int firstAspect = 1, secondAspect = 1;
    int originX = 0, originY = 0;
    int imageWidth = 0, imageHeight = 0;
    double scale = 1.0;
    double magnification = 1.0;
    double magnificationPerMille = 1000.0;
    imaging::ImageHandle image = 0;

    // 1 after the image was cut, the imaging error (image deleted) when the cut failed, -100
    // after a right click or a close.
    int DoModal();
    // The open window while DoModal runs (tests drive it); null otherwise.
    static QWidget* Current();
};

// Binds the window to the printing's region choice.
void BindRegionChoiceDialog();

}  // namespace view::ui
