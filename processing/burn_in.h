#pragma once
// Text burnt into the 16-bit pixels of a finished X-ray image, so that it stays with the image in
// every later copy, print and export: one line at the top or the bottom, and the exposure index
// above the bottom line. Texts are code page 1252, or UTF-8 where the functions say so (a name as
// the RIS sent it); they are rendered in Liberation Sans (Latin, Greek and Cyrillic letters)
// without antialiasing, so that a pixel is either glyph or not.
#include <cstdint>
#include <string>
#include <vector>

struct ImageRecord;

namespace processing {

// Burns the text into the 16-row strip at the top (top non-zero) or the bottom of the raw image:
// glyph pixels get the value range's minimum, the rest of the strip its maximum. An image lower
// than the strip gets the rows it has.
void BurnTextLine(ImageRecord* record, const char* text, int top);
void BurnTextLineUtf8(ImageRecord* record, const std::string& utf8, int top);

// Burns EUNIT followed by SWERT, centred, into rows height − 48 … height − 17: a box as wide as
// the text in the value range's maximum with the text in 0; pixels beside the box keep their
// values. Nothing when SWERT is empty.
void BurnExposureIndex(ImageRecord* record);

// The rows of an image's top and foot that text burnt by the functions above takes (0 where it
// has none): the top line's strip; at the foot the patient line's strip, and with an exposure
// index the rows of its box above it. Found in what the image carries (a strip of two values,
// the index's box above it), so that every copy of a burnt image has them: a print's copy, an
// image opened again.
int BurntTopRows(const ImageRecord* record);
int BurntFootRows(const ImageRecord* record);

// What the text renders to in a strip of width × rows bytes that starts filled with background:
// the text cell (advance width × font height, from row 0) becomes 0 and glyph pixels 255. The cell
// starts at x = 0, or is centred on width / 2. False when the strip cannot be created.
bool RenderTextStrip(const std::string& text1252, int emHeight, int width, int rows, std::uint8_t background,
                     bool centred, std::vector<std::uint8_t>* strip);
bool RenderTextStripUtf8(const std::string& utf8, int emHeight, int width, int rows, std::uint8_t background,
                         bool centred, std::vector<std::uint8_t>* strip);

}  // namespace processing
