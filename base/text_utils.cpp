/*
 * Converts, trims, copies, parses and formats short texts for the rest of the program. Umlaut
 * spelling builds a separate string because the text grows, while code page conversion works byte
 * by byte in place. Decimal texts are copied, their separators turned into points, and then
 * parsed; numbers bound for an integer type are range-checked before the cast.
 */
#include "base/text_utils.h"

#include <cstdio>

#include <cstdarg>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/settings_file.h"
#include "platform/codepage.h"
#include "shell/language.h"

namespace kv {
namespace {

struct Umlaut {
    unsigned char code;
    const char* spelt;
};

constexpr Umlaut kAnsiUmlauts[] = {{0xC4, "Ae"}, {0xD6, "Oe"}, {0xDC, "Ue"}, {0xDF, "ss"},
                                   {0xE4, "ae"}, {0xF6, "oe"}, {0xFC, "ue"}};
// The same seven letters as above at their OEM codes: "ae" is 0x84 here but 0xE4 in the ANSI
// table, so a text must go to the table of its own code page.
constexpr Umlaut kOemUmlauts[] = {{0x81, "ue"}, {0x84, "ae"}, {0x8E, "Ae"}, {0x94, "oe"},
                                  {0x99, "Oe"}, {0x9A, "Ue"}, {0xE1, "ss"}};

template <std::size_t N>
std::string SpellOut(std::string_view source, const Umlaut (&table)[N]) {
    std::string out;
    // Each replacement adds one byte, so up to eight fit without another allocation.
    out.reserve(source.size() + 8);
    for (const char c : source) {
        const char* spelt = nullptr;
        for (const Umlaut& u : table) {
            // Plain char may be signed; without the cast 0xC4 would compare as -60 and never
            // match.
            if (static_cast<unsigned char>(c) == u.code) spelt = u.spelt;
        }
        if (spelt) out += spelt;
        else out += c;
    }
    return out;
}

// The destination size is not checked. In the worst case every character doubles, so it needs
// twice the source length plus one byte.
template <std::size_t N>
int SpellOutInto(const char* source, char* destination, const Umlaut (&table)[N]) {
    if (!source || !destination) return 0;
    try {
        // Built apart from the source first, so destination may be the source itself.
        const std::string out = SpellOut(source, table);
        std::memcpy(destination, out.c_str(), out.size() + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Each byte is read before its place is written, which lets both pointers be the same. A missing
// argument leaves the destination untouched.
void ConvertInto(const char* source, char* destination, unsigned char (*convert)(unsigned char)) {
    if (!source || !destination) return;
    std::size_t i = 0;
    for (; source[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        destination[i] = static_cast<char>(shell::GermanVersion ? convert(c) : c);
    }
    destination[i] = '\0';
}

bool IsDecimalSeparator(char c) { return c == ',' || c == ':' || c == ';'; }

}  // namespace

int ReplaceUmlautsAnsi(const char* source, char* destination) {
    return SpellOutInto(source, destination, kAnsiUmlauts);
}
std::string ReplaceUmlautsAnsi(std::string_view source) { return SpellOut(source, kAnsiUmlauts); }

int ReplaceUmlautsOem(const char* source, char* destination) {
    return SpellOutInto(source, destination, kOemUmlauts);
}
std::string ReplaceUmlautsOem(std::string_view source) { return SpellOut(source, kOemUmlauts); }

void OemToAnsiText(const char* source, char* destination) {
    ConvertInto(source, destination, &platform::Cp850ToCp1252Char);
}
void AnsiToOemText(const char* source, char* destination) {
    ConvertInto(source, destination, &platform::Cp1252ToCp850Char);
}
std::string OemToAnsiText(std::string_view source) {
    return shell::GermanVersion ? platform::Cp850ToCp1252(source) : std::string(source);
}
std::string AnsiToOemText(std::string_view source) {
    return shell::GermanVersion ? platform::Cp1252ToCp850(source) : std::string(source);
}

// "ab \r\n" has its last index at 4, loses three bytes and returns 1. The unsigned comparison
// keeps letters from 0x80 up, which a signed char would make negative and so trim away.
int TrimRightControls(char* text) {
    if (!text) return -1;
    int last = static_cast<int>(std::strlen(text)) - 1;
    while (last >= 0 && static_cast<unsigned char>(text[last]) <= 0x20) text[last--] = '\0';
    return last;
}

// Stops at the first byte that is not a blank: "ab\t " keeps its tab and returns 3.
int TrimBlanksRight(char* text) {
    if (!text) return 0;
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    return static_cast<int>(n);
}

char* CopyStringN(char* destination, const char* source, std::size_t count) {
    if (!destination) return nullptr;
    std::size_t i = 0;
    if (source) {
        // The count is tested first, so a source without a terminating zero is never read past
        // count characters. A missing source gives an empty text.
        for (; i < count && source[i]; ++i) destination[i] = source[i];
    }
    destination[i] = '\0';
    return destination + i;
}

double ParseDecimal(const char* text) {
    if (!text) return 0.0;
    // Works on a copy so the caller's text keeps its separators: "1,5" becomes "1.5" here only.
    char copy[256];
    CopyStringN(copy, text, sizeof copy - 1);
    NormalizeDecimalPoint(copy);
    return IniParseDouble(copy);
}

std::optional<std::int64_t> IntegerFromOutside(double value, std::int64_t lowest, std::int64_t highest,
                                               OutOfRange beyond) {
    // NaN and infinities have no value even under kClamp, and neither does a reversed range.
    if (!std::isfinite(value) || lowest > highest) return std::nullopt;
    // 2^63 is exact as a double; every truncation inside (-2^63, 2^63) converts without loss.
    constexpr double kTwo63 = 9223372036854775808.0;
    // Truncation comes before the range test, so for 0 to 255 both 255.9 and -0.5 are inside,
    // giving 255 and 0.
    const double t = std::trunc(value);
    std::int64_t n;
    if (t >= kTwo63) n = std::numeric_limits<std::int64_t>::max();
    else if (t < -kTwo63) n = std::numeric_limits<std::int64_t>::min();
    else n = static_cast<std::int64_t>(t);
    // n alone cannot tell: 1e19 was set to the largest int64 and would seem inside when highest is
    // that same number. The tests on t still mark it as outside.
    const bool inside = n >= lowest && n <= highest && t < kTwo63 && t >= -kTwo63;
    if (inside) return n;
    if (beyond == OutOfRange::kAbsent) return std::nullopt;
    return n < lowest ? lowest : highest;
}

std::optional<std::int64_t> IntegerFromOutside(const char* text, std::int64_t lowest, std::int64_t highest,
                                               OutOfRange beyond) {
    // The text is parsed as it stands; unlike ParseDecimal, no separators are replaced first.
    return IntegerFromOutside(IniParseDouble(text), lowest, highest, beyond);
}

void NormalizeDecimalPoint(char* text) {
    if (!text) return;
    for (; *text; ++text) {
        if (IsDecimalSeparator(*text)) *text = '.';
    }
}

int CompareInts(const void* a, const void* b) {
    // Subtracting in 64 bits avoids overflow: 2147483647 minus -1 is 2147483648, which does not
    // fit an int and is returned as 1.
    const std::int64_t d = static_cast<std::int64_t>(*static_cast<const std::int32_t*>(a)) -
                           *static_cast<const std::int32_t*>(b);
    if (d > INT_MAX) return 1;
    if (d < INT_MIN) return -1;
    return static_cast<int>(d);
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy, taken before the
    // first call.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A format error gives a negative n and, like an empty result, an empty string.
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The size includes the terminating zero, which lands on the one the string already keeps
    // behind its last character.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return out;
}

}  // namespace kv
