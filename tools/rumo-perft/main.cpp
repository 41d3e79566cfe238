// Counts the leaves of the move tree of a position, depth by depth, and the speed.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>

#include "library/bitboard.h"
#include "library/fen.h"
#include "library/perft.h"

namespace {

// Upper bound of DEPTH, enforced by the range check on the option below.
constexpr int max_depth = 30;

// Writes the reason, if there is one, and the help text to standard error. It returns 2 so that
// callers can return it as the exit status; the --help path ignores it and exits 0.
int usage(const std::string& why) {
    if (!why.empty()) std::cerr << "rumo-perft: " << why << "\n";
    std::cerr << "usage: rumo-perft [--generator bitboard|array] [--fen FEN] DEPTH\n"
                 "  Prints \"perft D N\" for D = 1..DEPTH (N leaves, captures differing only in\n"
                 "  their route counted once), then \"speed X nodes/s\" over processor time.\n"
                 "  FEN as in PDN, e.g. W:W31-50:B1-20 (default: the initial position).\n";
    return 2;
}

// Processor time used by the whole process, in seconds; e.g. tv_sec 2 and tv_nsec 500000000 give
// 2.5.
double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    std::string generator = "bitboard";
    std::string fen = "W:W31-50:B1-20";
    int depth = 0;
    bool help = false;
    CLI::App parser("rumo-perft", "rumo-perft");
    // usage() is the help text; --help only asks for it.
    parser.set_help_flag();
    parser.add_flag("-h,--help", help);
    parser.add_option("--generator", generator)->check(CLI::IsMember({"bitboard", "array"}));
    parser.add_option("--fen", fen);
    // A DEPTH outside 1..30 fails parsing and reaches usage through the catch below. An omitted
    // DEPTH stays 0.
    parser.add_option("DEPTH", depth)->check(CLI::Range(1, max_depth));
    try {
        parser.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }
    if (help) {
        usage("");
        return 0;
    }
    // Depth is 0 here only when DEPTH was not given, since every other value was range-checked.
    if (depth == 0) return usage("DEPTH must be 1 to " + std::to_string(max_depth));

    dam::Position start;
    try {
        start = dam::read_fen(fen);
    } catch (const std::exception& e) {
        return usage(e.what());
    }

    // Converted once before the loop, so the timed intervals hold only the counting.
    const dam::bitboard start_bits = dam::to_bitboard(start);
    dam::bitboard_perft bitboard_counter;
    std::uint64_t total = 0;
    double seconds = 0;
    // Every depth is counted afresh from the start position. total sums the leaves of all depths,
    // and the speed divides it by the summed processor time; e.g. 10 and 90 leaves in 0.5 s give
    // 200 nodes/s.
    for (int d = 1; d <= depth; ++d) {
        const double begin = processor_seconds();
        const std::uint64_t leaves =
            generator == "array" ? dam::perft_array(start, d) : bitboard_counter.run(start_bits, d);
        seconds += processor_seconds() - begin;
        total += leaves;
        // std::endl flushes, so each depth shows as soon as it is counted.
        std::cout << "perft " << d << " " << leaves << std::endl;
    }
    // Zero measured time gives a speed of 0 rather than a division by zero.
    const double speed = seconds > 0 ? static_cast<double>(total) / seconds : 0.0;
    std::cout << "speed " << static_cast<std::uint64_t>(speed) << " nodes/s" << std::endl;
    return 0;
}
