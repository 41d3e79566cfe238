#pragma once
// The board of a board view's position text, cell by cell, for the views
// that draw it: 100 cells, row by row from the top left, each holding the
// piece letter ('P' white man, 'p' white king, 'B' black man, 'b' black
// king) or '_' for none.
#include <array>
#include <cstdint>
#include <string_view>

namespace app {

using BoardCells = std::array<char, 100>;

inline constexpr char kNoPiece = '_';

// Pairs of a square letter and a piece letter; the text replaces the whole
// board, and letters of no square (light cells, the empty board's symbols)
// place nothing.
BoardCells CellsOfPositionText(std::string_view text);

constexpr bool IsDarkCell(int cell) { return (cell / 10 + cell % 10) % 2 == 1; }

constexpr bool IsWhitePiece(char piece) { return piece == 'P' || piece == 'p'; }
constexpr bool IsBlackPiece(char piece) { return piece == 'B' || piece == 'b'; }
constexpr bool IsKing(char piece) { return piece == 'p' || piece == 'b'; }

// How the board is drawn, RGB as 0xRRGGBB.
namespace BoardColour {
inline constexpr std::uint32_t DarkSquare = 0x8B5A2B;
inline constexpr std::uint32_t LightSquare = 0xF0DCB4;
inline constexpr std::uint32_t WhitePiece = 0xFAFAF0;
inline constexpr std::uint32_t BlackPiece = 0x202020;
inline constexpr std::uint32_t WhiteEdge = 0x404040;
inline constexpr std::uint32_t BlackEdge = 0xC0C0C0;
// A king wears a gold ring.
inline constexpr std::uint32_t Crown = 0xD4A017;
}  // namespace BoardColour

// A piece leaves this share of its cell free on each side; a king's ring this much.
inline constexpr double kPieceInset = 0.12;
inline constexpr double kCrownInset = 0.30;

}  // namespace app
