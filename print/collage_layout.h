#pragma once
// The collage layout of a print page: which rectangles (cells) receive one image each, the
// heights of the two text bands and whether the page is composed turned by a quarter turn
// against the paper. The dialog (print/ui/collage_dialog.h) offers the 48 layouts as buttons;
// the computation lives here so that every print target shares it.
//
// The page as composed is PW x LH pixels: PW = pageH when rotated, else pageW; LH the other
// side. From the top: the warning band (0 .. W), the text band (W .. W + T), the cells, and a
// bottom band of height T. The cell area height is A = LH - 2T - W.
#include <cstdint>

namespace print {

struct CollageCell {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CollageCell&) const = default;
};

inline constexpr int kCollageCellCount = 32;

// One layout button: its id, caption and either columns x rows (uniform) or a special layout.
struct CollageButton {
    int id;
    const char* caption;
    int columns, rows;  // 0: a special layout
};
// The 48 layout buttons in dialog order.
const CollageButton* CollageButtons(int* count);
const CollageButton* FindCollageButton(int id);
// The six buttons captioned "No" that carry no layout.
inline constexpr int kCollageNoButtons[] = {1296, 1297, 1298, 1299, 1300, 1309};

class CollageLayout {
public:
    // Set by the caller.
    std::int32_t pageW = 0, pageH = 0, resX = 0, resY = 0;
    std::int32_t paperWarning = 0;

    // Computed.
    std::int32_t columns = 0, rows = 0;
    std::int32_t T = 0, W = 0;
    std::int32_t rotated = 0;
    std::int32_t portrait = 0;
    std::int32_t cellCount = 0;
    CollageCell cells[kCollageCellCount];

    // Clears the 32 cells (every opening of the dialog).
    void ClearCells();
    // The rotation flag and the band heights from the inputs and the portrait flag.
    void UpdateBands();
    // The cells of a uniform layout from columns, rows, bands and rotation.
    void LayoutGrid();
    // Everything a click on the layout button computes; false for an id that is no layout.
    bool ChooseLayout(int buttonId);

    // The page as composed and its cell area height.
    std::int32_t PageWidth() const { return rotated ? pageH : pageW; }
    std::int32_t PageHeight() const { return rotated ? pageW : pageH; }
    std::int32_t CellAreaHeight() const { return PageHeight() - 2 * T - W; }
};

}  // namespace print
