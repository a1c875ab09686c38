/*
 * Turns the text of dialog tables into DialogTemplate records and keeps the registered ones by id.
 * ParseDialogTemplates reads line by line: it splits a line at its bars, converts the words with
 * the small helpers below, and fills the dialog that is open between its DIALOG and END lines.
 * Parsing does not register anything; the caller passes each result to RegisterDialogTemplate,
 * after which FindDialogTemplate can return it. The registry is shared by the whole process and
 * guarded by a mutex, while the parser works only on what it is given.
 */
#include "platform/ui/dialog_template.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/codepage.h"
#include "platform/message_box.h"

namespace platform::ui {
namespace {

// The cast to unsigned char matters: the text is UTF-8, and isspace is undefined for the negative
// values its bytes may have as plain char.
std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Empty fields are kept, so "5 | edit |" gives "5", "edit" and "". The result has at least one
// element, which is why the parser may read f[0] unchecked. A bar cannot be escaped, so no field
// can contain one.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        out.push_back(Trim(std::string_view(line).substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// Accepts -1 to 65535 and leaves *out alone on failure. Callers that need a narrower range test it
// themselves. A number too large for long is clamped by strtol and so fails the range test too.
bool ParseNumber(const std::string& s, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end || v < -1 || v > 65535) return false;
    *out = static_cast<int>(v);
    return true;
}

// One set of hints serves dialogs, groups and controls. A known hint is accepted on each of them,
// but only the fields the parser copies there count: "hidden" on a control parses and changes
// nothing.
struct Hints {
    int column = 0;
    bool same = false, set = false, isDefault = false, bottom = false, hidden = false, noCaption = false;
    bool upper = false, lines = false;
    int chars = 0, rows = 0;
};

bool ParseHints(const std::string& text, Hints* h, std::string* bad) {
    std::istringstream words(text);
    std::string w;
    while (words >> w) {
        int n = 0;
        // Columns are written from 1 and stored from 0, so "col=2" gives 1. A bad number, as in
        // "col=0", fails this test, falls through the chain and is reported as an unknown hint.
        if (w.rfind("col=", 0) == 0 && ParseNumber(w.substr(4), &n) && n >= 1) h->column = n - 1;
        else if (w.rfind("chars=", 0) == 0 && ParseNumber(w.substr(6), &n) && n >= 1) h->chars = n;
        else if (w.rfind("rows=", 0) == 0 && ParseNumber(w.substr(5), &n) && n >= 1) h->rows = n;
        else if (w == "upper") h->upper = true;
        else if (w == "lines") h->lines = true;
        else if (w == "same") h->same = true;
        else if (w == "set") h->set = true;
        else if (w == "default") h->isDefault = true;
        else if (w == "bottom") h->bottom = true;
        else if (w == "hidden") h->hidden = true;
        else if (w == "nocaption") h->noCaption = true;
        else {
            *bad = w;
            return false;
        }
    }
    return true;
}

// Both scroll bar words give the same kind; the parser takes the direction from the word itself.
bool KindOf(const std::string& word, ControlKind* kind) {
    static const std::map<std::string, ControlKind> kinds = {
        {"label", ControlKind::Label}, {"edit", ControlKind::Edit},   {"number", ControlKind::Number},
        {"check", ControlKind::Check}, {"radio", ControlKind::Radio}, {"button", ControlKind::Button},
        {"combo", ControlKind::Combo}, {"list", ControlKind::List},     {"hscroll", ControlKind::ScrollBar},
        {"vscroll", ControlKind::ScrollBar}, {"picture", ControlKind::Picture},
    };
    auto it = kinds.find(word);
    if (it == kinds.end()) return false;
    *kind = it->second;
    return true;
}

std::string Text(const std::string& utf8) { return Utf8ToCp1252(utf8); }

struct Registry {
    std::mutex m;
    std::map<UINT, std::unique_ptr<DialogTemplate>> templates;
};

// Created on first use and never freed, so the templates stay reachable even while static objects
// are being destroyed at exit.
Registry& Templates() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

// On failure the templates appended so far stay in the vector, including the one being filled.
// error may be null.
bool ParseDialogTemplates(std::string_view text, std::vector<DialogTemplate>* templates, std::string* error) {
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNo = 0;
    DialogTemplate* current = nullptr;
    auto fail = [&](const std::string& what) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        const auto f = Fields(trimmed);
        if (f[0].rfind("DIALOG ", 0) == 0) {
            // Refusing a nested DIALOG also protects current: it points into the vector, and
            // push_back, which may move the elements, runs only while no dialog is open.
            if (current) return fail("DIALOG inside a dialog (END missing)");
            int id = 0;
            if (!ParseNumber(Trim(f[0].substr(7)), &id) || id <= 0) return fail("bad template id");
            Hints h;
            std::string bad;
            if (f.size() > 2 && !ParseHints(f[2], &h, &bad)) return fail("unknown hint '" + bad + "'");
            templates->push_back({});
            current = &templates->back();
            current->id = static_cast<UINT>(id);
            current->caption = f.size() > 1 ? Text(f[1]) : std::string();
            current->hidden = h.hidden;
            current->noCaption = h.noCaption;
            continue;
        }
        if (!current) return fail("outside of a DIALOG");
        if (f[0] == "END") {
            current = nullptr;
            continue;
        }
        if (f[0].rfind("GROUP ", 0) == 0) {
            Hints h;
            std::string bad;
            if (f.size() > 1 && !ParseHints(f[1], &h, &bad)) return fail("unknown hint '" + bad + "'");
            current->groups.push_back({Text(Trim(f[0].substr(6))), h.column});
            continue;
        }
        if (f.size() < 3 || f.size() > 5) return fail("a control needs id | kind | text [| group [| hint]]");
        DialogControl c;
        // Only a dash stands for no id; a written "-1" passes ParseNumber but is refused by the
        // sign test.
        if (f[0] == "-") c.id = -1;
        else if (!ParseNumber(f[0], &c.id) || c.id < 0) return fail("bad control id '" + f[0] + "'");
        if (!KindOf(f[1], &c.kind)) return fail("unknown kind '" + f[1] + "'");
        c.text = Text(f[2]);
        c.vertical = f[1] == "vscroll";
        if (f.size() > 3) c.group = Text(f[3]);
        Hints h;
        std::string bad;
        if (f.size() > 4 && !ParseHints(f[4], &h, &bad)) return fail("unknown hint '" + bad + "'");
        c.column = h.column;
        c.sameRow = h.same;
        c.newSet = h.set;
        c.chars = h.chars;
        c.rows = h.rows;
        c.upperCase = h.upper;
        c.multiLine = h.lines;
        c.defaultButton = h.isDefault;
        c.bottom = h.bottom || (c.kind == ControlKind::Button && (c.id == IDOK || c.id == IDCANCEL));
        if (c.id == -1 && c.kind != ControlKind::Label && c.kind != ControlKind::Picture)
            return fail("only a label or a picture may go without an id");
        // The number is only checked here; the control keeps it as text.
        int pictureId = 0;
        if (c.kind == ControlKind::Picture && (!ParseNumber(c.text, &pictureId) || pictureId <= 0))
            return fail("a picture's text is its bitmap id");
        // Runs before the control is added, so it is not compared with itself. Controls without an
        // id may repeat.
        for (const DialogControl& other : current->controls)
            if (c.id >= 0 && other.id == c.id) return fail("control id " + f[0] + " used twice");
        // A group not declared by a GROUP line is created by the first control that names it and
        // takes that control's column. Later controls do not change the column. Both names are
        // compared after conversion to 1252.
        if (!c.group.empty()) {
            bool known = false;
            for (const DialogGroup& g : current->groups) known = known || g.name == c.group;
            if (!known) current->groups.push_back({c.group, c.column});
        }
        current->controls.push_back(std::move(c));
    }
    if (current) return fail("END missing at the end");
    return true;
}

void RegisterDialogTemplate(DialogTemplate dialogTemplate) {
    Registry& r = Templates();
    std::lock_guard lock(r.m);
    // The key is copied first because the right side of the assignment, with its move, is
    // evaluated before the subscript.
    const UINT id = dialogTemplate.id;
    // Replacing destroys the former template, so pointers found earlier for this id must no longer
    // be used; those for other ids stay valid.
    r.templates[id] = std::make_unique<DialogTemplate>(std::move(dialogTemplate));
}

// The lock covers the lookup only. The registry keeps ownership of the result, which is null for
// an unknown id.
const DialogTemplate* FindDialogTemplate(UINT id) {
    Registry& r = Templates();
    std::lock_guard lock(r.m);
    auto it = r.templates.find(id);
    return it == r.templates.end() ? nullptr : it->second.get();
}

}  // namespace platform::ui
