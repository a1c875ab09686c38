#pragma once
// "X-ray gradation": the histogram of the active image's 16-bit values with its gradation
// curve; the window is set by typing, with the curve buttons or by dragging its lines, and
// "Accept" stores steepness, shift and curve type in the organ program.
#include <cstdint>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "processing/gradation.h"

namespace processing::ui {

class CRntGrad : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 160 };
    enum : int {
        IDC_STEEPNESS = 1176, IDC_SHIFT = 1177, IDC_MINIMUM = 1178, IDC_MAXIMUM = 1179, IDC_CURVE_TEXT = 1180,
        IDC_LIN = 1181, IDC_SK = 1182, IDC_LUT = 1183, IDC_BITS = 1236, IDC_WINDOW = 1514, IDC_CENTRE = 1515,
        IDC_WIDTH = 1516, IDC_ACCEPT = 1601, IDC_STEEPNESS_BAR = 1184, IDC_SHIFT_BAR = 1185, IDC_CENTRE_BAR = 1188,
        IDC_WIDTH_BAR = 1189
    };
    explicit CRntGrad(platform::ui::CWnd* parent = nullptr);

    const GradationWindow& Window() const { return current_; }
    const GradationRange& GraphRange() const { return range_; }
    int CurveType() const { return curveType_; }
    bool CentreWidthInput() const { return centreWidth_; }
    int GraphLeft() const { return left_; }

    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonUp(platform::UINT flags, platform::CPoint point) override;
    void OnVScroll(platform::UINT code, platform::UINT pos, platform::ui::CWnd* bar) override;

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;

private:
    void PlaceWindow();
    void PaintMessage(platform::ui::CDC* dc, const char* const* words, int count);
    void TakeImage(ImageRecord* record);
    void DrawGraph(platform::ui::CDC* dc, const ImageRecord* record);
    void ShowFields();
    void EnableInputs();
    void OnEnter(int curveButton);
    void OnWindowButton();
    void OnAccept();
    void Commit(ImageRecord* record);
    // A scroll bar of the window; null for the centre and width bars when they were removed.
    platform::ui::CWnd* Bar(int id);
    void SetBars(bool enabled);

    std::vector<std::uint32_t> counters_;
    GradationRange range_;
    const ImageRecord* lastRecord_ = nullptr;
    int lastPage_ = -1, lastPageCount = -1, lastTiles_ = -1;
    GradationWindow current_;
    int z_ = 0;
    int curveType_ = 0;
    bool preview_ = false;  // the curve from the formula while a line is dragged
    bool dragging_ = false;
    bool centreWidth_ = false;
    bool windowBars_ = true;  // the centre and width bars exist
    int left_ = 0;
    int dragLine_ = -1;
    platform::ui::CFont font_;
};

CRntGrad& RntGradWindow();

}  // namespace processing::ui
