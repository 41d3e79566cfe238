#pragma once

#include <cstdint>
#include <string>

namespace QVRProjects {

// The notation ("32-28", "19x30") of the legal draughts move, of either side,
// that turns the board picture `before` into `after` (100 cells each, the
// board's piece codes); empty when no legal move does. A man that reaches the
// far row may stand there as a man or already crowned.
std::string FindDraughtsMove(const int8_t* before, const int8_t* after);

}  // namespace QVRProjects
