#pragma once
// The board of a board view's position text, cell by cell, for the views
// that draw it: 100 cells, row by row from the top left, each holding the
// piece letter ('P' white man, 'p' white king, 'B' black man, 'b' black
// king) or '_' for none.
#include <array>
#include <string_view>

namespace app {

using BoardCells = std::array<char, 100>;

inline constexpr char kNoPiece = '_';

// Pairs of a square letter and a piece letter; the text replaces the whole
// board, and letters of no square (light cells, the empty board's symbols)
// place nothing.
BoardCells CellsOfPositionText(std::string_view text);

constexpr bool IsDarkCell(int cell) { return (cell / 10 + cell % 10) % 2 == 1; }

}  // namespace app
