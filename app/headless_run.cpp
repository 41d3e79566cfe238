/*
 * Drives the window model without a window. A loop waits on the main-thread dispatcher until the
 * next timer tick, a close signal or a quit, then calls Tick, turns a signal into a close request,
 * and echoes new Debug page lines and connection label changes to a stream. The interval is read
 * again from the window state after each tick, so a changed interval takes effect at the next due
 * time. RunWithoutWindow builds the interface and window, applies the command-line options and
 * runs the loop.
 */
#include "app/headless_run.h"

#include <chrono>
#include <iostream>

#include "app/headless_ui.h"
#include "app/main_window.h"
#include "app/memo_follower.h"
#include "app/program_options.h"
#include "app/startup_actions.h"
#include "boards/event_lock.h"
#include "platform/close_request.h"
#include "platform/dispatcher.h"

namespace app {

namespace {

// Debug page lines and the connection label, as they change.
class ConsoleEcho {
public:
    explicit ConsoleEcho(std::ostream& out) : out_(out) {}

    // Prints only what changed since the last call: the follower gives the added lines, or all
    // lines after a rewrite, and the label is printed each time it differs from the one printed
    // last.
    void Update(const WindowState& state) {
        if (auto change = memo_.Take(state.memo))
            for (const auto& line : change->lines) out_ << line << '\n';
        if (state.connectLabel != label_) {
            label_ = state.connectLabel;
            out_ << "[" << label_ << "]\n";
        }
        out_.flush();
    }

private:
    std::ostream& out_;
    MemoFollower memo_;
    std::string label_;
};

}  // namespace

void InstallCloseSignals() { platform::InstallCloseRequestHandlers(); }

void RunHeadless(MainWindow& window, HeadlessUserInterface& ui, platform::MainThreadDispatcher& dispatcher,
                 std::ostream& out) {
    using Clock = std::chrono::steady_clock;
    ConsoleEcho echo(out);
    // Takes the event lock itself. A stopped timer gives milliseconds::max(), which the loop turns
    // into a tick that never falls due.
    auto echoAndInterval = [&] {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        echo.Update(window.State());
        return window.State().timerRunning ? std::chrono::milliseconds(window.State().timerIntervalMs)
                                           : std::chrono::milliseconds::max();
    };
    auto nextTick = Clock::now() + echoAndInterval();
    while (!ui.QuitRequested()) {
        const auto now = Clock::now();
        const auto wait = nextTick > now ? std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now)
                                         : std::chrono::milliseconds(0);
        bool closeRequested = false;
        // The wait is capped at one second, so the outer loop comes round at least that often,
        // even with the timer stopped.
        dispatcher.RunUntil(
            [&] {
                closeRequested = closeRequested || platform::TakeCloseRequest();
                return ui.QuitRequested() || closeRequested || Clock::now() >= nextTick;
            },
            std::min(wait, std::chrono::milliseconds(1000)));
        if (closeRequested || platform::TakeCloseRequest()) {
            // While the flag is set, the headless AskYesNo answers yes, so a signal closes the
            // program without --yes; the flag is cleared at once.
            ui.SetClosingBySignal(true);
            window.RequestClose();
            ui.SetClosingBySignal(false);
        }
        if (Clock::now() >= nextTick) {
            window.Tick();
            const auto next = echoAndInterval();
            if (next == std::chrono::milliseconds::max())
                nextTick = Clock::time_point::max();
            else
                nextTick = std::max(nextTick + next, Clock::now());
        } else {
            echoAndInterval();  // echo what arrived from the server or the ports
        }
    }
    // The last lines of the closing path.
    echoAndInterval();
}

int RunWithoutWindow(const ProgramOptions& options, platform::MainThreadDispatcher& dispatcher) {
    InstallCloseSignals();
    HeadlessUserInterface ui(std::cerr, options.yes);
    MainWindow window(ui, dispatcher, options.logDir);
    window.Start();
    std::string error;
    if (!ApplyStartupOptions(window, options, error)) {
        std::cerr << "sornrumo: " << error << std::endl;
        return 1;
    }
    RunHeadless(window, ui, dispatcher, std::cerr);
    return 0;
}

}  // namespace app
