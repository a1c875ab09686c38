#include "platform/codepage.h"

#include <iconv.h>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace platform {

namespace {

// Bytes 0x80–0x9F of 1252. The five bytes 1252 leaves undefined stand for the C1 control of
// the same number, as MultiByteToWideChar does, so that every byte survives a trip through
// UTF-8.
constexpr std::array<char16_t, 32> kCp1252C1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Bytes 0x80–0xFF of the OEM code pages (0x00–0x7F are ASCII in the conversions, as in the
// system tables without glyph characters).
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr std::array<char16_t, 128> kCp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

char32_t Cp1252ToUnicode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kCp1252C1[c - 0x80];
    return c;
}

// The 1252 byte of a code point, or -1 when 1252 has none.
int UnicodeToCp1252(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
    for (int i = 0; i < 32; ++i) {
        if (kCp1252C1[i] == u) return 0x80 + i;
    }
    return -1;
}

// Best fit for characters the target code page lacks, in the manner of the system's
// OemToChar/CharToOem: box-drawing lines become '-', '=', '|' or '+', letters lose their
// accent, typographic punctuation becomes its ASCII form, a few symbols their look-alike.
// 0 where nothing is close enough (the caller writes '?'); shades and blocks are among those.
char32_t LookAlike(char32_t u) {
    switch (u) {
    // Box drawing found in 437 and 850.
    case 0x2500: return '-';
    case 0x2550: return '=';
    case 0x2502: case 0x2551: return '|';
    case 0x2017: return '_';  // double low line
    // Latin-1 letters 437 lacks.
    case 0x00C0: case 0x00C1: case 0x00C2: case 0x00C3: return 'A';
    case 0x00C8: case 0x00CA: case 0x00CB: return 'E';
    case 0x00CC: case 0x00CD: case 0x00CE: case 0x00CF: return 'I';
    case 0x00D0: return 'D';
    case 0x00D2: case 0x00D3: case 0x00D4: case 0x00D5: case 0x00D8: return 'O';
    case 0x00D9: case 0x00DA: case 0x00DB: return 'U';
    case 0x00DD: case 0x0178: return 'Y';
    case 0x00E3: return 'a';
    case 0x00F0: return 'd';
    case 0x00F5: case 0x00F8: return 'o';
    case 0x00FD: return 'y';
    case 0x0131: return 'i';  // dotless i of 850
    // Letters of 1252's upper half that neither OEM page has.
    case 0x0160: return 'S';
    case 0x0161: return 's';
    case 0x017D: return 'Z';
    case 0x017E: return 'z';
    case 0x0152: return 'O';
    case 0x0153: return 'o';
    // Punctuation and symbols.
    case 0x201A: return ',';
    case 0x201E: case 0x201C: case 0x201D: case 0x00A8: return '"';
    case 0x2018: case 0x2019: case 0x00B4: return '\'';
    case 0x2026: case 0x2022: case 0x2219: return 0x00B7;  // … • ∙ → middle dot
    case 0x02C6: return '^';
    case 0x02DC: return '~';
    case 0x2030: return '%';
    case 0x2039: return '<';
    case 0x203A: return '>';
    case 0x2013: case 0x2014: case 0x00AF: return '-';
    case 0x00A6: return '|';
    case 0x00B8: return ',';
    case 0x00B9: return '1';
    case 0x00B3: return '3';
    case 0x00D7: return 'x';
    case 0x00A9: return 'c';
    case 0x00AE: return 'r';
    case 0x2264: return '<';
    case 0x2265: return '>';
    case 0x2261: return '=';
    case 0x2248: return '~';
    case 0x207F: return 'n';
    case 0x2310: return 0x00AC;  // reversed not sign
    default: break;
    }
    // The remaining box-drawing corners, tees and crosses.
    if (u >= 0x2500 && u <= 0x257F) return '+';
    return 0;
}

struct ByteTable {
    std::array<unsigned char, 256> map{};
};

// A byte→byte table from one code page to another through Unicode, with LookAlike for the
// characters the target lacks.
template <typename FromUnicode>
ByteTable BuildTable(char32_t (*toUnicode)(unsigned char), FromUnicode fromUnicode) {
    ByteTable t;
    for (int b = 0; b < 256; ++b) {
        char32_t u = toUnicode(static_cast<unsigned char>(b));
        int out = fromUnicode(u);
        if (out < 0) {
            char32_t alike = LookAlike(u);
            out = alike ? fromUnicode(alike) : -1;
        }
        t.map[b] = static_cast<unsigned char>(out < 0 ? '?' : out);
    }
    return t;
}

char32_t Cp437ToUnicode(unsigned char c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }
char32_t Cp850ToUnicode(unsigned char c) { return c < 0x80 ? c : kCp850High[c - 0x80]; }

int UnicodeToOem(const std::array<char16_t, 128>& high, char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    for (int i = 0; i < 128; ++i) {
        if (high[i] == u) return 0x80 + i;
    }
    return -1;
}

const ByteTable& Table850To1252() {
    static const ByteTable t = BuildTable(Cp850ToUnicode, UnicodeToCp1252);
    return t;
}
const ByteTable& Table1252To850() {
    static const ByteTable t =
        BuildTable(Cp1252ToUnicode, [](char32_t u) { return UnicodeToOem(kCp850High, u); });
    return t;
}
const ByteTable& Table437To1252() {
    static const ByteTable t = BuildTable(Cp437ToUnicode, UnicodeToCp1252);
    return t;
}
const ByteTable& Table1252To437() {
    static const ByteTable t =
        BuildTable(Cp1252ToUnicode, [](char32_t u) { return UnicodeToOem(kCp437High, u); });
    return t;
}

std::string MapBytes(const ByteTable& t, std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(t.map[static_cast<unsigned char>(c)]);
    return out;
}

void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// One well-formed UTF-8 sequence at text[i]; its length, or 0 when the bytes there are not
// one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t* u) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    std::size_t len;
    char32_t v;
    if (b0 < 0x80) {
        *u = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        v = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        v = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        v = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b & 0x3F);
    }
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF)) {
        return 0;
    }
    *u = v;
    return len;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
    // Below 0x80 both are ASCII: most paths need no conversion byte by byte.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t u;
        std::size_t len = DecodeUtf8(text, i, &u);
        if (len == 0) {
            // Not UTF-8: most likely 1252 text already, so keep the byte.
            out += text[i];
            ++i;
            continue;
        }
        int b = UnicodeToCp1252(u);
        out += static_cast<char>(b < 0 ? '?' : b);
        i += len;
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t u;
        const std::size_t len = DecodeUtf8(text, i, &u);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string Cp850ToCp1252(std::string_view text) { return MapBytes(Table850To1252(), text); }
std::string Cp1252ToCp850(std::string_view text) { return MapBytes(Table1252To850(), text); }
std::string Cp437ToCp1252(std::string_view text) { return MapBytes(Table437To1252(), text); }
std::string Cp1252ToCp437(std::string_view text) { return MapBytes(Table1252To437(), text); }

unsigned char Cp850ToCp1252Char(unsigned char c) { return Table850To1252().map[c]; }
unsigned char Cp1252ToCp850Char(unsigned char c) { return Table1252To850().map[c]; }

unsigned char Cp1252ToLower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A;  // Š
    case 0x8C: return 0x9C;  // Œ
    case 0x8E: return 0x9E;  // Ž
    case 0x9F: return 0xFF;  // Ÿ
    default: return c;
    }
}

unsigned char Cp1252ToUpper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
    }
}

int CompareNoCase1252(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        int ca = Cp1252ToLower(static_cast<unsigned char>(a[i]));
        int cb = Cp1252ToLower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase1252(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNoCase1252(a, b) == 0;
}

bool JisToUtf8(std::string_view codes, bool x0212, std::string* utf8) {
    if (codes.size() % 2 || std::any_of(codes.begin(), codes.end(), [](char c) { return c < 0x21 || c > 0x7E; }))
        return false;
    const iconv_t converter = iconv_open("UTF-8", "ISO-2022-JP-2");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = (x0212 ? "\x1B$(D" : "\x1B$B") + std::string(codes) + "\x1B(B";
    std::string out(codes.size() * 2 + 16, '\0');  // at most 3 bytes a character
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size(), toLeft = out.size();
    const bool done = iconv(converter, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1) && fromLeft == 0;
    iconv_close(converter);
    if (!done) return false;
    out.resize(out.size() - toLeft);
    *utf8 = out;
    return true;
}

std::string FoldCaseUtf8(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded(text);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) return std::string(text);
    const auto length = static_cast<std::int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    std::u16string wide(text.size(), u'\0');
    std::int32_t wideLength = 0;
    u_strFromUTF8(wide.data(), length, &wideLength, text.data(), length, &status);
    if (U_FAILURE(status)) return std::string(text);
    // Full folding may lengthen a text ("ß" is "ss"): at most three units for one.
    std::u16string folded(static_cast<std::size_t>(wideLength) * 3, u'\0');
    const std::int32_t foldedLength =
        u_strFoldCase(folded.data(), wideLength * 3, wide.data(), wideLength, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return std::string(text);
    std::string utf8(static_cast<std::size_t>(foldedLength) * 3, '\0');
    std::int32_t utf8Length = 0;
    u_strToUTF8(utf8.data(), foldedLength * 3, &utf8Length, folded.data(), foldedLength, &status);
    if (U_FAILURE(status)) return std::string(text);
    utf8.resize(static_cast<std::size_t>(utf8Length));
    return utf8;
}

}  // namespace platform
