#pragma once
// The false-colour palettes read from palette files of the program folder (768 bytes: the red,
// green and blue planes of 256 entries) and the three computed grey negatives.
#include <string>

#include "document/image_record.h"

namespace processing {

inline constexpr int kPaletteFileSize = 768;

// The file name of a file palette command ("blackbdy.lut" …); null for another id.
const char* PaletteFileName(unsigned command);
// The file's path in the program folder.
std::string PaletteFilePath(unsigned command);

// Reads the 768 bytes of a palette file into entries (red, green, blue); false (table
// unchanged, a protocol line for a short file) when the file cannot be opened or is shorter.
bool ReadPaletteFile(const std::string& path, RgbEntry (&table)[256]);

// The grey negatives: linear 255 - i, logarithmic 255 - trunc(45.99 ln(i + 1)), exponential
// 255 - trunc(e^(i / 46) - 1).
enum class GreyNegative { Linear, Logarithmic, Exponential };
int GreyNegativeValue(GreyNegative kind, int i);
void GreyNegativeTable(GreyNegative kind, RgbEntry (&table)[256]);

}  // namespace processing
