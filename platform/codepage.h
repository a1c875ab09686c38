#pragma once
// Code pages: texts are 1252 bytes inside the program, 850 (or 437) where older software
// expects OEM text, UTF-8 on disk paths and at the Qt boundary.
#include <string>
#include <string_view>

namespace platform {

std::string Cp1252ToUtf8(std::string_view text);
// Characters 1252 lacks become '?'; invalid UTF-8 bytes are taken as 1252 bytes.
std::string Utf8ToCp1252(std::string_view text);
// Every byte belongs to a well-formed UTF-8 sequence (plain ASCII included).
bool IsUtf8(std::string_view text);

// OEM ↔ ANSI, as the Windows conversions do: characters without a counterpart map to the
// nearest look-alike (box-drawing lines to '-', '=', '|', '+'; accented letters to their
// base letter; typographic quotes and dashes to ASCII), else '?'.
std::string Cp850ToCp1252(std::string_view text);
std::string Cp1252ToCp850(std::string_view text);
std::string Cp437ToCp1252(std::string_view text);
std::string Cp1252ToCp437(std::string_view text);

// Two-byte codes of JIS X 0208 (or, with x0212, of JIS X 0212), as they stand between the
// escapes of ISO 2022 (each byte 0x21 to 0x7E), in UTF-8. false when a code is none of the set's
// or the system offers no converter for it.
bool JisToUtf8(std::string_view codes, bool x0212, std::string* utf8);

// Single characters (for in-place conversions of fixed buffers).
unsigned char Cp850ToCp1252Char(unsigned char c);
unsigned char Cp1252ToCp850Char(unsigned char c);

// Case folding of 1252 text as the file system and wildcards of the program see it:
// ASCII and the accented letters of 1252 (Ä/ä, Š/š, Ÿ/ÿ, …); ß has no capital.
unsigned char Cp1252ToLower(unsigned char c);
// The capital of a 1252 letter (ß and µ have none).
unsigned char Cp1252ToUpper(unsigned char c);
bool EqualNoCase1252(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, on the folded bytes.
int CompareNoCase1252(std::string_view a, std::string_view b);

// UTF-8 text folded for comparison without regard to case, by Unicode's full case folding ("Weiß"
// and "WEISS" both give "weiss", "ΣΊΣΥΦΟΣ" and "σίσυφος" one text). Text that is no valid UTF-8
// comes back as it is.
std::string FoldCaseUtf8(std::string_view text);

}  // namespace platform
