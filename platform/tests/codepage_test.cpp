#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Cp1252ToUtf8;
using platform::Utf8ToCp1252;

TEST(Codepage, Every1252ByteRoundTripsThroughUtf8) {
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string utf8 = Cp1252ToUtf8(one);
        EXPECT_EQ(Utf8ToCp1252(utf8), one) << "byte " << b;
    }
}

TEST(Codepage, Known1252Characters) {
    struct Case {
        const char* cp1252;
        const char* utf8;
    };
    const Case cases[] = {
        {"A", "A"},
        {"\x80", "\u20AC"},  // €
        {"\x81", "\xC2\x81"},  // undefined in 1252: the C1 control of the same number
        {"\x8D", "\xC2\x8D"},
        {"\x8F", "\xC2\x8F"},
        {"\x90", "\xC2\x90"},
        {"\x9D", "\xC2\x9D"},
        {"\x84", "\u201E"},
        {"\x8A", "\u0160"},
        {"\x9F", "\u0178"},
        {"\xA0", "\u00A0"},
        {"\xE4\xF6\xFC\xC4\xD6\xDC\xDF", "äöüÄÖÜß"},
        {"\xFF", "\u00FF"},
        {"M\xFCller, J\xF6rg", "Müller, Jörg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    }
}

TEST(Codepage, Utf8OutsideCp1252AndInvalidBytes) {
    struct Case {
        const char* utf8;
        const char* cp1252;
    };
    const Case cases[] = {
        {"\u0142", "?"},           // ł: not in 1252
        {"a\u4E2Db", "a?b"},       // CJK
        {"\U0001F600", "?"},       // four-byte sequence
        {"\xC2\x80", "?"},         // U+0080 is no 1252 character
        {"M\xFCller", "M\xFCller"},  // already 1252: bytes kept
        {"\xC3", "\xC3"},          // truncated sequence
        {"\xC3\x28", "\xC3("},     // bad continuation byte
        {"\xC0\xAF", "\xC0\xAF"},  // overlong '/'
        {"\xED\xA0\x80", "\xED\xA0\x80"},  // surrogate
        {"\xE2\x82\xAC\xE2\x82", "\x80\xE2\x82"},  // € then a cut-off sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
        // Whatever is kept as bytes was no UTF-8.
        EXPECT_EQ(platform::IsUtf8(c.utf8), std::string(c.cp1252).find('?') != std::string::npos) << c.utf8;
    }
    EXPECT_TRUE(platform::IsUtf8(""));
    EXPECT_TRUE(platform::IsUtf8("Muller^Eva"));
    EXPECT_TRUE(platform::IsUtf8("M\xC3\xBCller"));
}

// The characters German texts need, OEM byte against 1252 byte, both code pages.
struct OemPair {
    unsigned char oem;
    unsigned char ansi;
};
const OemPair kUmlauts[] = {
    {0x84, 0xE4}, {0x94, 0xF6}, {0x81, 0xFC}, {0x8E, 0xC4}, {0x99, 0xD6}, {0x9A, 0xDC}, {0xE1, 0xDF},
};

TEST(Codepage, UmlautsBothWays850) {
    for (const OemPair& p : kUmlauts) {
        EXPECT_EQ(platform::Cp850ToCp1252Char(p.oem), p.ansi) << int(p.oem);
        EXPECT_EQ(platform::Cp1252ToCp850Char(p.ansi), p.oem) << int(p.ansi);
        std::string oem(1, static_cast<char>(p.oem));
        std::string ansi(1, static_cast<char>(p.ansi));
        EXPECT_EQ(platform::Cp850ToCp1252(oem), ansi);
        EXPECT_EQ(platform::Cp1252ToCp850(ansi), oem);
    }
    EXPECT_EQ(platform::Cp850ToCp1252("M\x81ller, Stra\xE1" "e"), "M\xFCller, Stra\xDF" "e");
}

TEST(Codepage, UmlautsBothWays437) {
    for (const OemPair& p : kUmlauts) {
        std::string oem(1, static_cast<char>(p.oem));
        std::string ansi(1, static_cast<char>(p.ansi));
        EXPECT_EQ(platform::Cp437ToCp1252(oem), ansi) << int(p.oem);
        EXPECT_EQ(platform::Cp1252ToCp437(ansi), oem) << int(p.ansi);
    }
}

// Every character both pages have survives the trip in either direction.
TEST(Codepage, CommonCharactersRoundTrip) {
    int exact850 = 0;
    for (int b = 0; b < 256; ++b) {
        auto c = static_cast<unsigned char>(b);
        unsigned char ansi = platform::Cp850ToCp1252Char(c);
        if (platform::Cp1252ToCp850Char(ansi) == c) ++exact850;
        unsigned char oem = platform::Cp1252ToCp850Char(c);
        if (platform::Cp850ToCp1252Char(oem) == c) {
            continue;
        }
        // 1252 characters 850 lacks: its typographic block and the undefined bytes.
        EXPECT_TRUE(c >= 0x80 && c < 0xA0) << "1252 byte " << b;
    }
    // 128 ASCII + the 96 Latin-1 characters + ƒ; the rest of 850 is box drawing, ı and ‗.
    EXPECT_EQ(exact850, 128 + 96 + 1);
}

TEST(Codepage, BestFitWhereThereIsNoCounterpart) {
    struct Case {
        std::string (*convert)(std::string_view);
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        // 850 box drawing, shades, dotless i and the double low line into 1252.
        {platform::Cp850ToCp1252, "\xDA\xC4\xBF", "+-+"},
        {platform::Cp850ToCp1252, "\xB3\xBA\xCD\xC5", "||=+"},
        {platform::Cp850ToCp1252, "\xB0\xDB\xFE", "???"},
        {platform::Cp850ToCp1252, "\xD5\xF2", "i_"},
        // 1252 punctuation and letters that 850 lacks.
        {platform::Cp1252ToCp850, "\x84Q\x93\x96\x8A\x9E\x80", "\"Q\"-Sz?"},
        // 437 lacks most accented capitals: the base letter.
        {platform::Cp1252ToCp437, "\xC0\xC9\xD8\xE3\xFD", "A\x90Oay"},
        {platform::Cp1252ToCp437, "\xA9\xBE", "c?"},
        {platform::Cp437ToCp1252, "\xE0\xE1\xF3\xEC", "?\xDF<?"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.convert(c.from), c.to) << c.from;
}

TEST(Codepage, CaseFolding) {
    EXPECT_EQ(platform::Cp1252ToLower('A'), 'a');
    EXPECT_EQ(platform::Cp1252ToLower(0xC4), 0xE4);  // Ä
    EXPECT_EQ(platform::Cp1252ToLower(0xDE), 0xFE);  // Þ
    EXPECT_EQ(platform::Cp1252ToLower(0xD7), 0xD7);  // × is no letter
    EXPECT_EQ(platform::Cp1252ToLower(0xDF), 0xDF);  // ß
    EXPECT_EQ(platform::Cp1252ToLower(0x8A), 0x9A);  // Š
    EXPECT_EQ(platform::Cp1252ToLower(0x9F), 0xFF);  // Ÿ
    EXPECT_TRUE(platform::EqualNoCase1252("M\xDCLLER.ini", "m\xFCller.INI"));
    EXPECT_FALSE(platform::EqualNoCase1252("a", "ab"));
    EXPECT_LT(platform::CompareNoCase1252("abc", "ABD"), 0);
    EXPECT_GT(platform::CompareNoCase1252("b", "A"), 0);
}

// Names compared without regard to case by Unicode's full folding: one letter may fold to two.
TEST(Codepage, Utf8CaseFolding) {
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"MÜLLER-WEISS^JÖRG", "Müller-Weiß^Jörg", true},
        {"SMITH^JOHN", "Smith^John", true},
        {"ΠΑΠΑΔΌΠΟΥΛΟΣ", "παπαδόπουλος", true},
        {"DVOŘÁK^ŠIMON", "Dvořák^Šimon", true},
        {"Müller", "Muller", false},
        {"山田^太郎", "山田^太郎", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FoldCaseUtf8(c.a) == platform::FoldCaseUtf8(c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(platform::FoldCaseUtf8("Weiß"), "weiss");
    // No valid UTF-8: as it is.
    EXPECT_EQ(platform::FoldCaseUtf8("M\xDCLLER"), "M\xDCLLER");
}

}  // namespace
