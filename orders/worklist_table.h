#pragma once
// The X-ray work list's model: its nine columns and their widths in "kolvanto.ini", the rows
// of the order file under the caller's filter, and taking or deleting a row's order through
// the copy "auftrag.tmp". User-interface thread only.
#include <cstdio>
#include <string>
#include <vector>

namespace orders {

inline constexpr int kWorklistColumnCount = 9;
// The column that holds the order's index in the file.
inline constexpr int kWorklistIndexColumn = 8;
// The refresh timer and its period.
inline constexpr unsigned kWorklistTimer = 102;
inline constexpr unsigned kWorklistTimerMs = 10000;

struct WorklistColumn {
    const char* heading;  // English, through the catalogue
    const char* key;      // width key, null: always 0 and never stored
    int defaultChars;     // in average character widths; -1: the rest of the list
};
const WorklistColumn* WorklistColumns(bool veterinary);
// "RNTAUFTV" or "RNTAUFTH".
const char* WorklistWidthSection(bool veterinary);
// The column of the order text (7 human, 6 veterinary).
int WorklistOrderColumn(bool veterinary);

// The list font's size: [Auftrag] "font" as read at start-up, kept to 16..72.
int WorklistFontSize();
// A template width scaled by the font size (font / 16).
int ScaleByWorklistFont(int width, int fontSize);

// The stored widths of the version's section in pixels (defaults from the column table); a
// negative stored width counts as 0.
void ReadWorklistColumnWidths(bool veterinary, int averageCharWidth, int listWidth, int widths[kWorklistColumnCount]);
void WriteWorklistColumnWidths(bool veterinary, const int widths[kWorklistColumnCount]);
// A practice identifier of `length` characters first seen while column 0 is hidden: column 0
// gets its width and the order column the rest of the list.
void WidenPracticeColumn(bool veterinary, std::size_t length, int averageCharWidth, int listWidth,
                         int widths[kWorklistColumnCount]);

// Which orders are listed: the filter texts (1252 or OEM as the image information gives them;
// empty matches everything) and whether non-matching orders are listed too.
struct WorklistFilter {
    bool showAll = true;
    std::string surname, firstName, birthDate;
};
struct WorklistRow {
    std::string cells[kWorklistColumnCount];  // 1252
    int index = 0;                            // the order's place in the file, from 0
    std::string practice;                     // 1252, for WidenPracticeColumn
    // The surname and first name cells as the RIS sent them (UTF-8), where the order file could
    // not hold them whole; empty otherwise.
    std::string surnameUtf8, firstNameUtf8;
    // The order text cell the same way.
    std::string orderUtf8;
    // The names' code page was guessed or letters changed on the way: the order text cell ends in
    // the mark the waiting-information window shows too.
    bool nameMayBeWrong = false;
};
// The columns of the surname and the first name.
inline constexpr int kWorklistSurnameColumn = 3;
inline constexpr int kWorklistFirstNameColumn = 4;
// The listed orders of the open file; *ordersRead counts every order read, listed or not.
std::vector<WorklistRow> ListWorklistOrders(std::FILE* file, bool veterinary, const WorklistFilter& filter,
                                            int* ordersRead);

// The order file opened with the mode, `attempts` tries 200 ms apart; null when it cannot be.
std::FILE* OpenOrderFileRetrying(const char* mode, int attempts);
// The order file's path for the folder's "auftrag.tmp".
std::string WorklistCopyPath();

// Takes the order with the index through the copy "auftrag.tmp" (deleted afterwards): the
// file is opened "r+", flushed, closed and opened again after 1 ms to let a writer finish.
// 1 when it became the current patient (TakeOrder), 0 otherwise.
int TakeWorklistOrder(int index);
// Removes the order from the file as taking does, but the current patient, TakenOrder, the
// order title and text and the practice kept for the next exposure stay as they were.
void DeleteWorklistOrder(int index);

}  // namespace orders
