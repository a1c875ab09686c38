/*
 * Translates between the ways of naming a body site: region index, eight-character site code and
 * readable text. Indexes 30 to 69 are computed into ten-entry tables and the others are searched
 * in kRegions, so DermaRegionOf and DermaRegionByCode reach the same data from either end.
 * DescribeSiteText builds on the code lookup and translates the result. MarkFolderSites turns file
 * names into cells of the two grids through DermaSiteCell. A failed region lookup returns a null
 * code, which has to be tested before the name is used.
 */
#include "capture/derma_site.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/message_text.h"
#include "platform/codepage.h"
#include "platform/file_names.h"

namespace capture {
namespace {

// Both lookups stop at the first match, so a new row needs a code that no other row and no
// letter-digit code of kDigitCodes uses.
struct RegionRow {
    int index;
    const char* code;
    const char* name;
    bool side, level;
};

// Indexes 2 and 6 have a male and a female row; the male row comes first.
constexpr RegionRow kRegions[] = {
    {1, "BA", "Stomach", false, false},          {2, "BM", "male chest", false, false},
    {2, "BW", "female breast", false, false},    {3, "FL", "Flank", true, true},
    {4, "LF", "Left foot", false, true},         {5, "RF", "Right foot", false, true},
    {6, "GM", "male genitals", false, true},     {6, "GW", "female genitals", false, true},
    {7, "HL", "Neck", true, true},               {8, "LH", "Left hand", false, true},
    {9, "RH", "Right hand", false, true},        {10, "HU", "Hip", true, false},
    {11, "KP", "Head", true, true},              {12, "LA", "Left upper arm", true, false},
    {13, "RA", "Right upper arm", true, false},  {14, "LO", "Left thigh", true, false},
    {15, "RO", "Right thigh", true, false},      {16, "RK", "Back", false, true},
    {17, "SL", "Shoulder", true, false},         {18, "LR", "Left lower arm", true, false},
    {19, "RR", "Right lower arm", true, false},  {20, "LU", "Left lower leg", true, false},
    {21, "RU", "Right lower leg", true, false},  {22, "MH", "Oral cavity", false, false},
    {23, "MR", "Mouth area", false, false},      {24, "ST", "Forehead", false, false},
    {25, "SF", "Temple", true, false},           {26, "WA", "Cheek", true, false},
    {27, "NA", "Nose", false, true},             {28, "KN", "Chin", false, true},
    {29, "OR", "Ear", true, true},               {70, "SD", "Skullcap", false, false},
};

// The position in this list and the three below is the second character of the site code, so
// reordering would rename sites: digit 4 is the left thumb, digit 5 the right.
constexpr const char* kFingers[10] = {"Left little finger", "Left ring finger", "Left middle finger", "Left index finger",
                                      "Left thumb", "Right thumb", "Right index finger", "Right middle finger",
                                      "Right ring finger", "Right little finger"};
constexpr const char* kFingerNails[10] = {
    "Nail, left little finger", "Nail, left ring finger", "Nail, left middle finger", "Nail, left index finger",
    "Nail, left thumb", "Nail, right thumb", "Nail, right index finger", "Nail, right middle finger",
    "Nail, right ring finger", "Nail, right little finger"};
constexpr const char* kToes[10] = {"Left little toe", "Left 4th toe", "Left 3rd toe", "Left 2nd toe", "Left big toe",
                                   "Right big toe", "Right 2nd toe", "Right 3rd toe", "Right 4th toe", "Right little toe"};
constexpr const char* kToeNails[10] = {"Nail, Left little toe", "Nail, left 4th toe", "Nail, left 3rd toe",
                                       "Nail, left 2nd toe", "Nail, left big toe", "Nail, right big toe",
                                       "Nail, right 2nd toe", "Nail, right 3rd toe", "Nail, right 4th toe",
                                       "Nail, right little toe"};

// The numbered regions 30 to 69: letter, names, whether the level text belongs to them.
struct NumberedRegion {
    char letter;
    const char* const* names;
    bool level;
};
// Row order has to match kDigitCodes, because one group number indexes both: group 2 takes its
// names from kToes and its codes from Z0 to Z9.
constexpr NumberedRegion kNumbered[4] = {{'F', kFingers, true}, {'N', kFingerNails, false}, {'Z', kToes, true},
                                         {'M', kToeNails, false}};
constexpr const char* kDigitCodes[4][10] = {
    {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"},
    {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9"},
    {"Z0", "Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8", "Z9"},
    {"M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9"},
};

bool IsDigitPair(std::string_view s) {
    return s.size() == 2 && std::isdigit(static_cast<unsigned char>(s[0])) && std::isdigit(static_cast<unsigned char>(s[1]));
}

}  // namespace

DermaRegion DermaRegionOf(int index, bool male) {
    if (index >= 30 && index <= 69) {
        // Index 47 gives group 1 and digit 7, hence code N7 and "Nail, right middle finger".
        const int group = (index - 30) / 10, digit = (index - 30) % 10;
        return {kDigitCodes[group][digit], kNumbered[group].names[digit], false, kNumbered[group].level};
    }
    for (const RegionRow& r : kRegions) {
        if (r.index != index) continue;
        // For a female patient the row whose code ends in M is passed over, so index 2 goes on
        // from BM to BW; for a male one the first row already matches.
        if ((index == 2 || index == 6) && !male && r.code[1] == 'M') continue;
        return {r.code, r.name, r.side, r.level};
    }
    return {};
}

DermaRegion DermaRegionByCode(std::string_view code) {
    if (code.size() != 2) return {};
    for (const RegionRow& r : kRegions)
        if (platform::EqualNoCase1252(code, r.code)) return {r.code, r.name, r.side, r.level};
    for (int g = 0; g < 4; ++g)
        for (int d = 0; d < 10; ++d)
            if (platform::EqualNoCase1252(code, kDigitCodes[g][d]))
                return {kDigitCodes[g][d], kNumbered[g].names[d], false, kNumbered[g].level};
    return {};
}

const char* DermaOrientationName(int index) {
    if (index == 2) return "Breast";
    if (index == 6) return "Genitals";
    return DermaRegionOf(index, true).name;
}

bool IsDermaSiteCode(std::string_view code) {
    if (code.size() != 8) return false;
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return IsDigitPair(code.substr(4, 2)) && IsDigitPair(code.substr(6, 2));
}

// "BAVZ0742" gives column 7 and row 42. On false both outputs keep their old values, so a caller
// must not rely on them.
bool DermaSiteCell(std::string_view code, int* column, int* row) {
    if (!IsDermaSiteCode(code)) return false;
    *column = (code[4] - '0') * 10 + (code[5] - '0');
    *row = (code[6] - '0') * 10 + (code[7] - '0');
    return true;
}

std::string DermaSiteCode(std::string_view mapName, int column, int row) {
    char text[32];
    // A string_view need not end in a null character, so its length is passed as the precision.
    // "BAVZ" with 7 and 42 gives "BAVZ0742"; a column of 100 would make nine characters, which
    // DermaSiteCell rejects.
    std::snprintf(text, sizeof text, "%.*s%02d%02d", static_cast<int>(std::min<std::size_t>(mapName.size(), 16)),
                  mapName.data(), column, row);
    return text;
}

std::string DermaSiteDisplayText(std::string_view description, int column, int row) {
    char cell[16];
    std::snprintf(cell, sizeof cell, " [%02d/%02d]", column, row);
    return std::string(description) + cell;
}

DermaOrientation DermaOrientationOf(int mask) {
    DermaOrientation o;
    // The tests run in sequence without else, so a later bit overwrites an earlier one: front and
    // right together (0x05) give R and ", right". The two sex bits are not looked at.
    if (mask & kMaskFront) o.side = 'V', o.sideText = ", front";
    if (mask & kMaskBack) o.side = 'H', o.sideText = ", back";
    if (mask & kMaskRight) o.side = 'R', o.sideText = ", right";
    if (mask & kMaskLeft) o.side = 'L', o.sideText = ", left";
    if (mask & kMaskUp) o.level = 'O', o.levelText = ", up";
    if (mask & kMaskMiddle) o.level = 'Z', o.levelText = ", middle";
    if (mask & kMaskDown) o.level = 'U', o.levelText = ", down";
    return o;
}

std::string DescribeSiteText(std::string_view mapName) {
    const char sideLetter = mapName.size() > 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(mapName[2]))) : 0;
    const char levelLetter = mapName.size() > 3 ? static_cast<char>(std::toupper(static_cast<unsigned char>(mapName[3]))) : 0;
    // Unlike in DermaOrientationOf, a missing or unknown letter gets a text here, ", front" or ",
    // middle". Before translation "FLRO" reads "Flank, right, up", "BAVZ" just "Stomach" because
    // its row has both flags off, and "XX" reads "unknown!!, front, middle".
    const char* side = sideLetter == 'H' ? ", back" : sideLetter == 'L' ? ", left" : sideLetter == 'R' ? ", right" : ", front";
    const char* level = levelLetter == 'O' ? ", up" : levelLetter == 'U' ? ", down" : ", middle";
    const char* name = "unknown!!";
    const DermaRegion region = DermaRegionByCode(mapName.substr(0, std::min<std::size_t>(mapName.size(), 2)));
    if (region.code) {
        name = region.name;
        if (!region.side) side = "";
        if (!region.level) level = "";
    }
    std::string text = kv::Translate(name);
    if (side[0]) text += kv::Translate(side);
    if (level[0]) text += kv::Translate(level);
    return text;
}

int DermaCellAt(int coordinate, int margin, int cellSize) {
    if (cellSize <= 0) return -1;
    // With margin 10 and cell size 5, coordinate 33 gives 23 / 5 = 4, and 7 gives -3 / 5 = 0, so
    // the last few pixels before the margin still count as cell 0.
    const int cell = (coordinate - margin) / cellSize;  // C++ division truncates toward zero
    return cell >= 0 && cell < kDermaGrid ? cell : -1;
}

void DermaGrids::Clear() {
    std::memset(member, 0, sizeof member);
    std::memset(mark, 0, sizeof mark);
}

bool DermaGrids::Set(int column, int row, int memberValue, int markValue) {
    if (column < 0 || column >= kDermaGrid || row < 0 || row >= kDermaGrid) return false;
    member[column][row] = static_cast<std::uint8_t>(memberValue);
    mark[column][row] = static_cast<std::uint8_t>(markValue);
    return true;
}

bool MarkFolderSites(DermaGrids* grids, std::string_view code, std::string_view folder) {
    grids->Clear();
    int column = 0, row = 0;
    if (!DermaSiteCell(code, &column, &row)) return false;
    // DermaSiteCell has accepted the code, so its first four characters are letters or digits and
    // bring no wildcard into the pattern.
    const std::string pattern = std::string(code.substr(0, 4)) + "????.*";
    for (const platform::FileEntry& e : platform::ListFolder(folder, pattern)) {
        int c = 0, r = 0;
        // The pattern also matches names with letters where the digits belong, so each name is
        // parsed again before it marks a cell.
        if (!e.folder && e.name.size() >= 8 && DermaSiteCell(std::string_view(e.name).substr(0, 8), &c, &r))
            grids->Set(c, r, 1, kMarkTaken);
    }
    // Set last so that the image's own cell ends as chosen, although the loop may have marked it
    // taken through its own file.
    grids->Set(column, row, 1, kMarkChosen);
    return true;
}

}  // namespace capture
