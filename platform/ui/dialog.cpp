/*
 * Builds dialogs from templates as Qt widgets and runs them with window messages. Build makes the
 * widgets, sorts them into blocks and lays them out, attaches the dialog's window, then wraps each
 * control that has an id in a ControlWnd kept in controls_. Clicks, edits, focus and list double
 * clicks come back through the dialog's WindowProc as WM_COMMAND, where OnCommand turns OK and
 * Cancel into OnOK and OnCancel, and by default into EndDialog. Callbacks keep the dialog's window
 * handle and look it up each time, so one that outlives the window finds nothing. DoModal and
 * Create share this path; DoModal also waits, takes the result and destroys the window.
 */
#include "platform/ui/dialog.h"

#include <atomic>
#include <cstdlib>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dispatch_internal.h"
#include "platform/ui/message_dispatch.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/wnd_bridge.h"

namespace platform::ui {
namespace {

// Qt would close the dialog by itself in accept and reject. Sending a command instead leaves the
// decision to the dialog's handlers, which close it through EndDialog or keep it open. Without an
// attached window the Qt behaviour remains.
class DialogWidget : public detail::WndBridge<QDialog> {
public:
    using WndBridge<QDialog>::WndBridge;

    // Esc and the window's close come to the dialog as Cancel; OK comes from its button.
    void reject() override {
        // An lParam of 0 says that no control sent the command; OnCommand accepts it as a click
        // all the same.
        if (wnd) wnd->WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else QDialog::reject();
    }
    void accept() override {
        if (wnd) wnd->WindowProc(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        else QDialog::accept();
    }
};

// A control of a dialog as a window: reached by id, its widget belongs to the dialog.
class ControlWnd : public CWnd {
public:
    bool Attach(QWidget* widget, CWnd* dialog, int id, const std::string& className, const std::string& text) {
        CREATESTRUCT cs;
        cs.lpszClass = className;
        cs.lpszName = text;
        cs.style = WS_CHILD | WS_VISIBLE;
        cs.hwndParent = dialog;
        SetDlgCtrlID(static_cast<UINT>(id));
        return AttachWidget(widget, cs, false);
    }

    // A scroll-bar control keeps its own range and position (SB_CTL).
    int SetScrollPos(int bar, int pos, bool redraw) override {
        // The same wrapper serves every kind of control, so each scroll method first checks that
        // its widget is a scroll bar and leaves other cases to CWnd.
        auto* b = qobject_cast<QScrollBar*>(GetWidget());
        if (!b || bar != SB_CTL) return CWnd::SetScrollPos(bar, pos, redraw);
        const int before = b->value();
        // setValue clamps to the range, so the slider is placed from the value read back and not
        // from pos: with a range of 0 to 100, a pos of 150 gives 100. The caller gets the position
        // from before the change.
        b->setValue(pos);
        b->setSliderPosition(b->value());
        return before;
    }
    int GetScrollPos(int bar) const override {
        auto* b = qobject_cast<QScrollBar*>(GetWidget());
        return b && bar == SB_CTL ? b->value() : CWnd::GetScrollPos(bar);
    }
    void SetScrollRange(int bar, int minPos, int maxPos, bool redraw) override {
        auto* b = qobject_cast<QScrollBar*>(GetWidget());
        if (!b || bar != SB_CTL) return CWnd::SetScrollRange(bar, minPos, maxPos, redraw);
        // An inverted range collapses to its minimum: 5 to 3 becomes 5 to 5.
        b->setRange(minPos, std::max(minPos, maxPos));
        b->setPageStep(1);
    }
    void GetScrollRange(int bar, int* minPos, int* maxPos) const override {
        auto* b = qobject_cast<QScrollBar*>(GetWidget());
        if (!b || bar != SB_CTL) return CWnd::GetScrollRange(bar, minPos, maxPos);
        // Either pointer may be null when the caller wants just one end.
        if (minPos) *minPos = b->minimum();
        if (maxPos) *maxPos = b->maximum();
    }

    // A combo takes the list messages; its text is the text in its field. An edit can be made
    // read-only.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (auto* edit = qobject_cast<QLineEdit*>(GetWidget()); edit && message == EM_SETREADONLY) {
            edit->setReadOnly(wParam != 0);
            return 1;
        }
        if (auto* lines = qobject_cast<QPlainTextEdit*>(GetWidget()); lines && message == EM_SETREADONLY) {
            lines->setReadOnly(wParam != 0);
            return 1;
        }
        if (auto* combo = qobject_cast<QComboBox*>(GetWidget())) {
            switch (message) {
                case CB_ADDSTRING:
                    // A null text adds an empty entry. Items are appended, so the new one's index
                    // is the count less one.
                    combo->addItem(FromCp1252(lParam ? reinterpret_cast<const char*>(lParam) : ""));
                    return combo->count() - 1;
                case CB_RESETCONTENT: combo->clear(); return 0;
                case CB_GETCOUNT: return combo->count();
                case CB_GETCURSEL: return combo->currentIndex();
                case CB_SETCURSEL: {
                    // A caller passes -1 as an unsigned WPARAM with all bits set; going through a
                    // signed type brings -1 back, which the range check below takes as "select
                    // nothing".
                    const int index = static_cast<int>(static_cast<std::int64_t>(wParam));
                    // An index outside the list clears both the selection and the field, since the
                    // field could otherwise keep the text of the former choice.
                    if (index < 0 || index >= combo->count()) {
                        combo->setCurrentIndex(-1);
                        combo->setEditText(QString());
                        return -1;
                    }
                    combo->setCurrentIndex(index);
                    return index;
                }
                case WM_SETTEXT: {
                    // CWnd handles the message first and its result is what the caller gets; the
                    // field is then set separately, with a text that need not be in the list.
                    const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
                    combo->setEditText(FromCp1252(lParam ? reinterpret_cast<const char*>(lParam) : ""));
                    return r;
                }
                default: break;
            }
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The window class reported for each kind. Checks, radios and push buttons all fall to the
// default, "Button", as they share one class in the window system too.
const char* ClassName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Edit:
        case ControlKind::Number: return "Edit";
        case ControlKind::Label:
        case ControlKind::Picture: return "Static";
        case ControlKind::Combo: return "ComboBox";
        case ControlKind::List: return "SysListView32";
        case ControlKind::ScrollBar: return "ScrollBar";
        default: return "Button";
    }
}

// The width of an edit field of n characters.
int FieldWidth(QWidget* field, int chars) {
    // Measured by the digit zero in the field's own font: 16 characters at 7 pixels each give 16 *
    // 7 + 14 = 126 pixels.
    return field->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 14;
}

// Notifications Qt has no signal for: an edit's focus, a list's double clicks by button.
class NotifyFilter : public QObject {
public:
    // The filter is a child of the given parent, so Qt deletes it together with that widget. The
    // dialog is kept by handle because it may go first.
    NotifyFilter(QObject* parent, WindowHandle dialog, int id, LPARAM control)
        : QObject(parent), dialog_(dialog), id_(id), control_(control) {}

protected:
    // Code 0 means there is nothing to report. The result is always false, so the widget still
    // handles the event itself after the dialog has heard of it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        UINT code = 0;
        if (event->type() == QEvent::FocusIn && qobject_cast<QLineEdit*>(watched)) code = EN_SETFOCUS;
        else if (event->type() == QEvent::MouseButtonDblClick) {
            const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
            if (button == Qt::LeftButton) code = LN_DBLCLK;
            else if (button == Qt::RightButton) code = LN_RDBLCLK;
        }
        if (code)
            if (CWnd* d = CWnd::FromHandle(dialog_))
                d->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id_), code), control_);
        return false;
    }

private:
    WindowHandle dialog_;
    int id_;
    LPARAM control_;
};

// Controls that stand side by side. A field with a label adds two items, so two labelled fields in
// one row make four.
struct Row {
    std::vector<std::pair<QWidget*, int>> items;  // widget, columns it takes (1)
};

// One cell of the dialog's column layout. The box exists from the moment the block begins, the
// rows fill up as the template is read, and LayOutBlock turns them into a grid.
struct Block {
    QWidget* box = nullptr;  // a QGroupBox, or a plain widget for loose controls
    std::vector<Row> rows;
    bool grows = false;  // holds a multi-line edit, which takes the room the dialog gains
};

// Atomic so that it can be set while another thread reads it. Null until a source is given, and
// pictures are then empty.
std::atomic<DialogPictureSource> pictureSource{nullptr};

}  // namespace

// Affects dialogs built from now on; a picture asks its source once, when its widget is made.
void SetDialogPictureSource(DialogPictureSource source) { pictureSource = source; }

// No window is made here. The result starts as IDCANCEL, so a dialog that goes without EndDialog
// counts as cancelled.
CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), result_(IDCANCEL) { SetParentWnd(parent); }

CDialog::~CDialog() {
    // The controls go before the dialog's own window.
    controls_.clear();
}

// The handle is 0 when the parent has no window yet; ParentWnd fills it in later.
void CDialog::SetParentWnd(CWnd* parent) {
    parentWnd_ = parent;
    parentHandle_ = parent ? parent->GetSafeHwnd() : 0;
}

// Once a handle is known the parent is looked up by it on each call, and the stored pointer, which
// may outlive its object, is no longer used.
CWnd* CDialog::ParentWnd() {
    if (parentHandle_) return CWnd::FromHandle(parentHandle_);
    // A parent without a window when it was given (a dialog member made in its parent's
    // constructor) is reached through the pointer, and by its window from when it has one.
    if (parentWnd_) parentHandle_ = parentWnd_->GetSafeHwnd();
    // This may still be a parent without a window; Build then finds no widget in it and gives the
    // dialog no Qt parent.
    return parentWnd_;
}

namespace {

// The label beside a field, null when the control has no text.
QLabel* BuddyLabel(const DialogControl& c, QWidget* field) {
    // The buddy link lets a mnemonic in the label's text move the focus to the field. The label
    // has no parent until a layout takes it in.
    if (c.text.empty()) return nullptr;
    auto* label = new QLabel(FromCp1252(c.text));
    label->setBuddy(field);
    return label;
}

// The widget of one control, with the label it stands beside (null when it has none). Buttons,
// radios and the other kinds are plain widgets here; their sets and the bottom row come later.
QWidget* MakeControlWidget(const DialogControl& c, QLabel** label) {
    *label = nullptr;
    switch (c.kind) {
        case ControlKind::Label: {
            // Static texts never interpret markup: many show what files of other programs hold.
            auto* text = new QLabel(FromCp1252(c.text));
            text->setTextFormat(Qt::PlainText);
            return text;
        }
        case ControlKind::Picture: {
            auto* picture = new QLabel;
            // Copied once, so the test and the call below see the same function even if the source
            // is changed in between.
            const DialogPictureSource source = pictureSource;
            // A picture control holds its number as text; a text that is no number gives 0.
            const QImage image = source ? source(std::atoi(c.text.c_str())) : QImage();
            if (!image.isNull()) picture->setPixmap(QPixmap::fromImage(image));
            // A picture that can't be had shrinks to 0 by 0 and does not fail the dialog.
            picture->setFixedSize(image.isNull() ? QSize(0, 0) : image.size());
            return picture;
        }
        case ControlKind::Edit:
        case ControlKind::Number: {
            if (c.multiLine) {
                auto* lines = new QPlainTextEdit;
                // Only a minimum width, unlike the fixed width of the one-line fields, because
                // this edit takes the room the dialog gains.
                lines->setMinimumWidth(FieldWidth(lines, c.chars > 0 ? c.chars : 40));
                lines->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                // Tab moves on to the next control and types no tab character, so the keyboard can
                // leave the field.
                lines->setTabChangesFocus(true);
                return lines;
            }
            auto* edit = new QLineEdit;
            // A template value of 0 or less asks for the default width: 6 characters for a number,
            // 16 for other text.
            edit->setFixedWidth(FieldWidth(edit, c.chars > 0 ? c.chars : (c.kind == ControlKind::Number ? 6 : 16)));
            *label = BuddyLabel(c, edit);
            return edit;
        }
        case ControlKind::Combo: {
            auto* combo = new QComboBox;
            combo->setEditable(true);
            // Without this, Enter in the field would add the typed text to the list, which is
            // meant to hold just what the program put there.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setFixedWidth(FieldWidth(combo, c.chars > 0 ? c.chars : 8) + 20);
            *label = BuddyLabel(c, combo);
            return combo;
        }
        case ControlKind::List: {
            auto* list = new QTreeWidget;
            // These settings turn a tree into a flat table: no branches, whole rows selected one
            // at a time.
            list->setRootIsDecorated(false);
            list->setItemsExpandable(false);
            list->setUniformRowHeights(true);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            list->setAllColumnsShowFocus(true);
            list->header()->setStretchLastSection(false);
            // Lets a column be made as narrow as the program asks, down to nothing.
            list->header()->setMinimumSectionSize(0);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            const int charWidth = list->fontMetrics().averageCharWidth();
            list->setFixedWidth(charWidth * (c.chars > 0 ? c.chars : 60) + 4);
            // Two text lines more than the rows asked for: the default of 8 rows with a 16-pixel
            // font gives 160 pixels.
            list->setFixedHeight(list->fontMetrics().height() * ((c.rows > 0 ? c.rows : 8) + 2));
            return list;
        }
        case ControlKind::ScrollBar: {
            auto* bar = new QScrollBar(c.vertical ? Qt::Vertical : Qt::Horizontal);
            // A starting range, until the program sets its own through SetScrollRange.
            bar->setRange(0, 100);
            bar->setPageStep(1);
            if (c.vertical) bar->setFixedHeight(bar->fontMetrics().height() * (c.rows > 0 ? c.rows : 8));
            else bar->setFixedWidth(FieldWidth(bar, c.chars > 0 ? c.chars : 16));
            if (!c.text.empty()) *label = new QLabel(FromCp1252(c.text));
            return bar;
        }
        case ControlKind::Check: return new QCheckBox(FromCp1252(c.text));
        case ControlKind::Radio: {
            auto* radio = new QRadioButton(FromCp1252(c.text));
            // Qt would treat all radios with the same parent as one exclusive group, but a box can
            // hold several sets. RadioClicked keeps each set exclusive instead.
            radio->setAutoExclusive(false);
            return radio;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(FromCp1252(c.text));
            // Enter presses the focused button (Space as well), from a field the default one.
            button->setAutoDefault(true);
            return button;
        }
    }
    return nullptr;
}

// The controls of a template made and sorted into blocks: a group's box, or a plain widget for
// the loose controls that follow one another in one column.
struct DialogParts {
    // Parallel to blockColumn: both get an entry whenever a block begins.
    std::vector<Block> blocks;
    std::vector<int> blockColumn;  // the dialog column of each block
    // Kept out of the blocks; LayOutDialog puts them in a row of their own.
    std::vector<std::pair<int, QPushButton*>> bottomButtons;
    // Holds the bottom buttons and the controls without an id as well; AttachControls skips the
    // latter.
    std::vector<std::pair<int, QWidget*>> made;  // id, widget, in template order
    // The last control marked as default wins. If none is, LayOutDialog takes an OK from the
    // bottom row.
    QPushButton* defaultButton = nullptr;

    // Walks the template once, making widgets and filling the blocks. The radio sets go to the
    // caller's list, since they are needed after the layout is done and these parts are gone.
    DialogParts(const DialogTemplate& t, std::vector<std::vector<int>>& radioSets) {
        bool lastWasRadio = false;
        std::string lastRadioGroup;
        radioSets.clear();
        for (const DialogControl& c : t.controls) {
            QLabel* label = nullptr;
            QWidget* widget = MakeControlWidget(c, &label);
            if (c.kind == ControlKind::Radio) {
                // A set goes on only while radios of the same group follow one another. Radios 1
                // and 2, a check box, then radio 3 give the sets {1, 2} and {3}. The first radio
                // opens a set in any case, so back() below has an element.
                if (c.newSet || !lastWasRadio || lastRadioGroup != c.group) radioSets.emplace_back();
                // A radio without an id can't be reached by GetDlgItem, so it is left out of the
                // sets.
                if (c.id >= 0) radioSets.back().push_back(c.id);
            }
            if (c.kind == ControlKind::Button) {
                auto* button = static_cast<QPushButton*>(widget);
                if (c.defaultButton) defaultButton = button;
                if (c.bottom) {
                    bottomButtons.emplace_back(c.id, button);
                    made.emplace_back(c.id, widget);
                    // A bottom button ends a radio set but not a run of loose controls, as it
                    // never reaches BlockOf.
                    lastWasRadio = false;
                    continue;
                }
            }
            lastWasRadio = c.kind == ControlKind::Radio;
            lastRadioGroup = c.group;
            made.emplace_back(c.id, widget);

            // The reference holds for this pass only: the next block begun may move the vector's
            // elements.
            Block& b = blocks[BlockOf(t, c)];
            b.grows = b.grows || c.multiLine;
            // The first control of a block opens a row even when it is marked to share one.
            if (b.rows.empty() || !c.sameRow) b.rows.emplace_back();
            if (label) b.rows.back().items.emplace_back(label, 1);
            b.rows.back().items.emplace_back(widget, 1);
        }
    }

private:
    // Holds indexes and not pointers, because blocks moves its elements as it grows.
    std::map<std::string, std::size_t> groupBlock_;
    // Below 0 when no loose run is open.
    int lastLooseBlock_ = -1;
    int lastLooseColumn_ = -1;

    // The block a control goes into, begun when it is the first of its group or loose run.
    std::size_t BlockOf(const DialogTemplate& t, const DialogControl& c) {
        // Controls of one group share a box even when others stand between them in the template.
        if (!c.group.empty()) {
            auto it = groupBlock_.find(c.group);
            if (it == groupBlock_.end()) {
                // The group's own entry decides the column; without one, that of its first control
                // does.
                int column = c.column;
                for (const DialogGroup& g : t.groups)
                    if (g.name == c.group) column = g.column;
                blocks.push_back({new QGroupBox(FromCp1252(c.group)), {}});
                blockColumn.push_back(column);
                it = groupBlock_.emplace(c.group, blocks.size() - 1).first;
            }
            // Ends the loose run, so that loose controls after a group get a new block below it.
            // Loose, group, loose in one column thus give three blocks in that order.
            lastLooseBlock_ = -1;
            return it->second;
        }
        if (lastLooseBlock_ < 0 || lastLooseColumn_ != c.column) {
            blocks.push_back({new QWidget, {}});
            blockColumn.push_back(c.column);
            lastLooseBlock_ = static_cast<int>(blocks.size() - 1);
            lastLooseColumn_ = c.column;
        }
        return static_cast<std::size_t>(lastLooseBlock_);
    }
};

// A block's grid, whose rows line up labels and fields; a row of one control spans it.
void LayOutBlock(Block& b) {
    auto* grid = new QGridLayout(b.box);
    // The widest row sets the number of cells, and shorter rows are fitted to it.
    std::size_t cells = 1;
    for (const Row& r : b.rows) cells = std::max(cells, r.items.size());
    // Loose controls have no frame, so margins would only set them off from the column's edge.
    if (qobject_cast<QGroupBox*>(b.box) == nullptr) grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
        const auto& items = b.rows[r].items;
        const int row = static_cast<int>(r);
        if (items.size() == 1) {
            grid->addWidget(items[0].first, row, 0, 1, static_cast<int>(cells));
            continue;
        }
        // Radios and checks of one row stand side by side; a label before them keeps its
        // column. Rows of labels and fields line up cell by cell.
        const bool flowing = std::any_of(items.begin(), items.end(), [](const auto& item) {
            return qobject_cast<QAbstractButton*>(item.first) != nullptr;
        });
        if (!flowing) {
            for (std::size_t i = 0; i < items.size(); ++i) grid->addWidget(items[i].first, row, static_cast<int>(i));
            continue;
        }
        // With 4 cells, a label and two radios put the label in cell 0 and let the radios flow
        // over cells 1 to 3. A flowing row has at least two items, so the span never falls below
        // 1.
        std::size_t first = 0;
        if (qobject_cast<QLabel*>(items[0].first)) {
            grid->addWidget(items[0].first, row, 0);
            first = 1;
        }
        auto* flow = new QHBoxLayout;
        flow->setSpacing(12);
        for (std::size_t i = first; i < items.size(); ++i) flow->addWidget(items[i].first);
        flow->addStretch(1);
        grid->addLayout(flow, row, static_cast<int>(first), 1, static_cast<int>(cells - first));
    }
    // An empty column after the last takes the spare width and keeps the fields packed at the
    // left. A growing block goes without it, as it would take width from the edit.
    if (!b.grows) grid->setColumnStretch(static_cast<int>(cells), 1);
}

// The blocks side by side in their columns, the bottom buttons in a row under them.
void LayOutDialog(QDialog* dialog, DialogParts& parts) {
    for (Block& b : parts.blocks) LayOutBlock(b);

    auto* outer = new QVBoxLayout(dialog);
    // The dialog can be enlarged but not made smaller than its contents need.
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    outer->setContentsMargins(11, 11, 11, 11);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    int columnCount = 0;
    // Columns count from 0, so the highest number plus one is the count; a number without blocks
    // gives an empty column.
    for (int col : parts.blockColumn) columnCount = std::max(columnCount, col + 1);
    for (int col = 0; col < columnCount; ++col) {
        auto* v = new QVBoxLayout;
        v->setSpacing(8);
        bool grows = false;
        for (std::size_t i = 0; i < parts.blocks.size(); ++i)
            if (parts.blockColumn[i] == col) {
                v->addWidget(parts.blocks[i].box, parts.blocks[i].grows ? 1 : 0);
                grows = grows || parts.blocks[i].grows;
            }
        // Spare height goes below the blocks, so a short column stays at the top beside a taller
        // one. A growing block takes that height itself.
        if (!grows) v->addStretch(1);
        columns->addLayout(v);
    }
    outer->addLayout(columns, 1);
    auto& bottomButtons = parts.bottomButtons;
    if (!bottomButtons.empty()) {
        // OK first, then Cancel, then the other bottom buttons, at the right.
        std::stable_sort(bottomButtons.begin(), bottomButtons.end(), [](const auto& a, const auto& b) {
            auto rank = [](int id) { return id == IDOK ? 0 : id == IDCANCEL ? 1 : 2; };
            return rank(a.first) < rank(b.first);
        });
        // Under a growing edit OK keeps the lower left corner and the others the lower right.
        const bool growing = std::any_of(parts.blocks.begin(), parts.blocks.end(), [](const Block& b) { return b.grows; });
        auto* row = new QHBoxLayout;
        if (!growing) row->addStretch(1);
        for (auto& [id, button] : bottomButtons) {
            button->setMinimumWidth(std::max(button->sizeHint().width(), 88));
            row->addWidget(button);
            if (growing && id == IDOK) row->addStretch(1);
            if (!parts.defaultButton && id == IDOK) parts.defaultButton = button;
        }
        outer->addSpacing(4);
        outer->addLayout(row);
    }
    if (parts.defaultButton) {
        parts.defaultButton->setDefault(true);
        parts.defaultButton->setAutoDefault(true);
    }
}

// An edit's changes and focus come to the dialog as commands; an upper-case field shows what
// is typed in capitals.
void ConnectEdit(QLineEdit* edit, const DialogControl& c, WindowHandle self, int id, LPARAM lParam) {
    // Qt sends textChanged for typing and for a text set by the program, so the dialog gets
    // EN_CHANGE for both.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [self, id, lParam] {
        if (CWnd* d = CWnd::FromHandle(self))
            d->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), EN_CHANGE), lParam);
    });
    if (c.upperCase)
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
            // textEdited comes from the user's typing alone, so the setText below doesn't call
            // this again. setText moves the cursor to the end, hence its restoring: typing d after
            // the A of "AB" gives "ADB" with the cursor still after the D.
            const QString upper = text.toUpper();
            if (upper == text) return;
            const int cursor = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(cursor);
        });
    edit->installEventFilter(new NotifyFilter(edit, self, id, lParam));
}

}  // namespace

// The dialog stands over its parent's top-level window, or the main window's when no parent is
// given. The layout comes first because it makes the controls children of the dialog; the controls
// are attached last because their callbacks need the dialog's handle.
bool CDialog::Build(const DialogTemplate& t, bool modal) {
    QWidget* parentWidget = nullptr;
    CWnd* parent = ParentWnd();
    if (CWnd* owner = parent ? parent : AfxGetMainWnd())
        if (QWidget* w = owner->GetWidget()) parentWidget = w->window();
    auto* dialog = new DialogWidget(parentWidget);
    dialog->setModal(modal);
    if (t.noCaption) dialog->setWindowFlag(Qt::FramelessWindowHint, true);
    dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    DialogParts parts(t, radioSets_);
    LayOutDialog(dialog, parts);

    CREATESTRUCT cs;
    cs.lpszClass = "#32770";
    cs.lpszName = t.caption;
    cs.style = WS_POPUP | (t.noCaption ? 0 : WS_CAPTION | WS_SYSMENU);
    cs.hwndParent = nullptr;
    if (!AttachWidget(dialog, cs, true)) return false;
    AttachControls(t, parts.made);
    return true;
}

// Each control with an id becomes a window of the dialog whose notifications arrive as commands.
void CDialog::AttachControls(const DialogTemplate& t, const std::vector<std::pair<int, QWidget*>>& made) {
    // The callbacks below capture this handle and not the object, which may be gone when Qt calls
    // them.
    const WindowHandle self = GetSafeHwnd();
    order_.clear();
    for (auto& [madeId, widget] : made) {
        // A copy: lambdas below capture it, and not every compiler captures structured bindings.
        const int id = madeId;
        // Such a control, often a mere label, is shown but can't be looked up and sends nothing.
        if (id < 0) continue;
        order_.push_back(id);
        auto control = std::make_unique<ControlWnd>();
        const DialogControl* c = nullptr;
        // Always finds one, since made comes from the same template. Ids should be unique within
        // it, as controls_ keeps a single window for each.
        for (const DialogControl& x : t.controls)
            if (x.id == id) c = &x;
        control->Attach(widget, this, id, ClassName(c->kind), c->text);
        const WindowHandle controlHandle = control->GetSafeHwnd();
        const auto lParam = static_cast<LPARAM>(controlHandle);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const bool radio = c->kind == ControlKind::Radio;
            // Qt sends clicked for the user's action and not for setChecked, so CheckDlgButton
            // causes no command.
            QObject::connect(button, &QAbstractButton::clicked, button, [self, id, lParam, radio] {
                auto* d = dynamic_cast<CDialog*>(CWnd::FromHandle(self));
                if (!d) return;
                // Before the command, so that its handler already sees the set's new state.
                if (radio) d->RadioClicked(id);
                d->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), lParam);
            });
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            ConnectEdit(edit, *c, self, id, lParam);
        } else if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
            detail::ConnectScrollBar(bar, self, c->vertical ? WM_VSCROLL : WM_HSCROLL, lParam);
        } else if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
            // An item view gets its mouse events in its viewport, so a filter on the list itself
            // would miss the double clicks.
            list->viewport()->installEventFilter(new NotifyFilter(list, self, id, lParam));
        }
        controls_[id] = std::move(control);
    }
}

// Clicking a radio that is already on would turn it off, as Qt's own exclusivity is disabled;
// checking the clicked one again and clearing the rest of its set leaves exactly one on.
void CDialog::RadioClicked(int id) {
    for (const auto& set : radioSets_) {
        if (std::find(set.begin(), set.end(), id) == set.end()) continue;
        for (int other : set)
            if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(other) ? GetDlgItem(other)->GetWidget() : nullptr))
                b->setChecked(other == id);
    }
}

// Returns -1 when the template is unknown, the dialog already has a window or building fails;
// otherwise the value given to EndDialog, or IDCANCEL if there was none.
INT_PTR CDialog::DoModal() {
    const DialogTemplate* t = FindDialogTemplate(templateId_);
    if (!t || GetWidget()) return -1;
    // Nobody is there to answer while the program ends on a signal.
    if (TerminationRequested()) return IDCANCEL;
    // The state is reset so that the same object can be run again.
    ended_ = false;
    result_ = IDCANCEL;
    modal_ = true;
    int scripted = 0;
    // With a scripted answer the dialog is built and initialised as usual, but exec is not called:
    // the button is pressed by a command instead.
    const bool answered = ScriptedDoModal(std::to_string(templateId_), &scripted);
    if (!Build(*t, true)) return -1;
    const WindowHandle self = GetSafeHwnd();
    const bool focus = OnInitDialog();
    if (answered) {
        // OnInitDialog may have ended the dialog already, and its result then stands.
        if (!ended_) {
            CWnd* button = GetDlgItem(scripted);
            WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(scripted), BN_CLICKED),
                       button ? static_cast<LPARAM>(button->GetSafeHwnd()) : 0);
        }
        // A handler that refuses the scripted button leaves the dialog open with nobody to close
        // it, so it counts as cancelled.
        if (!ended_) result_ = IDCANCEL;
    } else if (!ended_) {
        auto* dialog = qobject_cast<QDialog*>(GetWidget());
        // True asks for the focus on the first control, in template order, that can take it; false
        // leaves it as OnInitDialog set it.
        if (focus)
            for (int id : order_) {
                QWidget* w = GetDlgItem(id) ? GetDlgItem(id)->GetWidget() : nullptr;
                if (w && w->focusPolicy() != Qt::NoFocus) {
                    w->setFocus();
                    break;
                }
            }
        // A modal dialog is the active window, as the window system makes it; without a window
        // manager nothing would give it the keyboard.
        if (dialog) {
            // Not once it has closed again: a hidden window would take the keyboard.
            QTimer::singleShot(0, dialog, [dialog] {
                if (dialog->isVisible()) dialog->activateWindow();
            });
            // Runs its own event loop until EndDialog calls done.
            dialog->exec();
        }
    }
    // Taken before the teardown, whose handlers could still change result_.
    const int result = result_;
    // A handler may have destroyed the window during the run; the handle then no longer leads
    // here.
    if (CWnd::FromHandle(self) == this) DestroyWindow();
    controls_.clear();
    modal_ = false;
    return result;
}

// Widgets may only be made on the GUI thread, so a call from another one repeats itself there. It
// relies on CallOnGuiThread coming back after the work is done, since ok and the arguments are
// captured by reference.
bool CDialog::Create(UINT templateId, CWnd* parent) {
    if (!IsGuiThread()) {
        bool ok = false;
        CallOnGuiThread([&] { ok = Create(templateId, parent); });
        return ok;
    }
    // A template id of 0 or a null parent keeps what the constructor was given.
    if (templateId) templateId_ = templateId;
    if (parent) SetParentWnd(parent);
    const DialogTemplate* t = FindDialogTemplate(templateId_);
    if (!t || GetWidget()) return false;
    ended_ = false;
    modal_ = false;
    controls_.clear();
    if (!Build(*t, false)) return false;
    OnInitDialog();
    // OnInitDialog may have ended the dialog or destroyed its window; neither is shown, yet Create
    // still succeeds.
    if (!t->hidden && !ended_ && GetWidget()) GetWidget()->show();
    return true;
}

// Records the result first, so it also works from OnInitDialog, before exec runs: DoModal then
// sees ended_ and skips the loop. A modal window is destroyed by DoModal afterwards, while a
// modeless one is just hidden and must be destroyed before Create can succeed again.
void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    auto* dialog = qobject_cast<QDialog*>(GetWidget());
    if (!dialog) return;
    if (modal_) {
        if (dialog->isVisible()) dialog->done(result);
    } else {
        dialog->hide();
    }
}

bool CDialog::OnInitDialog() { return true; }

// Fits the window to its layout again, for instance after texts or fonts have changed.
void CDialog::SizeToTemplate() {
    if (QWidget* w = GetWidget()) w->adjustSize();
}

// An override that finds the input wrong keeps the dialog open by not calling EndDialog.
void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam)) return true;
    const UINT id = LOWORD(wParam);
    // Without a sending control the upper word is ignored and the command counts as a click. Esc
    // thus arrives with lParam 0, gets code 0, which is BN_CLICKED, and ends in OnCancel.
    const UINT code = lParam == 0 ? 0 : HIWORD(wParam);
    if (code != BN_CLICKED) return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::PostNcDestroy() { controls_.clear(); }

// Takes the same way as Esc, so an override of OnCancel covers both.
void CDialog::OnClose() { WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

// ---- controls ----

CWnd* CDialog::GetDlgItem(int id) const {
    // The window stays owned by controls_, so the pointer is good only until the dialog's window
    // goes.
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.get();
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int id) const {
    CWnd* c = GetDlgItem(id);
    // A combo's text is read from its field, as the user may have typed something since it was
    // last set.
    if (auto* combo = qobject_cast<QComboBox*>(c ? c->GetWidget() : nullptr))
        return Utf8ToCp1252(combo->currentText().toStdString());
    return c ? c->GetWindowText() : std::string();
}

int CDialog::GetDlgItemText(int id, char* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    const std::string text = GetDlgItemText(id);
    // One place is kept for the terminator: "hello" into a buffer of 4 gives "hel" and returns 3.
    const int n = std::min(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

void CDialog::SetDlgItemInt(int id, UINT value, bool isSigned) {
    // 0xFFFFFFFF becomes "-1" when signed and "4294967295" when not.
    SetDlgItemText(id, isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value));
}

// Leading spaces are skipped, but all the rest must be digits: "12a" gives 0. As 0 is also a valid
// number, only translated tells a failure from it.
UINT CDialog::GetDlgItemInt(int id, bool* translated, bool isSigned) const {
    if (translated) *translated = false;
    const std::string text = GetDlgItemText(id);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // Unsigned, the minus is left in place and fails the digit test below.
    if (isSigned && i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Nothing is left for an empty text, one of spaces only, or a lone minus.
    if (i >= text.size()) return 0;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so v can't overflow however long the text is.
        if (v > 0xFFFFFFFFLL) return 0;
    }
    if (negative) v = -v;
    // Signed, -2147483648 passes and 2147483648 fails; unsigned, the latter passes.
    if (isSigned ? (v < INT_MIN || v > INT_MAX) : v > static_cast<long long>(UINT_MAX)) return 0;
    if (translated) *translated = true;
    // A negative number comes back as its bit pattern, -1 as 0xFFFFFFFF, for the caller to cast to
    // int.
    return static_cast<UINT>(isSigned ? static_cast<int>(v) : v);
}

void CDialog::CheckDlgButton(int id, UINT check) {
    CWnd* c = GetDlgItem(id);
    QWidget* w = c ? c->GetWidget() : nullptr;
    // Tested before the general button because a check box is one too, and only it has a third
    // state. Checking a radio here leaves the others of its set alone; CheckRadioButton clears
    // them.
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // Stays on afterwards, so the user's clicks then go through all three states.
        if (check == BST_INDETERMINATE) box->setTristate(true);
        box->setCheckState(check == BST_CHECKED ? Qt::Checked : check == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setChecked(check != BST_UNCHECKED);
    }
}

UINT CDialog::IsDlgButtonChecked(int id) const {
    CWnd* c = GetDlgItem(id);
    QWidget* w = c ? c->GetWidget() : nullptr;
    if (auto* box = qobject_cast<QCheckBox*>(w))
        return box->checkState() == Qt::Checked ? BST_CHECKED : box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    // An unknown id or a control that is no button reads as unchecked.
    return BST_UNCHECKED;
}

// Goes by the id range, both ends included, and not by the template's radio sets. A checkId
// outside the range clears every button in it.
void CDialog::CheckRadioButton(int firstId, int lastId, int checkId) {
    for (auto& [id, control] : controls_)
        if (id >= firstId && id <= lastId)
            if (auto* b = qobject_cast<QAbstractButton*>(control->GetWidget())) b->setChecked(id == checkId);
}

int CDialog::GetCheckedRadioButton(int firstId, int lastId) const {
    for (const auto& [id, control] : controls_)
        if (id >= firstId && id <= lastId)
            if (auto* b = qobject_cast<QAbstractButton*>(control->GetWidget()); b && b->isChecked()) return id;
    // No button in the range is on.
    return 0;
}

}  // namespace platform::ui
