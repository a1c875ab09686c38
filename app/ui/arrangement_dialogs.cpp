/*
 * Lets the user set the fixed image matrix and split the display at one click. The matrix dialog
 * copies shell::FixedArrangement into its two fields and writes it back, limited, on OK. The
 * splitting dialog works from one table, kSplitChoices: a position in it gives the button id, the
 * picture id and the matrix handed to SplitDisplay, so the three id ranges must stay in step with
 * the table's order.
 */
#include "app/ui/arrangement_dialogs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "app/ui/image_arrangement.h"
#include "controls/ui/control_pictures.h"
#include "controls/ui/dialog_texts.h"
#include "shell/settings_startup.h"

namespace app::ui {
namespace {

constexpr int kFirstSplitButton = 2054;
constexpr int kFirstSplitPicture = 1061;
constexpr int kPictureWidth = 48, kPictureHeight = 36;

struct SplitChoice {
    int rows, columns;
};
// The buttons 2054 to 2059 in order; the index is also the block of their message codes.
constexpr SplitChoice kSplitChoices[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 3}};

// Pulls a value into range without telling the user: 0 or -3 becomes 1, and 20 becomes 16.
int ClampMatrix(int value) { return std::clamp(value, 1, 16); }

}  // namespace

bool CAdjFixArr::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetDlgItemInt(1736, static_cast<platform::UINT>(shell::FixedArrangement.rows), true);
    SetDlgItemInt(1737, static_cast<platform::UINT>(shell::FixedArrangement.columns), true);
    return true;
}

void CAdjFixArr::OnOK() {
    shell::FixedArrangement.rows = ClampMatrix(static_cast<int>(GetDlgItemInt(1736, nullptr, true)));
    shell::FixedArrangement.columns = ClampMatrix(static_cast<int>(GetDlgItemInt(1737, nullptr, true)));
    CDialog::OnOK();
}

// The id's distance from 1061 picks the matrix: 1064 gives index 3, so 2 rows by 2 columns.
QImage SplittingPicture(int id) {
    const int index = id - kFirstSplitPicture;
    if (index < 0 || index >= static_cast<int>(std::size(kSplitChoices))) return {};
    const SplitChoice m = kSplitChoices[index];
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(QColor(211, 214, 223));
    QPainter p(&image);
    // 41 by 29 pixels from (3, 3). The outline drawn at the end reaches one pixel further, to x 44
    // and y 32, which leaves a margin of three pixels on all sides.
    const QRect area(3, 3, kPictureWidth - 7, kPictureHeight - 7);
    p.fillRect(area, QColor(24, 32, 48));
    p.setPen(QPen(QColor(230, 236, 246), 1));
    for (int c = 1; c < m.columns; ++c) {
        // Multiplied before dividing, so that rounding does not add up: three columns put their
        // lines at 3 + 13 = 16 and 3 + 27 = 30.
        const int x = area.left() + area.width() * c / m.columns;
        p.drawLine(x, area.top(), x, area.bottom());
    }
    for (int r = 1; r < m.rows; ++r) {
        const int y = area.top() + area.height() * r / m.rows;
        p.drawLine(area.left(), y, area.right(), y);
    }
    p.setPen(QPen(QColor(96, 118, 150), 1));
    p.drawRect(area);
    return image;
}

bool CTeilmenue::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Registered before the loop, which asks for these pictures by id through LoadBitmapResource.
    controls::ui::AddBitmapProvider(&SplittingPicture);
    for (int k = 0; k < static_cast<int>(std::size(kSplitChoices)); ++k) {
        platform::ui::CWnd* control = GetDlgItem(kFirstSplitButton + k);
        auto* button = control ? qobject_cast<QAbstractButton*>(control->GetWidget()) : nullptr;
        const QImage picture = controls::ui::LoadBitmapResource(kFirstSplitPicture + k);
        if (!button || picture.isNull()) continue;
        button->setIcon(QIcon(QPixmap::fromImage(picture)));
        button->setIconSize(picture.size());
    }
    return true;
}

bool CTeilmenue::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // Ids below 2054 give a negative index and go to the base class, as do notifications other
    // than a click.
    const int index = static_cast<int>(platform::LOWORD(wParam)) - kFirstSplitButton;
    if (platform::HIWORD(wParam) == platform::BN_CLICKED && index >= 0 &&
        index < static_cast<int>(std::size(kSplitChoices))) {
        SplitDisplay(kSplitChoices[index].rows, kSplitChoices[index].columns, index);
        EndDialog(0);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

}  // namespace app::ui
