/*
 * Builds tool bars out of child windows laid out from a template, and plain coloured bars that
 * have no controls of their own. CMyDialogBar::Create sizes the bar, makes its buttons and labels,
 * and records each one's id, handle and owning pointer in controls_. The later methods work from
 * those records and look the window up again by its handle, so they do nothing useful until Create
 * has succeeded, and they allow for a window that has gone. Button clicks reach OnCommand, which
 * passes them on to the owner or parent, and UpdateControls brings the frame's command state back
 * to the buttons. Both kinds of bar choose between system colours and their own look by
 * shell::Screen.syscolor.
 */
#include "controls/ui/control_bars.h"

#include <QPainter>
#include <algorithm>

#include "controls/ui/control_pictures.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "shell/settings_startup.h"

namespace controls::ui {

using platform::CRect;
using platform::CSize;
using platform::UINT;
using platform::ui::CWnd;

namespace {

// kMargin is the space between the controls and the bar's edges, kGap the space between
// neighbouring cells and rows. Create uses both for the bar's size and for the positions, so the
// two calculations have to stay in step.
constexpr int kMargin = 4;
constexpr int kGap = 3;

// A place of the bar without a button (the zoom label): it shows its text centred inside its
// own client area, clear of the bar's edges.
class BarLabel : public CWnd {
protected:
    platform::LRESULT WindowProc(UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
        // The base class handles the message first, so that the repaint asked for afterwards finds
        // the new text in GetWindowText.
        const platform::LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        if (message == platform::WM_SETTEXT) Invalidate();
        return result;
    }
    void OnPaint(platform::ui::CDC* dc) override {
        QPainter* p = dc ? dc->GetPainter() : nullptr;
        if (!p) return;
        CRect r;
        GetClientRect(&r);
        QFont font = p->font();
        font.setBold(true);
        p->setFont(font);
        p->setPen(QColor(0, 0, 0));
        // Two pixels are kept free on each side. The clamp stops a label narrower than 4 pixels
        // from getting a negative width.
        const QRect inside(r.left + 2, r.top, std::max(0, r.Width() - 4), r.Height());
        p->drawText(inside, Qt::AlignCenter | Qt::TextSingleLine, QString::fromLatin1(GetWindowText().c_str()));
    }
};

}  // namespace

// ---- CMyDialogBar ----

CMyDialogBar::CMyDialogBar() = default;

CMyDialogBar::~CMyDialogBar() = default;

// An image size of 16 gives cells of 40 x 32.
CSize CMyDialogBar::PictureCellSize(int imageSize) { return CSize(2 * imageSize + 8, imageSize + 16); }

// The height does not go below 24: image size 16 gives 24, and 24 gives 32.
int CMyDialogBar::TextButtonHeight(int imageSize) { return std::max(24, imageSize + 8); }

bool CMyDialogBar::Create(CWnd* parent, UINT templateId, UINT id, int imageSize) {
    const BarTemplate* t = FindBarTemplate(templateId);
    if (!t || !parent) return false;
    templateId_ = templateId;
    const CSize cell = PictureCellSize(imageSize);
    const int columns = t->Columns();
    // There is one gap fewer than there are columns: four columns at image size 16 make 8 + 4 * 40
    // + 3 * 3 = 177.
    const int width = 2 * kMargin + columns * cell.cx + (columns - 1) * kGap;
    int height = kMargin;
    for (const BarRow& row : t->rows) height += (row.wide ? TextButtonHeight(imageSize) : cell.cy) + kGap;
    // The loop adds a gap after the last row too, and this swaps it for the bottom margin. Two
    // picture rows at image size 16 come to 4 + 35 + 35 + 1 = 75.
    height += kMargin - kGap;
    size_ = CSize(width, height);
    // The bar's own window has to exist before the loop below, which creates the controls as its
    // children.
    if (!CWnd::Create("DialogBar", "", platform::WS_CHILD | platform::WS_VISIBLE, CRect(0, 0, width, height), parent, id))
        return false;

    int y = kMargin;
    for (const BarRow& row : t->rows) {
        const int rowHeight = row.wide ? TextButtonHeight(imageSize) : cell.cy;
        if (row.wide) {
            // A wide row is one button across the whole bar: its first cell is used and further
            // ones are ignored. The row must have at least one cell.
            const BarCell& c = row.cells.front();
            auto button = std::make_unique<CButton>();
            button->Create(c.text, platform::WS_VISIBLE | BS_OWNERDRAW,
                           CRect(kMargin, y, width - kMargin, y + rowHeight), this, static_cast<UINT>(c.id));
            // Braced initialisers are evaluated from left to right, so the handle is read before
            // the pointer is moved away. Changing the order of the fields would break that.
            controls_.push_back({c.id, button->GetSafeHwnd(), std::move(button)});
        } else {
            // The row is centred when it has fewer cells than the widest one.
            int x = kMargin + (columns - static_cast<int>(row.cells.size())) * (cell.cx + kGap) / 2;
            // With four columns of 40 pixels, a row of two cells starts at 4 + 2 * 43 / 2 = 47,
            // which leaves 47 pixels on the right as well.
            for (const BarCell& c : row.cells) {
                const CRect r(x, y, x + cell.cx, y + rowHeight);
                x += cell.cx + kGap;
                // A negative id leaves an empty place. The test comes after x has moved on, so the
                // cells that follow keep their columns.
                if (c.id < 0) continue;
                std::unique_ptr<CWnd> wnd;
                if (c.text.empty()) {
                    // A control without text: a plain place of the bar.
                    wnd = std::make_unique<BarLabel>();
                    wnd->Create("Static", "", platform::WS_CHILD | platform::WS_VISIBLE, r, this, static_cast<UINT>(c.id));
                } else {
                    auto button = std::make_unique<CButton>();
                    button->Create(c.text, platform::WS_VISIBLE | BS_OWNERDRAW, r, this, static_cast<UINT>(c.id));
                    wnd = std::move(button);
                }
                controls_.push_back({c.id, wnd->GetSafeHwnd(), std::move(wnd)});
            }
        }
        y += rowHeight + kGap;
    }
    return true;
}

// The first record with the id decides. The result can be null for a known id as well, when its
// handle no longer leads to a window.
CWnd* CMyDialogBar::GetDlgItem(int id) const {
    for (const Control& c : controls_)
        if (c.id == id) return CWnd::FromHandle(c.handle);
    return nullptr;
}

void CMyDialogBar::DestroyControl(int id) {
    // The record stays in controls_ together with the window object it owns; just the window is
    // destroyed. That is why the other methods check what FromHandle returns.
    if (CWnd* w = GetDlgItem(id)) w->DestroyWindow();
}

void CMyDialogBar::ChangeControl(int oldId, int newId, const char* text) {
    for (Control& c : controls_) {
        if (c.id != oldId) continue;
        CWnd* w = CWnd::FromHandle(c.handle);
        if (!w) return;
        // The control keeps its window; only the id its clicks carry changes.
        auto* button = dynamic_cast<CButton*>(w);
        // Labels are not CButton objects, so they are left unchanged.
        if (!button) return;
        button->SetControlId(static_cast<UINT>(newId));
        // The record has to follow the button's new id, because GetDlgItem and UpdateControls
        // search and ask by the recorded one. A null text keeps the caption.
        c.id = newId;
        if (text) w->SetWindowText(text);
        w->Invalidate();
        return;
    }
}

// The ids come in the order of creation, rows from top to bottom and cells from left to right,
// without controls whose window is gone.
std::vector<int> CMyDialogBar::ControlIds() const {
    std::vector<int> ids;
    for (const Control& c : controls_)
        if (CWnd::FromHandle(c.handle)) ids.push_back(c.id);
    return ids;
}

void CMyDialogBar::UpdateControls(platform::ui::CFrameWnd* frame) {
    if (!frame) return;
    for (const Control& c : controls_) {
        CWnd* w = CWnd::FromHandle(c.handle);
        // Labels are created with the class name "Static" and are passed over here, as they carry
        // no command.
        if (!w || w->GetWindowClassName() != "Button") continue;
        platform::CCmdUI ui(static_cast<UINT>(c.id));
        frame->UpdateCommandUI(ui);
        // The window is touched just when its state differs from the frame's answer, so repeated
        // updates do not keep setting the same state.
        if (w->IsWindowEnabled() != ui.IsEnabled()) w->EnableWindow(ui.IsEnabled());
    }
}

bool CMyDialogBar::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // The bar's buttons command the frame.
    CWnd* owner = owner_ ? owner_ : GetParent();
    if (!owner) return false;
    // The parameters go on unchanged, so the owner sees the button's current id. The result is
    // true whether or not the owner acted on the command.
    owner->SendMessage(platform::WM_COMMAND, wParam, lParam);
    return true;
}

void CMyDialogBar::OnPaint(platform::ui::CDC* dc) {
    QPainter* p = dc ? dc->GetPainter() : nullptr;
    if (!p) return;
    CRect r;
    GetClientRect(&r);
    const QRect q(r.left, r.top, r.Width(), r.Height());
    // Without system colours the skin picture serves as a texture brush, which repeats it over a
    // client area larger than the picture.
    if (shell::Screen.syscolor) p->fillRect(q, SysColor(COLOR_BTNFACE));
    else p->fillRect(q, QBrush(LoadBitmapResource(kBarSkinId)));
}

// ---- CMyPicBar ----

bool CMyPicBar::Create(CWnd* parent, UINT id, CSize size) {
    // A child window needs a parent, so a bar created without one becomes a pop-up.
    const platform::DWORD style = parent ? platform::WS_CHILD | platform::WS_VISIBLE : platform::WS_POPUP;
    return CWnd::Create("DialogBar", "", style, CRect(0, 0, size.cx, size.cy), parent, id);
}

int CMyPicBar::OnCreate(platform::ui::CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // The back buffer gets its colour by the same rule as OnEraseBkgnd; a change to one has to be
    // made in the other.
    EnableBackBuffer(shell::Screen.syscolor ? GetSysColor(COLOR_BTNFACE) : kPictureBarColour);
    return 0;
}

bool CMyPicBar::OnEraseBkgnd(platform::ui::CDC* dc) {
    if (!dc) return false;
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(r, shell::Screen.syscolor ? GetSysColor(COLOR_BTNFACE) : kPictureBarColour);
    // Returning true reports the background as painted, so no default erasing is needed after it.
    return true;
}

}  // namespace controls::ui
