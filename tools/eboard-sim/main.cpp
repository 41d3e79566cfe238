// eboard-sim: e-boards on a pseudo-terminal, one on its own cable or many on a bus.
#include <csignal>
#include <cstdio>

#include "tools/eboard-sim/game_source.h"
#include "tools/eboard-sim/simulator.h"

namespace {

// Shared with the signal handlers below, which only set its flags; Run checks them on each pass of
// its loop.
eboardsim::SimControls controls;

void OnStop(int) { controls.stop = 1; }
void OnPull(int) { controls.pull = 1; }
void OnPlugIn(int) { controls.plugIn = 1; }

// sa_flags stays 0 and the mask empty, so a signal arriving during poll makes it return early and
// Run sees the flag at once.
void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    // argv[0] is skipped.
    const auto options = eboardsim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        // A bad command line exits with 2; failures to load games or open the port exit with 1.
        std::fprintf(stderr, "eboard-sim: %s\n%s", error.c_str(), eboardsim::kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(eboardsim::kUsage, stdout);
        return 0;
    }
    std::vector<eboardsim::SimGame> games;
    if (!options->pdn.empty()) {
        auto loaded = eboardsim::LoadGames(options->pdn, options->games, error);
        if (!loaded) {
            std::fprintf(stderr, "eboard-sim: %s\n", error.c_str());
            return 1;
        }
        games = std::move(*loaded);
    }
    eboardsim::Simulator simulator(*options, std::move(games));
    // Handlers go in after the simulator is built, so a signal before this point has its default
    // effect.
    Handle(SIGINT, OnStop);
    Handle(SIGTERM, OnStop);
    Handle(SIGUSR1, OnPull);
    Handle(SIGUSR2, OnPlugIn);
    error = simulator.Start();
    if (!error.empty()) {
        std::fprintf(stderr, "eboard-sim: %s\n", error.c_str());
        return 1;
    }
    // The port path is written to stdout and flushed before Run starts looping, so a process
    // reading this output gets it right away.
    std::printf("%s\n", simulator.Port().Path().c_str());
    std::fflush(stdout);
    // Returns once SIGINT or SIGTERM sets controls.stop.
    simulator.Run(controls);
    return 0;
}
