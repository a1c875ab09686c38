/*
 * Turns the line-based bar texts into templates and finds a template by id. The parser cuts the
 * text into lines, opens a template at BAR, adds one row for each ROW or WIDE line and closes it
 * at END; the first mistake ends the parse with its line number. The lookup parses the embedded
 * texts on its first call and searches the kept list from then on.
 */
#include "controls/bar_template.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/embedded_resources.h"

namespace controls {
namespace {

// The result is a view into the caller's text, so it lives only as long as that text does.
// Carriage returns are cut at the end only, which lets files with CR LF line ends parse like the
// others.
std::string_view BarTrimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool ParseNumber(std::string_view s, int* value) {
    // Nine digits at most, so the largest value, 999,999,999, fits an int and the sum below cannot
    // overflow. A sign fails as a non-digit, and on failure the caller's value stays as it was.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// There is always one part more than there are separators: "a||b" gives "a", "" and "b", and an
// empty text gives one empty part. Callers decide what an empty part means.
std::vector<std::string_view> Split(std::string_view s, char separator) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t at = s.find(separator);
        out.push_back(BarTrimmed(s.substr(0, at)));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return out;
}

bool BarFail(std::string* error, int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

}  // namespace

int BarTemplate::Columns() const {
    // Starting at 1 gives a bar of only wide rows, or of none, one column.
    int columns = 1;
    for (const BarRow& r : rows)
        if (!r.wide) columns = std::max(columns, static_cast<int>(r.cells.size()));
    return columns;
}

std::vector<int> BarTemplate::ControlIds() const {
    std::vector<int> ids;
    for (const BarRow& r : rows)
        for (const BarCell& c : r.cells)
            if (c.id >= 0) ids.push_back(c.id);
    return ids;
}

bool ParseBarTemplates(std::string_view text, std::vector<BarTemplate>* templates, std::string* error) {
    bool open = false;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = BarTrimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        if (!open) {
            if (line.rfind("BAR ", 0) != 0) return BarFail(error, lineNumber, "BAR expected");
            BarTemplate t;
            for (std::string_view w : Split(line.substr(4), ' ')) {
                // Several blanks between ids leave empty parts, which are no mistake here.
                if (w.empty()) continue;
                int id = 0;
                if (!ParseNumber(w, &id)) return BarFail(error, lineNumber, "bad template id");
                t.templateIds.push_back(static_cast<platform::UINT>(id));
            }
            if (t.templateIds.empty()) return BarFail(error, lineNumber, "template id missing");
            // The template joins the list before its rows are read, so a later mistake leaves it
            // there, partly filled.
            templates->push_back(std::move(t));
            open = true;
            continue;
        }
        if (line == "END") {
            open = false;
            continue;
        }
        BarRow row;
        if (line.rfind("WIDE ", 0) == 0) {
            const auto parts = Split(line.substr(5), '|');
            BarCell cell;
            if (parts.size() != 2 || !ParseNumber(parts[0], &cell.id))
                return BarFail(error, lineNumber, "'WIDE <id> | <text>' expected");
            cell.text = platform::Utf8ToCp1252(parts[1]);
            row.wide = true;
            row.cells.push_back(std::move(cell));
        } else if (line.rfind("ROW ", 0) == 0) {
            for (std::string_view c : Split(line.substr(4), '|')) {
                BarCell cell;
                // "ROW 12 Start | . | 13" gives three cells: id 12 with the text "Start", an empty
                // place that keeps id -1, and id 13 without text. An empty part is refused as a
                // bad id; only the dot marks an empty place.
                if (c != ".") {
                    const std::size_t blank = c.find(' ');
                    if (!ParseNumber(c.substr(0, blank), &cell.id)) return BarFail(error, lineNumber, "bad control id");
                    if (blank != std::string_view::npos) cell.text = platform::Utf8ToCp1252(BarTrimmed(c.substr(blank)));
                }
                row.cells.push_back(std::move(cell));
            }
        } else {
            return BarFail(error, lineNumber, "ROW, WIDE or END expected");
        }
        templates->back().rows.push_back(std::move(row));
    }
    if (open) return BarFail(error, lineNumber, "END missing");
    return true;
}

const BarTemplate* FindBarTemplate(platform::UINT id) {
    // Built once and not changed afterwards, so the returned pointers stay valid while the program
    // runs. If two templates share an id, the earlier one is found.
    static const std::vector<BarTemplate> templates = [] {
        std::vector<BarTemplate> t;
        platform::ParseEmbeddedFolder("bars/", [&](std::string_view text, std::string* error) {
            return ParseBarTemplates(text, &t, error);
        });
        return t;
    }();
    for (const BarTemplate& t : templates)
        if (std::find(t.templateIds.begin(), t.templateIds.end(), id) != t.templateIds.end()) return &t;
    return nullptr;
}

}  // namespace controls
