#pragma once
// The templates of the main window's left button bar, kept as text under resources/bars/: rows
// of picture buttons and text buttons that run across the bar. Parsed once from the texts
// compiled into the program. Texts are code page 1252.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace controls {

struct BarCell {
    int id = -1;       // -1: an empty place
    std::string text;  // the control's own text (may be empty)
};

struct BarRow {
    bool wide = false;  // one text button across the bar
    std::vector<BarCell> cells;
};

struct BarTemplate {
    std::vector<platform::UINT> templateIds;
    std::vector<BarRow> rows;
    int Columns() const;  // the widest row of picture buttons
    // The control ids in row order.
    std::vector<int> ControlIds() const;
};

// Parses one template text (UTF-8) and adds its templates; false with a message naming the line
// on a mistake.
bool ParseBarTemplates(std::string_view text, std::vector<BarTemplate>* templates, std::string* error);

// The template of an id among the program's (every file under resources/bars/), or nullptr.
const BarTemplate* FindBarTemplate(platform::UINT id);

}  // namespace controls
