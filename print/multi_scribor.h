#pragma once
// The chooser of the preset scribor texts for printing.
#include <cstddef>

namespace print {

// Lets the user pick one preset text into text (size bytes). 1 chosen; 0 closed without a
// choice (text untouched).
int RunMultiScribor(char* text, std::size_t size);

}  // namespace print
