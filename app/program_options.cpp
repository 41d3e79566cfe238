/*
 * Parses the sornrumo command line with CLI11 into ProgramOptions, then checks what CLI11 cannot:
 * each --open text is split into port name, cabling and board count, --hall-key needs cryptography
 * in the build, and --screenshot needs the window. PrepareProgram wraps the parse for main(). It
 * prints an error with the usage text (status 2), answers --help (status 0), makes the log folder
 * and points the board log at it (status 1 on failure). Only then does it move the parsed options
 * into the caller's struct.
 */
#include "app/program_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "boards/board_log.h"
#include "componentclasses/hall_key.h"
#include "platform/serial_ports.h"

namespace app {

// Printed on standard output for --help and on standard error after each command-line error, both
// by PrepareProgram.
const char* const kUsage =
    "usage: sornrumo [--headless] [--log-dir DIR] [--server ADDR] [--port N] [--connect]\n"
    "                [--open PORT[:CABLING[:COUNT]]]... [--page PAGE] [--yes]\n"
    "  --headless        run without a window: messages and log lines on standard error;\n"
    "                    SIGINT or SIGTERM closes the program once its ports have stopped\n"
    "  --log-dir DIR     where the log files go (log_protocol.txt, log_boards.txt,\n"
    "                    zuva_client_log.txt); default the working directory\n"
    "  --server ADDR     tournament server address or host name (\"auto\": find it by broadcast)\n"
    "  --port N          tournament server port (\"default\": 50000)\n"
    "  --hall-key FILE   the server's hall key (rumo-server --new-hall-key): the login proves it\n"
    "                    and every line is sealed\n"
    "  --connect         connect to the server at start\n"
    "  --open PORT[:CABLING[:COUNT]]\n"
    "                    tick a port at start, adding it when the port list lacks it;\n"
    "                    PORT is a device name under /dev (ttyUSB0, pts/7) or a stable link\n"
    "                    (serial/by-id/<name>, serial/by-path/<name>, shm/<name>)\n"
    "                    CABLING is serialbus, serial or usb; COUNT is auto or 1..12 boards\n"
    "                    on a serial bus\n"
    "  --page PAGE       the page shown at start: connect, overview or settings\n"
    "  --yes             answer yes to every question (headless)\n"
    "  --help            this text\n";

namespace {

// Each byte is cast to unsigned char before tolower, so bytes above 127 are passed as non-negative
// values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Accepts "auto" or one or two digits without a leading zero naming 1 to 12: "7" and "12" pass,
// "0", "07", "13" and "123" fail; callers lower the text first.
bool IsBoardCount(const std::string& text) {
    if (text == "auto") return true;
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
    const int n = std::atoi(text.c_str());
    return n >= 1 && n <= 12 && text.front() != '0';
}

// Peels at most two parts off the end, and only while each part is a cabling or a count:
// "ttyUSB0:serial:4" gives name ttyUSB0, cabling "Serial" and count "4".
std::optional<PortToOpen> ParsePortToOpen(const std::string& text, std::string& error) {
    // A port name may hold ":" itself (serial/by-path links), so the cabling
    // and the count are split off from the end.
    PortToOpen port;
    port.name = text;
    std::vector<std::string> tail;
    // Parts are inserted at the front, so tail keeps their order in the text: cabling first, then
    // count.
    while (tail.size() < 2) {
        const auto colon = port.name.rfind(':');
        if (colon == std::string::npos) break;
        const std::string part = port.name.substr(colon + 1);
        if (!CablingOfText(part) && !IsBoardCount(Lower(part))) break;
        tail.insert(tail.begin(), part);
        port.name.erase(colon);
    }
    if (port.name.empty()) {
        error = "--open needs a port name";
        return std::nullopt;
    }
    // A colon left in the name is allowed only when platform::IsPortName accepts the whole name;
    // otherwise the leftover part is reported as a bad cabling or count.
    if (port.name.find(':') != std::string::npos && !platform::IsPortName(port.name)) {
        error = "unknown cabling or count in " + text + " (cabling serialbus, serial or usb; count auto or 1..12)";
        return std::nullopt;
    }
    if (tail.empty()) return port;
    // A single part must be a cabling; "ttyUSB0:3" is refused, because a count is only read after
    // a cabling.
    const auto known = CablingOfText(tail.front());
    if (!known) {
        error = "a board count needs a cabling before it: " + text;
        return std::nullopt;
    }
    port.cabling = *known;
    if (tail.size() == 1) return port;
    port.count = Lower(tail.back());
    if (!IsBoardCount(port.count)) {
        error = "board count must be auto or 1..12, not " + port.count;
        return std::nullopt;
    }
    // "auto" and "1" go with every cabling; a number above one only with "Serial Bus".
    if (port.count != "auto" && port.count != "1" && port.cabling != "Serial Bus") {
        error = "only a serial bus carries more than one board";
        return std::nullopt;
    }
    return port;
}

}  // namespace

// Maps the accepted spellings to the labels the port grid shows; ParsePortToOpen compares the
// result against "Serial Bus".
std::optional<std::string> CablingOfText(const std::string& text) {
    const std::string lower = Lower(text);
    if (lower == "serialbus" || lower == "serial bus" || lower == "bus") return std::string("Serial Bus");
    if (lower == "serial") return std::string("Serial");
    if (lower == "usb") return std::string("USB");
    return std::nullopt;
}

std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& arguments, std::string& error) {
    ProgramOptions options;
    std::vector<std::string> portTexts;
    std::string server;
    std::string port;
    // The delay is held in seconds so CLI11 can range-check it, and turned back into milliseconds
    // after parsing: 1500 ms becomes 1.5 s and then 1500 again.
    double screenshotAfter = options.screenshotDelayMs / 1000.0;
    CLI::App parser("sornrumo", "sornrumo");
    // kUsage is the help text; --help only asks for it.
    parser.set_help_flag();
    parser.add_flag("-h,--help", options.help);
    parser.add_flag("--headless", options.headless);
    parser.add_flag("--connect", options.connect);
    parser.add_flag("--yes", options.yes);
    // CLI11 validators return an empty string for a good value and an error message otherwise.
    const auto notEmpty = [](const std::string& text) { return text.empty() ? std::string("needs a value") : ""; };
    parser.add_option("--log-dir", options.logDir)->check(notEmpty);
    CLI::Option* serverOption = parser.add_option("--server", server)->check(notEmpty);
    CLI::Option* portOption = parser.add_option("--port", port)->check([](const std::string& text) {
        // At most five digits and no more than 65535: "65535" passes, "65536" and "" fail, and
        // "default" is let through as text.
        const bool number = !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), ::isdigit) &&
                            std::atoi(text.c_str()) <= 65535;
        return number || text == "default" ? std::string() : "needs a number up to 65535 or \"default\"";
    });
    std::string hallKeyFile;
    CLI::Option* hallKeyOption = parser.add_option("--hall-key", hallKeyFile)->check(notEmpty);
    parser.add_option("--open", portTexts)->check(notEmpty);
    parser.add_option("--page", options.page)->check(CLI::IsMember({"connect", "overview", "settings"}));
    parser.add_option("--screenshot", options.screenshot)->check(notEmpty);
    parser.add_option("--screenshot-after", screenshotAfter)->check(CLI::Range(0.0, 600.0));
    // A later value of an option overrides an earlier one, as before.
    for (CLI::Option* option : parser.get_options())
        if (option->get_expected_max() == 1) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    try {
        // CLI11 takes the arguments last first.
        parser.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return std::nullopt;
    }
    // Server and port stay unset unless they appeared, so later code can tell "not given" apart
    // from a value.
    if (serverOption->count() > 0) options.server = server;
    if (portOption->count() > 0) options.port = port;
    if (hallKeyOption->count() > 0) {
        if (!hallkey::Available()) {
            error = "--hall-key: this build of sornrumo has no cryptography (libsodium) for a hall key";
            return std::nullopt;
        }
        options.hallKeyFile = hallKeyFile;
    }
    // The first bad --open text stops the parse, with error already set by ParsePortToOpen.
    for (const std::string& text : portTexts) {
        auto open = ParsePortToOpen(text, error);
        if (!open) return std::nullopt;
        options.open.push_back(std::move(*open));
    }
    // The conversion truncates toward zero: 2.0005 seconds gives 2000 ms.
    options.screenshotDelayMs = static_cast<int>(screenshotAfter * 1000);
    if (options.headless && !options.screenshot.empty()) {
        error = "--screenshot needs the window";
        return std::nullopt;
    }
    return options;
}

// Returns 2 for a command-line error, 0 after --help, 1 when the log folder cannot be made, and
// none when main() should go on; options is written only in that last case.
std::optional<int> PrepareProgram(const std::vector<std::string>& arguments, ProgramOptions& options) {
    std::string error;
    auto parsed = ParseProgramOptions(arguments, error);
    if (!parsed) {
        std::cerr << "sornrumo: " << error << "\n" << kUsage;
        return 2;
    }
    if (parsed->help) {
        std::cout << kUsage;
        return 0;
    }
    if (!parsed->logDir.empty()) {
        std::error_code failed;
        // This error_code overload reports failure without throwing, and a folder that already
        // exists is not an error.
        std::filesystem::create_directories(parsed->logDir, failed);
        if (failed) {
            std::cerr << "sornrumo: cannot make " << parsed->logDir << ": " << failed.message() << std::endl;
            return 1;
        }
        // The board log is given the folder only after the folder exists.
        QVRProjects::CQVRBoardLog::SetDirectory(parsed->logDir);
    }
    options = std::move(*parsed);
    return std::nullopt;
}

}  // namespace app
