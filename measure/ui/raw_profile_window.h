#pragma once
// The raw-data profile windows: the 16-bit values along one column (CSHell) or one row (CZHell)
// plotted beside the picked place, with a readout of position and value under the mouse. The
// opening command fills the public members and runs the window modally.
#include <cstdint>

#include "document/image_record.h"
#include "measure/raw_profile.h"
#include "platform/ui/dialog.h"

namespace measure::ui {

// The readout of a plot window under the mouse: the line at the bottom of the client rectangle
// blanked on grey, then the text drawn over it.
void DrawPlotReadout(platform::ui::CWnd* window, const platform::CRect& client, const char* text);

// What the two windows share; the axis and the names of the range are theirs.
class CProfileWindow : public platform::ui::CDialog {
public:
    ImageRecord* record = nullptr;
    // The window's anchor on the screen, the plot length and the step in screen pixels per
    // image pixel (the view's scale).
    platform::CPoint anchor;
    int plotLength = 0;
    double step = 1.0;
    double valueScale = 0.0;  // image value units per plot pixel (OnInitDialog)
    platform::CRect readoutRect;
    const std::uint16_t* plotted = nullptr;
    char readout[64] = {};
    long value = 0;
    int offset = 0;  // 32768 for signed pixel values

protected:
    CProfileWindow(platform::UINT templateId, ProfileAxis axis, platform::ui::CWnd* parent);
    // The fixed column (row) and the first and last row (column) of the range.
    virtual void Range(int** fixed, int** first, int** last) = 0;
    // Column and row of the readout for a position on the range.
    virtual void ReadoutPlace(int position, int* column, int* row) = 0;

    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;

private:
    void PlotPolyline(platform::ui::CDC* dc, const ProfileFrame& frame, platform::COLORREF colour);
    ProfileAxis axis_;
};

// Column profile (template 173): column x, rows y0 to y1.
class CSHell : public CProfileWindow {
public:
    enum : platform::UINT { IDD = 173 };
    explicit CSHell(platform::ui::CWnd* parent = nullptr);
    int x = 0, y0 = 0, y1 = 0;

protected:
    void Range(int** fixed, int** first, int** last) override;
    void ReadoutPlace(int position, int* column, int* row) override;
};

// Line profile (template 172): row y, columns x0 to x1.
class CZHell : public CProfileWindow {
public:
    enum : platform::UINT { IDD = 172 };
    explicit CZHell(platform::ui::CWnd* parent = nullptr);
    int x0 = 0, y = 0, x1 = 0;

protected:
    void Range(int** fixed, int** first, int** last) override;
    void ReadoutPlace(int position, int* column, int* row) override;
};

}  // namespace measure::ui
