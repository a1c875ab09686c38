#pragma once
// Marks an English text that is translated later, where it is shown (texts kept in tables or
// handed to a function that translates them). It changes nothing; it lets the catalogue check
// (and xgettext) find the text, as T(...) and Translate(...) calls are found.
namespace kv {

constexpr const char* N_(const char* text) { return text; }

}  // namespace kv
