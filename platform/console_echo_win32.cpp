/*
 * Reads the console's input mode, clears its echo flag, and sets the old mode again when the
 * object is destroyed.
 */
#include "platform/console_echo.h"

#include <windows.h>

namespace platform {

struct ConsoleEchoOff::Saved {
    HANDLE console = nullptr;
    DWORD mode = 0;
};

ConsoleEchoOff::ConsoleEchoOff() {
    auto saved = std::make_unique<Saved>();
    saved->console = ::GetStdHandle(STD_INPUT_HANDLE);
    // Fails when standard input is no console, such as a pipe or file, leaving saved_ null.
    if (!::GetConsoleMode(saved->console, &saved->mode)) return;
    ::SetConsoleMode(saved->console, saved->mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    saved_ = std::move(saved);
}

ConsoleEchoOff::~ConsoleEchoOff() {
    if (saved_) ::SetConsoleMode(saved_->console, saved_->mode);
}

}  // namespace platform
