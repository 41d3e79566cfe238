#pragma once
// Board pictures as the board model holds them, written by draughts square.
#include <cstdint>
#include <map>
#include <vector>

#include "boards/board.h"

namespace testsupport {

// 100 cells with the given piece codes on draughts squares (1-50), all else empty.
inline std::vector<int8_t> BoardCells(const std::map<int, int8_t>& pieces) {
    std::vector<int8_t> cells(QVRProjects::CQVRBoard::kCells, 0);
    for (const auto& [square, piece] : pieces) cells[QVRProjects::CQVRBoard::CellOfSquare(square - 1)] = piece;
    return cells;
}

}  // namespace testsupport
