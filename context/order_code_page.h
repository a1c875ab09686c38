#pragma once
// The code page of an order file's texts. The station reads order files in its own code page
// (850 in the German version, 1252 otherwise), but practice software and scheduled queries may
// hand it one in the other: an order whose names read plainly wrong in the station's code page
// and plainly right in the other is taken in the other and converted into the station's.
#include <initializer_list>
#include <string>
#include <string_view>

namespace context {

// True when the station reads order files in code page 850 (the German version).
bool OrderFilesAreOem();

// True when the names of one order (surname, first name, title, ...) as the file holds them read
// with characters no name holds (no letter, or a small letter beginning a word) in the station's
// code page and with none in the other. Names that read as letters both ways stay the station's.
bool OrderNamesInOtherCodePage(std::initializer_list<std::string_view> names);

// A text of the other code page in the station's; byte for byte, so it converts a fixed buffer in
// place.
std::string OrderTextFromOtherCodePage(std::string_view text);
void OrderTextFromOtherCodePage(char* text);

// "850" or "1252".
const char* StationOrderCodePageName();
const char* OtherOrderCodePageName();

}  // namespace context
