#pragma once
// The preset scribor texts (section "MULTISCRIBOR" of "kolvanto.ini"): eight named lines, of
// which one can be picked for each printed image. Nothing is cached.
#include <string>

namespace print {

inline constexpr int kScriborPresetCount = 8;

// "MSCRBTN%d": the preset's name, cut to maxChars; a preset without a name cannot be chosen.
std::string ReadScriborCaption(int preset, int maxChars);
// "MSCRTXT%d": the line printed, up to 255 characters.
std::string ReadScriborText(int preset);
// Both keys, each cut to 255 characters.
void WriteScriborPreset(int preset, const std::string& caption, const std::string& text);

}  // namespace print
