/*
 * Keeps a newest-first list of paths in memory and carries it to and from one section of an
 * INI-style text file. Add and Remove change the vector alone; the file changes only in WriteList,
 * which reads it again, leaves out the old section and appends a new one at the end. Both
 * directions split lines and recognise section headers through the same helpers, so they agree on
 * where the section starts and stops.
 */
#include "platform/ui/recent_file_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/whole_file.h"

namespace platform::ui {
namespace {

constexpr const char* kSection = "Recent File List";

std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Folds case byte by byte through the 1252 table, so accented letters match too; section names and
// keys are compared this way as well as paths.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Cp1252ToLower(static_cast<unsigned char>(a[i])) != Cp1252ToLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> ReadLines(const std::string& file) {
    std::vector<std::string> lines;
    std::FILE* f = OpenFile(file, "rb");
    if (!f) return lines;
    std::string line;
    // An int keeps the byte 0xFF, a letter in 1252, apart from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
}

bool IsSection(const std::string& line, std::string* name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    *name = Trim(std::string_view(t).substr(1, t.size() - 2));
    return true;
}

}  // namespace

CRecentFileList::CRecentFileList(int size) : size_(std::max(size, 0)) {}

void CRecentFileList::Add(const std::string& path) {
    if (path.empty() || size_ == 0) return;
    // The old entry goes before the new one is inserted: with size 3, adding B to A, B, C gives B,
    // A, C and nothing falls off the end.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const std::string& e) { return SameName(e, path); }),
                   entries_.end());
    entries_.insert(entries_.begin(), path);
    if (static_cast<int>(entries_.size()) > size_) entries_.resize(static_cast<std::size_t>(size_));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < static_cast<int>(entries_.size())) entries_.erase(entries_.begin() + index);
}

void CRecentFileList::ReadList(const std::string& profileFile) {
    entries_.clear();
    std::vector<std::string> byKey(static_cast<std::size_t>(size_));
    bool inSection = false;
    for (const std::string& line : ReadLines(profileFile)) {
        std::string name;
        if (IsSection(line, &name)) {
            inSection = SameName(name, kSection);
            continue;
        }
        const auto eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        const std::string key = Trim(std::string_view(line).substr(0, eq));
        // The key's number picks the slot, so the order of lines in the file does not matter: with
        // size 4, File3 fills slot 2 and File5 is ignored. A repeated key keeps its last value.
        for (int i = 0; i < size_; ++i)
            if (SameName(key, "File" + std::to_string(i + 1))) byKey[static_cast<std::size_t>(i)] = Trim(line.substr(eq + 1));
    }
    // The list ends at its first empty entry, as the framework reads it.
    for (const std::string& e : byKey) {
        // With File1 and File3 but no File2, only File1 is taken.
        if (e.empty()) break;
        entries_.push_back(e);
    }
}

bool CRecentFileList::WriteList(const std::string& profileFile) const {
    std::vector<std::string> out;
    bool inSection = false;
    for (const std::string& line : ReadLines(profileFile)) {
        std::string name;
        if (IsSection(line, &name)) inSection = SameName(name, kSection);
        // Drops the old header together with its keys, up to the next header.
        if (!inSection) out.push_back(line);
    }
    // Built in its place in the list: GCC 12 reports bogus bounds when a short string is
    // moved into the vector.
    out.emplace_back().append("[").append(kSection).append("]");
    for (std::size_t i = 0; i < entries_.size(); ++i) out.push_back("File" + std::to_string(i + 1) + "=" + entries_[i]);
    std::string text;
    for (const std::string& line : out) text.append(line).append("\n");
    return WriteWholeFile(profileFile, text);
}

}  // namespace platform::ui
