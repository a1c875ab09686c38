#pragma once
// Small text helpers: umlaut transliteration, OEM/ANSI conversion, trimming, bounded copy and
// decimal numbers written with a comma. Texts are code page 1252 bytes; OEM texts are 850.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kv {

// Spells out the German umlauts and sharp s of a 1252 text (0xC4 "Ae", 0xD6 "Oe", 0xDC "Ue",
// 0xDF "ss", 0xE4 "ae", 0xF6 "oe", 0xFC "ue"). destination may be source itself and must hold
// the longer text. 1, or 0 when an argument is missing or memory runs out.
int ReplaceUmlautsAnsi(const char* source, char* destination);
std::string ReplaceUmlautsAnsi(std::string_view source);
// The same for OEM text (0x81 "ue", 0x84 "ae", 0x8E "Ae", 0x94 "oe", 0x99 "Oe", 0x9A "Ue",
// 0xE1 "ss").
int ReplaceUmlautsOem(const char* source, char* destination);
std::string ReplaceUmlautsOem(std::string_view source);

// OEM (850) to 1252 and back while GermanVersion is on; otherwise a plain copy. The texts keep
// their length, so destination may be source itself.
void OemToAnsiText(const char* source, char* destination);
void AnsiToOemText(const char* source, char* destination);
std::string OemToAnsiText(std::string_view source);
std::string AnsiToOemText(std::string_view source);

// Removes every trailing byte 0x00..0x20 in place; the index of the last kept character, -1
// for an empty or missing text.
int TrimRightControls(char* text);
// Removes trailing blanks only, in place; the new length (0 for a missing text).
int TrimBlanksRight(char* text);

// Copies at most count characters and always ends the destination (count + 1 bytes);
// returns the position of its terminating zero.
char* CopyStringN(char* destination, const char* source, std::size_t count);
// Copies as much of text as the array holds and always ends it.
template <std::size_t N>
void CopyText(char (&destination)[N], std::string_view text) {
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(destination, n);
    destination[n] = '\0';
}
// The same for a UTF-8 text: what does not fit is left out from the first letter that does not
// fit whole.
template <std::size_t N>
void CopyUtf8Text(char (&destination)[N], std::string_view utf8) {
    std::size_t n = utf8.size() < N - 1 ? utf8.size() : N - 1;
    if (n < utf8.size())
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    utf8.copy(destination, n);
    destination[n] = '\0';
}

// The value of (at most 255 characters of) the text with ',', ':' and ';' read as '.';
// 0 for a missing text. Independent of the locale.
double ParseDecimal(const char* text);
// Turns every ',', ':' and ';' into '.', in place.
void NormalizeDecimalPoint(char* text);

// A number from outside (a file, a header, a peer) as an integer, truncated toward zero. A
// value that is no finite number has none; one beyond [lowest, highest] becomes the nearer end
// (kClamp) or has none (kAbsent). Every such number goes through here before a cast, since a
// cast of a value the target cannot hold is undefined.
enum class OutOfRange { kClamp, kAbsent };
std::optional<std::int64_t> IntegerFromOutside(double value, std::int64_t lowest, std::int64_t highest,
                                               OutOfRange beyond);
// The same over the range of T (or a narrower one).
template <typename T>
std::optional<T> IntegerFromOutside(double value, OutOfRange beyond, T lowest = std::numeric_limits<T>::min(),
                                    T highest = std::numeric_limits<T>::max()) {
    static_assert(std::is_integral_v<T> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)));
    const auto n = IntegerFromOutside(value, std::int64_t{lowest}, std::int64_t{highest}, beyond);
    return n ? std::optional<T>(static_cast<T>(*n)) : std::nullopt;
}
// A decimal text from outside, read as IniParseDouble reads it, the same way.
std::optional<std::int64_t> IntegerFromOutside(const char* text, std::int64_t lowest, std::int64_t highest,
                                               OutOfRange beyond);
template <typename T>
std::optional<T> IntegerFromOutside(const char* text, OutOfRange beyond, T lowest = std::numeric_limits<T>::min(),
                                    T highest = std::numeric_limits<T>::max()) {
    static_assert(std::is_integral_v<T> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)));
    const auto n = IntegerFromOutside(text, std::int64_t{lowest}, std::int64_t{highest}, beyond);
    return n ? std::optional<T>(static_cast<T>(*n)) : std::nullopt;
}

// For qsort: the first minus the second (its sign when the difference does not fit).
int CompareInts(const void* a, const void* b);

// printf into a string of the needed length.
std::string FormatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace kv
