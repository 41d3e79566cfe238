// eboard-sim's command line: what it reads, and what it refuses, both through
// the parser and as the program's message and exit status.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tools/eboard-sim/sim_options.h"

namespace {

using eboardsim::ParseOptions;

TEST(EboardSimOptions, ReadsEveryOption) {
    std::string error;
    // All options are given at once. The seed 4294967295, the largest 32-bit unsigned value, is
    // accepted. --hold takes no value, so --trace after it is read as an option.
    const auto options = ParseOptions({"--bus",   "3",       "--link",   "/dev/shm/x",   "--addresses", "5,9,17",
                                       "--pdn",   "g.pdn",   "--games",  "2,0,1",        "--speed",     "2.5",
                                       "--clock", "15",      "--faults", "checksum=0.1", "--seed",      "4294967295",
                                       "--hold",  "--trace", "t.txt"},
                                      error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->bus);
    EXPECT_EQ(options->boardCount, 3);
    EXPECT_EQ(options->link, "/dev/shm/x");
    EXPECT_EQ(options->addresses, (std::vector<int>{5, 9, 17}));
    EXPECT_EQ(options->pdn, "g.pdn");
    EXPECT_EQ(options->games, (std::vector<int>{2, 0, 1}));
    EXPECT_DOUBLE_EQ(options->speed, 2.5);
    EXPECT_EQ(options->clockMinutes, 15);
    EXPECT_EQ(options->seed, 4294967295u);
    EXPECT_TRUE(options->hold);
    EXPECT_EQ(options->trace, "t.txt");

    // --single alone gives one board at address 1 and a 90-minute clock.
    const auto single = ParseOptions({"--single"}, error);
    ASSERT_TRUE(single) << error;
    EXPECT_FALSE(single->bus);
    EXPECT_EQ(single->addresses, std::vector<int>{1});
    EXPECT_EQ(single->clockMinutes, 90);
}

TEST(EboardSimOptions, RefusesWhatCannotWork) {
    // Each case is refused: no mode, both modes, 0 or 129 boards, an address count that differs
    // from the board count, a duplicate address, a non-numeric address, --games without --pdn, a
    // speed of 0, a 600-minute clock, a negative seed, an unknown fault, and --link without its
    // value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--single", "--bus", "2"},
        {"--bus", "0"},
        {"--bus", "129"},
        {"--bus", "2", "--addresses", "1"},
        {"--bus", "2", "--addresses", "3,3"},
        {"--bus", "2", "--addresses", "1,x"},
        {"--single", "--games", "1"},  // without --pdn
        {"--single", "--speed", "0"},
        {"--single", "--clock", "600"},
        {"--single", "--seed", "-1"},
        {"--single", "--faults", "lightning=1"},
        {"--single", "--link"},
    };
    for (const auto& arguments : cases) {
        std::string error;
        // A refusal needs both an empty result and a non-empty error text.
        EXPECT_FALSE(ParseOptions(arguments, error)) << testing::PrintToString(arguments);
        EXPECT_FALSE(error.empty()) << testing::PrintToString(arguments);
    }
}

// Each converted program, run: an unknown option, a missing value and a bad
// number give the program's name with a message, the usage and exit status 2.
TEST(ToolCommandLines, RefuseBadOptionsWithAMessageAndExitStatus2) {
    struct Case {
        std::string program, arguments, message;
    };
    const std::vector<Case> cases = {
        {EBOARD_SIM_PATH, "--single --frobnicate", "--frobnicate"},
        {EBOARD_SIM_PATH, "--bus", "--bus"},
        {EBOARD_SIM_PATH, "--bus many", "--bus"},
        {RUMO_PERFT_PATH, "--frobnicate 3", "--frobnicate"},
        {RUMO_PERFT_PATH, "--fen", "--fen"},
        {RUMO_PERFT_PATH, "deep", "DEPTH"},
        {LIST_PORTS_PATH, "--frobnicate", "--frobnicate"},
        {LIST_PORTS_PATH, "/no/such/sysfs", "/no/such/sysfs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments);
        const auto run = testsupport::RunCommand(c.program + " " + c.arguments);
        // The name is the part after the last '/', for example "eboard-sim" from ".../eboard-sim".
        // With no '/', npos + 1 wraps to 0 and the whole string is kept.
        const std::string name = c.program.substr(c.program.rfind('/') + 1);
        EXPECT_EQ(run.status, 2);
        // Position 0 in rfind makes this a test that the output begins with "name: ".
        EXPECT_EQ(run.output.rfind(name + ": ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("usage: " + name), std::string::npos) << run.output;
    }
}

TEST(ToolCommandLines, HelpPrintsTheUsageAndSucceeds) {
    // --help must print the same usage line and exit with status 0, not 2.
    for (const std::string program : {EBOARD_SIM_PATH, RUMO_PERFT_PATH, LIST_PORTS_PATH}) {
        SCOPED_TRACE(program);
        const auto run = testsupport::RunCommand(program + " --help");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find("usage: " + program.substr(program.rfind('/') + 1)), std::string::npos);
    }
}

}  // namespace
