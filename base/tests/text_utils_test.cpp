/*
 * Checks helpers for text in single-byte code pages and for numbers that arrive as text or as
 * doubles: spelling out umlauts, converting between OEM and ANSI, trimming, bounded copying,
 * parsing and comparing. Most tests run a table of cases through a function and, where text is
 * changed in place, start from a fresh copy. Two pieces of process-wide state matter,
 * shell::GermanVersion and the C locale; the tests that change them put them back, because later
 * tests depend on them. Umlauts are written as byte escapes, for instance 0xFC for ü in ANSI and
 * 0x81 in OEM.
 */
#include "base/text_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "shell/language.h"

namespace {

// Sets GermanVersion for a scope.
class GermanVersionScope {
public:
    // Saves the flag before overwriting it, and the destructor restores it however the scope is
    // left.
    explicit GermanVersionScope(bool on) : saved_(shell::GermanVersion) { shell::GermanVersion = on; }
    ~GermanVersionScope() { shell::GermanVersion = saved_; }

private:
    bool saved_;
};

}  // namespace

// Holds only as long as tests that ran earlier in the same process restored the flag.
TEST(TextUtils, GermanVersionIsOnAtStart) { EXPECT_TRUE(shell::GermanVersion); }

// Each variant replaces the bytes of its own code page alone: 0x81 passes through the ANSI one and
// 0xFC through the OEM one. An umlaut takes one byte and its replacement two, so seven umlauts
// become fourteen characters.
TEST(TextUtils, ReplaceUmlauts) {
    struct Case {
        bool oem;
        const char* source;
        const char* expected;
    } cases[] = {
        {false, "M\xFCller", "Mueller"},
        {false, "\xC4\xD6\xDC\xDF\xE4\xF6\xFC", "AeOeUessaeoeue"},
        {false, "plain \x81", "plain \x81"},
        {true, "M\x81ller", "Mueller"},
        {true, "\x8E\x99\x9A\xE1\x84\x94\x81", "AeOeUessaeoeue"},
        {true, "plain \xFC", "plain \xFC"},
        {false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The functions are not told the buffer's size, so the caller has to allow for twice the
        // source length plus the terminator.
        char buffer[64];
        EXPECT_EQ(c.oem ? kv::ReplaceUmlautsOem(c.source, buffer) : kv::ReplaceUmlautsAnsi(c.source, buffer), 1);
        EXPECT_STREQ(buffer, c.expected);
        // In place: the text grows inside its own buffer.
        std::strcpy(buffer, c.source);
        // Source and target are the same here, so no byte may be overwritten before it has been
        // read, although the text gets longer.
        EXPECT_EQ(c.oem ? kv::ReplaceUmlautsOem(buffer, buffer) : kv::ReplaceUmlautsAnsi(buffer, buffer), 1);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(c.oem ? kv::ReplaceUmlautsOem(std::string(c.source)) : kv::ReplaceUmlautsAnsi(std::string(c.source)),
                  c.expected);
    }
    char buffer[8];
    EXPECT_EQ(kv::ReplaceUmlautsAnsi(nullptr, buffer), 0);
    EXPECT_EQ(kv::ReplaceUmlautsOem("a", nullptr), 0);
}

// With the flag off, both directions are plain copies; with it on, 0x81 and 0xFC are exchanged for
// each other.
TEST(TextUtils, OemAnsiConversionFollowsGermanVersion) {
    std::string high;
    // The 128 bytes from 0x80 to 0xFF contain no zero, so they can be passed as one C string.
    for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
    {
        // The inner block ends this scope before the next one saves the flag; the two do not
        // overlap.
        GermanVersionScope german(false);
        char out[256];
        kv::OemToAnsiText(high.c_str(), out);
        EXPECT_EQ(std::string(out), high);
        kv::AnsiToOemText(high.c_str(), out);
        EXPECT_EQ(std::string(out), high);
        EXPECT_EQ(kv::OemToAnsiText(high), high);
    }
    GermanVersionScope german(true);
    struct Case {
        const char* oem;
        const char* ansi;
    } cases[] = {
        {"M\x81ller", "M\xFCller"},
        {"\x8E\x99\x9A\xE1\x84\x94", "\xC4\xD6\xDC\xDF\xE4\xF6"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansi);
        char out[64];
        kv::OemToAnsiText(c.oem, out);
        EXPECT_STREQ(out, c.ansi);
        kv::AnsiToOemText(c.ansi, out);
        EXPECT_STREQ(out, c.oem);
        // In place.
        std::strcpy(out, c.oem);
        // These characters stay one byte long when converted, so in-place conversion needs no
        // extra room, unlike spelling out umlauts.
        kv::OemToAnsiText(out, out);
        EXPECT_STREQ(out, c.ansi);
        EXPECT_EQ(kv::OemToAnsiText(std::string(c.oem)), c.ansi);
        EXPECT_EQ(kv::AnsiToOemText(std::string(c.ansi)), c.oem);
    }
}

// TrimRightControls cuts blanks and control characters and returns the index of the last character
// left, -1 if none is. TrimBlanksRight cuts blanks only and returns the length, so "abc \t\r\n "
// loses just its final blank and keeps 7 characters. The byte 0xA0 must survive both, though it is
// negative where char is signed.
TEST(TextUtils, Trimming) {
    struct Case {
        const char* text;
        const char* controls;  // after TrimRightControls
        int lastIndex;
        const char* blanks;    // after TrimBlanksRight
        int length;
    } cases[] = {
        {"abc \t\r\n ", "abc", 2, "abc \t\r\n", 7},
        {"abc\t", "abc", 2, "abc\t", 4},
        {"a b  ", "a b", 2, "a b", 3},
        {" \x01\x1F ", "", -1, " \x01\x1F", 3},
        {"", "", -1, "", 0},
        {"x\xA0", "x\xA0", 1, "x\xA0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controls);
        char buffer[32];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(kv::TrimRightControls(buffer), c.lastIndex);
        EXPECT_STREQ(buffer, c.controls);
        std::strcpy(buffer, c.text);
        EXPECT_EQ(kv::TrimBlanksRight(buffer), c.length);
        EXPECT_STREQ(buffer, c.blanks);
    }
    // A null text gives the same results as an empty one.
    EXPECT_EQ(kv::TrimRightControls(nullptr), -1);
    EXPECT_EQ(kv::TrimBlanksRight(nullptr), 0);
}

// The target needs count + 1 bytes, since a terminator is written even when the source is cut. The
// result points at that terminator, and a null source copies as an empty text.
TEST(TextUtils, CopyStringN) {
    struct Case {
        const char* source;
        std::size_t count;
        const char* expected;
    } cases[] = {{"abcde", 3, "abc"}, {"ab", 3, "ab"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {nullptr, 3, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char buffer[8];
        // The filler makes a stray write visible. The largest count is 3, so the byte checked
        // below, at index 4 at most, lies inside the buffer.
        std::memset(buffer, '#', sizeof buffer);
        char* end = kv::CopyStringN(buffer, c.source, c.count);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(end, buffer + std::strlen(c.expected));
        EXPECT_EQ(buffer[c.count + 1], '#');  // nothing written behind count + 1 bytes
    }
}

// Fractions are cut toward zero, so -12.9 gives -12. A finite value outside the range becomes the
// nearest bound with kClamp and no value with kAbsent; infinities and NaN give no value in either
// mode.
TEST(TextUtils, IntegerFromOutside) {
    using kv::OutOfRange;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::int64_t lowest, highest;
        std::optional<std::int64_t> clamped, absent;
    } cases[] = {
        {12.9, 0, 100, 12, 12},
        {-12.9, -100, 100, -12, -12},
        {0.5, 1, 100, 1, std::nullopt},
        {1e300, 0, 65535, 65535, std::nullopt},
        {-1e300, -5, 5, -5, std::nullopt},
        {70000.0, 0, 65535, 65535, std::nullopt},
        {4294967295.0, INT32_MIN, INT32_MAX, INT32_MAX, std::nullopt},
        {9223372036854775808.0, INT64_MIN, INT64_MAX, INT64_MAX, std::nullopt},
        {-9223372036854775808.0, INT64_MIN, INT64_MAX, INT64_MIN, INT64_MIN},
        {inf, 0, 10, std::nullopt, std::nullopt},
        {-inf, 0, 10, std::nullopt, std::nullopt},
        {nan, 0, 10, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // 2^63 is the delicate case: INT64_MAX has no exact double and rounds up to 2^63, so a
        // plain "greater than" test would let it through to an undefined conversion. -2^63 is
        // exact and in range.
        EXPECT_EQ(kv::IntegerFromOutside(c.value, c.lowest, c.highest, OutOfRange::kClamp), c.clamped);
        EXPECT_EQ(kv::IntegerFromOutside(c.value, c.lowest, c.highest, OutOfRange::kAbsent), c.absent);
    }
    // Texts as a file holds them, and the typed forms.
    EXPECT_EQ(kv::IntegerFromOutside<std::uint16_t>("70", OutOfRange::kAbsent), 70);
    // Without explicit bounds the range is that of the type: 70000 becomes 65535, not the 4464
    // that wrapping would give.
    EXPECT_EQ(kv::IntegerFromOutside<std::uint16_t>("70000", OutOfRange::kClamp), 65535);
    EXPECT_EQ(kv::IntegerFromOutside<std::int32_t>("NaN", OutOfRange::kClamp), std::nullopt);
    EXPECT_EQ(kv::IntegerFromOutside<std::int32_t>("-1e300", OutOfRange::kClamp), INT32_MIN);
    EXPECT_EQ(kv::IntegerFromOutside<std::uint8_t>("300", OutOfRange::kAbsent), std::nullopt);
    // Explicit bounds narrow the type's range, so -3 is raised to 0.
    EXPECT_EQ(kv::IntegerFromOutside<std::int32_t>(-3.0, OutOfRange::kClamp, 0, 9), 0);
}

// Comma, colon and semicolon are accepted as the decimal point, and null or text without a number
// gives 0. The long text has 304 characters, and its last digit is too small to change the double
// 1.5.
TEST(TextUtils, ParseDecimal) {
    std::string longText = "1.5" + std::string(300, '0') + "9";
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1,5", 1.5}, {"2:25", 2.25}, {"3;75", 3.75}, {"-0,5", -0.5}, {"7", 7.0},
        {"", 0.0},    {"abc", 0.0},   {nullptr, 0.0}, {longText.c_str(), 1.5},
    };
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        const bool set = std::setlocale(LC_NUMERIC, locale) != nullptr;
        // A failed call leaves the locale as it was, so a system without the German one skips that
        // round. Where it is present, its decimal point is a comma, and the results must not
        // change.
        if (!set) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << locale << " " << (c.text ? c.text : "null"));
            EXPECT_DOUBLE_EQ(kv::ParseDecimal(c.text), c.value);
        }
    }
    std::setlocale(LC_NUMERIC, saved.c_str());

    // An array, because the text is changed in place. Each separator is replaced, not just the
    // first.
    char text[] = "1,2:3;4";
    kv::NormalizeDecimalPoint(text);
    EXPECT_STREQ(text, "1.2.3.4");
    kv::NormalizeDecimalPoint(nullptr);
}

// INT32_MAX - INT32_MIN is 4,294,967,295; wrapped to 32 bits that is -1, which would put the
// largest value before the smallest.
TEST(TextUtils, CompareIntsSortsAscendingWithoutOverflow) {
    std::int32_t values[] = {5, INT32_MIN, -1, INT32_MAX, 0, 5, -7};
    std::qsort(values, std::size(values), sizeof values[0], kv::CompareInts);
    const std::int32_t sorted[] = {INT32_MIN, -7, -1, 0, 5, 5, INT32_MAX};
    for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(values[i], sorted[i]);

    const std::int32_t a = 7, b = 3, min = INT32_MIN, max = INT32_MAX;
    // For close values the exact difference is expected, although qsort needs only the sign; for
    // the extremes below only the sign is checked.
    EXPECT_EQ(kv::CompareInts(&a, &b), 4);
    EXPECT_EQ(kv::CompareInts(&b, &a), -4);
    EXPECT_GT(kv::CompareInts(&max, &min), 0);
    EXPECT_LT(kv::CompareInts(&min, &max), 0);
}
