#pragma once
// Call traces: the exact calls a tournament server made into librumo, one a line, fields
// separated by a tab, times with full precision, so that a game can be replayed exactly.
//
//   # want	<the game's moves, PDN move texts separated by blanks>
//   reset	BOARD	TIME	POSITION	WHITE_CLOCK	BLACK_CLOCK	TEXT1	TEXT2	TEXT3	REVERSED(0|1)
//   reset_fen	BOARD	TIME	FEN	WHITE_CLOCK	BLACK_CLOCK	TEXT1	TEXT2	TEXT3	REVERSED(0|1)
//   update	BOARD	TIME	EVENT_CODES	CLOCK1	CLOCK2
//   reconstruct	BOARD	TIME
//
// Other lines starting with "#" are comments.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace rumo_tools {

struct trace_call {
    enum class kind { reset, reset_fen, update, reconstruct };
    kind what = kind::reconstruct;
    std::string board;
    double time = 0;
    // reset: the position (reset_fen: the FEN) and clocks; update: the event codes and the two clocks.
    std::string position_or_codes;
    std::string first_clock;
    std::string second_clock;
    // resets only.
    std::string text1, text2, text3;
    bool reversed = false;
};

struct call_trace {
    std::optional<std::vector<std::string>> want;  // the move texts of the "# want" line
    std::vector<trace_call> calls;
};

// Reads a trace; throws std::runtime_error naming the line of the first fault.
call_trace read_call_trace(std::istream& in);
call_trace read_call_trace_file(const std::string& path);

// A time that reads back as the same double.
std::string trace_time(double time);
// The call as one line of a trace, with its line end. Tabs and line ends inside a text would
// break the line; they become blanks.
std::string trace_line(const trace_call& call);
// The "# want" line of the move texts, with its line end.
std::string trace_want_line(const std::vector<std::string>& moves);

}  // namespace rumo_tools
