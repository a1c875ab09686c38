/*
 * Shows measurement text in one long-lived dialog object whose window is created and destroyed as
 * needed. BindValueStripWindow registers the creating and destroying functions with the tool
 * windows and hands the text functions to the value strip sink, so that measuring code works
 * without knowing the window. On creation the strip takes its width and place from the main
 * window.
 */
#include "measure/ui/value_strip_window.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

#include "controls/ui/dialog_texts.h"
#include "measure/value_strip.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "shell/tool_windows.h"

namespace measure::ui {

CMessanzeige::CMessanzeige(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CMessanzeige::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    platform::ui::CWnd* field = GetDlgItem(IDC_VALUE);
    if (field) field->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    QWidget* self = GetWidget();
    // The layout must run first, or the widths read below would not be those of the laid-out
    // template.
    if (self && self->layout()) self->layout()->activate();
    platform::CRect own;
    GetClientRect(&own);
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) {
        platform::CRect area;
        main->GetClientRect(&area);
        main->ClientToScreen(&area);
        // The line runs across the whole strip, not the template's field width.
        if (QWidget* w = field ? field->GetWidget() : nullptr) {
            // Everything beside the field counts as margin. With a strip 300 wide and a field of
            // 280 the margin is 20, so a main area of 1000 gives a field of 980; a very narrow
            // area stops at 0.
            const int margins = own.Width() - w->width();
            w->setFixedWidth(std::max(area.Width() - margins, 0));
            if (self->layout()) self->layout()->activate();
        }
        SetWindowPos(&CWnd::wndTopMost, area.left, area.top, area.Width(),
                     own.Height() + platform::GetSystemMetrics(platform::SM_CYSMCAPTION), platform::SWP_SHOWWINDOW);
    } else {
        ShowWindow(platform::SW_SHOW);
    }
    return true;
}

CMessanzeige& ValueStripWindow() {
    // Lives to the end of the process, as the main frame keeps it.
    static auto* strip = new CMessanzeige;
    return *strip;
}

void BindValueStripWindow() {
    shell::BindToolWindow(
        kValueStripClass,
        [] {
            // An existing window counts as success, so a second one is not created on the same
            // object.
            if (ValueStripWindow().GetSafeHwnd()) return true;
            platform::ui::CWnd* main = platform::ui::AfxGetMainWnd();
            // A partner window in front would cover the strip, which lies on the main window.
            if (main) main->SetForegroundWindow();
            return ValueStripWindow().Create(CMessanzeige::IDD, main);
        },
        [] {
            if (ValueStripWindow().GetSafeHwnd()) ValueStripWindow().DestroyWindow();
        });
    ValueStripSink sink;
    sink.setCaption = [](const std::string& text) { ValueStripWindow().SetWindowText(text); };
    sink.setText = [](const std::string& text) { ValueStripWindow().SetDlgItemText(CMessanzeige::IDC_VALUE, text); };
    BindValueStripSink(std::move(sink));
}

}  // namespace measure::ui
