#pragma once
// Coded message texts: a five-digit message number, a line feed and the translated text.
// The number names the place in the program that reports.
#include <cstddef>

namespace kv {

// The catalogue's translation of an English source text (code page 1252), through the
// catalogue the language module binds at start-up; the text itself while none is bound, the
// catalogue lacks it, or the translation's printf conversions differ from the text's (most
// texts are formats, filled after translation). The result stays valid for the run.
const char* Translate(const char* text);

// True when both printf formats take the same arguments in the same order: the same
// conversions with the same length modifiers ('d' and 'i' alike), and the same '*' widths and
// precisions; flags, widths and precisions written as digits may differ. Numbered arguments
// ("%1$s"), "%n" and an unfinished conversion never match; a '%' that ends the text or stands
// before a character no conversion begins with (a blank is a flag) is a per-cent sign.
bool SameFormatConversions(const char* original, const char* translation);

inline constexpr std::size_t kMessageBufferSize = 1024;

// "<code>\n<message>"; with an empty or missing code only the message, with an empty or
// missing message only the code, with neither an empty text. The result lives in a buffer
// of kMessageBufferSize bytes (one per thread) that the next call on the thread overwrites;
// longer texts are cut.
const char* FormatMessageCode(const char* code, const char* message);

// The program's string-table text of an id, in a buffer like FormatMessageCode's, or
// nullptr when the id has no text.
const char* LoadResString(unsigned id);

}  // namespace kv
