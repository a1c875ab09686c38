// Every text the program shows has its German entry: the texts of the resources (menus,
// dialogs, bars, status prompts, string table) and those the code hands to the catalogue
// (T(...), Translate(...), and N_(...) for texts kept in tables), gathered as xgettext gathers
// them, must each be a msgid of the German catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "build_info.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = KV_SOURCE_DIR;

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, separator)) parts.push_back(Trim(part));
    if (!line.empty() && line.back() == separator) parts.emplace_back();
    return parts;
}

// The content lines of a resource file (no blank lines, no comments).
std::vector<std::string> ContentLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// Texts without a letter ("90°->", "100%") are the same in every language.
bool HasLetter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80 && std::isalpha(c); });
}

// The entries of a PO file (msgid to msgstr, C escapes decoded), the header's empty one left out.
std::map<std::string, std::string> PoEntries(const fs::path& file) {
    std::map<std::string, std::string> entries;
    std::ifstream in(file);
    std::string current, translation;
    bool inId = false, inStr = false;
    auto finish = [&] {
        if (!current.empty()) entries[current] = translation;
        current.clear();
        translation.clear();
        inId = inStr = false;
    };
    auto quoted = [](const std::string& s) {
        std::string out;
        const auto open = s.find('"');
        const auto close = s.rfind('"');
        if (open == std::string::npos || close <= open) return out;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (s[i] != '\\' || i + 1 >= close) {
                out += s[i];
                continue;
            }
            switch (s[++i]) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                default: out += s[i]; break;
            }
        }
        return out;
    };
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (line.rfind("msgid ", 0) == 0) {
            finish();
            inId = true;
            current = quoted(line);
        } else if (line.rfind("msgstr ", 0) == 0 && inId) {
            inId = false;
            inStr = true;
            translation = quoted(line);
        } else if (!line.empty() && line[0] == '"') {
            if (inId) current += quoted(line);
            else if (inStr) translation += quoted(line);
        } else if (!inId) {
            finish();
        }
    }
    finish();
    return entries;
}

// The msgids of a PO file.
std::set<std::string> PoMessageIds(const fs::path& file) {
    std::set<std::string> ids;
    for (const auto& [id, text] : PoEntries(file)) ids.insert(id);
    return ids;
}

struct Text {
    std::string text;
    std::string where;
};

void Add(std::vector<Text>* texts, const std::string& text, const std::string& where) {
    if (HasLetter(text)) texts->push_back({text, where});
}

// Menus: items and submenu titles; "\t" in the file is the tab before the shortcut.
void MenuTexts(std::vector<Text>* texts) {
    for (const std::string& line : ContentLines(kSource / "resources/menus/menus.txt")) {
        const auto bar = line.find('|');
        if (bar == std::string::npos) continue;
        std::string text = Trim(line.substr(bar + 1));
        // The tab as a character: GCC 12 at -O3 takes the replacement by a text for a copy beyond
        // any object's size (-Wstringop-overflow) where there is none.
        for (std::size_t at; (at = text.find("\\t")) != std::string::npos;) text.replace(at, 2, 1, '\t');
        Add(texts, text, "menus.txt");
    }
}

// Dialogs: captions, box titles and control texts.
void DialogTexts(std::vector<Text>* texts) {
    for (const auto& entry : fs::directory_iterator(kSource / "resources/dialogs")) {
        const std::string where = entry.path().filename().string();
        for (const std::string& line : ContentLines(entry.path())) {
            const std::vector<std::string> f = Split(line, '|');
            if (f.empty() || f[0] == "END") continue;
            if (f[0].rfind("DIALOG", 0) == 0) {
                if (f.size() > 1) Add(texts, f[1], where);
            } else if (f[0].rfind("GROUP", 0) == 0) {
                Add(texts, Trim(f[0].substr(5)), where);
            } else {
                if (f.size() > 2) Add(texts, f[2], where);
                if (f.size() > 3) Add(texts, f[3], where);
            }
        }
    }
}

// The left bars: "<control id> <text>" cells and wide text buttons.
void BarTexts(std::vector<Text>* texts) {
    for (const std::string& line : ContentLines(kSource / "resources/bars/left_bars.txt")) {
        std::vector<std::string> cells;
        if (line.rfind("ROW ", 0) == 0) cells = Split(line.substr(4), '|');
        else if (line.rfind("WIDE ", 0) == 0) cells = {Split(line.substr(5), '|').front() + " " + Split(line.substr(5), '|').back()};
        for (const std::string& cell : cells) {
            const auto blank = cell.find(' ');
            if (blank != std::string::npos) Add(texts, Trim(cell.substr(blank + 1)), "left_bars.txt");
        }
    }
}

// The string table: the status prompts (their part before "\n" is what the status bar shows)
// and the other strings, but for the code of the resources' language, which is no text.
void StringTableTexts(std::vector<Text>* texts) {
    for (const char* file : {"prompts.txt", "strings.txt"}) {
        for (const std::string& line : ContentLines(kSource / "resources/strings" / file)) {
            const auto bar = line.find('|');
            if (bar == std::string::npos) continue;
            if (Trim(line.substr(0, bar)) == "10074") continue;
            std::string text = Trim(line.substr(bar + 1));
            if (const auto cut = text.find("\\n"); cut != std::string::npos) text.resize(cut);
            Add(texts, text, file);
        }
    }
}

// The texts the code hands to the catalogue, gathered by xgettext from the program's sources
// (not the tests', not the outside programs').
std::vector<Text> CodeTexts(const fs::path& work) {
    std::vector<Text> texts;
    const fs::path list = work / "sources.txt";
    {
        std::ofstream out(list);
        for (const auto& top : fs::directory_iterator(kSource)) {
            const std::string name = top.path().filename().string();
            if (!top.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 || name == "demo-root" ||
                name == "outside" || name == "bench" || name == "resources" || name == "scripts" || name == "cmake")
                continue;
            for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
                const std::string leaf = it->path().filename().string();
                if (it->is_directory() && (leaf == "tests" || leaf == "testsupport")) {
                    it.disable_recursion_pending();
                    continue;
                }
                const std::string ext = it->path().extension().string();
                if (it->is_regular_file() && (ext == ".cpp" || ext == ".h")) out << it->path().string() << "\n";
            }
        }
    }
    const fs::path pot = work / "code.pot";
    platform::Process xgettext;
    platform::ProcessOptions o;
    // The coded boxes translate their English text and caption themselves, and so do the video
    // drivers' boxes.
    o.argv = {"xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=T", "--keyword=Translate",
              "--keyword=N_", "--keyword=ShowCodedMessage:2", "--keyword=ShowCodedMessage:3",
              "--keyword=LogCodedMessage:2", "--keyword=LogCodedMessage:3", "--keyword=ShowCodedText:3",
              "--keyword=LogCodedText:3", "--keyword=DriverMessage", "--keyword=GraphMessage",
              "--keyword=FailOpen", "--omit-header", "-f", list.string(), "-o", pot.string()};
    o.logFile = (work / "xgettext.log").string();
    EXPECT_TRUE(xgettext.Start(o)) << "xgettext (Debian package gettext) is needed";
    EXPECT_EQ(xgettext.Wait(120000), 0) << kvtest::ReadFileBytes((work / "xgettext.log").string());
    for (const std::string& id : PoMessageIds(pot)) Add(&texts, id, "code");
    return texts;
}

std::string Shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

void ExpectAllInCatalogue(const std::vector<Text>& texts, const std::set<std::string>& german) {
    std::set<std::string> missing;
    std::string report;
    for (const Text& t : texts) {
        if (german.count(t.text) || !missing.insert(t.text).second) continue;
        report += "  [" + t.where + "] \"" + Shown(t.text) + "\"\n";
    }
    EXPECT_TRUE(missing.empty()) << missing.size()
                                 << " texts have no entry in resources/lang/de/zqaqs_all-de.po:\n"
                                 << report;
}

}  // namespace

TEST(GermanCatalogueTest, ReaderTakesEscapesAndContinuedLines) {
    kvtest::TempFolder work;
    std::ofstream(work / "t.po") << "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\n"
                                 << "msgid \"\"\n\"two\\n\"\n\"lines\\tand a tab\"\nmsgstr \"x\"\n\n"
                                 << "#, c-format\nmsgid \"Info on %s\"\nmsgstr \"Info zu %s\"\n";
    const std::set<std::string> ids = PoMessageIds(work / "t.po");
    EXPECT_EQ(ids, (std::set<std::string>{"two\nlines\tand a tab", "Info on %s"}));
}

TEST(GermanCatalogueTest, EveryResourceTextHasAGermanEntry) {
    std::vector<Text> texts;
    MenuTexts(&texts);
    DialogTexts(&texts);
    BarTexts(&texts);
    StringTableTexts(&texts);
    ASSERT_GT(texts.size(), 300u);  // the resources were found
    ExpectAllInCatalogue(texts, PoMessageIds(kSource / "resources/lang/de/zqaqs_all-de.po"));
}

TEST(GermanCatalogueTest, EveryTextOfTheCodeHasAGermanEntry) {
    kvtest::TempFolder work;
    const std::vector<Text> texts = CodeTexts(work.Path());
    ASSERT_GT(texts.size(), 20u);
    ExpectAllInCatalogue(texts, PoMessageIds(kSource / "resources/lang/de/zqaqs_all-de.po"));
}

// A German entry is shown only when it takes the arguments of its English text; every entry of
// a resource text must be shown.
TEST(GermanCatalogueTest, EveryGermanEntryOfTheResourcesIsShown) {
    std::vector<Text> texts;
    MenuTexts(&texts);
    DialogTexts(&texts);
    BarTexts(&texts);
    StringTableTexts(&texts);
    const std::map<std::string, std::string> german = PoEntries(kSource / "resources/lang/de/zqaqs_all-de.po");
    std::string report;
    for (const Text& t : texts) {
        const auto it = german.find(t.text);
        if (it == german.end() || it->second.empty()) continue;
        if (!kv::SameFormatConversions(it->first.c_str(), it->second.c_str()))
            report += "  [" + t.where + "] \"" + Shown(t.text) + "\"\n";
    }
    EXPECT_TRUE(report.empty()) << "German entries not shown:\n" << report;
}

// Two different menu commands must not read the same in German (the shortcut after the tab aside).
TEST(GermanCatalogueTest, DifferentMenuCommandsHaveDifferentGermanTexts) {
    std::vector<Text> texts;
    MenuTexts(&texts);
    const std::map<std::string, std::string> german = PoEntries(kSource / "resources/lang/de/zqaqs_all-de.po");
    auto command = [](const std::string& text) { return text.substr(0, text.find('\t')); };
    std::map<std::string, std::string> englishOf;
    std::string report;
    for (const Text& t : texts) {
        const auto it = german.find(t.text);
        if (it == german.end() || it->second.empty()) continue;
        const std::string english = command(t.text), translated = command(it->second);
        const auto [at, added] = englishOf.emplace(translated, english);
        if (!added && at->second != english)
            report += "  \"" + at->second + "\" and \"" + english + "\" both read \"" + translated + "\"\n";
    }
    EXPECT_TRUE(report.empty()) << report;
}
