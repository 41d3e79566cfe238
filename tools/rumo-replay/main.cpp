// rumo-replay: replays PDN games through librumo as a tournament server would, and scores the
// games the library gives back.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <variant>
#include <vector>

#include "library/rumo.h"
#include "tools/common/pdn_reader.h"
#include "tools/rumo-replay/game_replay.h"
#include "tools/rumo-replay/replay_score.h"
#include "tools/rumo-replay/trace_replay.h"

namespace {

// Rates start as the chosen model's and each habit option given on the command line replaces one
// of them in parse_options.
struct options {
    replay::hand_model model = replay::hand_model::clean;
    replay::habit_rates rates;
    int reconstruct_every = 1;
    int reverse_every = 0;  // 0: as --reversed says
    std::uint64_t seed = 1;
    bool reversed = false;
    bool print_pdn = false;
    bool library_output = false;
    bool traces = false;       // the files are call traces
    std::string write_traces;  // folder for a call trace of every game replayed
    std::set<int> games;       // empty: all
    std::vector<std::string> files;
};

// Items are split on commas, each a number or a range "first-last": "1,4,10-12" gives {1, 4, 10,
// 11, 12}, and repeated numbers merge in the set. An empty item or non-numeric text makes
// std::stoi throw, which parse_options reports as a bad --games list.
std::set<int> parse_game_list(const std::string& list) {
    std::set<int> games;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        const auto dash = part.find('-');
        std::size_t used_first = 0, used_last = 0;
        const int first = std::stoi(part.substr(0, dash), &used_first);
        const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1), &used_last);
        // Each number must use up all of its text, so "3x" or "2-5y" is rejected even though
        // std::stoi reads a leading number from them.
        const bool whole = used_first == (dash == std::string::npos ? part.size() : dash) &&
                           (dash == std::string::npos || used_last == part.size() - dash - 1);
        // Games count from 1, a range may not run backwards, and a span is capped at a million
        // games to bound the set.
        if (!whole || first < 1 || last < first || last - first > 1000000)
            throw std::invalid_argument("bad game range " + part);
        for (int g = first; g <= last; ++g) games.insert(g);
    }
    return games;
}

// The options, or an exit code when the program is to stop at once (help, or a bad command line).
std::variant<options, int> parse_options(int argc, char** argv) {
    options o;
    CLI::App app{"rumo-replay: replays PDN games through librumo as square changes and scores the "
                 "reconstruction"};
    // As with most programs, a later value of an option wins.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    std::string model = "clean";
    std::string games;
    // IsMember lets only "clean" or "hall" through, so the plain comparison after parsing is
    // enough to choose the model.
    app.add_option("--model", model,
                   "how the pieces are handled: clean (one change at a time, the default)\n"
                   "or hall (as people do: touches, late captures, hops, slides, ...)")
        ->check(CLI::IsMember({"clean", "hall"}));
    app.add_option("--seed", o.seed, "seed of the hall model (default 1)");
    app.add_flag("--reversed", o.reversed, "the boards stand the other way round");
    app.add_option("--reverse-every", o.reverse_every,
                   "every N-th game (counted from 1 over all files) stands the other way round")
        ->check(CLI::PositiveNumber);
    app.add_option("--games", games, "the games to replay, counted from 1 over all files: 1,4,10-20");
    app.add_flag("--print-pdn", o.print_pdn, "print the PDN the library gives for every game, and the moves played");
    app.add_flag("--library-output", o.library_output, "let the library's configuration printout through");
    app.add_flag("--trace", o.traces,
                 "the files are call traces (a server's calls into librumo): replay each, print\n"
                 "its PDN and score it against its want line; exit status 0 only when all are exact");

    // Each habit overrides the model's rate for it.
    struct habit {
        const char* name;
        // A pointer to the member lets one loop add every habit option and later write the given
        // value into the right rate.
        double replay::habit_rates::*rate;
        const char* help;
    };
    const habit habits[] = {
        {"--touch-own", &replay::habit_rates::touch_own,
         "chance per move that an own piece is lifted and put back first (hall 0.06)"},
        {"--touch-opponent", &replay::habit_rates::touch_opponent,
         "chance per move that an opponent's piece is lifted and put back (hall 0.03)"},
        {"--late-removal", &replay::habit_rates::late_removal,
         "chance per capture that some or all captured pieces come off only during the\n"
         "opponent's reply, after it, or up to one further move later (hall 0.25)"},
        {"--flicker", &replay::habit_rates::flicker,
         "chance per move that an occupied square reads empty for one report (hall 0.03)"},
        {"--wrong-square", &replay::habit_rates::wrong_square,
         "chance per move that the piece is first put down on a wrong square (hall 0.03)"},
        {"--false-start", &replay::habit_rates::false_start,
         "chance per move that another own piece is lifted first and put back (hall 0.03)"},
        {"--takeback", &replay::habit_rates::takeback,
         "chance per move that it is taken back with the clocks running: played, taken back and\n"
         "played again, or another legal move played and taken back first (hall 0)"},
        {"--king-slide", &replay::habit_rates::king_slide,
         "chance per king's move that the king is slid along its diagonal, put down on the\n"
         "squares it passes and resting there, now and then for seconds (hall 0.3)"},
        {"--king-two-steps", &replay::habit_rates::king_two_steps,
         "chance per king's move that it is made in two hand movements, the king let go on a\n"
         "square of its way and carried on after a while (hall 0.15)"},
        {"--kings-back-and-forth", &replay::habit_rates::kings_back_and_forth,
         "chance per move, in endgames with kings on both sides, that a king of each side goes\n"
         "and comes back first: four more moves (hall 0.1)"},
    };
    // Each value is kept with its option so that, after parsing, only options actually given
    // (count above 0) override the model: "--model hall --flicker 0" switches flicker off and
    // keeps the other hall rates.
    std::vector<std::pair<CLI::Option*, double>> habit_values(std::size(habits));
    for (std::size_t k = 0; k < std::size(habits); ++k)
        habit_values[k].first = app.add_option(habits[k].name, habit_values[k].second, habits[k].help)
                                    ->check(CLI::Range(0.0, 1.0))
                                    ->option_text("P");
    app.add_option("--reconstruct-every", o.reconstruct_every,
                   "the server asks for the game only once every N moves (default 1: after every\n"
                   "report and while each player thinks)")
        ->check(CLI::PositiveNumber);
    app.add_option("--write-traces", o.write_traces,
                   "write the calls into librumo of every game replayed to a call trace in this folder\n"
                   "(FILE-GAME.trace, with the moves played as its want line), for --trace");
    app.add_option("files", o.files, "PDN files, or trace files with --trace")->required()->option_text("FILE...");

    try {
        app.parse(argc, argv);
        // The --games list is parsed inside the try so that its errors also end with exit code 2.
        o.games = games.empty() ? std::set<int>{} : parse_game_list(games);
    } catch (const CLI::CallForHelp& help) {
        // CallForHelp is caught before ParseError because it is one kind of it; app.exit prints
        // the help and gives the code to return.
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "rumo-replay: " << error.what() << "\nRun with --help for the options.\n";
        return 2;
    } catch (const std::exception&) {
        std::cerr << "rumo-replay: --games: bad list " << games << "\nRun with --help for the options.\n";
        return 2;
    }
    o.model = model == "hall" ? replay::hand_model::hall : replay::hand_model::clean;
    // The model's rates come first so that the overrides below replace only the rates given.
    o.rates = replay::habit_rates::of(o.model);
    for (std::size_t k = 0; k < std::size(habits); ++k)
        if (habit_values[k].first->count() > 0) o.rates.*habits[k].rate = habit_values[k].second;
    return o;
}

// Swallows what the library prints on standard output (its configuration at every reset).
class quiet_stdout {
public:
    // When quiet, std::cout writes into sink_ and saved_ keeps its own buffer to put back on
    // destruction; when not, saved_ is null and nothing is changed.
    explicit quiet_stdout(bool quiet) : saved_(quiet ? std::cout.rdbuf(&sink_) : nullptr) {}
    ~quiet_stdout() {
        if (saved_ != nullptr) std::cout.rdbuf(saved_);
    }
    // Quiet or not, the tool's own output reaches the real standard output: through own_, which
    // writes into the saved buffer, or through std::cout itself.
    std::ostream& out() { return saved_ != nullptr ? own_ : std::cout; }
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;

private:
    struct null_buffer : std::streambuf {
        // Returning the character, not EOF, makes every write count as done, so std::cout never
        // falls into a failed state while swallowed.
        int overflow(int c) override { return c; }
    } sink_;
    std::streambuf* saved_;
    // The order of the members matters: sink_ must exist before saved_ is initialized from its
    // address, and own_ is built from saved_, so it must come after it.
    std::ostream own_{saved_};
};

// The same seed and game number always give the same value, so a game replays with the same hands
// whichever games are chosen.
std::uint64_t game_seed(std::uint64_t seed, int game_number) {
    // splitmix64 of the pair: neighbouring seeds and games get unrelated hands.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(game_number);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// An empty whole counts as 100%; 3 of 4 gives "75.00%".
std::string percent(std::size_t part, std::size_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%",
                  whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// 0.0012 seconds gives "1.200 ms".
std::string milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000);
    return text;
}

void print_timing(std::ostream& out, const std::vector<double>& seconds) {
    const replay::timing_summary timing = replay::summarize(seconds);
    out << "reconstruct calls " << timing.calls << ", processor time median " << milliseconds(timing.median)
        << ", 99th percentile " << milliseconds(timing.percentile_99) << ", maximum " << milliseconds(timing.maximum)
        << '\n';
}

// A trace without a want line is counted, printed and never exact, so it alone makes the exit
// status 1.
int run_traces(const options& o) {
    quiet_stdout quiet(!o.library_output);
    std::ostream& out = quiet.out();
    int exact = 0, unscored = 0;
    std::vector<double> seconds;
    for (const std::string& file : o.files) {
        const rumo_tools::call_trace trace = rumo_tools::read_call_trace_file(file);
        // A map of its own per trace, as a server started for it would have.
        void* map = create_rumo_game_map();
        const replay::trace_outcome outcome = replay::replay_trace(map, trace);
        destroy_rumo_game_map(map);
        seconds.insert(seconds.end(), outcome.reconstruct_seconds.begin(), outcome.reconstruct_seconds.end());

        out << file << '\n' << outcome.pdn << "\n";
        if (!outcome.has_want) {
            ++unscored;
            out << "no want line\n\n";
            continue;
        }
        exact += outcome.exact ? 1 : 0;
        out << (outcome.exact ? "exact  " : "differs  ") << outcome.common << '/' << outcome.wanted << " moves, "
            << outcome.missing << " missing, " << outcome.wrong << " wrong, " << outcome.setups << " setups";
        if (outcome.unreadable > 0) out << ", " << outcome.unreadable << " unreadable";
        if (!outcome.want_error.empty()) out << ", want line: " << outcome.want_error;
        out << "\n\n";
    }
    out << "traces " << o.files.size() << ", exact " << exact;
    if (unscored > 0) out << ", without a want line " << unscored;
    out << '\n';
    print_timing(out, seconds);
    out.flush();
    // Exit status 0 only when every trace file replayed exactly.
    return exact == static_cast<int>(o.files.size()) ? 0 : 1;
}

int run(const options& o) {
    if (o.traces) return run_traces(o);
    quiet_stdout quiet(!o.library_output);
    std::ostream& out = quiet.out();

    // One map serves all PDN games; each plays on its own board, "board" followed by its number
    // over all files.
    void* map = create_rumo_game_map();
    int number = 0, games = 0, exact = 0, setups = 0, unreadable = 0, clockless = 0;
    std::size_t wrong = 0;
    int board_errors = 0;
    std::size_t matched = 0, total = 0;
    std::vector<double> seconds;

    for (const std::string& file : o.files) {
        const auto pdn_games = rumo_tools::read_pdn_file(file);
        for (std::size_t k = 0; k < pdn_games.size(); ++k) {
            // The number grows before the --games check so that skipped games keep their numbers
            // and board names.
            ++number;
            if (!o.games.empty() && !o.games.contains(number)) continue;
            const rumo_tools::PdnGame& source = pdn_games[k];
            // The label is the file name without its folder, '#' and the game's place in its file;
            // with no '/' find_last_of gives npos, and npos + 1 wraps to 0, keeping the whole
            // name.
            const std::string label = file.substr(file.find_last_of('/') + 1) + "#" + std::to_string(k + 1);
            // Hands of their own per game, so that --games replays a game as the full run did.
            replay::hands hands(o.model, game_seed(o.seed, number), o.rates);
            // --reverse-every wins over --reversed: with 3, games 3, 6, 9 and so on stand
            // reversed.
            const bool reversed = o.reverse_every > 0 ? number % o.reverse_every == 0 : o.reversed;
            std::ofstream trace;
            if (!o.write_traces.empty()) {
                // "games.pdn#4" gives "games-4.trace"; a label without ".pdn#" is kept whole, as
                // in "a.txt#2-2.trace".
                const std::string name = label.substr(0, label.rfind(".pdn#")) + "-" + std::to_string(k + 1) + ".trace";
                trace.open(std::filesystem::path(o.write_traces) / name);
                if (!trace) throw std::runtime_error("cannot write " + o.write_traces + "/" + name);
            }
            const auto played =
                replay::replay_game(map, "board" + std::to_string(number), source.start, source.moves, hands, reversed,
                                    label, o.reconstruct_every, trace.is_open() ? &trace : nullptr);
            const replay::library_game read = replay::read_library_pdn(played.pdn);
            // The hands may add moves (kings going back and forth): the game is what was played.
            const std::vector<dam::Move>& wanted = played.moves;
            const std::size_t common = replay::common_moves(wanted, read.moves);
            // A move of the PDN that is not the game's: worse than a setup, because nobody notices it.
            const std::size_t wrong_moves = read.moves.size() - common;
            // Exact needs no setups and no unreadable moves in the PDN, as many moves as were
            // played, and all of them matched.
            const bool is_exact = read.setups == 0 && read.unreadable == 0 && read.moves.size() == wanted.size() &&
                                  common == wanted.size();

            ++games;
            exact += is_exact ? 1 : 0;
            setups += read.setups;
            wrong += wrong_moves;
            unreadable += read.unreadable;
            clockless += read.lines_without_clock;
            board_errors += played.board_error.empty() ? 0 : 1;
            matched += common;
            total += wanted.size();
            // Reconstruct times are pooled over all games for one summary at the end.
            seconds.insert(seconds.end(), played.reconstruct_seconds.begin(), played.reconstruct_seconds.end());

            out << number << ' ' << label << (is_exact ? "  exact  " : "  differs  ") << common << '/' << wanted.size()
                << " moves, " << read.moves.size() << " in the PDN, " << read.setups << " setups, " << wrong_moves
                << " wrong";
            if (!read.error.empty()) out << ", unreadable: " << read.error;
            if (!source.error.empty()) out << ", source stops early: " << source.error;
            if (!played.board_error.empty()) out << ", hands: " << played.board_error;
            out << '\n';
            if (o.print_pdn)
                out << played.pdn << "\nplayed: " << rumo_tools::write_pdn_moves(source.start, played.moves) << "\n\n";
        }
    }
    destroy_rumo_game_map(map);

    out << "games " << games << ", exact " << exact << '\n'
        << "moves matched " << matched << " of " << total << " (" << percent(matched, total) << ")\n"
        << "setups " << setups << ", wrong moves " << wrong << ", unreadable PDN moves " << unreadable
        << ", lines without one clock comment " << clockless << '\n';
    print_timing(out, seconds);
    out.flush();
    // The exit status depends only on errors reported by the hands, not on how many games came
    // back exact.
    return board_errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse_options(argc, argv);
    // Help or a bad command line ends here with the code parse_options chose; an exception while
    // running ends with 2.
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    try {
        return run(std::get<options>(parsed));
    } catch (const std::exception& error) {
        std::cerr << "rumo-replay: " << error.what() << '\n';
        return 2;
    }
}
