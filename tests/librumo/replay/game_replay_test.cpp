// Whole games through librumo, and the tool itself.
#include "tools/rumo-replay/game_replay.h"

#include <gtest/gtest.h>
#include <string>

#include "library/rumo.h"
#include "tests/support/child_process.h"
#include "tools/common/pdn_reader.h"
#include "tools/rumo-replay/replay_score.h"

namespace {

struct replay_case {
    // The hand model the replay imitates.
    replay::hand_model model;
    // Whether the board is fed reversed.
    bool reversed;
    double takeback = 0;  // chance per move of a takeback on top of the model's habits
};

class GameReplay : public testing::TestWithParam<replay_case> {};

// Clean hands give every game back exactly, also when moves are taken back; the hall's hands may
// cost a setup, but every move the library writes is legal and carries its clock comment.
TEST_P(GameReplay, GamesComeBackAsPlayed) {
    // The first six games of the file are replayed in every case.
    const auto games = rumo_tools::read_pdn_file(std::string(RUMO_GAMES_DIR) + "/wk2003.pdn");
    ASSERT_GE(games.size(), 6u);
    // The library's standard output is captured and discarded.
    testing::internal::CaptureStdout();
    void* map = create_rumo_game_map();
    replay::habit_rates rates = replay::habit_rates::of(GetParam().model);
    // The model's own habit rates are kept, except that the takeback chance is replaced by the
    // case's value.
    rates.takeback = GetParam().takeback;
    replay::hands hands(GetParam().model, 3, rates);
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE("game " + std::to_string(k + 1));
        // All six games go to the same board id of one map.
        const auto played =
            replay::replay_game(map, "board", games[k].start, games[k].moves, hands, GetParam().reversed, "test");
        // The returned PDN is read back to count unreadable lines, lines without a clock comment,
        // setups and moves.
        const auto read = replay::read_library_pdn(played.pdn);
        EXPECT_EQ(played.board_error, "");
        EXPECT_EQ(read.unreadable, 0) << read.error;
        EXPECT_EQ(read.lines_without_clock, 0);
        // Only clean hands must reproduce the moves exactly, without a setup, and end complete.
        if (GetParam().model == replay::hand_model::clean) {
            EXPECT_EQ(read.setups, 0);
            EXPECT_EQ(read.moves, games[k].moves);
            EXPECT_TRUE(played.complete);
        }
    }
    destroy_rumo_game_map(map);
    testing::internal::GetCapturedStdout();
}

// Clean and hall hands in both orientations, then clean hands with a takeback chance of 0.2 in
// both orientations.
INSTANTIATE_TEST_SUITE_P(Replay, GameReplay,
                         testing::Values(replay_case{replay::hand_model::clean, false},
                                         replay_case{replay::hand_model::clean, true},
                                         replay_case{replay::hand_model::hall, false},
                                         replay_case{replay::hand_model::hall, true},
                                         replay_case{replay::hand_model::clean, false, 0.2},
                                         replay_case{replay::hand_model::clean, true, 0.2}));

struct tool_run {
    int status;
    std::string output;  // standard output and, with `with_errors`, standard error
};

// The command goes through /bin/sh, so the shell splits the argument string. The tool path is
// wrapped in single quotes, as are the file paths inside the arguments. Standard error is
// discarded unless with_errors is set.
tool_run run_tool(const std::string& arguments, bool with_errors = false) {
    auto options = testsupport::ChildOptions::Capturing();
    if (!with_errors) options.errors = testsupport::Stream::Discarded();
    const auto run =
        testsupport::RunProgram({"/bin/sh", "-c", std::string("'") + RUMO_REPLAY_TOOL + "' " + arguments}, options);
    return {run.status, run.output};
}

TEST(ReplayTool, PrintsOneLinePerGameAndTheSummary) {
    // Games 2, 4 and 5 of the file are chosen, giving three lines that each start with the game's
    // number and file#number, followed by the summary.
    const auto [status, output] = run_tool("--model hall --seed 4 --games 2,4-5 --late-removal 0.5 "
                                           "--reconstruct-every 3 '" +
                                           std::string(RUMO_GAMES_DIR) + "/090417ronde12.pdn'");
    EXPECT_EQ(status, 0) << output;
    for (const char* part : {"\n2 090417ronde12.pdn#2 ", "\n4 090417ronde12.pdn#4 ", "\n5 090417ronde12.pdn#5 ",
                             "\ngames 3, exact ", ", wrong moves ", "\nreconstruct calls "})
        EXPECT_NE(("\n" + output).find(part), std::string::npos) << part << " in\n" << output;
    // The configuration text must not appear in this run's output.
    EXPECT_EQ(output.find("move reconstructor configuration"), std::string::npos);
    // Game 3 was not chosen, so it gets no line.
    EXPECT_EQ(output.find("\n3 "), std::string::npos);
}

TEST(ReplayTool, BadCommandLinesStopWithAMessage) {
    // Starts with a blank so it can follow an option directly.
    const std::string file = " '" + std::string(RUMO_GAMES_DIR) + "/090417ronde12.pdn'";
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--no-such-option" + file, "--no-such-option"},
        {file + " --late-removal", "--late-removal"},
        {"--flicker 0.x" + file, "--flicker"},
        {"--wrong-square 1.5" + file, "--wrong-square"},
        {"--takeback -0.1" + file, "--takeback"},
        {"--reconstruct-every 0" + file, "--reconstruct-every"},
        {"--seed twelve" + file, "--seed"},
        {"--model tidy" + file, "--model"},
        {"--games 3-1" + file, "--games"},
        {"--late-removal 0.5", "files"},
    };
    // Each bad command line must end with a nonzero status and a message prefixed "rumo-replay: ".
    // The message names the option, or says "files" when no file is given, and no summary is
    // printed.
    for (const auto& c : cases) {
        const auto [status, output] = run_tool(c.arguments, true);
        EXPECT_NE(status, 0) << c.arguments;
        EXPECT_NE(output.find("rumo-replay: "), std::string::npos) << c.arguments << ":\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << ":\n" << output;
        EXPECT_EQ(output.find("games "), std::string::npos) << c.arguments << ": no replay";
    }
    // --help succeeds and mentions every option.
    const auto help = run_tool("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--model", "--seed", "--reversed", "--games", "--print-pdn", "--library-output", "--late-removal",
          "--touch-opponent", "--flicker", "--wrong-square", "--false-start", "--takeback", "--reconstruct-every",
          "--king-slide", "--king-two-steps", "--kings-back-and-forth", "--trace", "--write-traces"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

}  // namespace
