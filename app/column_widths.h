#pragma once
// Column widths of the window's grids. The designed widths are pixels for the
// small font the window was drawn with; with another font they scale by the
// font's height, and never fall below what the header and the widest expected
// cell text need, so no header or clock time is cut. Toolkit free: each view
// measures the texts in its own font and asks here.
#include <string>
#include <vector>

namespace app {

// Line height in pixels of the font the designed widths were made for
// (8 points at 96 dots per inch).
constexpr int kDesignFontHeight = 13;

struct ColumnDesign {
    int width;               // designed width in pixels
    std::string widestCell;  // the widest text the column is expected to show ("" for free text)
};

// Overview grid: packet rate, board, table, scans, the two clocks, errors, the players.
extern const std::vector<ColumnDesign> kOverviewColumns;
// Port grid: port, cabling type, #Connected, #Active.
extern const std::vector<ColumnDesign> kPortColumns;
// Row height of both grids.
constexpr int kDesignRowHeight = 20;

// What the view measured for one column in its font, padding included
// (the cell's margins, a check box, a drop-down arrow).
struct ColumnNeed {
    int header = 0;
    int cell = 0;
};

// Per column: the designed width scaled by fontHeight / kDesignFontHeight,
// widened where the header or the widest cell needs more.
std::vector<int> ScaledColumnWidths(const std::vector<ColumnDesign>& design, const std::vector<ColumnNeed>& needs,
                                    int fontHeight);

// Row height: the designed height scaled the same way, and at least the
// height a line of text needs (`need`, padding included).
int ScaledRowHeight(int designed, int fontHeight, int need);

// Widths that fill `available` pixels: the room beyond the sum of `widths` is
// shared in proportion to them, the last column taking what rounding leaves.
// Never narrower than `widths`; a narrower space scrolls instead.
std::vector<int> FillColumnWidths(const std::vector<int>& widths, int available);

}  // namespace app
