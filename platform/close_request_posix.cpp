#include "platform/close_request.h"

#include <atomic>
#include <signal.h>

namespace platform {

namespace {

std::atomic<bool> closeRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnCloseSignal(int) { closeRequested = true; }

}  // namespace

void InstallCloseRequestHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // The handler is used once: the next signal takes its default action.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeCloseRequest() { return closeRequested.exchange(false); }

void RequestClose() { closeRequested = true; }

}  // namespace platform
