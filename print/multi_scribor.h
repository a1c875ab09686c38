#pragma once
// The chooser of the preset scribor texts for printing, run by the print page rendering.
#include <cstddef>
#include <functional>

namespace print {

// Lets the user pick one preset text into text (size bytes). 1 chosen; 0 closed without a
// choice (text untouched).
int RunMultiScribor(char* text, std::size_t size);

// The chooser's dialog, bound by the user interface; unbound, nothing is chosen.
using MultiScriborRunner = std::function<int(char* text, std::size_t size)>;
void BindMultiScriborDialog(MultiScriborRunner runner);

}  // namespace print
