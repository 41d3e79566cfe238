// Call traces: read and written line by line, replayed through librumo and scored, and the tool's
// --trace mode.
#include "tools/rumo-replay/trace_replay.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "library/rumo.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tools/common/call_trace.h"

namespace {

using rumo_tools::call_trace;
using rumo_tools::trace_call;

// The fixture traces live in the source tree, next to this test.
const std::string traces_dir = std::string(RUMO_SOURCE_DIR) + "/tests/librumo/replay/traces/";

// Runs rumo-replay in the folder (where the library writes its log).
testsupport::ProgramRun run_tool(const testsupport::ScratchFolder& folder, const std::string& arguments) {
    // The tool's standard output is captured for the checks and its errors are thrown away.
    auto options = testsupport::ChildOptions::Capturing();
    options.errors = testsupport::Stream::Discarded();
    options.workingFolder = folder.Path();
    // The command goes through /bin/sh, so arguments are not escaped here: callers wrap each path
    // in single quotes.
    return testsupport::RunProgram({"/bin/sh", "-c", std::string("'") + RUMO_REPLAY_TOOL + "' " + arguments}, options);
}

// Each replay gets a fresh game map, so one trace's boards never carry into the next;
// ScoreCountsMissingAndWrongMoves relies on this, as it replays one trace five times.
replay::trace_outcome replay(const call_trace& trace) {
    // The library's printing during the replay is captured and then discarded, keeping the test
    // output clean.
    testing::internal::CaptureStdout();
    void* map = create_rumo_game_map();
    const replay::trace_outcome outcome = replay::replay_trace(map, trace);
    destroy_rumo_game_map(map);
    testing::internal::GetCapturedStdout();
    return outcome;
}

// The third call keeps its defaults except for its time. 0.1 + 0.2 is not exactly 0.3, so the
// exact comparison of times below shows that they are written with enough digits to come back bit
// for bit.
TEST(CallTrace, LinesReadBackAsTheCallsWritten) {
    std::vector<trace_call> calls(3);
    for (trace_call& call : calls) call.board = "ttyUSB0:17";
    calls[0].what = trace_call::kind::reset;
    calls[0].time = 1053.908156460581;
    calls[0].position_or_codes = "BBBBBBBBBBBBBBBBBBBB..........PPPPPPPPPPPPPPPPPPPP";
    calls[0].first_clock = calls[0].second_clock = "1:30:00";
    calls[0].text1 = "round 3";
    calls[0].reversed = true;
    calls[1].what = trace_call::kind::update;
    calls[1].time = 1063.4261832289017;
    calls[1].position_or_codes = "C_CP";
    calls[1].first_clock = "1:29:50";
    calls[1].second_clock = "1:30:00";
    calls[2].time = 0.1 + 0.2;
    // The want line comes first, then one line per call, as read_call_trace expects.
    std::string text = rumo_tools::trace_want_line({"32-28", "19-23"});
    for (const trace_call& call : calls) text += rumo_tools::trace_line(call);

    std::istringstream in(text);
    const call_trace read = rumo_tools::read_call_trace(in);
    ASSERT_TRUE(read.want.has_value());
    EXPECT_EQ(*read.want, (std::vector<std::string>{"32-28", "19-23"}));
    ASSERT_EQ(read.calls.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(rumo_tools::trace_line(calls[i]));
        EXPECT_EQ(read.calls[i].what, calls[i].what);
        EXPECT_EQ(read.calls[i].board, calls[i].board);
        EXPECT_EQ(read.calls[i].time, calls[i].time) << "times come back to the last bit";
        EXPECT_EQ(read.calls[i].position_or_codes, calls[i].position_or_codes);
        EXPECT_EQ(read.calls[i].first_clock, calls[i].first_clock);
        EXPECT_EQ(read.calls[i].second_clock, calls[i].second_clock);
        EXPECT_EQ(read.calls[i].text1, calls[i].text1);
        EXPECT_EQ(read.calls[i].reversed, calls[i].reversed);
    }
    // A tab in a text would split the line: it becomes a blank.
    trace_call odd = calls[0];
    odd.text1 = "a\tb\nc";
    // The first "a" in the line must begin "a b c": both the tab and the newline became blanks,
    // and no other field holds a lowercase "a".
    EXPECT_EQ(rumo_tools::trace_line(odd).find("a b c"), rumo_tools::trace_line(odd).find('a'));
}

TEST(CallTrace, FaultyLinesAreRefusedWithTheirNumber) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"# want\t32-28\nupdate\tB1\t12.5\tI_\t1:30:00\n", "line 2"},
        {"reconstruct\tB1\tsoon\n", "bad time"},
        {"rewind\tB1\t1\n", "unknown call"},
        {"reset\tB1\t1\tBBBB\t1:30:00\t1:30:00\t\t\t\t2\n", "reversed"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        try {
            rumo_tools::read_call_trace(in);
            // Reaching this line means no exception was thrown.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Each fixture is cut from a trace of a game that came out wrong; the PDN now holds exactly the moves
// of its want line.
TEST(TraceReplay, KingEndgamesComeOutAsPlayed) {
    // Each fixture carries a want line, so trace.want is read below without a check. Exact means
    // every wanted move came out, with no setup needed, on the board named in the trace.
    for (const char* name : {"king-slid-with-pauses", "touch-between-king-moves", "kings-back-and-forth"}) {
        SCOPED_TRACE(name);
        const call_trace trace = rumo_tools::read_call_trace_file(traces_dir + name + ".trace");
        const replay::trace_outcome outcome = replay(trace);
        EXPECT_TRUE(outcome.exact) << outcome.pdn;
        EXPECT_EQ(outcome.common, trace.want->size());
        EXPECT_EQ(outcome.missing, 0u);
        EXPECT_EQ(outcome.wrong, 0u);
        EXPECT_EQ(outcome.setups, 0);
        EXPECT_EQ(outcome.board, "B1");
    }
}

// A game that began with black to move replays from its FEN.
TEST(TraceReplay, ResetFromAFenBeginsWithItsSide) {
    // Black moves first here. The updates' square codes build up both moves before a reconstruct
    // call ends the trace.
    std::istringstream in("# want\t19-23 32-28\n"
                          "reset_fen\t8\t60\t[FEN \"B:W32,33:B18,19\"]\t0:10:00\t0:10:00\t\t\t\t0\n"
                          "update\t8\t61\tV_RB\t0:10:00\t0:09:58\n"
                          "update\t8\t70\tV_RBI_MP\t0:09:51\t0:09:58\n"
                          "reconstruct\t8\t80\n");
    const call_trace trace = rumo_tools::read_call_trace(in);
    ASSERT_EQ(trace.calls.size(), 4u);
    // rfind with position 0 tests for a prefix: the written line keeps the kind, board, time and
    // FEN as read.
    EXPECT_EQ(rumo_tools::trace_line(trace.calls[0]).rfind("reset_fen\t8\t60\t[FEN", 0), 0u);
    const replay::trace_outcome outcome = replay(trace);
    // The PDN starts with the very same FEN tag, so the game begins with black to move.
    EXPECT_EQ(outcome.pdn.rfind("[FEN \"B:W32,33:B18,19\"]", 0), 0u) << outcome.pdn;
    EXPECT_TRUE(outcome.exact) << outcome.pdn;
}

// A want line that is not what the board showed: the score says what is missing and what is wrong.
TEST(TraceReplay, ScoreCountsMissingAndWrongMoves) {
    // One board history is scored against five want lines. Missing counts wanted moves the board
    // did not show, wrong counts shown moves the want lacks: 6-11 and 11-44 in place of 6-39 and
    // 39-44 give 2 and 2, an extra 30-34 gives 1 missing, and a want without 39-44 gives 1 wrong.
    call_trace trace = rumo_tools::read_call_trace_file(traces_dir + "king-slid-with-pauses.trace");
    const struct {
        std::vector<std::string> want;
        std::size_t missing, wrong;
        bool want_error;
    } cases[] = {
        {{"1-6", "22x9", "6-39", "9-25", "39-44"}, 0, 0, false},
        {{"1-6", "22x9", "6-11", "9-25", "11-44"}, 2, 2, false},
        {{"1-6", "22x9", "6-39", "9-25", "39-44", "30-34"}, 1, 0, false},
        {{"1-6", "22x9", "6-39", "9-25"}, 0, 1, false},
        {{"1-6", "6-11"}, 0, 0, true},  // black to move: no count to trust, and never exact
    };
    for (const auto& c : cases) {
        trace.want = c.want;
        const replay::trace_outcome outcome = replay(trace);
        SCOPED_TRACE(outcome.pdn);
        // A want line that cannot be played sets want_error; its counts are then not checked, but
        // the outcome may never be exact.
        EXPECT_EQ(!outcome.want_error.empty(), c.want_error) << outcome.want_error;
        if (!c.want_error) {
            EXPECT_EQ(outcome.missing, c.missing);
            EXPECT_EQ(outcome.wrong, c.wrong);
        }
        EXPECT_EQ(outcome.exact, c.missing == 0 && c.wrong == 0 && !c.want_error);
    }
}

// Exit status 0 when every trace is exact, 1 when one differs, and 2 when a file cannot be read.
TEST(ReplayTool, TracesReplayWithTheirScoreAndAnExitStatus) {
    testsupport::ScratchFolder folder("rumo-trace");
    const std::string exact = traces_dir + "kings-back-and-forth.trace";
    const std::string differs = (folder.Path() / "differs.trace").string();
    {
        std::ifstream in(exact);
        std::ofstream out(differs);
        // The copy replaces only the want line, so the same board calls are scored against a
        // three-move want and one move counts as wrong.
        for (std::string line; std::getline(in, line);)
            out << (line.rfind("# want\t", 0) == 0 ? "# want\t4-36 41-14 36-4" : line) << '\n';
    }
    auto run = [&folder](const std::string& files) { return run_tool(folder, "--trace " + files); };
    const auto one = run("'" + exact + "'");
    EXPECT_EQ(one.status, 0) << one.output;
    // The output must hold the PDN with its FEN tag and clock comments, the per-trace score line,
    // the totals and the reconstruct timing line.
    for (const char* part : {"[FEN \"W:", "36-4 {[%clock", "exact  4/4 moves, 0 missing, 0 wrong, 0 setups",
                             "traces 1, exact 1", "reconstruct calls "})
        EXPECT_NE(one.output.find(part), std::string::npos) << part << " in\n" << one.output;

    const auto both = run("'" + exact + "' '" + differs + "'");
    EXPECT_EQ(both.status, 1) << both.output;
    for (const char* part : {"differs  3/3 moves, 0 missing, 1 wrong, 0 setups", "traces 2, exact 1"})
        EXPECT_NE(both.output.find(part), std::string::npos) << part << " in\n" << both.output;

    // The file does not exist.
    const auto missing = run("'" + (folder.Path() / "none.trace").string() + "'");
    EXPECT_EQ(missing.status, 2) << missing.output;
}

// A game replayed with hall hands writes its calls; the trace replays to the very same PDN.
TEST(ReplayTool, WrittenTracesReplayToTheSamePdn) {
    // Hall hands with takebacks and extra calls make the written traces varied. Each game gets a
    // trace named after the PDN file and the game's number.
    testsupport::ScratchFolder folder("rumo-trace");
    const auto replayed =
        run_tool(folder, "--model hall --seed 2 --takeback 0.05 --reverse-every 2 --reconstruct-every 3 "
                         "--games 2-3 --print-pdn --write-traces '" +
                             folder.Path().string() + "' '" + RUMO_GAMES_DIR + "/king-endgames.pdn'");
    ASSERT_EQ(replayed.status, 0) << replayed.output;
    for (const char* name : {"king-endgames-2.trace", "king-endgames-3.trace"}) {
        SCOPED_TRACE(name);
        const call_trace trace = rumo_tools::read_call_trace_file((folder.Path() / name).string());
        ASSERT_TRUE(trace.want.has_value());
        const replay::trace_outcome outcome = replay(trace);
        // The PDN replayed in process must appear in the tool's own output, right before its
        // "played: " line.
        EXPECT_NE(replayed.output.find(outcome.pdn + "\nplayed: "), std::string::npos) << outcome.pdn;
        EXPECT_TRUE(outcome.exact);
        // Each trace wants over 100 moves, so the match covers whole games, not a short opening.
        EXPECT_GT(outcome.wanted, 100u);
    }
}

}  // namespace
