#pragma once
// The code page of an order file's texts. The station reads order files in its own code page
// (850 in the German version, 1252 otherwise), but practice software and scheduled queries may
// hand it one in the other: an order whose names read plainly wrong in the station's code page
// and plainly right in the other is taken in the other and converted into the station's.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace context {

// True when the station reads order files in code page 850 (the German version).
bool OrderFilesAreOem();

// The code page the names of one order (surname, first name, title, ...) as the file holds them
// read in: the other where they read worse as names in the station's (a character no name holds,
// a rare letter) than in the other, counting letters only, never the punctuation names hold;
// undecided where they read as letters both ways equally well; else the station's.
enum class OrderCodePage { kStation, kOther, kUndecided };
OrderCodePage JudgeOrderCodePage(std::initializer_list<std::string_view> names);
bool OrderNamesInOtherCodePage(std::initializer_list<std::string_view> names);

// Whether texts of the other code page change or lose a letter in the station's (š, Ž, ı, ’, –):
// names so taken may be wrong, and what takes them says so.
bool OrderTextsLoseLetters(std::initializer_list<std::string_view> texts);

// Whether texts in the station's code page change a letter on the way to the screens and records,
// which hold 1252 (850's dotless i becomes i): names so shown may be wrong, and what takes them
// says so. Never on a 1252 station.
bool OrderTextsChangeOnScreen(std::initializer_list<std::string_view> texts);

// A text of the other code page in the station's; byte for byte, so it converts a fixed buffer in
// place.
std::string OrderTextFromOtherCodePage(std::string_view text);
void OrderTextFromOtherCodePage(char* text);

// The record beside an order file of the orders the station's own tools wrote into it, with the
// names and order texts as sent that its code page could not hold (orders/order_file.h).
inline constexpr const char* kOrderNamesFile = "wlnames.txt";
std::string OrderNamesPath(const std::string& orderFile);
// Its lines, each of its eleven fields: code, accession, surname, first name (as the order file
// holds them), the name, the order text and the further texts (context::SentOrderText, in its
// order) as sent (none when there is no record); false when it could not be read.
inline constexpr std::size_t kOrderNamesFields = 11;
bool ReadOrderNamesRecord(const std::string& orderFile, std::vector<std::vector<std::string>>* lines);
// Whether the station's own tools wrote the order of these values (a null accession takes any):
// such an order is read as written, without a guess at its code page.
bool OrderWrittenByStation(const std::string& orderFile, const char* code, const char* accession, const char* surname,
                           const char* firstName);

// "850" or "1252".
const char* StationOrderCodePageName();
const char* OtherOrderCodePageName();

}  // namespace context
