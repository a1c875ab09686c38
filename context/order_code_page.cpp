#include "context/order_code_page.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/language.h"

namespace context {

namespace {

// A 1252 character that may stand in a name: ASCII and accented letters, not the ordinals, the
// micro sign or the f-hook.
bool NameLetter1252(unsigned char c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    switch (c) {
        case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
            return true;
        case 0xD7: case 0xF7:
            return false;
        default:
            return c >= 0xC0;
    }
}

bool Small1252(unsigned char c) { return c == 0xDF || platform::Cp1252ToUpper(c) != c; }

bool WordBreak(unsigned char c) { return c == ' ' || c == '-'; }

// Punctuation a name holds (O’Brien, D‘Angelo, Smith–Jones, and the acute accent German keyboards
// give for an apostrophe): no evidence either way, in 1252 as in 850 (´ only).
bool NamePunctuation(unsigned char c) { return c == 0x91 || c == 0x92 || c == 0x96 || c == 0x97 || c == 0xB4; }

bool Vowel(unsigned char c) {
    const unsigned char lower = static_cast<unsigned char>(platform::Cp1252ToLower(c));
    return (lower != 0 && std::strchr("aeiouy", lower) != nullptr) || lower == 0xE4 || lower == 0xF6 || lower == 0xFC;
}

bool Umlaut(unsigned char c) {
    const unsigned char lower = static_cast<unsigned char>(platform::Cp1252ToLower(c));
    return lower == 0xE4 || lower == 0xF6 || lower == 0xFC;
}

// Letters that seldom stand in the names a station sees, and the sharp s and acute vowels where a
// name seldom has them (ß after a consonant, an acute vowel after a vowel), and an umlaut before an
// e, which it already holds (Simões read as "Simäes").
bool RareLetter(unsigned char c, unsigned char previous, unsigned char next) {
    if (Umlaut(c) && (next == 'e' || next == 'E')) return true;
    switch (c) {
        case 0xC3: case 0xE3: case 0xD5: case 0xF5: case 0xCC: case 0xEC: case 0xD0: case 0xF0: case 0xDE: case 0xFE:
        case 0xC6: case 0xE6:
            return true;
        case 0xDF:
            return !Vowel(previous);
        case 0xE1: case 0xE9: case 0xED: case 0xF3: case 0xFA:
            return Vowel(previous);
        default:
            return false;
    }
}

// How badly the names read, in 850 or in 1252: a character no name holds (no letter, a small
// letter beginning a word, a capital after a small letter) counts 4, a rare letter 1. Only the
// bytes beyond ASCII count, the letters among them only: the two code pages share the rest, and
// punctuation tells nothing. *bothLetters: a byte reads as a letter both ways.
int Implausibility(std::initializer_list<std::string_view> names, bool oem, bool* bothLetters) {
    const auto as1252 = [oem](unsigned char byte) {
        // 850's letters all have a 1252 counterpart but the dotless i, which becomes 'i'.
        return byte < 0x80 || !oem ? byte : platform::Cp850ToCp1252Char(byte);
    };
    int score = 0;
    for (std::string_view name : names)
        for (std::size_t i = 0; i < name.size(); ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            if (byte < 0x80) continue;
            const unsigned char c = as1252(byte);
            if (NamePunctuation(c)) continue;
            const unsigned char previous = i == 0 ? ' ' : as1252(static_cast<unsigned char>(name[i - 1]));
            const bool wordStart = WordBreak(previous);
            const bool afterSmall = !wordStart && NameLetter1252(previous) && Small1252(previous);
            if (!NameLetter1252(c) || (wordStart && Small1252(c)) || (afterSmall && !Small1252(c))) {
                score += 4;
                continue;
            }
            // A capital after it, as a word's letters go on (Smith–Jones read as "SmithûJones").
            const bool capitalNext = i + 1 < name.size() && name[i + 1] >= 'A' && name[i + 1] <= 'Z';
            if (capitalNext && Small1252(c)) {
                score += 4;
                continue;
            }
            const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : ' ';
            if (RareLetter(c, previous, next)) ++score;
            const unsigned char otherC = oem ? byte : platform::Cp850ToCp1252Char(byte);
            if (bothLetters && NameLetter1252(otherC) && !NamePunctuation(otherC)) *bothLetters = true;
        }
    return score;
}

}  // namespace

bool OrderFilesAreOem() { return shell::GermanVersion; }

OrderCodePage JudgeOrderCodePage(std::initializer_list<std::string_view> names) {
    const bool oem = OrderFilesAreOem();
    bool bothLetters = false;
    const int station = Implausibility(names, oem, &bothLetters), other = Implausibility(names, !oem, nullptr);
    if (other < station) return OrderCodePage::kOther;
    return other == station && bothLetters ? OrderCodePage::kUndecided : OrderCodePage::kStation;
}

bool OrderNamesInOtherCodePage(std::initializer_list<std::string_view> names) {
    return JudgeOrderCodePage(names) == OrderCodePage::kOther;
}

bool OrderTextsLoseLetters(std::initializer_list<std::string_view> texts) {
    const bool oem = OrderFilesAreOem();
    for (std::string_view text : texts) {
        const std::string back = oem ? platform::Cp850ToCp1252(platform::Cp1252ToCp850(text))
                                     : platform::Cp1252ToCp850(platform::Cp850ToCp1252(text));
        if (back != text) return true;
    }
    return false;
}

bool OrderTextsChangeOnScreen(std::initializer_list<std::string_view> texts) {
    if (!OrderFilesAreOem()) return false;
    for (std::string_view text : texts)
        if (platform::Cp1252ToCp850(platform::Cp850ToCp1252(text)) != text) return true;
    return false;
}

std::string OrderTextFromOtherCodePage(std::string_view text) {
    return OrderFilesAreOem() ? platform::Cp1252ToCp850(text) : platform::Cp850ToCp1252(text);
}

void OrderTextFromOtherCodePage(char* text) {
    const bool oem = OrderFilesAreOem();
    for (char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        *p = static_cast<char>(oem ? platform::Cp1252ToCp850Char(c) : platform::Cp850ToCp1252Char(c));
    }
}

namespace {

// The fields of a line of the names record (the order text and the further texts empty on a line
// without them).
std::vector<std::string> NamesFields(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos || fields.size() == kOrderNamesFields) break;
        at = tab + 1;
    }
    if (fields.size() >= 5) fields.resize(kOrderNamesFields);
    return fields;
}

}  // namespace

std::string OrderNamesPath(const std::string& orderFile) {
    return platform::JoinPath(platform::FolderPart(orderFile), kOrderNamesFile);
}

bool ReadOrderNamesRecord(const std::string& orderFile, std::vector<std::vector<std::string>>* lines) {
    std::FILE* file = platform::OpenFile(OrderNamesPath(orderFile), "rb");
    if (!file) return true;
    std::string text;
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    const bool read = !std::ferror(file);
    std::fclose(file);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> f = NamesFields(text.substr(at, end - at));
        at = end + 1;
        if (f.size() == kOrderNamesFields) lines->push_back(std::move(f));
    }
    return read;
}

bool OrderWrittenByStation(const std::string& orderFile, const char* code, const char* accession, const char* surname,
                           const char* firstName) {
    if (!code || !surname || !firstName) return false;
    std::vector<std::vector<std::string>> lines;
    ReadOrderNamesRecord(orderFile, &lines);
    for (const std::vector<std::string>& f : lines)
        if (f[0] == code && (!accession || f[1] == accession) && f[2] == surname && f[3] == firstName) return true;
    return false;
}

const char* StationOrderCodePageName() { return OrderFilesAreOem() ? "850" : "1252"; }
const char* OtherOrderCodePageName() { return OrderFilesAreOem() ? "1252" : "850"; }

}  // namespace context
