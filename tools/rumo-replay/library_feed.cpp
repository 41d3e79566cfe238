/*
 * Turns a board's positions and square changes into the text a tournament server sends to librumo
 * and makes the library calls for one board. reset starts a game by clearing the event code text
 * and sending the start position with both clocks. Each report adds two characters per square
 * change to that text and sends all of it since the reset. reconstruct asks for the game's PDN,
 * times the call in processor seconds and grows its buffer once when the PDN does not fit. When a
 * trace stream is set, every call is written as a trace line before it is made.
 */
#include "tools/rumo-replay/library_feed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <stdexcept>

#include "library/piece.h"
#include "library/rumo.h"
#include "tools/common/call_trace.h"

namespace replay {

namespace {

// Processor time used by the whole process, not wall time, so the measured reconstruct calls are
// not lengthened by waiting.
double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

// Board characters swap case into server letters: 'o' becomes 'P', 'O' becomes 'p'; '.' and any
// other character give '_'.
char server_piece_letter(char piece) {
    switch (piece) {
    case 'o':
        return 'P';
    case 'x':
        return 'B';
    case 'O':
        return 'p';
    case 'X':
        return 'b';
    default:
        return '_';
    }
}

// Squares 1 to 10 of the count give digits, 11 to 36 upper-case, 37 to 50 'a' to 'n'. Example:
// square 1 on an upright board gives n = 50, so 'n'; reversed, square 12 gives n = 12, so 'B'.
char server_square_code(int square, bool reversed) {
    const int n = reversed ? square : 51 - square;
    if (n <= 10) return static_cast<char>('0' + n - 1);
    if (n <= 36) return static_cast<char>('A' + n - 11);
    return static_cast<char>('a' + n - 37);
}

std::string server_position_text(const dam::Position& position, bool reversed) {
    std::string text;
    for (int square = 1; square <= 50; ++square) text += server_piece_letter(dam::piece_char(position.piece(square)));
    if (reversed) std::reverse(text.begin(), text.end());
    return text;
}

// Fractions are floored and negatives clamped: 3725.9 seconds gives 3725, printed "1:02:05".
std::string clock_text(double seconds) {
    const long whole = std::max(0L, static_cast<long>(std::floor(seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

library_feed::library_feed(void* map, std::string board_id, bool reversed)
    : map_(map), board_id_(std::move(board_id)), reversed_(reversed), buffer_(1 << 16) {}

// The event code text restarts here; the reset sends white's clock first even on a reversed board,
// unlike report.
void library_feed::reset(const dam::Position& start, double time, const clock_readings& clocks,
                         const std::string& label) {
    codes_.clear();
    const std::string position = server_position_text(start, reversed_);
    const std::string white = clock_text(clocks.white), black = clock_text(clocks.black);
    if (trace_ != nullptr) {
        rumo_tools::trace_call call{
            rumo_tools::trace_call::kind::reset, board_id_, time, position, white, black, label, "", "", reversed_};
        *trace_ << rumo_tools::trace_line(call);
    }
    reset_game(map_, board_id_.c_str(), position.c_str(), time, white.c_str(), black.c_str(), label.c_str(), "", "",
               reversed_);
}

// Example: square 1 emptied on an upright board adds "n_", and the whole text since the reset is
// sent again with it.
void library_feed::report(const board_report& report, double time, const clock_readings& clocks) {
    for (const square_change& change : report.changes) {
        codes_ += server_square_code(change.square, reversed_);
        codes_ += server_piece_letter(change.piece);
    }
    // A board turned round shows black's clock first.
    const std::string white = clock_text(clocks.white);
    const std::string black = clock_text(clocks.black);
    const std::string& first = reversed_ ? black : white;
    const std::string& second = reversed_ ? white : black;
    if (trace_ != nullptr) {
        rumo_tools::trace_call call{
            rumo_tools::trace_call::kind::update, board_id_, time, codes_, first, second, "", "", "", false};
        *trace_ << rumo_tools::trace_line(call);
    }
    update_game_events(map_, board_id_.c_str(), codes_.c_str(), time, first.c_str(), second.c_str());
}

std::string library_feed::reconstruct(double time) {
    int complete = 0;
    if (trace_ != nullptr) {
        rumo_tools::trace_call call{
            rumo_tools::trace_call::kind::reconstruct, board_id_, time, "", "", "", "", "", "", false};
        *trace_ << rumo_tools::trace_line(call);
    }
    // Only the first library call is timed; a repeated call after growing the buffer is not in the
    // recorded seconds.
    const double before = processor_seconds();
    int length =
        reconstruct_game(map_, board_id_.c_str(), time, static_cast<int>(buffer_.size()), buffer_.data(), &complete);
    seconds_.push_back(processor_seconds() - before);
    if (length < 0) throw std::runtime_error("reconstruct_game refused the call");
    // A length that reaches the buffer size leaves no room for the terminating character, so the
    // buffer grows to length + 1 and the same call is made once more.
    if (static_cast<std::size_t>(length) >= buffer_.size()) {
        buffer_.resize(static_cast<std::size_t>(length) + 1);
        length = reconstruct_game(map_, board_id_.c_str(), time, static_cast<int>(buffer_.size()), buffer_.data(),
                                  &complete);
    }
    // The flag is true only when the library reports exactly 1.
    complete_ = complete == 1;
    return std::string(buffer_.data(), static_cast<std::size_t>(length));
}

}  // namespace replay
