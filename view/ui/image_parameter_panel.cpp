/*
 * Drives the panel that sets the brightness, contrast and gamma used to paint the active image.
 * values_ holds what the panel works with: bar moves, OK and the IDC_NORM button change it, and
 * OnPaint reloads it from the record unless a bar is being scrolled. Moving a bar only previews
 * through the display image; the end of the scroll stores the values in the record. Contrast and
 * gamma are percentages, divided by 100 for the imaging call, while brightness is passed as it is.
 * RegisterImageParameterPanel must supply the document and view sources first, as without a
 * document the panel turns grey and empty.
 */
#include "view/ui/image_parameter_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_display.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/view.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/shell_state.h"
#include "shell/tool_windows.h"
#include "view/ui/panel_pictures.h"

namespace view::ui {
namespace {

// Used for line and page messages alike; a page has no larger step.
constexpr int kPanelLineStep = 5;

struct ParameterPanelBinding {
    std::function<CKolvan32Doc*()> document;
    std::function<platform::ui::CView*()> view;
};

ParameterPanelBinding& ParameterPanelBindingOf() {
    static ParameterPanelBinding binding;
    return binding;
}

// Asked anew at each use, so the panel follows a change of the active document. Null means either
// no registration yet or no active document.
CKolvan32Doc* ParameterPanelDocument() { return ParameterPanelBindingOf().document ? ParameterPanelBindingOf().document() : nullptr; }

platform::ui::CView* ParameterPanelView() { return ParameterPanelBindingOf().view ? ParameterPanelBindingOf().view() : nullptr; }

// Accepts a decimal number followed by nothing but blanks: "12 " gives 12, while "12x" and an
// empty text fail and leave *value untouched. The result is cut to 100000 either way before the
// cast to int, so a huge number cannot wrap into a small one; the caller applies the real bounds.
bool ReadPanelNumber(const char* text, int* value) {
    if (!text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end == text || (end && *end)) return false;
    *value = static_cast<int>(std::clamp(v, -100000L, 100000L));
    return true;
}

void RepaintPanelView(platform::ui::CView* view) {
    if (!view) return;
    view->Invalidate(false);
    // Paints at once instead of waiting for the message queue, so the image keeps up with a moving
    // bar.
    view->UpdateWindow();
}

}  // namespace

// The texts "300", "0" and "abc" give brightness 255, contrast 1 and gamma 100: the first two are
// read and then bounded, the third is unreadable and takes its default.
PictureParameters ParseTypedParameters(const char* brightness, const char* contrast, const char* gamma) {
    PictureParameters p;
    if (!ReadPanelNumber(brightness, &p.brightness)) p.brightness = 0;
    if (!ReadPanelNumber(contrast, &p.contrast)) p.contrast = 100;
    if (!ReadPanelNumber(gamma, &p.gamma)) p.gamma = 100;
    p.brightness = std::clamp(p.brightness, kBrightnessMin, kBrightnessMax);
    p.contrast = std::clamp(p.contrast, kContrastMin, kContrastMax);
    p.gamma = std::clamp(p.gamma, kGammaMin, kGammaMax);
    return p;
}

CBildPara& ImageParameterPanel() {
    static CBildPara panel;
    return panel;
}

// A missing bar also gives 0, which for brightness is a valid position.
int CBildPara::ThumbPosition(int barId) const {
    platform::ui::CWnd* bar = GetDlgItem(barId);
    return bar ? bar->GetScrollPos(platform::SB_CTL) : 0;
}

void CBildPara::SetThumb(int barId, int position) {
    if (platform::ui::CWnd* bar = GetDlgItem(barId)) bar->SetScrollPos(platform::SB_CTL, position);
}

bool CBildPara::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetBarRanges();
    EnableBackBuffer(platform::RGB(212, 208, 200));
    PlacePanel();
    return true;
}

void CBildPara::SetBarRanges() {
    // The rows must stay in the order of the bars' consecutive ids, since the index is added to
    // IDC_BRIGHTNESS_BAR.
    const int ranges[3][2] = {{kBrightnessMin, kBrightnessMax}, {kContrastMin, kContrastMax}, {kGammaMin, kGammaMax}};
    for (int i = 0; i < 3; ++i)
        if (platform::ui::CWnd* bar = GetDlgItem(IDC_BRIGHTNESS_BAR + i))
            bar->SetScrollRange(platform::SB_CTL, ranges[i][0], ranges[i][1]);
}

// The bars' messages: a line is 5 steps, the thumb's place comes as 16 bits (the brightness
// bar runs below 0), and the release ends the scrolling.
void CBildPara::OnVScroll(platform::UINT code, platform::UINT pos, platform::ui::CWnd* bar) {
    if (!bar) return;
    const int id = static_cast<int>(bar->GetDlgCtrlID());
    if (id < IDC_BRIGHTNESS_BAR || id > IDC_GAMMA_BAR) return;
    switch (code) {
        case platform::SB_LINEUP:
        case platform::SB_PAGEUP: ScrollBar(id, Scroll::LineUp); break;
        case platform::SB_LINEDOWN:
        case platform::SB_PAGEDOWN: ScrollBar(id, Scroll::LineDown); break;
        case platform::SB_THUMBTRACK:
        // The cast restores the sign: a position of 0xFFF6 becomes -10, where the plain 16 bits
        // would read as 65526 and be clamped to the top of the range.
        case platform::SB_THUMBPOSITION: ScrollBar(id, Scroll::Track, static_cast<std::int16_t>(pos & 0xFFFF)); break;
        case platform::SB_ENDSCROLL: ScrollBar(id, Scroll::End); break;
        default: break;
    }
}

void CBildPara::PlacePanel() {
    platform::CRect client;
    GetClientRect(&client);
    const std::string ini = shell::KolvantoIniPath();
    int x = kv::IniReadInt("bildpar", "x_Pos", 0, ini.c_str());
    int y = kv::IniReadInt("bildpar", "y_Pos", 0, ini.c_str());
    // The outer size is worked out from the client area plus both frame edges, and for the height
    // the caption as well.
    const int width = client.Width() + 2 * platform::GetSystemMetrics(platform::SM_CXDLGFRAME) + 1;
    const int height = client.Height() + 2 * platform::GetSystemMetrics(platform::SM_CYDLGFRAME) +
                       platform::GetSystemMetrics(platform::SM_CYCAPTION) + 1;
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) {
        platform::CRect area;
        main->GetWindowRect(&area);
        // For a main window from 100 to 900 and a panel 250 wide, a stored 800 becomes 650 and a
        // stored 0 becomes 100. The left and top limits are applied last, so they win when the
        // panel is larger than the main window.
        x = std::max<int>(std::min<int>(x, area.right - width), area.left);
        y = std::max<int>(std::min<int>(y, area.bottom - height), area.top);
    }
    SetWindowPos(nullptr, x, y, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOZORDER);
}

void CBildPara::ShowValues() {
    // The cast only carries the bits; the signed flag makes -40 appear as -40. Gamma is at least 3
    // within its bounds and needs no sign.
    SetDlgItemInt(IDC_BRIGHTNESS, static_cast<platform::UINT>(values_.brightness), true);
    SetDlgItemInt(IDC_CONTRAST, static_cast<platform::UINT>(values_.contrast), true);
    SetDlgItemInt(IDC_GAMMA, static_cast<platform::UINT>(values_.gamma), false);
    const int positions[3] = {values_.brightness, values_.contrast, values_.gamma};
    for (int i = 0; i < 3; ++i) SetThumb(IDC_BRIGHTNESS_BAR + i, positions[i]);
}

// preview: paint the active view with the panel's values without storing them; else store
// them in the record (when they differ) and let the view repaint from it.
void CBildPara::Apply(bool preview) {
    CKolvan32Doc* doc = ParameterPanelDocument();
    if (!doc) return;
    ImageRecord& r = doc->record;
    if (preview) {
        // The record stays as it was, so only the display image knows the previewed values; a
        // contrast of 150 is passed as 1.5.
        imaging::SetDisplayAdjustments(r.displayImage, values_.contrast / 100.0, values_.brightness,
                                       values_.gamma / 100.0);
        RepaintPanelView(ParameterPanelView());
        return;
    }
    // Happens when a bar returns to where it started; the last preview has then already painted
    // these values.
    if (r.brightness == values_.brightness && r.contrast == values_.contrast && r.gamma == values_.gamma) return;
    r.brightness = values_.brightness;
    r.contrast = values_.contrast;
    r.gamma = values_.gamma;
    imaging::SetDisplayAdjustments(r.displayImage, r.contrast / 100.0, r.brightness, r.gamma / 100.0);
    RepaintPanelView(ParameterPanelView());
}

void CBildPara::ScrollBar(int barId, Scroll action, int position) {
    if (!ParameterPanelDocument()) return;
    if (action == Scroll::End) {
        // From now on a paint of the panel reloads values_ from the record, so Apply has to store
        // them right away or the scrolled values would be lost.
        scrolling_ = false;
        Apply(false);
        return;
    }
    // Set before the controls change, so that a paint of the panel during the scroll does not
    // overwrite values_ with the record's older values.
    scrolling_ = true;
    // An id that is neither brightness nor contrast is taken as gamma, so callers must pass one of
    // the three bar ids; OnVScroll filters for this.
    int* value = barId == IDC_BRIGHTNESS_BAR ? &values_.brightness
                 : barId == IDC_CONTRAST_BAR ? &values_.contrast
                                             : &values_.gamma;
    const int low = barId == IDC_BRIGHTNESS_BAR ? kBrightnessMin : barId == IDC_CONTRAST_BAR ? kContrastMin : kGammaMin;
    const int high = barId == IDC_BRIGHTNESS_BAR ? kBrightnessMax : barId == IDC_CONTRAST_BAR ? kContrastMax : kGammaMax;
    // Up lowers the value and down raises it, stopping at the bounds: contrast 4 goes up to 1,
    // brightness 253 goes down to 255.
    if (action == Scroll::LineUp) *value = std::max(*value - kPanelLineStep, low);
    else if (action == Scroll::LineDown) *value = std::min(*value + kPanelLineStep, high);
    else *value = std::clamp(position, low, high);
    // Moving one of these two bars resets the other setting: at brightness -40, moving gamma to
    // 150 gives 0 and 150, and moving brightness again puts gamma back to 100. A positive
    // brightness survives a gamma move. Values typed and confirmed with OK skip this coupling.
    if (barId == IDC_BRIGHTNESS_BAR) values_.gamma = 100;
    if (barId == IDC_GAMMA_BAR && values_.brightness < 0) values_.brightness = 0;
    ShowValues();
    Apply(true);
}

// The base class is not called, so the panel stays open. The bounded values are shown back in the
// edits, and unlike the end of a scroll they are stored and painted even when nothing changed.
void CBildPara::OnOK() {
    values_ = ParseTypedParameters(GetDlgItemText(IDC_BRIGHTNESS).c_str(), GetDlgItemText(IDC_CONTRAST).c_str(),
                                   GetDlgItemText(IDC_GAMMA).c_str());
    ShowValues();
    if (CKolvan32Doc* doc = ParameterPanelDocument()) {
        doc->record.brightness = values_.brightness;
        doc->record.contrast = values_.contrast;
        doc->record.gamma = values_.gamma;
        imaging::SetDisplayAdjustments(doc->record.displayImage, values_.contrast / 100.0, values_.brightness,
                                       values_.gamma / 100.0);
        RepaintPanelView(ParameterPanelView());
    }
}

bool CBildPara::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // A high word of 0 is the button's click notification; the rest goes to the base class.
    if (platform::LOWORD(wParam) != IDC_NORM || platform::HIWORD(wParam) != 0) return CDialog::OnCommand(wParam, lParam);
    // The struct's defaults, 0, 100 and 100, are the same neutral setting as the 1.0, 0 and 1.0
    // passed to the display image below.
    values_ = PictureParameters{};
    ShowValues();
    if (platform::ui::CWnd* edit = GetDlgItem(IDC_BRIGHTNESS)) edit->SetFocus();
    if (CKolvan32Doc* doc = ParameterPanelDocument()) {
        doc->record.brightness = 0;
        doc->record.contrast = doc->record.gamma = 100;
        imaging::SetDisplayAdjustments(doc->record.displayImage, 1.0, 0, 1.0);
        RepaintPanelView(ParameterPanelView());
    }
    return true;
}

void CBildPara::OnPaint(platform::ui::CDC* dc) {
    CKolvan32Doc* doc = ParameterPanelDocument();
    noImage_ = doc == nullptr;
    // While a bar moves the panel holds the preview's values, not yet the record's.
    if (doc && scrolling_) return;
    if (doc) {
        values_ = PictureParameters{doc->record.brightness, doc->record.contrast, doc->record.gamma};
        ShowValues();
        return;
    }
    if (dc) {
        platform::CRect client;
        GetClientRect(&client);
        dc->FillSolidRect(client, platform::RGB(90, 90, 90));
    }
    // The middle of each bar's range: 0 for brightness, (1 + 255) / 2 = 128 for contrast, and
    // 151.5 rounded up for gamma. values_ is not changed here.
    const int thumbs[3] = {0, 128, 152};
    for (int i = 0; i < 3; ++i) SetThumb(IDC_BRIGHTNESS_BAR + i, thumbs[i]);
    for (int id : {IDC_BRIGHTNESS, IDC_CONTRAST, IDC_GAMMA}) SetDlgItemText(id, "");
}

// The close box goes through the main frame's toggle, which destroys the panel.
void CBildPara::OnCancel() { shell::PostFrameCommand(shell::kImageParameterCommand); }

void CBildPara::OnDestroy() {
    platform::CRect place;
    // Taken before the base class handles the destruction, while the window still has a place;
    // PlacePanel reads the same two keys at the next creation.
    GetWindowRect(&place);
    const std::string ini = shell::KolvantoIniPath();
    kv::IniWriteString("bildpar", "x_Pos", std::to_string(static_cast<unsigned>(place.left)).c_str(), ini.c_str());
    kv::IniWriteString("bildpar", "y_Pos", std::to_string(static_cast<unsigned>(place.top)).c_str(), ini.c_str());
    CDialog::OnDestroy();
}

void RegisterImageParameterPanel(std::function<CKolvan32Doc*()> activeDocument,
                                 std::function<platform::ui::CView*()> activeView) {
    ParameterPanelBindingOf() = ParameterPanelBinding{std::move(activeDocument), std::move(activeView)};
    AddPanelPictures();
    shell::BindToolWindow(
        "CBildPara",
        [] {
            CBildPara& panel = ImageParameterPanel();
            // The object outlives its window, so a panel opened again still holds its old values_
            // until the first paint reloads them from the record.
            return panel.GetSafeHwnd() ? true : panel.Create(CBildPara::IDD, platform::ui::AfxGetMainWnd());
        },
        [] {
            if (ImageParameterPanel().GetSafeHwnd()) ImageParameterPanel().DestroyWindow();
        });
    shell::RegisterCommandArm(shell::kImageParameterCommand, [](const shell::CommandCall&) { shell::ToggleToolWindow("CBildPara"); });
}

}  // namespace view::ui
