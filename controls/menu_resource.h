#pragma once
// The command resources of the main window, kept as text under resources/menus/: pop-up menus
// (MENU), tool-bar button lists (TOOLBAR) and shortcut tables (ACCELERATORS); and the
// commands' status-bar prompts from the string table. Parsed once from the texts compiled into
// the program. Texts are code page 1252.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace controls {

// Item states, as the menu functions of the system know them.
enum : platform::UINT { MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10 };

struct MenuItemData {
    platform::UINT id = 0;    // the command; 0 for separators and submenus
    std::string text;         // with '\t' before the shortcut text and '&' before the mnemonic
    bool separator = false;
    bool popup = false;       // a submenu: its items follow
    platform::UINT state = 0; // MF_GRAYED, MF_DISABLED, MF_CHECKED
    bool utf8 = false;        // text in UTF-8, shown as it is (a window's title), else 1252 and translated
    std::vector<MenuItemData> items;
};

struct MenuData {
    platform::UINT id = 0;
    std::vector<MenuItemData> items;
};

struct ToolBarData {
    std::vector<platform::UINT> ids;  // buttons in order; 0 = separator
    std::vector<platform::UINT> resourceIds;
};

struct AcceleratorEntry {
    std::string keys;  // "Ctrl+Shift+C", "F12", "-"
    platform::UINT command = 0;
};

struct AcceleratorTable {
    platform::UINT id = 0;
    std::vector<AcceleratorEntry> entries;
};

struct CommandResources {
    std::vector<MenuData> menus;
    std::vector<ToolBarData> toolBars;
    std::vector<AcceleratorTable> accelerators;
};

// Parses one resource text (UTF-8) and adds what it holds; false with a message naming the line
// on a mistake.
bool ParseCommandResources(std::string_view text, CommandResources* resources, std::string* error);

// The resources of the program (every file under resources/menus/).
const CommandResources& ProgramCommandResources();
const MenuData* FindMenuResource(platform::UINT id);
const ToolBarData* FindToolBarResource(platform::UINT id);
const AcceleratorTable* FindAcceleratorTable(platform::UINT id);

// Every command id of a menu, submenus included, in menu order.
std::vector<platform::UINT> MenuCommandIds(const MenuData& menu);

// The status-bar prompt of a command: its string-table text up to the first line break
// (written "\n" in the table); empty when the command has none.
std::string CommandPrompt(platform::UINT id);

}  // namespace controls
