/*
 * Drives a QTreeWidget as a flat report list: rows are its top-level items, addressed by index,
 * and cells are their columns. The methods test list_ first, and those that address a row also
 * look up its item, so a wrong control or a row index out of range ends in no action or an empty
 * value. Texts pass through the 1252 conversions on the way in and out, except in the Utf8
 * variants. Contents, columns and selection live in the widget, so several ListControl objects on
 * one control see the same list.
 */
#include "platform/ui/list_control.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include "platform/codepage.h"
#include "platform/ui/dc.h"
#include "platform/ui/qt_text.h"

namespace platform::ui {

namespace {
// Above Qt's own roles, so the number never shows as text or formatting. SetItemData and ItemData
// must agree on this role and on column 0.
constexpr int kItemDataRole = Qt::UserRole + 1;
}

// The cast gives null for another kind of widget. The pointer does not follow the widget's
// lifetime, so use the object while the control exists.
ListControl::ListControl(CWnd* control) : list_(control ? qobject_cast<QTreeWidget*>(control->GetWidget()) : nullptr) {}

void ListControl::InsertColumn(int index, const std::string& heading, int width) {
    if (!list_) return;
    QTreeWidgetItem* header = list_->headerItem();
    // A new list has the one unnamed column of the widget; the first column inserted takes
    // its place instead of pushing it aside.
    const int count = list_->property("kvColumnsInserted").toBool() ? list_->columnCount() : 0;
    list_->setProperty("kvColumnsInserted", true);
    // With two columns, an index of 5 becomes 2 and the new column is the last.
    if (index > count) index = count;
    QStringList headings;
    // The headings are collected and set again as a whole, with the new one in between. Row texts
    // and the widths of other columns stay with their column numbers, so insert columns before
    // filling rows.
    for (int i = 0; i < count; ++i) headings << header->text(i);
    headings.insert(index, FromCp1252(heading));
    list_->setColumnCount(count + 1);
    list_->setHeaderLabels(headings);
    for (int i = 0; i <= count; ++i) header->setTextAlignment(i, Qt::AlignLeft | Qt::AlignVCenter);
    list_->header()->resizeSection(index, width);
    if (width == 0) list_->header()->resizeSection(index, 0);
}

void ListControl::SetHeaderVisible(bool visible) {
    if (list_) list_->setHeaderHidden(!visible);
}

int ListControl::ColumnWidth(int index) const { return list_ ? list_->header()->sectionSize(index) : 0; }

void ListControl::SetColumnWidth(int index, int width) {
    if (list_) list_->header()->resizeSection(index, width);
}

int ListControl::InsertItem(int index, const std::string& text) {
    if (!list_) return -1;
    const int count = list_->topLevelItemCount();
    // A negative index appends too. The row's real index is returned, which the caller needs for
    // SetItemText and SetItemData.
    if (index < 0 || index > count) index = count;
    auto* item = new QTreeWidgetItem;
    item->setText(0, FromCp1252(text));
    list_->insertTopLevelItem(index, item);
    return index;
}

void ListControl::SetItemText(int item, int column, const std::string& text) {
    if (QTreeWidgetItem* i = list_ ? list_->topLevelItem(item) : nullptr) i->setText(column, FromCp1252(text));
}

std::string ListControl::ItemText(int item, int column) const {
    QTreeWidgetItem* i = list_ ? list_->topLevelItem(item) : nullptr;
    return i ? Utf8ToCp1252(i->text(column).toStdString()) : std::string();
}

void ListControl::SetItemTextUtf8(int item, int column, const std::string& utf8) {
    if (QTreeWidgetItem* i = list_ ? list_->topLevelItem(item) : nullptr) i->setText(column, QString::fromStdString(utf8));
}

std::string ListControl::ItemTextUtf8(int item, int column) const {
    QTreeWidgetItem* i = list_ ? list_->topLevelItem(item) : nullptr;
    return i ? i->text(column).toStdString() : std::string();
}

void ListControl::SetItemData(int item, std::intptr_t data) {
    if (QTreeWidgetItem* i = list_ ? list_->topLevelItem(item) : nullptr)
        i->setData(0, kItemDataRole, QVariant::fromValue<qlonglong>(data));
}

std::intptr_t ListControl::ItemData(int item) const {
    QTreeWidgetItem* i = list_ ? list_->topLevelItem(item) : nullptr;
    // A row without data reads as 0, the same as a row whose data is 0.
    return i ? static_cast<std::intptr_t>(i->data(0, kItemDataRole).toLongLong()) : 0;
}

int ListControl::ItemCount() const { return list_ ? list_->topLevelItemCount() : 0; }

void ListControl::DeleteAllItems() {
    if (list_) list_->clear();
}

int ListControl::SelectedItem() const {
    if (!list_) return -1;
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
}

void ListControl::SelectItem(int item) {
    if (!list_) return;
    QTreeWidgetItem* i = list_->topLevelItem(item);
    // Whatever index has no row clears the selection, not just -1; the current row is left as it
    // was.
    if (!i) {
        list_->clearSelection();
        return;
    }
    list_->setCurrentItem(i);
    // Whether making a row current also selects it depends on the widget's selection mode, so the
    // selection is set explicitly.
    i->setSelected(true);
}

void ListControl::EnsureVisible(int item) {
    if (QTreeWidgetItem* i = list_ ? list_->topLevelItem(item) : nullptr) list_->scrollToItem(i);
}

void ListControl::Scroll(int dy) {
    // The scroll bar limits the value to its range, so a large step stops at the end; a negative
    // dy scrolls up.
    if (list_) list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->value() + dy);
}

// The fixed width less the frame: right before the list is first shown as later.
int ListControl::ClientWidth() const { return list_ ? list_->width() - 2 * list_->frameWidth() : 0; }
void ListControl::SetWidth(int width) {
    if (!list_) return;
    // Equal limits stop the layout from changing the width, and the resize applies it at once.
    // With a width of 200 and a frame of 1, ClientWidth then gives 198.
    list_->setMinimumWidth(width);
    list_->setMaximumWidth(width);
    list_->resize(width, list_->height());
}

void ListControl::SetFont(const CFont& font) {
    if (!list_) return;
    list_->setFont(font.font);
    list_->header()->setFont(font.font);
}

// A digit's width: the lists hold numbers and times, which the font's mean width cuts off.
int ListControl::AverageCharWidth() const { return list_ ? list_->fontMetrics().horizontalAdvance(QLatin1Char('0')) : 0; }
int ListControl::LineHeight() const { return list_ ? list_->fontMetrics().height() : 0; }

}  // namespace platform::ui
