// The rumo-perft command line, run as a program.
#include <gtest/gtest.h>
#include <string>

#include "tests/support/child_process.h"

namespace {

struct PerftRun {
    // -1 stays only if no run result replaces it.
    int status = -1;
    std::string out;
};

PerftRun run_perft(const std::string& args) {
    // The arguments are joined into one command line, which is why the FEN below carries its own
    // single quotes.
    const testsupport::ProgramRun run = testsupport::RunCommand(std::string(RUMO_PERFT_PATH) + " " + args);
    return {run.status, run.output};
}

TEST(RumoPerft, PrintsEveryDepthAndTheSpeed) {
    const char* const woldouby = "'[FEN \"W:W25,27,28,30,32,33,34,35,37,38:B12,13,14,16,18,19,21,23,24,26\"]'";
    for (const std::string generator : {"bitboard", "array"}) {
        SCOPED_TRACE(generator);
        // Both generators must give the same node counts for this position at depths 1 to 6.
        const PerftRun run = run_perft("--generator " + generator + " --fen " + woldouby + " 6");
        EXPECT_EQ(run.status, 0);
        const std::string counts = "perft 1 6\nperft 2 12\nperft 3 30\nperft 4 73\nperft 5 215\nperft 6 590\nspeed ";
        // The speed figure varies from run to run, so only the counts and the " nodes/s\n" ending
        // are compared.
        EXPECT_EQ(run.out.substr(0, counts.size()), counts);
        EXPECT_EQ(run.out.substr(run.out.size() - 9), " nodes/s\n");
    }
    const PerftRun start = run_perft("4");
    // From the start position, 45 characters cover the depth 1 to 4 lines up to "4265", stopping
    // before its newline: 10 + 11 + 12 + 12.
    EXPECT_EQ(start.out.substr(0, 45), "perft 1 9\nperft 2 81\nperft 3 658\nperft 4 4265");
}

TEST(RumoPerft, RefusesBadArguments) {
    // Each case is refused: no depth, depths 0 and 31, a non-number, two depths, an unknown
    // generator, a FEN with square 51, --fen without a value, and an unknown --depth option.
    for (const char* args :
         {"", "0", "31", "x", "3 4", "--generator fast 3", "--fen 'W:W51' 3", "--fen", "--depth 3"}) {
        SCOPED_TRACE(args);
        const PerftRun run = run_perft(args);
        EXPECT_EQ(run.status, 2);
        // A refusal must print the usage and exit with status 2 before any perft line.
        EXPECT_NE(run.out.find("usage: rumo-perft"), std::string::npos);
        EXPECT_EQ(run.out.find("perft 1"), std::string::npos);
    }
}

}  // namespace
