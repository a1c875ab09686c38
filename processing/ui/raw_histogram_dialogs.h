#pragma once
// The raw-data histogram windows: the whole page (CGHistogramm) or a section (CBHistogramm) of
// the shown image in 512 bars on a logarithmic count scale at the top right of the screen, with
// the value under the mouse read out at the bottom. The command fills the public members and
// runs the window modally.
#include "document/image_record.h"
#include "platform/ui/dialog.h"
#include "processing/raw_histogram.h"

namespace processing::ui {

class CRawHistogramWindow : public platform::ui::CDialog {
public:
    ImageRecord* record = nullptr;
    platform::CRect client;
    int cursorValue = 0;
    RawHistogram histogram;
    char readout[80] = {};

protected:
    CRawHistogramWindow(platform::UINT templateId, const char* status, platform::ui::CWnd* parent);
    // The inclusive section counted.
    virtual void Section(int* x0, int* y0, int* x1, int* y1) const = 0;

    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;

private:
    const char* status_;
};

// Template 170: the whole first page.
class CGHistogramm : public CRawHistogramWindow {
public:
    enum : platform::UINT { IDD = 170 };
    explicit CGHistogramm(platform::ui::CWnd* parent = nullptr);

protected:
    void Section(int* x0, int* y0, int* x1, int* y1) const override;
};

// Template 169: the section x0, y0 to x1, y1.
class CBHistogramm : public CRawHistogramWindow {
public:
    enum : platform::UINT { IDD = 169 };
    explicit CBHistogramm(platform::ui::CWnd* parent = nullptr);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

protected:
    void Section(int* x0, int* y0, int* x1, int* y1) const override;
};

}  // namespace processing::ui
