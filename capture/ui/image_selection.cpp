/*
 * Lets the user select pages of an image by thumbnail buttons, one set of slots at a time.
 * selection_ knows which page a slot shows and which pages are selected; the dialog loads the
 * thumbnails when the set changes and afterwards only switches the button icons. Start has to
 * succeed before anything is shown, and OK writes the result with Save. If Start, paging or Save
 * fails, the dialog ends with 0.
 */
#include "capture/ui/image_selection.h"

#include <QAbstractButton>
#include <QIcon>

#include "base/coded_message.h"
#include "controls/ui/dialog_texts.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/image_painting.h"
#include "platform/wait_cursor.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"

namespace capture::ui {
namespace {

constexpr int kSlotWidth = 120, kSlotHeight = 96;

}  // namespace

// The icon is the sign that a picture shows, since ShowSlotPicture gives a slot without one a null
// icon. Button ids follow the slots: slot 2 is IDC_FIRST_SLOT + 2.
bool CBildSelect::SlotShowsPicture(int slot) const {
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_FIRST_SLOT + slot)->GetWidget());
    return b && !b->icon().isNull();
}

bool CBildSelect::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The slots have the size of a thumbnail button, whatever the layout would give an empty one.
    for (int s = 0; s < kSelectionSlots; ++s) {
        SetDlgItemText(IDC_FIRST_SLOT + s, "");
        GetDlgItem(IDC_FIRST_SLOT + s)->GetWidget()->setFixedSize(kSlotWidth, kSlotHeight);
        GetDlgItem(IDC_FIRST_NUMBER + s)->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    }
    for (int id : {IDC_TOTAL, IDC_SELECTED}) GetDlgItem(id)->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    platform::WaitCursorScope wait;
    if (!selection_.Start(m_record)) {
        EndDialog(0);
        return true;
    }
    ShowCounts();
    // Eight pages leave this button off, nine switch it on; after a move CanGoOn decides instead.
    GetDlgItem(IDC_ON)->EnableWindow(selection_.PageCount() >= 9);
    GetDlgItem(IDC_BACK)->EnableWindow(false);
    ShowPages();
    shell::ShowProgress(100);
    return true;
}

void CBildSelect::ShowCounts() {
    SetDlgItemInt(IDC_TOTAL, static_cast<platform::UINT>(selection_.PageCount()));
    SetDlgItemInt(IDC_SELECTED, static_cast<platform::UINT>(selection_.SelectedCount()));
}

// The thumbnails of the shown pages; a dropped page's button stays without its picture.
void CBildSelect::ShowPages() {
    for (int s = 0; s < kSelectionSlots; ++s) {
        const int page = selection_.SlotPage(s);
        platform::ui::CWnd* button = GetDlgItem(IDC_FIRST_SLOT + s);
        thumbnails_[s] = QPixmap();
        button->EnableWindow(page >= 0);
        if (page < 0) {
            SetDlgItemText(IDC_FIRST_NUMBER + s, "");
            ShowSlotPicture(s);
            continue;
        }
        platform::CRect r;
        button->GetClientRect(&r);
        // Leaves 4 pixels free on each side: a client area of 120 x 96 gives the thumbnail 112 x
        // 88.
        const int W = r.Width() - 8, H = r.Height() - 8;
        imaging::ImageHandle image{};
        if (!selection_.LoadPage(page, &image)) {
            kv::ShowCodedMessage("11646", "Error when loading image!\nFile cannot be opened!",
                                 kv::ShownCaption{shell::ProgramDisplayName});
            continue;
        }
        SetDlgItemInt(IDC_FIRST_NUMBER + s, static_cast<platform::UINT>(page + 1));
        int w = 0, h = 0, bits = 0, tw = 0, th = 0;
        imaging::GetImageSize(image, &w, &h, &bits);
        FitThumbnail(w, h, W, H, &tw, &th);
        // ResizeImage changes the loaded image itself and returns 0 on success; otherwise the
        // pixmap stays null and the slot shows no picture. The pixmap holds its own pixels, so the
        // image can be deleted afterwards.
        if (tw > 0 && th > 0 && imaging::ResizeImage(image, tw, th) == 0)
            thumbnails_[s] = QPixmap::fromImage(platform::ui::ToQImage(image));
        imaging::DeleteImage(image);
        ShowSlotPicture(s);
    }
}

// A thumbnail is visible only while its page is selected, so a click swaps the icon without
// loading the page again.
void CBildSelect::ShowSlotPicture(int slot) {
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_FIRST_SLOT + slot)->GetWidget());
    if (!b) return;
    const int page = selection_.SlotPage(slot);
    const bool show = page >= 0 && selection_.Selected(page) && !thumbnails_[slot].isNull();
    b->setIcon(show ? QIcon(thumbnails_[slot]) : QIcon());
    if (show) b->setIconSize(thumbnails_[slot].size());
}

bool CBildSelect::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam);
    if (id >= IDC_FIRST_SLOT && id < IDC_FIRST_SLOT + kSelectionSlots) {
        const int slot = static_cast<int>(id - IDC_FIRST_SLOT);
        selection_.Toggle(slot);
        ShowSlotPicture(slot);
        ShowCounts();
    } else if (id == IDC_BACK || id == IDC_ON) {
        bool failed = false;
        const bool moved = id == IDC_BACK ? selection_.Previous(&failed) : selection_.Next(&failed);
        GetDlgItem(IDC_BACK)->EnableWindow(selection_.CanGoBack());
        GetDlgItem(IDC_ON)->EnableWindow(selection_.CanGoOn());
        // A failure ends the dialog before pages are loaded again. If there was simply nowhere to
        // move, the thumbnails stay as they are.
        if (failed) {
            EndDialog(0);
            return true;
        }
        if (moved) {
            platform::WaitCursorScope wait;
            ShowPages();
        }
        shell::ShowProgress(100);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Only a successful Save closes with the OK result; after a failed one the caller gets 0.
void CBildSelect::OnOK() {
    platform::WaitCursorScope wait;
    const bool saved = selection_.Save();
    shell::ShowProgress(100);
    if (saved) CDialog::OnOK();
    else EndDialog(0);
}

}  // namespace capture::ui
