#pragma once
// Process-wide options of the imaging layer, kept by number, and the face of text it draws.
// The main frame sets the program's defaults once when it is built (SetImagingDefaults);
// later callers set single options (for example the reading of plain text files).
#include <cstddef>
#include <string>
#include <string_view>

namespace imaging {

// Numbers of the defaults the main frame sets.
constexpr int kOptionDefaultA = 76;
constexpr int kOptionDefaultB = 80;
constexpr int kOptionDefaultNumeric = 95;
constexpr int kOptionDefaultCleared = 41;  // reading plain text files as images: off

// Option 41 on: LoadImageFile reads a file of no known image format as text, its lines black
// on white in an 8-bit grey image. Lines and characters beyond these bounds are left out.
constexpr int kOptionTextAsImage = 41;
constexpr std::size_t kMaxTextLines = 2000;
constexpr std::size_t kMaxTextColumns = 400;
constexpr int kMaxTextImageWidth = 4096;
constexpr int kMaxTextImageHeight = 8192;

constexpr std::size_t kMaxTextFaceLength = 63;
constexpr const char* kDefaultTextFace = "Arial";

// Option numbers 0 to 255; kErrorArgument for others. An option never set reads 0.
int SetIntegerOption(int option, long value);
int GetIntegerOption(int option, long* value);
int SetNumericOption(int option, double value);
int GetNumericOption(int option, double* value);
int ClearOption(int option);

// The face of text drawn into images; at most kMaxTextFaceLength characters (kErrorArgument
// for an empty or longer name). Empty until set.
int SetTextFace(std::string_view face);
std::string GetTextFace();

// The program's defaults, set once by the main frame: integer options 76 and 80 on (1), the
// text face "Arial", the numeric option 95 at 1.0, and option 41 cleared.
void SetImagingDefaults();

}  // namespace imaging
