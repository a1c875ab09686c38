/*
 * Turns the id of a layout button into the rectangles, in page pixels, that receive the images of
 * a collage page. ChooseLayout finds the button in a constant table, takes the portrait flag from
 * its caption, and has UpdateBands set the rotation and the heights T and W. The cells then come
 * from LayoutGrid for a uniform layout, or from a branch chosen by caption for a special one. The
 * order matters: the bands depend on the portrait flag, and the cells depend on both the bands and
 * the rotation. The page size, the resolutions and paperWarning must be set by the caller
 * beforehand.
 */
#include "print/collage_layout.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "shell/settings_startup.h"

namespace print {
namespace {

// The captions are data as well as labels: the last letter sets the portrait flag, and a row with
// 0 columns is matched by its whole caption in ChooseLayout. Renaming a special caption here
// without changing its branch there makes that button return false.
constexpr CollageButton kCollageButtonTable[] = {
    {1248, "1_1_P", 1, 1},     {1254, "1_1_L", 1, 1},     {1249, "1_2_P", 1, 2},     {1255, "1_2_L", 1, 2},
    {1282, "2_1_P", 2, 1},     {1283, "2_1_L", 2, 1},     {1270, "1_3_P", 1, 3},     {1271, "1_3_L", 1, 3},
    {1272, "3_1_P", 3, 1},     {1273, "3_1_L", 3, 1},     {1250, "2_2_P", 2, 2},     {1256, "2_2_L", 2, 2},
    {1251, "2_3_P", 2, 3},     {1257, "2_3_L", 2, 3},     {1252, "3_3_P", 3, 3},     {1258, "3_3_L", 3, 3},
    {1253, "3_4_P", 3, 4},     {1259, "3_4_L", 3, 4},     {1260, "3_5_P", 3, 5},     {1263, "3_5_L", 3, 5},
    {1261, "4_4_P", 4, 4},     {1264, "4_4_L", 4, 4},     {1262, "4_5_P", 4, 5},     {1265, "4_5_L", 4, 5},
    {1266, "4_6_P", 4, 6},     {1268, "4_6_L", 4, 6},     {1267, "5_6_P", 5, 6},     {1269, "5_6_L", 5, 6},
    {1301, "23_13_P", 0, 0},   {1310, "23_13_L", 0, 0},   {1293, "23_12_P", 0, 0},   {1302, "23_12_L", 0, 0},
    {1294, "233_12_P", 0, 0},  {1304, "233_12_L", 0, 0},  {1305, "123_122_L", 0, 0}, {1295, "232_13_P", 0, 0},
    {1274, "32_2_P", 0, 0},    {1275, "32_2_L", 0, 0},    {1276, "21_22_P", 0, 0},   {1277, "21_22_L", 0, 0},
    {1278, "21_23_P", 0, 0},   {1306, "123_13_L", 0, 0},  {1279, "21_23_L", 0, 0},   {1280, "23_23_P", 0, 0},
    {1303, "231_13_L", 0, 0},  {1281, "23_23_L", 0, 0},   {1307, "49_592_L", 0, 0},  {1308, "132_12_L", 0, 0},
};

// 0.3 cm in pixels plus one, cut to a whole number and never below 12. At 300 dpi this is 35.4 +
// 1, so 36; at 72 dpi it is 9.5 + 1, cut to 10 and raised to 12.
std::int32_t CollageBandHeight(std::int32_t res) {
    const auto h = static_cast<std::int32_t>(res * 0.3 / 2.54 + 1);
    return h < 12 ? 12 : h;
}

}  // namespace

// The pointer refers to the static table and must not be freed; count may be null.
const CollageButton* CollageButtons(int* count) {
    if (count) *count = static_cast<int>(sizeof kCollageButtonTable / sizeof kCollageButtonTable[0]);
    return kCollageButtonTable;
}

// The ids in kCollageNoButtons are not in the table, so they give nullptr like any unknown id.
const CollageButton* FindCollageButton(int id) {
    for (const CollageButton& b : kCollageButtonTable)
        if (b.id == id) return &b;
    return nullptr;
}

// Resets the rectangles only; cellCount, the grid size, the bands and the flags keep their values.
void CollageLayout::ClearCells() {
    for (CollageCell& c : cells) c = CollageCell{};
}

void CollageLayout::UpdateBands() {
    // Quotients in inches; a resolution of 0 makes both infinite or undefined, never rotated.
    const double tall = resY ? static_cast<double>(pageH) / resY : 0.0;
    const double wide = resX ? static_cast<double>(pageW) / resX : 0.0;
    // Each side is divided by its own resolution, so unequal resolutions do not distort the
    // comparison. A page of 4960 x 7016 pixels at 600 dpi is 8.27 x 11.69 inches: it is turned for
    // an L layout and not for a P layout. A square page is not turned for either.
    rotated = ((tall < wide && portrait) || (tall > wide && !portrait)) ? 1 : 0;
    // Band heights run along the composed page's vertical axis, which is the paper's horizontal
    // axis once the page is turned.
    const std::int32_t res = rotated ? resX : resY;
    T = shell::Overlay.smallscribor ? CollageBandHeight(res) : 0;
    W = paperWarning ? CollageBandHeight(res) : 0;
}

void CollageLayout::LayoutGrid() {
    // Guards the divisions below; the cells stay as they were.
    if (columns <= 0 || rows <= 0) return;
    const std::int32_t PW = PageWidth();
    const std::int32_t A = CellAreaHeight();
    // Whole pixels only, so a remainder stays unused: 1000 pixels in 3 columns give cells of 333
    // and leave 1.
    const auto cw = static_cast<std::int32_t>(PW / columns);
    const auto ch = static_cast<std::int32_t>(A / rows);
    const std::int32_t n = columns * rows;
    for (std::int32_t i = 0; i < n && i < kCollageCellCount; ++i) {
        // n / rows equals columns, so cells run row by row. With 3 columns and 2 rows, i = 4 gives
        // row 1 and col 1.
        const std::int32_t row = i / (n / rows);
        const std::int32_t col = i - row * columns;
        cells[i] = CollageCell{col * cw, row * ch + 2 * T + W, cw, ch};
    }
}

bool CollageLayout::ChooseLayout(int buttonId) {
    const CollageButton* b = FindCollageButton(buttonId);
    // An unknown id leaves the whole layout untouched.
    if (!b) return false;
    const std::size_t len = std::strlen(b->caption);
    portrait = b->caption[len - 1] == 'P' ? 1 : 0;
    if (b->columns > 0) {
        columns = b->columns;
        rows = b->rows;
        cellCount = columns * rows;
        UpdateBands();
        LayoutGrid();
        return true;
    }
    UpdateBands();
    const std::int32_t PW = PageWidth();
    const std::int32_t A = CellAreaHeight();
    const std::int32_t Y0 = T + W;
    const auto half = static_cast<std::int32_t>(PW * 0.5);
    const auto quarter = static_cast<std::int32_t>(PW * 0.25);
    // Each fraction is cut separately, so twoThirds and 2 * third may differ by a pixel: for PW =
    // 1001 they are 667 and 666. Neighbouring cells must therefore take the position of one from
    // the same expression as the width of the other.
    const auto third = static_cast<std::int32_t>(PW / 3.0);
    const auto twoThirds = static_cast<std::int32_t>(PW * 2 / 3.0);
    const auto ninth = static_cast<std::int32_t>(PW / 9.0);
    const auto h2 = static_cast<std::int32_t>(A * 0.5);
    const auto h3 = static_cast<std::int32_t>(A / 3.0);
    const std::string_view caption = b->caption;
    // Writes the list to the front of cells and sets cellCount to its length; entries behind it
    // keep what an earlier layout put there.
    auto set = [this](std::initializer_list<CollageCell> list) {
        int i = 0;
        for (const CollageCell& c : list) cells[i++] = c;
        cellCount = i;
    };
    // Here the gap of height T lies between the large cell and the lower one instead of above
    // both. With W = 0, T = 36 and A = 3000 the cells span 0 to 2000 and 2036 to 3036, the same
    // lower edge as in layouts starting at Y0.
    if (caption == "23_13_P") set({{0, W, PW, 2 * h3}, {0, W + 2 * h3 + T, PW, h3}});
    else if (caption == "23_13_L") set({{0, Y0, twoThirds, A}, {twoThirds, Y0, third, A}});
    else if (caption == "23_12_P")
        set({{0, W, PW, 2 * h3}, {0, W + 2 * h3 + T, half, h3}, {half, W + 2 * h3 + T, half, h3}});
    else if (caption == "23_12_L")
        set({{0, Y0, twoThirds, A}, {twoThirds, Y0, third, h2}, {twoThirds, Y0 + h2, third, h2}});
    else if (caption == "233_12_P" || caption == "233_12_L")
        set({{0, Y0, 2 * third, 2 * h3}, {2 * third, Y0, third, 2 * h3}, {0, Y0 + 2 * h3, half, h3},
             {half, Y0 + 2 * h3, half, h3}});
    else if (caption == "123_122_L" || caption == "232_13_P") {
        set({{0, Y0, half, 2 * h3}, {half, Y0, half, 2 * h3}, {0, Y0 + 2 * h3, half, h3},
             {half, Y0 + 2 * h3, half, h3}});
        // This layout counts five cells but defines four; the fifth stays the zero rectangle,
        // which the image selection never fills.
        if (caption == "232_13_P") {
            // Needed because set wrote only four entries, and an earlier layout may have left a
            // rectangle in the fifth.
            cells[4] = CollageCell{};
            cellCount = 5;
        }
    } else if (caption == "32_2_P" || caption == "32_2_L")
        set({{0, Y0, half, h2}, {half, Y0, quarter, h2}, {half + quarter, Y0, quarter, h2}, {0, Y0 + h2, half, h2},
             {half, Y0 + h2, half, h2}});
    else if (caption == "21_22_P") set({{0, Y0, half, h2}, {half, Y0, half, h2}, {0, Y0 + h2, PW, h2}});
    else if (caption == "21_22_L") set({{0, Y0, half, A}, {half, Y0, half, h2}, {half, Y0 + h2, half, h2}});
    else if (caption == "21_23_P" || caption == "123_13_L")
        set({{0, Y0, half, 2 * h3}, {half, Y0, half, 2 * h3}, {0, Y0 + 2 * h3, PW, h3}});
    else if (caption == "21_23_L")
        set({{0, Y0, third, A}, {third, Y0, 2 * third, h2}, {third, Y0 + h2, 2 * third, h2}});
    else if (caption == "23_23_P" || caption == "231_13_L")
        set({{0, Y0, 2 * third, 2 * h3}, {2 * third, Y0, third, 2 * h3}, {0, Y0 + 2 * h3, PW, h3}});
    else if (caption == "23_23_L")
        set({{0, Y0, third, A}, {third, Y0, 2 * third, 2 * h3}, {third, Y0 + 2 * h3, 2 * third, h3}});
    else if (caption == "49_592_L")
        set({{0, Y0, 4 * ninth, A}, {4 * ninth, Y0, 5 * ninth, h2}, {4 * ninth, Y0 + h2, 5 * ninth, h2}});
    else if (caption == "132_12_L")
        set({{0, Y0, third, h2}, {third, Y0, 2 * third, h2}, {0, Y0 + h2, third, h2}, {third, Y0 + h2, 2 * third, h2}});
    else
        return false;
    return true;
}

}  // namespace print
