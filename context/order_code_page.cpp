#include "context/order_code_page.h"

#include "platform/codepage.h"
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

// The characters of the names that cannot stand where they stand, read in 850 or in 1252. Only
// the bytes beyond ASCII count: the two code pages share the rest.
int Misfits(std::initializer_list<std::string_view> names, bool oem) {
    int misfits = 0;
    for (std::string_view name : names)
        for (std::size_t i = 0; i < name.size(); ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            if (byte < 0x80) continue;
            // 850's letters all have a 1252 counterpart but the dotless i, which becomes 'i'.
            const unsigned char c = oem ? platform::Cp850ToCp1252Char(byte) : byte;
            const bool wordStart = i == 0 || WordBreak(static_cast<unsigned char>(name[i - 1]));
            if (!NameLetter1252(c) || (wordStart && Small1252(c))) ++misfits;
        }
    return misfits;
}

}  // namespace

bool OrderFilesAreOem() { return shell::GermanVersion; }

bool OrderNamesInOtherCodePage(std::initializer_list<std::string_view> names) {
    const bool oem = OrderFilesAreOem();
    return Misfits(names, oem) > 0 && Misfits(names, !oem) == 0;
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

const char* StationOrderCodePageName() { return OrderFilesAreOem() ? "850" : "1252"; }
const char* OtherOrderCodePageName() { return OrderFilesAreOem() ? "1252" : "850"; }

}  // namespace context
