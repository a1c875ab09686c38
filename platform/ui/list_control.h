#pragma once
// A report-view list of a dialog (template kind "list"), reached through its control: columns
// with headings and widths, rows of texts with one number of item data each, one selected row.
// Texts are code page 1252. A control that is not a list makes every call do nothing.
#include <cstdint>
#include <string>

#include "platform/ui/wnd.h"

class QTreeWidget;

namespace platform::ui {

class CFont;

class ListControl {
public:
    explicit ListControl(CWnd* control);
    bool Valid() const { return list_ != nullptr; }

    void InsertColumn(int index, const std::string& heading, int width);
    // A list of one column without headings looks like a plain list box.
    void SetHeaderVisible(bool visible);
    int ColumnWidth(int index) const;
    void SetColumnWidth(int index, int width);
    // Inserts a row before index (at the end when index is past it); the row's index.
    int InsertItem(int index, const std::string& text);
    void SetItemText(int item, int column, const std::string& text);
    std::string ItemText(int item, int column) const;
    // A cell's text in UTF-8, for a name with letters 1252 lacks.
    void SetItemTextUtf8(int item, int column, const std::string& utf8);
    std::string ItemTextUtf8(int item, int column) const;
    void SetItemData(int item, std::intptr_t data);
    std::intptr_t ItemData(int item) const;
    int ItemCount() const;
    void DeleteAllItems();
    // The selected row, -1 when none.
    int SelectedItem() const;
    // Selects the row (and makes it current); -1 clears the selection.
    void SelectItem(int item);
    void EnsureVisible(int item);
    // Scrolls by pixels downwards.
    void Scroll(int dy);
    int ClientWidth() const;
    // The list's outer width (its height stays); the dialog's layout keeps it.
    void SetWidth(int width);
    // The font of rows and headings; the list copies it.
    void SetFont(const CFont& font);
    int AverageCharWidth() const;
    int LineHeight() const;

private:
    QTreeWidget* list_ = nullptr;
};

}  // namespace platform::ui
