#pragma once
// Body sites of the dermatology mode. A DermaSite code is eight letters or digits: region code
// (2), side letter (V front, H back, R right, L left), level letter (O up, Z middle, U down),
// column and row of the site on its map (two decimal digits each). The first four characters
// are the map name; "dpic/<map>.BMP" is the map picture, 100 by 100 cells over it.
#include <cstdint>
#include <string>
#include <string_view>

namespace capture {

inline constexpr int kDermaGrid = 100;
inline constexpr int kDermaRegionFirst = 1;
inline constexpr int kDermaRegionLast = 70;

// Orientation mask bits of the region pickers.
enum DermaMaskBit : int {
    kMaskFront = 0x01, kMaskBack = 0x02, kMaskRight = 0x04, kMaskLeft = 0x08,
    kMaskUp = 0x10, kMaskMiddle = 0x20, kMaskDown = 0x40, kMaskMale = 0x80, kMaskFemale = 0x100
};

struct DermaRegion {
    const char* code = nullptr;  // two characters; null outside 1 to 70
    const char* name = nullptr;  // English, the catalogue key
    bool side = false;           // the side text belongs to the description
    bool level = false;          // the level text belongs to the description
};
// The region of an index (indexes 2 and 6 by sex); an empty region outside 1 to 70.
DermaRegion DermaRegionOf(int index, bool male);
// The region of a two-letter code (either case); an empty region for an unknown code.
DermaRegion DermaRegionByCode(std::string_view code);
// The name the orientation dialog shows: the region name, but "Breast" and "Genitals" without
// sex for 2 and 6; null outside 1 to 70.
const char* DermaOrientationName(int index);

// Exactly eight letters or digits, characters 5 to 8 digits: the only codes that name a map
// cell or a file.
bool IsDermaSiteCode(std::string_view code);
// Column and row of a valid code (characters 5-6 and 7-8); false for any other text.
bool DermaSiteCell(std::string_view code, int* column, int* row);
// "<map><column><row>" ("%s%02d%02d") and its display text "%s [%02d/%02d]".
std::string DermaSiteCode(std::string_view mapName, int column, int row);
std::string DermaSiteDisplayText(std::string_view description, int column, int row);

// The side and level letters and texts chosen by a mask (last bit of a group wins; V and Z
// without text when none); the texts are English.
struct DermaOrientation {
    char side = 'V', level = 'Z';
    const char* sideText = "";
    const char* levelText = "";
};
DermaOrientation DermaOrientationOf(int mask);

// The site description of a map name (region name, side text, level text as the region table
// allows), translated; "unknown!!" for an unknown region code.
std::string DescribeSiteText(std::string_view mapName);

// The cell a window coordinate falls in: (coordinate - margin) / cell, truncated toward zero;
// -1 when outside 0 to 99.
int DermaCellAt(int coordinate, int margin, int cellSize);

// The two grids of the body-site map, indexed [column][row].
struct DermaGrids {
    std::uint8_t member[kDermaGrid][kDermaGrid] = {};
    std::uint8_t mark[kDermaGrid][kDermaGrid] = {};
    void Clear();
    // Sets a cell; false (nothing set) for a cell outside the grid.
    bool Set(int column, int row, int memberValue, int markValue);
};
// Mark values.
enum DermaMark : std::uint8_t {
    kMarkNone = 0, kMarkChosen = 1, kMarkArchived = 2, kMarkTaken = 3, kMarkNext = 5, kMarkWithdrawn = 9
};

// Outside the dermatology mode: the grids of the image's map from its "DKOORD" code and the
// files of its folder ("<map>????.*": mark 3), its own cell mark 1. False (grids empty) when
// the code is no valid site code.
bool MarkFolderSites(DermaGrids* grids, std::string_view code, std::string_view folder);

}  // namespace capture
