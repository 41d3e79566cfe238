/*
 * Parses the command line with CLI11 into SimOptions. Numeric options are taken as text, checked
 * by validators built on ToLong and ToList, converted once parsing succeeded, and then checked
 * against each other: --single or --bus is required, the addresses must be one per board and
 * distinct, and --games needs --pdn. Fault rules are handed to ParseFaults; kUsage is the help
 * text main prints.
 */
#include "tools/eboard-sim/sim_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

namespace eboardsim {

const char* const kUsage =
    "usage: eboard-sim (--single | --bus N) [--link PATH] [--addresses A,B,...] [--pdn FILE]\n"
    "                  [--games I,J,...] [--speed X] [--clock MINUTES] [--faults RULES] [--seed S] [--hold]\n"
    "                  [--trace FILE]\n"
    "  --single        one board on its own cable\n"
    "  --bus N         N boards (1..128) on a serial bus\n"
    "  --link PATH     symbolic link to the pseudo-terminal (else its path is printed)\n"
    "  --addresses     bus addresses of the boards (1..16383), default 1..N\n"
    "  --pdn FILE      play the games of FILE, one per board\n"
    "  --games I,J     which games of FILE (from 0), in board order; default 0,1,2,...\n"
    "  --speed X       game seconds per real second (default 1)\n"
    "  --clock MINUTES time on each side of the clock (default 90)\n"
    "  --faults RULES   checksum=P[@A],drop=P[@A],stray=P[@A],slow=P[@A],slowms=MS,pull=AT:FOR\n"
    "  --seed S        seed of the random choices (default 1)\n"
    "  --hold          after each move wait until the host has read the board\n"
    "  --trace FILE    write the monotonic time (ns) at which each message was written\n"
    "  --help          this text\n"
    "signals: SIGUSR1 pulls the cable, SIGUSR2 puts it back.\n";

namespace {

// Base 10, the whole text must be used, and both bounds are inclusive.
bool ToLong(const std::string& text, long low, long high, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' && value >= low && value <= high;
}

// An empty item such as in "1,,2" fails through ToLong; a trailing comma produces no extra item
// and passes; an empty list fails.
bool ToList(const std::string& text, long low, long high, std::vector<int>& values) {
    std::stringstream items(text);
    std::string item;
    values.clear();
    while (std::getline(items, item, ',')) {
        long value = 0;
        if (!ToLong(item, low, high, value)) return false;
        values.push_back(static_cast<int>(value));
    }
    return !values.empty();
}

// Returns nullopt_t so a function returning an optional can write return Fail(...).
std::nullopt_t Fail(std::string& error, std::string text) {
    error = std::move(text);
    return std::nullopt;
}

// A CLI11 check: "" when `valid` holds for the text, else `message`.
CLI::Validator Check(std::function<bool(const std::string&)> valid, std::string message) {
    // CLI11 treats an empty returned string as success and any other as the error text.
    return CLI::Validator([valid = std::move(valid), message = std::move(message)](
                              std::string& text) { return valid(text) ? std::string() : message; },
                          "");
}

CLI::Validator Whole(long low, long high, std::string message) {
    return Check(
        [low, high](const std::string& text) {
            long value = 0;
            return ToLong(text, low, high, value);
        },
        std::move(message));
}

CLI::Validator List(long low, long high, std::string message) {
    return Check(
        [low, high](const std::string& text) {
            std::vector<int> values;
            return ToList(text, low, high, values);
        },
        std::move(message));
}

}  // namespace

std::optional<SimOptions> ParseOptions(const std::vector<std::string>& arguments, std::string& error) {
    SimOptions options;
    std::string bus, addresses, games, speed, clock, faults, seed;
    bool single = false;
    CLI::App parser("eboard-sim", "eboard-sim");
    // kUsage is the help text; --help only asks for it.
    parser.set_help_flag();
    parser.add_flag("-h,--help", options.help);
    CLI::Option* singleOption = parser.add_flag("--single", single);
    CLI::Option* busOption = parser.add_option("--bus", bus)->check(Whole(1, 128, "needs 1..128 boards"));
    // Giving both --bus and --single makes parse throw a ParseError.
    busOption->excludes(singleOption);
    parser.add_option("--link", options.link);
    parser.add_option("--addresses", addresses)->check(List(1, 16383, "needs numbers 1..16383"));
    parser.add_option("--pdn", options.pdn);
    parser.add_option("--games", games)->check(List(0, 1000000, "needs numbers from 0"));
    parser.add_option("--speed", speed)
        ->check(Check(
            [](const std::string& text) {
                char* end = nullptr;
                const double value = std::strtod(text.c_str(), &end);
                return !text.empty() && end && *end == '\0' && value > 0 && value <= 1e6;
            },
            "needs a positive number"));
    parser.add_option("--clock", clock)->check(Whole(0, 599, "needs 0..599 minutes"));
    parser.add_option("--faults", faults);
    parser.add_option("--seed", seed)->check(Whole(0, 0xFFFFFFFFL, "needs a number"));
    parser.add_flag("--hold", options.hold);
    parser.add_option("--trace", options.trace);
    try {
        // CLI11 takes the arguments last first.
        parser.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return std::nullopt;
    }
    // With --help the other checks are skipped, so --help needs no --single or --bus.
    if (options.help) return options;
    long number = 0;
    if (busOption->count() > 0) {
        // The validator has already accepted the text, so the result is not checked again.
        ToLong(bus, 1, 128, number);
        options.bus = true;
        options.boardCount = static_cast<int>(number);
    } else if (!single) {
        // With --single, boardCount keeps its default of 1.
        return Fail(error, "give --single or --bus N");
    }
    if (!addresses.empty()) ToList(addresses, 1, 16383, options.addresses);
    if (!games.empty()) ToList(games, 0, 1000000, options.games);
    // Already checked by the --speed validator.
    if (!speed.empty()) options.speed = std::strtod(speed.c_str(), nullptr);
    if (!clock.empty() && ToLong(clock, 0, 599, number)) options.clockMinutes = static_cast<int>(number);
    if (!seed.empty() && ToLong(seed, 0, 0xFFFFFFFFL, number)) options.seed = static_cast<uint32_t>(number);
    if (!faults.empty()) {
        auto plan = ParseFaults(faults, error);
        if (!plan) return std::nullopt;
        options.faults = *plan;
    }
    // Default addresses run 1..N: --bus 3 gives 1, 2, 3.
    if (options.addresses.empty()) {
        for (int n = 1; n <= options.boardCount; ++n) options.addresses.push_back(n);
    } else if (static_cast<int>(options.addresses.size()) != options.boardCount) {
        return Fail(error, "--addresses needs one address per board");
    }
    // "--addresses 4,4" fails here, since the set holds one address for two boards.
    if (std::set<int>(options.addresses.begin(), options.addresses.end()).size() != options.addresses.size())
        return Fail(error, "--addresses must differ");
    // --pdn without --games is allowed; LoadGames then converts every game.
    if (!options.games.empty() && options.pdn.empty()) return Fail(error, "--games needs --pdn");
    return options;
}

}  // namespace eboardsim
