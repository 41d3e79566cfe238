#include "platform/tick.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<std::uint32_t> tickShift{0};
}

Tick TickCount() {
    // GetTickCount is the 32-bit tick that wraps: the very clock the counters expect.
    return static_cast<Tick>(::GetTickCount()) + tickShift.load(std::memory_order_relaxed);
}

void ShiftTickCount(std::uint32_t delta) { tickShift.fetch_add(delta, std::memory_order_relaxed); }

void Sleep(std::uint32_t ms) { ::Sleep(ms); }

}  // namespace platform
