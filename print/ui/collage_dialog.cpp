/*
 * Shows the page layouts as picture buttons and turns a click into a computed layout. The pictures
 * come from the same ChooseLayout that a click runs, on a sample page instead of the target's, so
 * button and result agree. The chosen cells stay in the dialog object, which is itself the layout,
 * for the caller to read after it closes.
 */
#include "print/ui/collage_dialog.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "controls/ui/dialog_texts.h"
#include "platform/window_messages.h"
#include "shell/settings_startup.h"

namespace print::ui {
namespace {

// The picture of a layout: its cells on a page of A4 proportions, portrait or landscape.
QPixmap CollagePicture(int id, bool portraitLayout) {
    CollageLayout sample;
    sample.pageW = portraitLayout ? 210 : 297;
    sample.pageH = portraitLayout ? 297 : 210;
    sample.resX = sample.resY = 25;
    // This setting is shared by the whole program. It is zeroed for the sample only and must be
    // put back before anything else reads it.
    const int keptScribor = shell::Overlay.smallscribor;
    shell::Overlay.smallscribor = 0;
    sample.ChooseLayout(id);
    shell::Overlay.smallscribor = keptScribor;
    const int PW = sample.PageWidth(), LH = sample.PageHeight();
    const int pw = portraitLayout ? 34 : 48, ph = portraitLayout ? 48 : 34;
    QPixmap picture(pw, ph);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(QPen(Qt::black, 1));
    const double sx = (pw - 1.0) / PW, sy = (ph - 1.0) / LH;
    for (int i = 0; i < sample.cellCount && i < kCollageCellCount; ++i) {
        const CollageCell& c = sample.cells[i];
        if (c.width <= 0 || c.height <= 0) continue;
        // Each cell shrinks by one pixel per side, which leaves a visible gap between neighbours.
        const QRectF r(c.x * sx + 1, c.y * sy + 1, c.width * sx - 2, c.height * sy - 2);
        p.fillRect(r, QColor(150, 170, 200));
        p.drawRect(r);
    }
    p.setPen(QPen(Qt::darkGray, 1));
    p.drawRect(0, 0, pw - 1, ph - 1);
    return picture;
}

}  // namespace

CCollage::CCollage(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CCollage::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
    controls::ui::TranslateWindowTexts(this);
    int count = 0;
    const CollageButton* buttons = CollageButtons(&count);
    for (int i = 0; i < count; ++i) {
        platform::ui::CWnd* wnd = GetDlgItem(buttons[i].id);
        auto* button = wnd ? qobject_cast<QPushButton*>(wnd->GetWidget()) : nullptr;
        if (!button) continue;
        const std::string_view caption = buttons[i].caption;
        // The orientation comes from the table's caption, which must not be empty: a final P means
        // portrait.
        const QPixmap picture = CollagePicture(buttons[i].id, caption.back() == 'P');
        button->setIcon(QIcon(picture));
        button->setIconSize(QSize(48, 48));
        // The tooltip takes over the translated text, so it must be set before the text is
        // cleared.
        button->setToolTip(button->text());
        button->setText(QString());
        button->setFixedSize(58, 58);
    }
    ClearCells();
    return true;
}

void CCollage::OnCancel() { EndDialog(-100); }

bool CCollage::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    if (FindCollageButton(id)) {
        ChooseLayout(id);
        EndDialog(0);
        return true;
    }
    // These ids are swallowed: the dialog stays open and the base class never sees them.
    for (int no : kCollageNoButtons)
        if (id == no) return true;
    return CDialog::OnCommand(wParam, lParam);
}

}  // namespace print::ui
