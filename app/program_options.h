#pragma once
// The command line of sornrumo.
#include <optional>
#include <string>
#include <vector>

namespace app {

// A port to tick at start. Empty cabling or count keeps what the port grid offers.
struct PortToOpen {
    std::string name;
    std::string cabling;  // as the port grid shows it: "Serial Bus", "Serial", "USB"
    std::string count;    // "auto" or "1".."12"
};

struct ProgramOptions {
    bool help = false;
    bool headless = false;
    bool connect = false;
    bool yes = false;
    std::string logDir;
    std::optional<std::string> server;
    std::optional<std::string> port;
    std::optional<std::string> hallKeyFile;
    std::vector<PortToOpen> open;
    // The page shown at start: "connect", "overview" or "settings"; empty keeps the first.
    std::string page;
    // Saves a picture of the window shortly after it is shown, then ends.
    std::string screenshot;
    int screenshotDelayMs = 1500;  // --screenshot-after SECONDS
};

extern const char* const kUsage;

// What main() does first on either system: reads the command line, answers
// --help and makes the log folder. None: go on with the options; else the
// program ends at once with the status given (messages already written).
std::optional<int> PrepareProgram(const std::vector<std::string>& arguments, ProgramOptions& options);

// None with `error` set when the command line is wrong.
std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& arguments, std::string& error);

// "serialbus", "serial bus", "bus", "serial", "usb" in any case; none for other text.
std::optional<std::string> CablingOfText(const std::string& text);

}  // namespace app
