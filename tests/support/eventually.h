#pragma once
// Waits for a condition that other processes or threads bring about.
#include <chrono>
#include <thread>

namespace testsupport {

// True as soon as `condition` holds; false once `timeout` has passed without it.
// A costly condition (reading many files) asks to be polled less often.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                std::chrono::milliseconds pollEvery = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pollEvery);
    }
    return true;
}

}  // namespace testsupport
