/*
 * Turns line-based text into menus, tool-bar button lists and shortcut tables, and looks them up
 * by id. ParseCommandResources reads the text in one pass, appending to the caller's
 * CommandResources, so several texts can build up one set. ProgramCommandResources does this once,
 * on first use, and keeps the result for the rest of the run; the Find functions search that set
 * and return pointers into it. Prompts take a separate path: CommandPrompt reads the string table,
 * not the parsed set.
 */
#include "controls/menu_resource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/message_text.h"
#include "platform/codepage.h"
#include "platform/embedded_resources.h"

namespace controls {
namespace {

// Strips '\r' only at the end, so lines ending in CR LF parse like those ending in LF. The result
// is a view into the caller's text and owns nothing.
std::string_view MenuTrimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Accepts decimal digits only, without a sign. The limit of nine digits keeps the largest value,
// 999999999, inside 32 bits, so the sum cannot wrap. On failure *id keeps its old value.
bool ParseId(std::string_view s, platform::UINT* id) {
    s = MenuTrimmed(s);
    if (s.empty() || s.size() > 9) return false;
    platform::UINT v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<platform::UINT>(c - '0');
    }
    *id = v;
    return true;
}

// "\t" in the file stands for the tab before the shortcut text.
std::string ItemText(std::string_view s) {
    // Only a backslash followed by 't' is replaced; other backslashes, including one at the very
    // end, are copied. Working on single bytes is sound because UTF-8 never uses these ASCII
    // values inside a longer character; the conversion to 1252 therefore comes last.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
            out += '\t';
            ++i;
        } else {
            out += s[i];
        }
    }
    return platform::Utf8ToCp1252(out);
}

// Runs of blanks count as one gap, because each round trims before it cuts. The words are views
// into s, so they live only as long as its text.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        s = MenuTrimmed(s);
        if (s.empty()) break;
        const std::size_t end = s.find_first_of(" \t");
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos) break;
        s.remove_prefix(end);
    }
    return out;
}

// Returns false in every case so that the parser can report and leave in one statement; error may
// be null.
bool MenuFail(std::string* error, int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Walks depth first, so a submenu's commands stand where the submenu itself stands. The submenu
// adds no id of its own.
void CollectIds(const std::vector<MenuItemData>& items, std::vector<platform::UINT>* out) {
    for (const MenuItemData& item : items) {
        if (item.popup) CollectIds(item.items, out);
        else if (!item.separator) out->push_back(item.id);
    }
}

}  // namespace

// The block variable decides how a line is read: outside a block only a header is accepted, inside
// one the lines are entries until END. What was added before a mistake stays in *resources.
bool ParseCommandResources(std::string_view text, CommandResources* resources, std::string* error) {
    enum class Block { None, Menu, ToolBar, Accelerators } block = Block::None;
    // The open menu and its open submenus, innermost last.
    std::vector<std::vector<MenuItemData>*> menuStack;
    // Blank and comment lines are counted too, so the number in a message matches the text.
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = MenuTrimmed(text.substr(0, end));
        // A last line without '\n' empties the text here and so ends the loop after it has been
        // handled.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // Skipping empty lines also guarantees that words[0] exists below.
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> words = Words(line);

        if (block == Block::None) {
            if (words[0] == "MENU" && words.size() == 2) {
                MenuData menu;
                if (!ParseId(words[1], &menu.id)) return MenuFail(error, lineNumber, "bad menu id");
                resources->menus.push_back(std::move(menu));
                // These pointers lead into vectors that could reallocate. They hold because no
                // menu is added while one is open, and items go only into the innermost list,
                // never into one that contains an open submenu.
                menuStack = {&resources->menus.back().items};
                block = Block::Menu;
            } else if (words[0] == "TOOLBAR" && words.size() >= 2) {
                ToolBarData bar;
                for (std::size_t i = 1; i < words.size(); ++i) {
                    platform::UINT id = 0;
                    if (!ParseId(words[i], &id)) return MenuFail(error, lineNumber, "bad tool-bar id");
                    bar.resourceIds.push_back(id);
                }
                resources->toolBars.push_back(std::move(bar));
                block = Block::ToolBar;
            } else if (words[0] == "ACCELERATORS" && words.size() == 2) {
                AcceleratorTable table;
                if (!ParseId(words[1], &table.id)) return MenuFail(error, lineNumber, "bad table id");
                resources->accelerators.push_back(std::move(table));
                block = Block::Accelerators;
            } else {
                return MenuFail(error, lineNumber, "MENU, TOOLBAR or ACCELERATORS expected");
            }
            continue;
        }

        if (line == "END") {
            // END closes the innermost submenu first; only with the menu's own list left does it
            // close the block. A menu with one submenu thus needs two END lines.
            if (block == Block::Menu && menuStack.size() > 1) {
                menuStack.pop_back();
                continue;
            }
            block = Block::None;
            menuStack.clear();
            continue;
        }

        switch (block) {
            case Block::Menu: {
                if (line == "-") {
                    MenuItemData sep;
                    sep.separator = true;
                    menuStack.back()->push_back(std::move(sep));
                    break;
                }
                // The first '|' separates, so an item's text may itself contain one.
                const std::size_t bar = line.find('|');
                if (bar == std::string_view::npos) return MenuFail(error, lineNumber, "'<id> | <text>' expected");
                const std::string_view head = MenuTrimmed(line.substr(0, bar));
                const std::string_view rest = MenuTrimmed(line.substr(bar + 1));
                MenuItemData item;
                item.text = ItemText(rest);
                if (head == "POPUP") {
                    item.popup = true;
                    menuStack.back()->push_back(std::move(item));
                    // Later lines go into the new submenu's list until its END. The item must
                    // already be in its parent's list, since the pointer has to refer to the
                    // stored copy.
                    menuStack.push_back(&menuStack.back()->back().items);
                    break;
                }
                // 0 is refused because it marks separators and submenus.
                if (!ParseId(head, &item.id) || item.id == 0) return MenuFail(error, lineNumber, "bad command id");
                if (item.text.empty()) return MenuFail(error, lineNumber, "item without text");
                menuStack.back()->push_back(std::move(item));
                break;
            }
            case Block::ToolBar: {
                platform::UINT id = 0;
                // A separator is stored as 0, which is why a written 0 is rejected as a button id.
                if (line == "-") id = 0;
                else if (!ParseId(line, &id) || id == 0) return MenuFail(error, lineNumber, "bad button id");
                resources->toolBars.back().ids.push_back(id);
                break;
            }
            case Block::Accelerators: {
                // The key "|" cannot be written; the last '|' separates the id.
                const std::size_t bar = line.rfind('|');
                AcceleratorEntry entry;
                if (bar == std::string_view::npos || !ParseId(line.substr(bar + 1), &entry.command))
                    return MenuFail(error, lineNumber, "'<keys> | <id>' expected");
                entry.keys = std::string(MenuTrimmed(line.substr(0, bar)));
                if (entry.keys.empty()) return MenuFail(error, lineNumber, "no keys");
                resources->accelerators.back().entries.push_back(std::move(entry));
                break;
            }
            case Block::None: break;
        }
    }
    // Reached with a block or submenu still open at the end of the text; the line named is the
    // last one read.
    if (block != Block::None) return MenuFail(error, lineNumber, "END missing");
    return true;
}

const CommandResources& ProgramCommandResources() {
    // A function-local static is initialised once, even with several threads calling, and is
    // const, so pointers into it stay valid.
    static const CommandResources resources = [] {
        CommandResources r;
        platform::ParseEmbeddedFolder("menus/", [&](std::string_view text, std::string* error) {
            return ParseCommandResources(text, &r, error);
        });
        return r;
    }();
    return resources;
}

// With duplicate ids the first one parsed wins; null when there is none.
const MenuData* FindMenuResource(platform::UINT id) {
    for (const MenuData& m : ProgramCommandResources().menus)
        if (m.id == id) return &m;
    return nullptr;
}

// A bar answers to each id on its TOOLBAR line, so one button list can serve several resource ids.
const ToolBarData* FindToolBarResource(platform::UINT id) {
    for (const ToolBarData& b : ProgramCommandResources().toolBars)
        if (std::find(b.resourceIds.begin(), b.resourceIds.end(), id) != b.resourceIds.end()) return &b;
    return nullptr;
}

const AcceleratorTable* FindAcceleratorTable(platform::UINT id) {
    for (const AcceleratorTable& t : ProgramCommandResources().accelerators)
        if (t.id == id) return &t;
    return nullptr;
}

std::vector<platform::UINT> MenuCommandIds(const MenuData& menu) {
    std::vector<platform::UINT> ids;
    CollectIds(menu.items, &ids);
    return ids;
}

std::string CommandPrompt(platform::UINT id) {
    const char* text = kv::LoadResString(id);
    if (!text) return {};
    std::string s = text;
    std::size_t cut = s.find('\n');
    const std::size_t escaped = s.find("\\n");
    // The break may be a real newline or the two characters backslash and 'n'; the earlier one
    // wins. "Open a file\nOpen" gives "Open a file" in either spelling.
    if (escaped != std::string::npos && (cut == std::string::npos || escaped < cut)) cut = escaped;
    if (cut != std::string::npos) s.resize(cut);
    return s;
}

}  // namespace controls
