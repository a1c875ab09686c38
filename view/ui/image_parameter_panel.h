#pragma once
// The image parameter panel (CBildPara, dialog 165): brightness, contrast and gamma with which
// the active image is painted, set from three vertical scroll bars or typed. It changes only
// the record's painting values, never the pixels. One object for the run; command 10027 of
// the main frame creates and destroys its window.
#include <functional>

#include "platform/ui/dialog.h"

class CKolvan32Doc;

namespace platform::ui {
class CView;
}

namespace view::ui {

// The panel's values with the bounds of the three bars.
struct PictureParameters {
    int brightness = 0, contrast = 100, gamma = 100;
};
inline constexpr int kBrightnessMin = -255, kBrightnessMax = 255;
inline constexpr int kContrastMin = 1, kContrastMax = 255;
inline constexpr int kGammaMin = 3, kGammaMax = 300;
// Typed texts as OK reads them: unreadable brightness 0, contrast and gamma 100, then bounded.
PictureParameters ParseTypedParameters(const char* brightness, const char* contrast, const char* gamma);

class CBildPara : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 165;
    enum : int {
        IDC_BRIGHTNESS_BAR = 1219, IDC_CONTRAST_BAR = 1220, IDC_GAMMA_BAR = 1221,
        IDC_BRIGHTNESS = 1222, IDC_CONTRAST = 1223, IDC_GAMMA = 1224, IDC_NORM = 1229,
    };
    enum class Scroll { LineUp, LineDown, Track, End };

    CBildPara() : CDialog(IDD) {}

    const PictureParameters& Values() const { return values_; }
    // One scroll message of a bar (by its control id); position is the thumb's for Track.
    void ScrollBar(int barId, Scroll action, int position = 0);
    // Whether the last paint found no active document (grey, empty edits).
    bool ShowsNoImage() const { return noImage_; }
    int ThumbPosition(int barId) const;

    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnDestroy() override;
    void OnVScroll(platform::UINT code, platform::UINT pos, platform::ui::CWnd* bar) override;

protected:
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void SetBarRanges();
    void SetThumb(int barId, int position);
    void PlacePanel();
    void ShowValues();
    void Apply(bool preview);

    PictureParameters values_;
    bool noImage_ = false;
    bool scrolling_ = false;
};

CBildPara& ImageParameterPanel();
// Binds the panel to the main frame's active document and view, and registers 10027.
void RegisterImageParameterPanel(std::function<CKolvan32Doc*()> activeDocument,
                                 std::function<platform::ui::CView*()> activeView);

}  // namespace view::ui
