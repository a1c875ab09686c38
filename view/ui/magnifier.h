#pragma once
// The magnifier of the image view's tools: a magnified part of the image follows the mouse while
// the left button is held.
namespace view::ui {

class CKolvan32View;

// Runs the magnifier at the client point (smooth: resample the scaled copy). 0 when it ran,
// -1 when it could not.
int RunMagnifier(CKolvan32View* view, int x, int y, bool smooth);

}  // namespace view::ui
