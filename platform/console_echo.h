#pragma once
// The echo of the terminal (or Windows console) on standard input turned off while an object of
// this lives, for a password typed there; nothing happens when standard input is no terminal.
#include <memory>

namespace platform {

class ConsoleEchoOff {
public:
    ConsoleEchoOff();
    ~ConsoleEchoOff();
    ConsoleEchoOff(const ConsoleEchoOff&) = delete;
    ConsoleEchoOff& operator=(const ConsoleEchoOff&) = delete;

    // True when standard input is a terminal (its echo is off now).
    bool Terminal() const { return saved_ != nullptr; }

private:
    struct Saved;  // the terminal's settings before
    std::unique_ptr<Saved> saved_;
};

}  // namespace platform
