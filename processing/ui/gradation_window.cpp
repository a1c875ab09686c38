/*
 * Shows the histogram and grey-value curve of the active image and lets the user change the
 * window, steepness, shift and curve type. Painting drives the loading: OnPaint notices a changed
 * record, page or stale flag, and TakeImage then recounts the pixels and copies the record's
 * settings into current_. Dragging and scrolling change current_ as a preview, while the enter and
 * curve buttons read the fields. These ways end in Commit, which stores current_ in the record,
 * renews the display and marks the curve windows stale.
 */
#include "processing/ui/gradation_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "controls/on_screen_keyboard.h"
#include "controls/ui/control_pictures.h"
#include "controls/ui/dialog_texts.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "processing/curve_windows.h"
#include "processing/organ_program.h"
#include "processing/ui/curve_tool_windows.h"
#include "processing/voi_curve.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace processing::ui {
namespace {

// The graph is 128 pixels wide and high and spans y from 2 to 130. DrawGraph gives each histogram
// group one pixel column.
constexpr int kGraph = 128;
constexpr int kGraphTop = 2;
constexpr int kGraphBottom = kGraphTop + kGraph;
constexpr const char* kSettings = "kolvanto.ini";
constexpr int kWindowEdits[] = {CRntGrad::IDC_MINIMUM, CRntGrad::IDC_MAXIMUM, CRntGrad::IDC_CENTRE, CRntGrad::IDC_WIDTH};
// Indexed by the curve type: 0 linear, 1 S-curve, 2 table.
constexpr const char* kCurveTexts[] = {"LIN", "SKUR", "LUT"};

// Looked up anew on each call, because another document can become active between two events. Null
// when there is none.
ImageRecord* ActiveRecord() {
    CKolvan32Doc* doc = CurveWindowDocument();
    return doc ? &doc->record : nullptr;
}

bool HasRawData(const ImageRecord* r) { return r && (r->rawBuffer || r->processedBuffer); }

// An image the input commands work on: raw data and a value range.
ImageRecord* InputRecord() {
    // An image of a single grey value has equal limits and is refused, as is one whose limits are
    // inverted because no pixels were counted.
    ImageRecord* r = ActiveRecord();
    return HasRawData(r) && r->smallestPixelValue < r->largestPixelValue ? r : nullptr;
}

std::string Number(long long v) { return std::to_string(v); }

}  // namespace

CRntGrad::CRntGrad(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

// The object is never deleted, so the references held by the tool-window table and the repaint
// callback stay valid while the window itself comes and goes.
CRntGrad& RntGradWindow() {
    // Lives to the end of the process, as the main frame keeps it.
    static auto* window = new CRntGrad;
    return *window;
}

bool CRntGrad::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // A filled counter table also tells OnPaint that the window is set up. OnDestroy empties it,
    // and painting without it shows the message for no image.
    counters_.assign(kDisplayTableEntries, 0);
    dragLine_ = -1;
    centreWidth_ = false;
    z_ = 0;
    // No remembered record means that the first paint of an evaluable image loads it through
    // TakeImage.
    lastRecord_ = nullptr;
    for (int id : {IDC_CENTRE, IDC_WIDTH})
        if (CWnd* c = GetDlgItem(id)) c->EnableWindow(false);
    for (int id : {IDC_CURVE_TEXT, IDC_BITS})
        if (CWnd* c = GetDlgItem(id)) c->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    // The server default is looked up in controlled operation only; otherwise the text stays
    // empty.
    std::string aqsDefault;
    if (shell::ControlledOperation) kv::IniReadString("server", "default", "", &aqsDefault, "aqs.ini");
    if (!GradationAcceptOffered(shell::ControlledOperation != 0, aqsDefault, shell::OperatingMode, shell::Screen.befund))
        if (CWnd* accept = GetDlgItem(IDC_ACCEPT)) accept->ShowWindow(platform::SW_HIDE);
    // The graph takes the top of the client area; the controls sit below it.
    windowBars_ = !shell::Screen.dcmwcweg;
    // The two window bars are fetched with GetDlgItem because Bar() already returns null for them
    // once windowBars_ is false. The flag must therefore be set before the first call of Bar()
    // below.
    if (!windowBars_)
        for (int id : {IDC_CENTRE_BAR, IDC_WIDTH_BAR})
            if (CWnd* bar = GetDlgItem(id)) {
                bar->ShowWindow(platform::SW_HIDE);
                bar->EnableWindow(false);
            }
    if (CWnd* bar = Bar(IDC_STEEPNESS_BAR)) bar->SetScrollRange(platform::SB_CTL, 1, 65535);
    if (CWnd* bar = Bar(IDC_SHIFT_BAR)) bar->SetScrollRange(platform::SB_CTL, 0, 1000);
    // The ranges for centre and width are provisional; TakeImage narrows them to the value range
    // of the image.
    if (CWnd* bar = Bar(IDC_CENTRE_BAR)) bar->SetScrollRange(platform::SB_CTL, 0, 65535);
    if (CWnd* bar = Bar(IDC_WIDTH_BAR)) bar->SetScrollRange(platform::SB_CTL, 3, 65535);
    // Must come before PlaceWindow, which works out the left edge of the graph from the final
    // client width.
    ReserveGraphArea(this, kGraph + 2, kGraphBottom + 10);
    PlaceWindow();
    font_.CreateFont(16, 0, 0, 0, platform::ui::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    EnableBackBuffer(controls::ui::GetSysColor(controls::ui::COLOR_BTNFACE));
    controls::StartOnScreenKeyboard();
    if (CWnd* button = GetDlgItem(IDC_WINDOW)) button->SetFocus();
    // False tells the dialog framework to leave the focus where it was just set.
    return false;
}

void CRntGrad::PlaceWindow() {
    platform::CRect client;
    GetClientRect(&client);
    // Centres the graph: a client width of 200 gives (200 - 128) / 2 = 36.
    left_ = (client.Width() - kGraph) / 2;
    int x = kv::IniReadInt("rntgrad", "x_Pos", 0, kSettings);
    int y = kv::IniReadInt("rntgrad", "y_Pos", 0, kSettings);
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) {
        platform::CRect area;
        main->GetWindowRect(&area);
        const int height = client.Height() + 2 * platform::GetSystemMetrics(platform::SM_CYDLGFRAME) +
                           platform::GetSystemMetrics(platform::SM_CYCAPTION) + 1;
        // The right and bottom limits are applied first and the left and top ones last. If the
        // window is larger than the main frame, its upper left corner therefore stays inside.
        x = std::max<int>(std::min<int>(x, area.right - client.Width()), area.left);
        y = std::max<int>(std::min<int>(y, area.bottom - height), area.top);
    }
    SetWindowPos(nullptr, x, y, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
}

// Writes one word per line in place of the graph. The lines are centred at fifths of its height,
// the first at 2 + 128 / 5 = 27, so up to four words fit. Fields and bars are then reset, so that
// no values of an earlier image stay visible.
void CRntGrad::PaintMessage(platform::ui::CDC* dc, const char* const* words, int count) {
    dc->SelectObject(&font_);
    dc->SetBkMode(platform::ui::TRANSPARENT);
    for (int i = 0; i < count; ++i) {
        platform::CRect line(left_, kGraphTop + kGraph * (i + 1) / 5 - 8, left_ + kGraph, kGraphTop + kGraph * (i + 1) / 5 + 8);
        dc->DrawText(words[i], &line, platform::ui::DT_SINGLELINE | platform::ui::DT_CENTER | platform::ui::DT_VCENTER);
    }
    for (int id : {IDC_BITS, IDC_MINIMUM, IDC_MAXIMUM, IDC_CENTRE, IDC_WIDTH, IDC_STEEPNESS, IDC_SHIFT, IDC_CURVE_TEXT})
        SetDlgItemText(id, "");
    // Resting positions: the middle of the range for steepness and shift, the lower end for centre
    // and width.
    const std::pair<int, int> positions[] = {
        {IDC_STEEPNESS_BAR, 32768}, {IDC_SHIFT_BAR, 500}, {IDC_CENTRE_BAR, 0}, {IDC_WIDTH_BAR, 3}};
    for (const auto& [id, pos] : positions)
        if (CWnd* bar = Bar(id)) bar->SetScrollPos(platform::SB_CTL, pos);
    SetBars(false);
}

// Callers must check for null, since the centre and width bars count as absent when they are
// switched off.
platform::ui::CWnd* CRntGrad::Bar(int id) {
    if (!windowBars_ && (id == IDC_CENTRE_BAR || id == IDC_WIDTH_BAR)) return nullptr;
    return GetDlgItem(id);
}

void CRntGrad::SetBars(bool enabled) {
    for (int id : {IDC_STEEPNESS_BAR, IDC_SHIFT_BAR, IDC_CENTRE_BAR, IDC_WIDTH_BAR})
        if (CWnd* bar = Bar(id)) bar->EnableWindow(enabled);
}

// Loads a record into the window. The steps build on each other: the pixel count gives the
// smallest and largest value, these are stored in the record before GradationRangeOf is asked for
// the range, and the range then sets the bars and the bit depth.
void CRntGrad::TakeImage(ImageRecord* record) {
    // Just a different record resets the choice between minimum/maximum and centre/width. A page
    // change within the same record keeps what the user selected.
    if (record != lastRecord_) {
        centreWidth_ = record->greyFlag != 0;
        SetDlgItemText(IDC_WINDOW, kv::Translate(centreWidth_ ? "Min / Max" : "Window"));
        EnableInputs();
    }
    lastRecord_ = record;
    lastPage_ = record->currentPage;
    lastPageCount = record->pageCount;
    lastTiles_ = record->tileCount;
    std::fill(counters_.begin(), counters_.end(), 0u);
    std::size_t count = 0;
    const std::uint16_t* values = HistogramSource(record, record->tileCount, &count);
    if (values) CountPixelValues(values, count, counters_.data());
    // The start values are inverted on purpose: if nothing is counted, smallest stays 65535 and
    // largest 0, which OnPaint shows as not evaluable and InputRecord refuses.
    int smallest = 65535, largest = 0;
    for (int v = 0; v < kDisplayTableEntries; ++v)
        if (counters_[v]) {
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    record->smallestPixelValue = smallest;
    record->largestPixelValue = largest;
    range_ = GradationRangeOf(record, z_);
    if (CWnd* bar = Bar(IDC_CENTRE_BAR)) {
        // For a range of 4096 values the bar runs from -2048 to 2047 with signed pixels and from 0
        // to 4095 otherwise.
        if (record->signedPixels) bar->SetScrollRange(platform::SB_CTL, -range_.m / 2, range_.m / 2 - 1);
        else bar->SetScrollRange(platform::SB_CTL, 0, range_.m - 1);
    }
    if (CWnd* bar = Bar(IDC_WIDTH_BAR)) bar->SetScrollRange(platform::SB_CTL, 3, range_.m - 1);
    char bits[16];
    // A range of 4096 values gives "12-Bit". Rounding guards against a logarithm that comes out
    // slightly below the whole number.
    std::snprintf(bits, sizeof bits, "%u-Bit", static_cast<unsigned>(std::lround(std::log2(range_.m))));
    SetDlgItemText(IDC_BITS, bits);
    // current_ is a working copy. Changes to it reach the record as a whole only through Commit,
    // although dragging and scrolling write centre or width ahead of it.
    current_.c = record->windowCentre;
    current_.width = record->windowWidth;
    current_.a = record->windowMinimum;
    current_.b = record->windowMaximum;
    current_.k = record->slope;
    current_.s = record->shift;
    curveType_ = record->curveType;
    // Cleared once the values are taken; otherwise each paint would count all pixels again.
    ClearCurveWindowsStale();
}

void CRntGrad::DrawGraph(platform::ui::CDC* dc, const ImageRecord* record) {
    platform::ui::CPen black(platform::ui::PS_SOLID, 1, platform::RGB(0, 0, 0));
    platform::ui::CBrush white(platform::RGB(255, 255, 255));
    dc->SetROP2(platform::ui::R2_COPYPEN);
    dc->SelectObject(&black);
    dc->SelectObject(&white);
    dc->Rectangle(left_, kGraphTop - 1, left_ + kGraph + 2, kGraphBottom + 1);
    // Each column collects range_.o neighbouring pixel values starting at range_.l. With 32 values
    // per column, the 128 columns cover 4096 values.
    std::uint64_t bins[kGraph] = {};
    for (int j = 0; j < kGraph; ++j)
        for (int q = 0; q < range_.o; ++q) {
            const int v = range_.l + j * range_.o + q;
            if (v < kDisplayTableEntries) bins[j] += counters_[v];
        }
    // At least 1, because the logarithm of 0 + 1 is 0 and would be the divisor below.
    const std::uint64_t largest = std::max<std::uint64_t>(*std::max_element(bins, bins + kGraph), 1);
    for (int j = 0; j < kGraph; ++j) {
        // The logarithmic scale keeps small groups visible beside large ones. With a largest count
        // of 999, a count of 99 gives 128 * ln 100 / ln 1000 = 85 pixels.
        const int h = static_cast<int>(std::log(bins[j] + 1.0) * kGraph / std::log(largest + 1.0));
        if (h <= 0) continue;
        dc->MoveTo(left_ + j + 1, kGraphBottom - 1);
        dc->LineTo(left_ + j + 1, kGraphBottom - 1 - h);
    }
    platform::ui::CPen red(platform::ui::PS_SOLID, 1, platform::RGB(170, 21, 21));
    dc->SelectObject(&red);
    // XOR drawing keeps the centre line visible both on the white ground and across the black
    // bars.
    dc->SetROP2(platform::ui::R2_XORPEN);
    // The centre is taken from the lower bound and the width, which use the same pixel values as
    // the histogram. current_.c is converted with the offset and the intercept and would not fit
    // this axis.
    const int centreX = GradationValueX(range_, left_, current_.a + current_.width / 2);
    dc->MoveTo(centreX, kGraphTop);
    dc->LineTo(centreX, kGraphBottom);
    dc->SetROP2(platform::ui::R2_COPYPEN);

    platform::ui::CPen curve(platform::ui::PS_SOLID, 1, platform::RGB(170, 170, 21));
    dc->SelectObject(&curve);
    // During a preview the record's display table does not yet match current_, so the curve is
    // calculated. Curve type 2 has no formula here and is read from the table; without a table it
    // is drawn at display value 0.
    const bool formula = (preview_ || !record->displayTable) && curveType_ != 2;
    bool first = true;
    // One point per pixel column is enough, so the loop steps by the number of values in a column.
    for (int q = 0; q < range_.m && range_.l + q < kDisplayTableEntries; q += range_.o) {
        const int v = range_.l + q;
        const int d = formula ? GradationCurveValue(current_, curveType_, range_.m, record->inversionWord, v)
                              : (record->displayTable ? record->displayTable[v] : 0);
        const int x = GradationValueX(range_, left_, v), y = GradationDisplayY(d);
        if (first) dc->MoveTo(x, y);
        else dc->LineTo(x, y);
        first = false;
    }
    platform::ui::CPen green(platform::ui::PS_SOLID, 1, platform::RGB(21, 170, 21));
    dc->SelectObject(&green);
    for (int v : {current_.a, current_.b}) {
        const int x = GradationValueX(range_, left_, v);
        dc->MoveTo(x, kGraphTop);
        dc->LineTo(x, kGraphBottom);
    }
    // The pens and the brush are locals, so stock objects are selected before they are destroyed
    // and the device context is not left with a deleted one.
    dc->SelectStockObject(platform::ui::NULL_PEN);
    dc->SelectStockObject(platform::ui::NULL_BRUSH);
}

// Handles the states in order: no image, no usable value range, no pixel data, and then the normal
// graph. Loading happens here as well, so a change elsewhere just needs to cause a repaint.
void CRntGrad::OnPaint(platform::ui::CDC* dc) {
    if (!dc) return;
    ImageRecord* record = counters_.empty() ? nullptr : ActiveRecord();
    static const char* const kNoImage[] = {"Kein", "aktives", "Bild", "vorhanden"};
    static const char* const kNotEvaluable[] = {"Bild", "nicht", "auswertbar"};
    if (!record) {
        PaintMessage(dc, kNoImage, 4);
        return;
    }
    if (record->smallestPixelValue >= record->largestPixelValue) {
        PaintMessage(dc, kNotEvaluable, 3);
        return;
    }
    if (!HasRawData(record)) {
        platform::CRect client;
        GetClientRect(&client);
        platform::ui::CPen cross(platform::ui::PS_SOLID, 4, platform::RGB(255, 0, 0));
        dc->SelectObject(&cross);
        dc->MoveTo(0, 0);
        dc->LineTo(client.right, client.bottom);
        dc->MoveTo(client.right, 0);
        dc->LineTo(0, client.bottom);
        dc->SelectStockObject(platform::ui::NULL_PEN);
        // Forgetting the record blocks dragging and scrolling, and makes the next paint with pixel
        // data load it again.
        lastRecord_ = nullptr;
        return;
    }
    if (CWnd* lut = GetDlgItem(IDC_LUT)) lut->EnableWindow(record->voiTable != nullptr);
    // The maximum is settled first because the minimum is compared with it. A maximum of 0 counts
    // as not set. With both at 500, the minimum becomes 499, so the window is never empty.
    if (record->windowMaximum == 0) record->windowMaximum = record->largestPixelValue;
    if (record->windowMinimum >= record->windowMaximum) record->windowMinimum = record->windowMaximum - 1;
    // Signed pixels are held with an offset of 32768, which z_ takes off for display. It must be
    // set before TakeImage, which needs it for the range.
    z_ = record->signedPixels ? 32768 : 0;
    if (CWnd* sk = GetDlgItem(IDC_SK)) sk->EnableWindow(!record->signedPixels);
    // Counting the pixels is the costly part, so it is repeated only when the record, page, page
    // count or tile count has changed or another place marked the windows stale.
    if (record != lastRecord_ || record->currentPage != lastPage_ || record->pageCount != lastPageCount ||
        record->tileCount != lastTiles_ || CurveWindowsStale())
        TakeImage(record);
    DrawGraph(dc, record);
    ShowFields();
    controls::MinimizeOnScreenKeyboard();
}

void CRntGrad::ShowFields() {
    // The bounds are kept as stored pixel values: with signed pixels, 32868 is shown as 32868 -
    // 32768 = 100. Centre and width are shown as they are.
    SetDlgItemText(IDC_MINIMUM, Number(current_.a - z_));
    SetDlgItemText(IDC_MAXIMUM, Number(current_.b - z_));
    SetDlgItemText(IDC_CENTRE, Number(current_.c));
    SetDlgItemText(IDC_WIDTH, Number(current_.width));
    SetDlgItemText(IDC_STEEPNESS, Number(current_.k));
    SetDlgItemText(IDC_SHIFT, Number(current_.s));
    // The clamp keeps the index inside the three texts whatever type the record carries.
    SetDlgItemText(IDC_CURVE_TEXT, kCurveTexts[std::clamp(curveType_, 0, 2)]);
    const std::pair<int, int> positions[] = {
        {IDC_STEEPNESS_BAR, current_.k}, {IDC_SHIFT_BAR, current_.s}, {IDC_CENTRE_BAR, current_.c}, {IDC_WIDTH_BAR, current_.width}};
    for (const auto& [id, pos] : positions)
        if (CWnd* bar = Bar(id)) bar->SetScrollPos(platform::SB_CTL, pos);
    // Steepness and shift shape the S-curve only.
    for (int id : {IDC_STEEPNESS_BAR, IDC_SHIFT_BAR})
        if (CWnd* bar = Bar(id)) bar->EnableWindow(curveType_ == 1);
    for (int id : {IDC_CENTRE_BAR, IDC_WIDTH_BAR})
        if (CWnd* bar = Bar(id)) bar->EnableWindow(true);
}

void CRntGrad::EnableInputs() {
    for (int id : kWindowEdits) {
        // Exactly one pair of fields accepts input at a time, matching centreWidth_; the other
        // pair is derived from it.
        const bool centreEdit = id == IDC_CENTRE || id == IDC_WIDTH;
        if (CWnd* c = GetDlgItem(id)) c->EnableWindow(centreEdit == centreWidth_);
    }
}

// The order matters: the record must hold the new values before the display is renewed from it and
// before the stale flag makes the next paint copy them back into current_.
void CRntGrad::Commit(ImageRecord* record) {
    auto store = [this](ImageRecord* r) {
        r->windowCentre = current_.c;
        r->windowWidth = current_.width;
        r->windowMinimum = current_.a;
        r->windowMaximum = current_.b;
        r->slope = current_.k;
        r->shift = current_.s;
        r->curveType = static_cast<std::uint8_t>(curveType_);
    };
    store(record);
    // Series acquisitions take the window of their next images from the acquisition record.
    if (GradationMirroredToAcquisition(shell::OperatingMode, shell::OperatingSubMode) && shell::pVData && shell::pVData != record)
        store(shell::pVData);
    {
        platform::WaitCursorScope wait;
        view::ShowChangedWindow(record);
    }
    // Ends the preview before the repaint, so that the graph uses the record's display table again
    // when there is one.
    preview_ = false;
    // The VOI window follows the new window too; this window repaints with it.
    MarkCurveWindowsStale();
    // UpdateWindow paints at once, so this window has reloaded from the record before the image
    // view is repainted.
    Invalidate(true);
    UpdateWindow();
    document::RepaintFirstView(record->selfLink);
    if (CWnd* steepness = GetDlgItem(IDC_STEEPNESS)) steepness->SetFocus();
}

// A negative button number keeps the present curve type and applies just the fields; 0 to 2 also
// select the type.
void CRntGrad::OnEnter(int curveButton) {
    ImageRecord* record = InputRecord();
    if (!record) return;
    controls::MinimizeOnScreenKeyboard();
    GradationFields f;
    f.centreWidth = centreWidth_;
    f.minimum = GetDlgItemText(IDC_MINIMUM);
    f.maximum = GetDlgItemText(IDC_MAXIMUM);
    f.centre = GetDlgItemText(IDC_CENTRE);
    f.width = GetDlgItemText(IDC_WIDTH);
    f.steepness = GetDlgItemText(IDC_STEEPNESS);
    f.shift = GetDlgItemText(IDC_SHIFT);
    // All fields are read first and converted together, because the entry mode decides which pair
    // leads. ShowFields then puts the resulting values back into the controls.
    current_ = GradationFromFields(f, z_, GradationIntercept(record), range_.m);
    if (curveButton >= 0) curveType_ = curveButton;
    ShowFields();
    Commit(record);
}

// Switches the entry pair and the button text, which names the mode that the next click selects.
// The window values themselves do not change.
void CRntGrad::OnWindowButton() {
    if (!HasRawData(ActiveRecord())) return;
    centreWidth_ = !centreWidth_;
    SetDlgItemText(IDC_WINDOW, kv::Translate(centreWidth_ ? "Min / Max" : "Window"));
    EnableInputs();
}

void CRntGrad::OnAccept() {
    if (platform::MessageBox(kv::Translate("The organ settings will be permanently altered!\n\nDo you really want to continue?"),
                             kv::Translate("UPDATE"), platform::MB_YESNO) != platform::IDYES)
        return;
    std::string organCode, procIni;
    if (shell::ControlledOperation) {
        // In controlled operation the organ code and the ini name come from the image's suffix
        // block. A missing entry leaves its text empty, and GradationAcceptTargetOf decides
        // whether the target is usable.
        if (const ImageRecord* r = ActiveRecord(); r && r->suffixList) {
            char text[256] = {};
            if (kv::SuffixGet(r->suffixList, "OKENN", text, sizeof text) > 0) organCode = text;
            text[0] = 0;
            if (kv::SuffixGet(r->suffixList, "procini", text, sizeof text) > 0) procIni = text;
        }
    }
    const GradationAcceptTarget target =
        GradationAcceptTargetOf(shell::ControlledOperation != 0, organCode, procIni, platform::ProgramFolder(),
                                processing::OrganProgram.groupIndex, processing::OrganProgram.organIndex);
    if (!target.ok) {
        kv::ShowCodedMessage("", "The organ settings coult not be made because of missing organ / ini - parameters "
                                 "in the image file.", "ERROR");
        return;
    }
    // Shift, steepness and curve type are saved for the organ; the window bounds are not.
    WriteGradationAccept(target, current_.s, current_.k, static_cast<unsigned>(curveType_));
}

void CRntGrad::OnMouseMove(platform::UINT flags, platform::CPoint point) {
    ImageRecord* record = ActiveRecord();
    // current_ and range_ belong to the record loaded last, so a drag over an image that has not
    // been loaded yet is ignored.
    if (!(flags & platform::MK_LBUTTON) || !HasRawData(record) || record != lastRecord_) return;
    // The line is picked once and kept until the button is released, so the drag does not jump to
    // the other line when the two come close.
    if (dragLine_ < 0) dragLine_ = GradationLineAt(current_, range_, left_, point.x);
    if (dragLine_ < 0) return;
    GradationWindow moved = current_;
    GradationDragLine(&moved, dragLine_, range_, left_, point.x, record->signedPixels != 0);
    // Set before the comparison, so releasing the button commits even if the line ended up where
    // it was.
    dragging_ = true;
    if (moved.a == current_.a && moved.b == current_.b) return;
    current_ = moved;
    // The bounds lead while dragging; centre and width follow from them.
    GradationCentreFromBounds(&current_, z_, GradationIntercept(record));
    record->windowCentre = current_.c;
    record->windowWidth = current_.width;
    preview_ = true;
    ShowFields();
    Invalidate(true);
    UpdateWindow();
}

void CRntGrad::OnLButtonUp(platform::UINT, platform::CPoint) {
    // The drag state is remembered and then cleared in any case, so a release without an image
    // leaves no drag behind.
    const bool dragged = dragging_;
    dragging_ = false;
    dragLine_ = -1;
    ImageRecord* record = ActiveRecord();
    if (dragged && HasRawData(record)) Commit(record);
}

void CRntGrad::OnVScroll(platform::UINT code, platform::UINT pos, platform::ui::CWnd* bar) {
    ImageRecord* record = ActiveRecord();
    if (!bar || !HasRawData(record) || record != lastRecord_) return;
    const int id = static_cast<int>(bar->GetDlgCtrlID());
    // The end of a scroll action makes the preview permanent; without a preview there is nothing
    // to store.
    if (code == platform::SB_ENDSCROLL) {
        if (preview_) Commit(record);
        return;
    }
    controls::MinimizeOnScreenKeyboard();
    GradationWindow pending = current_;
    // Each scroll event starts from the record's values, not from the last preview.
    pending.c = record->windowCentre;
    pending.width = record->windowWidth;
    pending.a = record->windowMinimum;
    pending.b = record->windowMaximum;
    pending.k = record->slope;
    pending.s = record->shift;
    int low = 0, high = 0;
    bar->GetScrollRange(platform::SB_CTL, &low, &high);
    int value = id == IDC_STEEPNESS_BAR ? pending.k : id == IDC_SHIFT_BAR ? pending.s : id == IDC_CENTRE_BAR ? pending.c : pending.width;
    // Steepness moves by 100 and shift by 5. Centre and width move by a hundredth of the range, at
    // least 1: for 0 to 4095 that is 40.
    const int step = id == IDC_STEEPNESS_BAR ? 100 : id == IDC_SHIFT_BAR ? 5 : std::max((high - low) / 100, 1);
    // A line step moves relative to the old value, while a thumb position replaces it. That
    // position has 16 bits, so for a centre bar with a negative range it is read as signed: 0xFF38
    // becomes -200.
    if (code == platform::SB_LINEUP) value -= step;
    else if (code == platform::SB_LINEDOWN) value += step;
    else if (code == platform::SB_THUMBTRACK || code == platform::SB_THUMBPOSITION)
        value = id == IDC_CENTRE_BAR && low < 0 ? static_cast<std::int16_t>(pos & 0xFFFF) : static_cast<int>(pos & 0xFFFF);
    else return;
    // Keeps line steps at the ends within the bar's range. This also makes the cast to 16 bits
    // below lossless, as steepness ends at 65535 and shift at 1000.
    value = std::clamp(value, low, high);
    bar->SetScrollPos(platform::SB_CTL, value);
    if (id == IDC_STEEPNESS_BAR || id == IDC_SHIFT_BAR) {
        (id == IDC_STEEPNESS_BAR ? pending.k : pending.s) = static_cast<std::uint16_t>(value);
        SetDlgItemText(id == IDC_STEEPNESS_BAR ? IDC_STEEPNESS : IDC_SHIFT, Number(value));
    } else {
        (id == IDC_CENTRE_BAR ? pending.c : pending.width) = value;
        GradationBoundsFromCentre(&pending, z_, GradationIntercept(record));
        // Written to the record at once, because the next scroll event starts from there.
        if (id == IDC_CENTRE_BAR) record->windowCentre = value;
        else record->windowWidth = value;
        SetDlgItemText(IDC_CENTRE, Number(pending.c));
        SetDlgItemText(IDC_WIDTH, Number(pending.width));
        SetDlgItemText(IDC_MINIMUM, Number(pending.a - z_));
        SetDlgItemText(IDC_MAXIMUM, Number(pending.b - z_));
    }
    current_ = pending;
    // Makes DrawGraph calculate the curve from current_ and lets the end of the scroll action
    // commit it.
    preview_ = true;
    Invalidate(true);
    UpdateWindow();
}

bool CRntGrad::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = platform::LOWORD(wParam);
    if (platform::HIWORD(wParam) == platform::BN_CLICKED) {
        switch (id) {
            // OK applies the fields with the present curve type and returns before the base class
            // could close the window.
            case platform::IDOK: OnEnter(-1); return true;
            case IDC_LIN: OnEnter(0); return true;
            case IDC_SK: OnEnter(1); return true;
            case IDC_LUT: OnEnter(2); return true;
            case IDC_WINDOW: OnWindowButton(); return true;
            case IDC_ACCEPT: OnAccept(); return true;
            default: break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Without a call to the base class the Enter key applies the input and the window stays open.
void CRntGrad::OnOK() { OnEnter(-1); }

void CRntGrad::OnCancel() {
    // The close box and Esc go through the main frame's toggle, which destroys the window.
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd())
        main->PostMessage(platform::WM_COMMAND, shell::kGradationCommand, 0);
}

void CRntGrad::OnDestroy() {
    // The position is read before the base call, while the window still has its handle.
    platform::CRect place;
    GetWindowRect(&place);
    kv::IniWriteString("rntgrad", "x_Pos", std::to_string(static_cast<unsigned>(place.left)).c_str(), kSettings);
    kv::IniWriteString("rntgrad", "y_Pos", std::to_string(static_cast<unsigned>(place.top)).c_str(), kSettings);
    CDialog::OnDestroy();
    // The object outlives its window, so the counter memory is given back here and the remembered
    // record is dropped. The next OnInitDialog fills the table again.
    counters_.clear();
    counters_.shrink_to_fit();
    lastRecord_ = nullptr;
    controls::CloseOnScreenKeyboard();
}

}  // namespace processing::ui
