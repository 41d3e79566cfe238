/*
 * Saves the terminal's settings, clears ECHO in a copy and applies it at once; the destructor puts
 * the saved settings back.
 */
#include "platform/console_echo.h"

#include <termios.h>
#include <unistd.h>

namespace platform {

struct ConsoleEchoOff::Saved {
    termios settings{};
};

ConsoleEchoOff::ConsoleEchoOff() {
    auto saved = std::make_unique<Saved>();
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved->settings) != 0) return;
    termios quiet = saved->settings;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    // Kept only on success, so the destructor restores nothing it never read.
    saved_ = std::move(saved);
}

ConsoleEchoOff::~ConsoleEchoOff() {
    if (saved_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
}

}  // namespace platform
