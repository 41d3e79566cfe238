/*
 * Backs the wake signal with a non-blocking eventfd: Raise adds one to its counter, and Clear
 * reads the counter back to zero, so any number of raises since the last Clear wake one wait.
 */
#include "platform/wake_signal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) close(fd_);
}

void WakeSignal::Raise() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter already means "raised".
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void WakeSignal::Clear() {
    if (fd_ < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
}

}  // namespace platform
