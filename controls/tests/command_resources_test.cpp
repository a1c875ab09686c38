// The command resources as text: menus, tool bars, shortcut tables and bar templates, and the
// program's own ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controls/bar_template.h"
#include "controls/menu_resource.h"

using controls::CommandResources;
using controls::MenuData;
using controls::MenuItemData;
using platform::UINT;

namespace {

// Tallies how often each command id turns up across the given menus, so an id listed in two menus
// comes back with 2. A menu number that isn't found is reported as a failure and skipped, and the
// remaining menus are still counted.
std::map<UINT, int> CountIds(const std::vector<UINT>& menus) {
    std::map<UINT, int> count;
    for (UINT m : menus) {
        const MenuData* data = controls::FindMenuResource(m);
        EXPECT_NE(data, nullptr) << "menu " << m;
        // EXPECT_NE only records the failure and lets the function run on, so this check is what
        // keeps the null pointer from being dereferenced below. The ASSERT macros can't be used
        // here because they need a function returning void.
        if (!data) continue;
        for (UINT id : controls::MenuCommandIds(*data)) ++count[id];
    }
    return count;
}

// Unlike CountIds, a missing menu gives an empty set and no test failure, and repeated ids
// collapse into one. Callers use it for membership, not for finding duplicates.
std::set<UINT> IdsOf(UINT menu) {
    const MenuData* data = controls::FindMenuResource(menu);
    std::set<UINT> ids;
    if (data)
        for (UINT id : controls::MenuCommandIds(*data)) ids.insert(id);
    return ids;
}

}  // namespace

TEST(CommandResourcesTest, ParsesMenusWithSubmenusSeparatorsAndShortcutTexts) {
    CommandResources r;
    std::string error;
    // The doubled backslash puts a backslash and a t into the resource text, which the parser
    // itself has to turn into a tab. The literal is split after \x9F because the following e is a
    // hex digit and would otherwise be read as part of the escape.
    ASSERT_TRUE(controls::ParseCommandResources(
        "# a comment\n"
        "MENU 7\n"
        "  57601 | &Open...\\tCTRL+O\n"
        "  -\n"
        "  POPUP | Mammography\n"
        "    33056 | Mammo C | C | M | M\\tF7\n"
        "  END\n"
        "  33059 | Gr\xC3\xB6\xC3\x9F""e\n"
        "END\n"
        "TOOLBAR 5 4\n57601\n-\n33010\nEND\n"
        "ACCELERATORS 2\nCtrl+Shift+C | 32998\n- | 32955\nEND\n",
        &r, &error))
        << error;
    ASSERT_EQ(r.menus.size(), 1u);
    const MenuData& m = r.menus[0];
    EXPECT_EQ(m.id, 7u);
    // The four are the first command, the separator, the pop-up and the last command. The pop-up's
    // own entry is nested under items[2] and doesn't count here.
    ASSERT_EQ(m.items.size(), 4u);
    EXPECT_EQ(m.items[0].id, 57601u);
    EXPECT_EQ(m.items[0].text, "&Open...\tCTRL+O");
    EXPECT_TRUE(m.items[1].separator);
    EXPECT_TRUE(m.items[2].popup);
    ASSERT_EQ(m.items[2].items.size(), 1u);
    // Only the first bar divides id from text; later bars belong to the text.
    EXPECT_EQ(m.items[2].items[0].text, "Mammo C | C | M | M\tF7");
    // The input is UTF-8, two bytes for each of the two special letters: C3 B6 becomes F6 and C3
    // 9F becomes DF.
    EXPECT_EQ(m.items[3].text, "Gr\xF6\xDF" "e");  // code page 1252
    // The ids come in menu order with a pop-up's commands in its place; the separator and the
    // pop-up itself add none.
    EXPECT_EQ(controls::MenuCommandIds(m), (std::vector<UINT>{57601, 33056, 33059}));
    ASSERT_EQ(r.toolBars.size(), 1u);
    EXPECT_EQ(r.toolBars[0].resourceIds, (std::vector<UINT>{5, 4}));
    // A "-" line in a tool bar is stored as id 0, so code that walks the ids has to skip zeros.
    EXPECT_EQ(r.toolBars[0].ids, (std::vector<UINT>{57601, 0, 33010}));
    ASSERT_EQ(r.accelerators.size(), 1u);
    EXPECT_EQ(r.accelerators[0].entries[0].keys, "Ctrl+Shift+C");
    EXPECT_EQ(r.accelerators[0].entries[0].command, 32998u);
    // In a shortcut table "-" is an ordinary value of the keys column and its command is kept,
    // unlike in menus and tool bars, where it separates.
    EXPECT_EQ(r.accelerators[0].entries[1].keys, "-");
}

TEST(CommandResourcesTest, MistakesNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"MENU 1\n12x | Open\nEND\n", "line 2: bad command id"},
        {"MENU 1\n57601 |\nEND\n", "line 2: item without text"},
        {"MENU 1\n57601 Open\nEND\n", "line 2: '<id> | <text>' expected"},
        {"MENU 1\n57601 | Open\n", "line 2: END missing"},
        {"FOO 1\n", "line 1: MENU, TOOLBAR or ACCELERATORS expected"},
        {"TOOLBAR 5\nabc\nEND\n", "line 2: bad button id"},
        {"ACCELERATORS 2\nCtrl+O\nEND\n", "line 2: '<keys> | <id>' expected"},
    };
    // Result and message are new for each case, so nothing left by one case can satisfy the next.
    for (const Case& c : cases) {
        CommandResources r;
        std::string error;
        EXPECT_FALSE(controls::ParseCommandResources(c.text, &r, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(CommandResourcesTest, EveryCommandSitsInExactlyOnePopupOfTheMenuBar) {
    // The pop-ups of the menu bar in the full configuration: each command once.
    for (const auto& [id, n] : CountIds({30, 31, 32, 310, 34, 35, 36, 37, 38, 39}))
        EXPECT_EQ(n, 1) << "command " << id << " appears " << n << " times";
    // The alternatives (X-ray and viewer File menu, Filter and Settings outside installation)
    // hold no command twice and none that the full configuration lacks.
    const std::set<UINT> full = [] {
        std::set<UINT> all;
        for (UINT m : {30u, 31u, 32u, 310u, 34u, 35u, 36u, 37u, 38u, 39u})
            for (UINT id : IdsOf(m)) all.insert(id);
        return all;
    }();
    // Here 309, 33 and 40 stand in for 30, 310 and 39 of the full list. The check goes one way: a
    // command that only the full configuration has is no failure.
    for (const auto& [id, n] : CountIds({309, 31, 32, 33, 34, 35, 36, 37, 38, 40})) {
        EXPECT_EQ(n, 1) << "command " << id;
        EXPECT_TRUE(full.count(id)) << "command " << id;
    }
    // Every item has a text.
    for (UINT m : {30u, 309u, 31u, 32u, 33u, 310u, 34u, 35u, 36u, 37u, 38u, 39u, 40u}) {
        // Walks the menu tree with an explicit stack, so items at any depth are reached. Pop-ups
        // are tested for a caption too; only separators are exempt.
        std::vector<const MenuItemData*> stack;
        for (const MenuItemData& i : controls::FindMenuResource(m)->items) stack.push_back(&i);
        while (!stack.empty()) {
            const MenuItemData* i = stack.back();
            stack.pop_back();
            if (!i->separator) {
                EXPECT_FALSE(i->text.empty()) << "menu " << m;
            }
            for (const MenuItemData& c : i->items) stack.push_back(&c);
        }
    }
}

TEST(CommandResourcesTest, ToolBarAndShortcutsOfTheProgram) {
    // The four image sizes share one button list; its commands sit in the menus.
    const controls::ToolBarData* bar = controls::FindToolBarResource(5);
    ASSERT_NE(bar, nullptr);
    // Compares addresses: the numbers must lead to the same object, not to equal copies.
    for (UINT id : {4u, 6u, 7u}) EXPECT_EQ(controls::FindToolBarResource(id), bar);
    std::set<UINT> menuIds;
    for (UINT m : {30u, 31u, 32u, 310u, 34u, 35u, 36u, 37u, 38u, 39u})
        for (UINT id : IdsOf(m)) menuIds.insert(id);
    for (UINT id : bar->ids)
        if (id) {
            EXPECT_TRUE(menuIds.count(id)) << "tool-bar command " << id;
        }
    // The tool bar carries the commands the mode and the mail setting replace.
    EXPECT_NE(std::find(bar->ids.begin(), bar->ids.end(), 32997u), bar->ids.end());
    EXPECT_NE(std::find(bar->ids.begin(), bar->ids.end(), 32992u), bar->ids.end());

    const controls::AcceleratorTable* keys = controls::FindAcceleratorTable(2);
    ASSERT_NE(keys, nullptr);
    std::set<std::string> seen;
    for (const controls::AcceleratorEntry& e : keys->entries) {
        // insert returns false in second when the keys are already in the set. The comparison is
        // by exact spelling.
        EXPECT_TRUE(seen.insert(e.keys).second) << "keys " << e.keys << " given twice";
        // Keys that no menu shows: closing the image, the parameter panel, Esc, the series
        // keys Up and Down and the previous and next image (PageUp, PageDown; bar buttons), the
        // corner moves of all images, the collimation field search.
        if (e.command != 32998 && e.command != 10027 && e.command != 33113 && e.command != 33118 &&
            e.command != 33119 && e.command != 1765 && e.command != 1766 && e.command != 33025 &&
            (e.command < 33044 || e.command > 33047)) {
            // The range excepted above is inclusive: 33044 and 33047 are both let through, while
            // 33048 would have to be in a menu.
            EXPECT_TRUE(menuIds.count(e.command)) << "shortcut " << e.keys;
        }
    }
}

// Every key the program's commands are documented with runs that command.
TEST(CommandResourcesTest, EveryDocumentedKeyRunsItsCommand) {
    const struct {
        const char* keys;
        UINT command;
    } documented[] = {
        {"Ctrl+O", 57601},  {"Ctrl+S", 57604},       {"Ctrl+V", 57637},       {"Ctrl+D", 32840},
        {"Ctrl+N", 32939},  {"Ctrl+8", 32831},       {"Ctrl+2", 32834},       {"Ctrl+6", 32830},
        {"Ctrl+Z", 32936},  {"Ctrl+P", 33010},       {"Ctrl+Shift+P", 33043}, {"Ctrl+R", 32796},
        {"Ctrl+U", 32846},  {"Ctrl+B", 10027},       {"Ctrl+L", 10006},       {"Ctrl+T", 32848},
        {"Ctrl+Shift+C", 32998}, {"Ctrl+Shift+V", 33026}, {"Ctrl+Shift+S", 33025}, {"Shift+V", 32997},
        {"Shift+M", 32906}, {"Shift+B", 32947},      {"Shift+C", 32953},      {"Shift+F", 32933},
        {"Shift+G", 32807}, {"Shift+N", 32800},      {"Alt+O", 33024},        {"Alt+Return", 32957},
        {"F1", 32864},      {"F2", 32794},           {"F3", 32795},           {"F5", 33054},
        {"F6", 33055},      {"F7", 33056},           {"F8", 33057},           {"F9", 32885},
        {"F12", 33059},     {"Esc", 33113},          {"PgUp", 1765},          {"PgDown", 1766},
        {"Ctrl+Right", 33044}, {"Ctrl+Up", 33045},   {"Ctrl+Down", 33046},    {"Ctrl+Left", 33047},
    };
    const controls::AcceleratorTable* keys = controls::FindAcceleratorTable(2);
    ASSERT_NE(keys, nullptr);
    for (const auto& d : documented) {
        // Spelling must match the table exactly, such as "PgUp" or "Alt+Return". Keys in the table
        // that this list lacks go unnoticed.
        auto e = std::find_if(keys->entries.begin(), keys->entries.end(),
                              [&](const controls::AcceleratorEntry& a) { return a.keys == d.keys; });
        // Has to be an ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(e, keys->entries.end()) << d.keys << " is missing";
        EXPECT_EQ(e->command, d.command) << d.keys;
    }
}

TEST(CommandResourcesTest, PromptIsTheTextBeforeTheLineBreak) {
    EXPECT_EQ(controls::CommandPrompt(32933), "Organ-specific filters");
    EXPECT_EQ(controls::CommandPrompt(32798), "Carries out a histogram alignment on the complete image.");
    // An id without a prompt yields an empty string.
    EXPECT_EQ(controls::CommandPrompt(1), "");
}

TEST(BarTemplateTest, ParsesRowsWideButtonsAndEmptyPlaces) {
    std::vector<controls::BarTemplate> t;
    std::string error;
    ASSERT_TRUE(controls::ParseBarTemplates("BAR 3 4\nROW 1 a | . | 7\nWIDE 2014 | Quit\nEND\n", &t, &error)) << error;
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].templateIds, (std::vector<UINT>{3, 4}));
    ASSERT_EQ(t[0].rows.size(), 2u);
    EXPECT_EQ(t[0].rows[0].cells.size(), 3u);
    EXPECT_EQ(t[0].rows[0].cells[0].text, "a");
    // A "." keeps its column but has no control, marked by id -1, and ControlIds leaves it out
    // below.
    EXPECT_EQ(t[0].rows[0].cells[1].id, -1);
    EXPECT_EQ(t[0].rows[0].cells[2].text, "");
    EXPECT_TRUE(t[0].rows[1].wide);
    EXPECT_EQ(t[0].Columns(), 3);
    EXPECT_EQ(t[0].ControlIds(), (std::vector<int>{1, 7, 2014}));
    EXPECT_FALSE(controls::ParseBarTemplates("BAR 3\nROW x\nEND\n", &t, &error));
    EXPECT_EQ(error, "line 2: bad control id");
    EXPECT_FALSE(controls::ParseBarTemplates("BAR 3\nROW 1 a\n", &t, &error));
    EXPECT_EQ(error, "line 2: END missing");
}

TEST(BarTemplateTest, TheThreeFamiliesOfTheLeftBar) {
    // Returning a set makes the comparisons independent of button order. A missing template fails
    // and yields an empty set.
    auto ids = [](UINT t) {
        const controls::BarTemplate* bar = controls::FindBarTemplate(t);
        EXPECT_NE(bar, nullptr) << t;
        std::vector<int> v = bar ? bar->ControlIds() : std::vector<int>();
        return std::set<int>(v.begin(), v.end());
    };
    const std::set<int> general = {32782, 32784, 32783, 32786, 32955, 32956, 32776, 11041, 11042, 1765, 1766, 32799,
                                   32933, 10027, 10010, 32836, 32838, 32833, 32857, 10008, 10007, 10009, 2014, 1928};
    const std::set<int> xray = {32782, 32784, 32783, 32776, 32777, 32772, 32799, 32786, 32780, 10010, 1580, 1581,
                                10008, 2014};
    // Equality works both ways, so an extra control fails just as a missing one does.
    for (UINT t : {111u, 112u, 113u, 114u, 119u, 120u, 121u, 122u}) EXPECT_EQ(ids(t), general) << t;
    for (UINT t : {109u, 115u, 116u, 117u, 118u, 123u, 124u, 125u, 126u}) EXPECT_EQ(ids(t), xray) << t;
    // Template 108: every control of the buttons but the zoom steps and the organ filter.
    const std::set<int> all = ids(108);
    for (int id : {32955, 32956, 32933}) EXPECT_FALSE(all.count(id));
    // These mix ids found only in the general set, only in the xray set, and two, 10029 and 32848,
    // found in neither.
    for (int id : {32777, 32772, 32780, 10029, 32848, 1580, 1581, 11041, 11042}) EXPECT_TRUE(all.count(id)) << id;
    EXPECT_EQ(controls::FindBarTemplate(999), nullptr);
}
