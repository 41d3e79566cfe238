#include "app/board_cells.h"

#include <cstddef>

#include "boards/positions.h"

namespace app {

namespace {

// Cell of each square letter of the position texts; -1 for light cells and
// for letters that name no square.
const std::array<int, 256>& CellOfLetter() {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> cells;
        cells.fill(-1);
        for (int cell = 0; cell < 100; ++cell) {
            const char letter = QVRProjects::CellLetter(cell);
            if (letter != 'o') cells[static_cast<unsigned char>(letter)] = cell;
        }
        return cells;
    }();
    return table;
}

}  // namespace

BoardCells CellsOfPositionText(std::string_view text) {
    BoardCells cells;
    cells.fill(kNoPiece);
    const std::array<int, 256>& cellOf = CellOfLetter();
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int cell = cellOf[static_cast<unsigned char>(text[i])];
        if (cell >= 0) cells[static_cast<std::size_t>(cell)] = text[i + 1];
    }
    return cells;
}

}  // namespace app
