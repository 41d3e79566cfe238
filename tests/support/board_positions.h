#pragma once
// Positions of 50 letters (square 1 first) made by moving pieces, as the hall server writes them.
#include <initializer_list>
#include <string>
#include <utility>

namespace testsupport {

// The position after moving the pieces: {from, to} pairs, captured squares emptied.
inline std::string After(std::string position, std::initializer_list<std::pair<int, int>> moves,
                         std::initializer_list<int> captured = {}) {
    for (const auto& [from, to] : moves) {
        position[static_cast<std::size_t>(to - 1)] = position[static_cast<std::size_t>(from - 1)];
        position[static_cast<std::size_t>(from - 1)] = '.';
    }
    for (const int square : captured) position[static_cast<std::size_t>(square - 1)] = '.';
    return position;
}

}  // namespace testsupport
