/*
 * Runs the dialog in which thumbnails of the open images are placed, click by click, into the
 * cells of a page. OnInitDialog completes the template's layout, calls Open() of the
 * PrintSelection base and only then draws thumbnails, range and preview. From there OnCommand
 * passes clicks to base methods such as Place and DeleteLast, and DrawPreview paints anew from the
 * page and cell state they leave behind. The dialog's result comes from Open, a Place that ends
 * the run, FinishPrint or Cancel.
 */
#include "print/ui/image_selection_dialog.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "controls/ui/dialog_texts.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/ui/image_painting.h"
#include "platform/window_messages.h"
#include "print/print_pages.h"

namespace print::ui {
namespace {

constexpr int kThumbnailsPerRow = 5;
constexpr int kThumbnailSize = 80;
constexpr int kThumbnailSpacing = 12;  // the flowing rows' spacing of the dialog layout

// The preview area is drawn anew at its own size whenever the layout gives it one, so that the
// page shows at one size from the opening on; its picture never asks for more room.
class PreviewLabel : public QLabel {
public:
    // Set by OnInitDialog after construction; resizeEvent skips the call while it is empty.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (resized) resized();
    }
};

}  // namespace

CPSelect::CPSelect(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

platform::INT_PTR CPSelect::DoModal() {
    const platform::INT_PTR result = CDialog::DoModal();
    Close();
    return result;
}

// An id without a control is passed over, so callers need not check the template.
void CPSelect::EnableControl(int id, bool on) {
    if (platform::ui::CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
}

bool CPSelect::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The factor of the stretched axis is resY / resX, the other stays 1. With resX 200 and resY
    // 100, an upright page gets horizontal 0.5 and vertical 1.0; rotated, the two swap. A resX of
    // 0 gives 1.0 instead of a division by zero.
    if (rotated) {
        horizontalFactor_ = 1.0;
        verticalFactor_ = resX ? static_cast<double>(resY) / resX : 1.0;
    } else {
        verticalFactor_ = 1.0;
        horizontalFactor_ = resX ? static_cast<double>(resY) / resX : 1.0;
    }
    SetDlgItemText(IDC_SELECTED, "0");
    SetDlgItemText(IDC_MAXIMUM, "1024");
    EnableControl(IDC_DELETE, false);

    // The preview takes the room right of the controls once the dialog fills the display area.
    QWidget* dialog = GetWidget();
    // The preview is added only if the first item of the dialog's layout is a horizontal box.
    // Otherwise previewLabel_ stays null, and DrawPreview still fills preview_, at 400 x 400.
    if (dialog && dialog->layout() && dialog->layout()->itemAt(0))
        if (auto* columns = qobject_cast<QHBoxLayout*>(dialog->layout()->itemAt(0)->layout())) {
            auto* preview = new PreviewLabel;
            preview->resized = [this] { DrawPreview(); };
            // DrawPreview sets a new pixmap from within the label's resize. With an Ignored policy
            // the pixmap's size hint does not count, so a new picture cannot lead to another
            // resize.
            preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            previewLabel_ = preview;
            previewLabel_->setMinimumSize(200, 200);
            previewLabel_->setAlignment(Qt::AlignCenter);
            // Adding the label to the layout also gives it a parent widget, which deletes it;
            // previewLabel_ only borrows the pointer.
            columns->addWidget(previewLabel_, 1);
        }
    for (int k = 0; k < kThumbnailButtons; ++k)
        if (platform::ui::CWnd* w = GetDlgItem(IDC_FIRST_THUMBNAIL + k))
            if (auto* button = qobject_cast<QPushButton*>(w->GetWidget())) {
                button->setText(QString());
                button->setFixedSize(kThumbnailSize, kThumbnailSize);
                // An icon of 72 in a button of 80 leaves 4 pixels on each side.
                button->setIconSize(QSize(72, 72));
            }
    // The labels stand in the grid's columns, which other rows widen, while the buttons flow
    // side by side: each row of labels flows like its row of buttons, a label as wide as its
    // button, so that every label sits under its button.
    for (int row = 0; dialog && row < kThumbnailButtons / kThumbnailsPerRow; ++row) {
        auto* flow = new QHBoxLayout;
        flow->setSpacing(kThumbnailSpacing);
        QGridLayout* grid = nullptr;
        int gridRow = -1;
        for (int k = row * kThumbnailsPerRow; k < (row + 1) * kThumbnailsPerRow; ++k) {
            platform::ui::CWnd* w = GetDlgItem(IDC_FIRST_LABEL + k);
            auto* label = w ? qobject_cast<QLabel*>(w->GetWidget()) : nullptr;
            if (!label) continue;
            // The first label found in a row decides the grid and the grid row for the whole row.
            // The position has to be read before removeWidget below, because afterwards the grid
            // no longer knows the label.
            if (!grid) {
                grid = label->parentWidget() ? qobject_cast<QGridLayout*>(label->parentWidget()->layout()) : nullptr;
                const int index = grid ? grid->indexOf(label) : -1;
                int column = 0, rowSpan = 0, columnSpan = 0;
                if (index >= 0) grid->getItemPosition(index, &gridRow, &column, &rowSpan, &columnSpan);
                else grid = nullptr;
            }
            label->setFixedWidth(kThumbnailSize);
            label->setAlignment(Qt::AlignCenter);
            if (!grid) continue;
            grid->removeWidget(label);
            flow->addWidget(label);
        }
        flow->addStretch(1);
        // The flow spans every grid column but the last, and at least one: 7 columns give a span
        // of 6. addLayout hands the flow to the grid; without a grid it holds no label, only the
        // stretch, and is deleted here.
        if (grid && gridRow >= 0) grid->addLayout(flow, gridRow, 0, 1, std::max(1, grid->columnCount() - 1));
        else delete flow;  // the labels stay where the template put them
    }
    thumbnailWidth = thumbnailHeight = kThumbnailSize;
    if (dialog) {
        // The dialog fills the display area but never gets smaller than its layout asks for: a
        // display width of 1280 and a hint of 1400 give 1400.
        const int width = std::max(platform::GetSystemMetrics(platform::SM_CXFULLSCREEN), dialog->sizeHint().width());
        const int height = std::max(platform::GetSystemMetrics(platform::SM_CYFULLSCREEN), dialog->sizeHint().height());
        dialog->resize(width, height);
    }
    // Separate images need a page of a single cell; OnCommand checks the same condition again.
    if (cellCount != 1) EnableControl(IDC_SEPARATE, false);

    // Any result but 0 ends the dialog with that value before anything is drawn from the source
    // table.
    const int rc = Open();
    if (rc != 0) {
        EndDialog(rc);
        return false;
    }
    ShowThumbnailPage();
    ShowRange();
    DrawPreview();
    return true;
}

void CPSelect::ShowRange() {
    char text[32];
    // Shown counting from 1, with the end cut to the sources there are: firstShown 20 of 33
    // sources gives "021 - 033", and no sources at all give "001 - 000".
    std::snprintf(text, sizeof text, "%03d - %03d", firstShown + 1, std::min(firstShown + kThumbnailButtons, PrintSourceCount));
    SetDlgItemText(IDC_RANGE, text);
}

void CPSelect::ShowThumbnailPage() {
    for (int k = 0; k < kThumbnailButtons; ++k) {
        const int e = firstShown + k;
        platform::ui::CWnd* w = GetDlgItem(IDC_FIRST_THUMBNAIL + k);
        auto* button = w ? qobject_cast<QPushButton*>(w->GetWidget()) : nullptr;
        if (e < PrintSourceCount) {
            const PrintSource& s = PrintSourceTable[e];
            if (button) button->setIcon(QIcon(QPixmap::fromImage(platform::ui::DisplayQImage(s.thumbnail))));
            char label[48];
            // A label longer than 47 characters is cut by snprintf, not written past the buffer.
            std::snprintf(label, sizeof label, "%d:%d %s", s.documentNumber, s.pageNumber, s.scaleLabel);
            SetDlgItemText(IDC_FIRST_LABEL + k, label);
        } else {
            if (button) button->setIcon(QIcon());
            SetDlgItemText(IDC_FIRST_LABEL + k, "---");
        }
    }
}

void CPSelect::DrawPreview() {
    QSize area = previewLabel_ ? previewLabel_->size() : QSize(400, 400);
    // Before the layout has given the label a usable size, its minimum of 200 x 200 is taken, so
    // the margins below cannot make the page size negative.
    if (area.width() < 50 || area.height() < 50) area = previewLabel_ ? previewLabel_->minimumSize() : QSize(400, 400);
    preview_ = QImage(area, QImage::Format_RGB32);
    preview_.fill(QColor(128, 128, 128));
    const imaging::ImageHandle page = CurrentPage();
    if (pageImageWidth > 0 && pageImageHeight > 0 && renderResX > 0 && renderResY > 0) {
        // The page's physical proportions: each side by its resolution.
        const double physW = static_cast<double>(pageImageWidth) / renderResX;
        const double physH = static_cast<double>(pageImageHeight) / renderResY;
        // The smaller ratio makes both sides fit, with 10 pixels free on each edge. A page of 2000
        // x 1500 pixels at 200 x 100 measures 10 x 15; in an area of 420 x 620 both ratios are 40,
        // so it is drawn as 400 x 600 at (10, 10).
        const double fit = std::min((area.width() - 20) / physW, (area.height() - 20) / physH);
        const int pw = std::max(1, static_cast<int>(physW * fit)), ph = std::max(1, static_cast<int>(physH * fit));
        const int px = (area.width() - pw) / 2, py = (area.height() - ph) / 2;
        // Divided by the horizontal factor because cellRect multiplies by it again. In the same
        // example, upright with resX 200 and resY 100, scale is 400 / 2000 / 0.5 = 0.4: x shrinks
        // by 0.2 and y by 0.4, so row 1500 ends at 600, the drawn height.
        const double scale = static_cast<double>(pw) / pageImageWidth / horizontalFactor_;
        QPainter p(&preview_);
        if (imaging::IsValidImage(page))
            p.drawImage(QRect(px, py, pw, ph), platform::ui::DisplayQImage(page));
        // The cell frames must stand out from the page's background, and they are drawn even when
        // there is no valid page image.
        p.setPen(QPen(whiteBackground ? Qt::black : Qt::white, 1));
        auto cellRect = [&](const CollageCell& c) {
            return QRect(px + static_cast<int>(c.x * scale * horizontalFactor_),
                         py + static_cast<int>(c.y * scale * verticalFactor_),
                         static_cast<int>(c.width * scale * horizontalFactor_),
                         static_cast<int>(c.height * scale * verticalFactor_));
        };
        for (int i = 0; i < cellCount && i < kCollageCellCount; ++i) {
            if (cells[i].width <= 0 || cells[i].height <= 0) continue;
            p.drawRect(cellRect(cells[i]));
        }
        // PageFull is asked first because currentCell is used as an index into cells. The hatched
        // cell is the one the next click fills; the inset keeps its frame visible.
        if (!PageFull()) {
            const QRect r = cellRect(cells[currentCell]);
            p.fillRect(QRect(QPoint(r.left() + 3, r.top() + 3), QPoint(r.right() - 1, r.bottom() - 1)),
                       QBrush(Qt::blue, Qt::DiagCrossPattern));
        }
    }
    // The painter ended with the block above, so preview_ is finished when it is copied to the
    // label. The image itself stays for Preview().
    if (previewLabel_) previewLabel_->setPixmap(QPixmap::fromImage(preview_));
}

bool CPSelect::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    const int firstThumbnail = IDC_FIRST_THUMBNAIL;
    if (id >= firstThumbnail && id < firstThumbnail + kThumbnailButtons) {
        // The button number counts within the page shown: id 1263 with firstShown 20 places source
        // 23.
        const int result = Place(firstShown + (id - firstThumbnail));
        if (result == kPlaceFailed) {
            EndDialog(-1000);
            return true;
        }
        if (result == kPagesExhausted) {
            EndDialog(0);
            return true;
        }
        if (result == kPlaced) {
            // Separate images show the number of pages so far and leave "delete" off; in a collage
            // the cell just filled can be taken back.
            if (separateImages) {
                SetDlgItemInt(IDC_SELECTED, static_cast<platform::UINT>(pageIndex));
            } else {
                EnableControl(IDC_DELETE, true);
            }
        }
        DrawPreview();
        return true;
    }
    switch (id) {
        case IDC_DELETE:
            if (!separateImages && DeleteLast()) {
                // The button goes off again once the first cell is the current one, since nothing
                // is left to take back.
                EnableControl(IDC_DELETE, currentCell > 0);
                DrawPreview();
            }
            return true;
        case IDC_SELECT_ROI:
        case IDC_ALL_FIT:
        case IDC_ALL_100: {
            // The three modes exclude each other: switching one on clears the other two, switching
            // it off leaves none checked.
            const bool on = IsDlgButtonChecked(id) == 1;
            SetPlacementMode(id, on);
            if (on)
                for (int other : {IDC_SELECT_ROI, IDC_ALL_FIT, IDC_ALL_100})
                    if (other != id) CheckDlgButton(other, 0);
            return true;
        }
        case IDC_SEPARATE:
            // There is no way back from separate images within this dialog, so the box is disabled
            // after the switch, together with "delete".
            if (IsDlgButtonChecked(IDC_SEPARATE) == 1 && cellCount == 1) {
                SwitchToSeparateImages();
                EnableControl(IDC_SEPARATE, false);
                EnableControl(IDC_DELETE, false);
            }
            return true;
        case IDC_BACK:
        case IDC_FORWARD: {
            const int kept = firstShown;
            // Forward moves only if a further page has sources. With 33 sources it goes from 0 to
            // 20 and then stays, as 40 is past the end; back stops at 0.
            if (id == IDC_BACK) firstShown = std::max(0, firstShown - kThumbnailButtons);
            else if (firstShown + kThumbnailButtons < PrintSourceCount) firstShown += kThumbnailButtons;
            ShowRange();
            if (firstShown != kept) ShowThumbnailPage();
            return true;
        }
        default: break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CPSelect::OnOK() {
    bool yes = false;
    if (NothingPlaced()) {
        // The dialog fills the display, so it is hidden while the question is up. Any answer but
        // yes brings it back with the selection as it was.
        ShowWindow(platform::SW_HIDE);
        const int answer =
            kv::ShowCodedMessage("11258", "No image has been selected!\nShould an empty page be printed? (Y /N)",
                                 "Selection error", platform::MB_YESNO);
        if (answer != platform::IDYES) {
            ShowWindow(platform::SW_SHOW);
            DrawPreview();
            return;
        }
        // Tells FinishPrint that the user has agreed to an empty page.
        yes = true;
    }
    EndDialog(FinishPrint(yes));
}

void CPSelect::OnCancel() { EndDialog(Cancel()); }

}  // namespace print::ui
