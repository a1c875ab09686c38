#pragma once
// "VOI-LUT": a six-point curve over the logarithmic histogram of the active image's 16-bit
// pixels; the four inner points are dragged with the left button and become the image's VOI
// points on release.
#include <cstdint>
#include <vector>

#include "platform/ui/dialog.h"
#include "processing/voi_curve.h"

namespace processing::ui {

class CVoiLut : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1020 };
    enum : int { IDC_DELETE_VOI = 1969, IDC_FIRST_BRIGHTNESS = 2000, IDC_FIRST_LUT = 2006, IDC_FIRST_PIXEL = 2012 };
    explicit CVoiLut(platform::ui::CWnd* parent = nullptr);

    const VoiCurvePoints& Points() const { return points_; }
    int Range() const { return range_; }

    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonUp(platform::UINT flags, platform::CPoint point) override;
    void OnDeleteVoiLut();

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override;
    void OnDestroy() override;

private:
    void ShowValues();
    void DrawHandles(platform::ui::CDC* dc, platform::COLORREF colour);
    void RepaintWithView();

    std::vector<std::uint32_t> counters_;
    int range_ = 65536;
    VoiCurvePoints points_;
};

CVoiLut& VoiLutWindow();

}  // namespace processing::ui
