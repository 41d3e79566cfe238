#pragma once
// Replays a call trace through librumo, call by call as the server made them, and scores the
// game the library gives back against the trace's "# want" line.

#include <cstddef>
#include <string>
#include <vector>

#include "tools/common/call_trace.h"

namespace replay {

struct trace_outcome {
    std::string pdn;    // the PDN of the last reconstruct call ("" without one)
    std::string board;  // the board of that call
    bool has_want = false;
    std::string want_error;  // a move of the want line that is no legal move there
    std::size_t wanted = 0;  // moves of the want line
    std::size_t common = 0;  // moves of the want line the PDN holds, in order
    std::size_t missing = 0;
    std::size_t wrong = 0;  // moves of the PDN that are not the game's
    int setups = 0;
    int unreadable = 0;
    bool exact = false;
    std::vector<double> reconstruct_seconds;  // processor time of every reconstruct call
};

// Makes every call of the trace into the map.
trace_outcome replay_trace(void* map, const rumo_tools::call_trace& trace);

}  // namespace replay
