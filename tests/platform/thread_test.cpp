/*
 * Checks platform::Thread by its behaviour. A thread is created suspended and runs its body only
 * after Resume. A body can suspend itself, and each Resume releases one more round. Terminate
 * wakes a body that is blocked in Suspend or SleepFor. A thread terminated before it ever started
 * ends without running. A derived class that overrides Execute stops when its destructor calls
 * TerminateAndWait. Eventually polls every 2 ms up to a time-out, so slow machines do not fail the
 * checks.
 */
#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

#include "platform/tick.h"

namespace {

// Polls a condition with a generous time-out.
template <typename F>
bool Eventually(F condition, int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        platform::Sleep(2);
    }
    return true;
}

TEST(Thread, CreatedSuspendedRunsOnResume) {
    std::atomic<int> runs{0};
    platform::Thread thread([&](platform::Thread&) { ++runs; });
    // The 30 ms pause gives a wrongly started thread time to run, so a count of 0 shows the
    // constructor left it suspended.
    platform::Sleep(30);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(thread.Suspended());
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return thread.Finished(); }));
    EXPECT_EQ(runs.load(), 1);
    thread.WaitFor();
}

TEST(Thread, SuspendsItselfAndResumesWithoutLostWakeups) {
    std::atomic<int> rounds{0};
    platform::Thread thread([&](platform::Thread& self) {
        while (!self.Terminated()) {
            ++rounds;
            self.Suspend();
        }
    });
    thread.Resume();
    for (int i = 1; i <= 50; ++i) {
        // Resume may land before or after the body reaches Suspend; each one
        // must release exactly one more round.
        ASSERT_TRUE(Eventually([&] { return rounds.load() >= i; }));
        thread.Resume();
    }
    // The first Resume gives round 1 and each of the 50 loop Resumes one more, so 51 rounds must
    // come.
    ASSERT_TRUE(Eventually([&] { return rounds.load() >= 51; }));
    thread.TerminateAndWait();
    EXPECT_TRUE(thread.Finished());
}

TEST(Thread, TerminateWakesSuspendAndSleep) {
    for (bool sleeping : {false, true}) {
        std::atomic<bool> inside{false};
        platform::Thread thread([&](platform::Thread& self) {
            inside = true;
            if (sleeping)
                EXPECT_FALSE(self.SleepFor(600000));
            else
                self.Suspend();
        });
        thread.Resume();
        ASSERT_TRUE(Eventually([&] { return inside.load(); }));
        thread.TerminateAndWait();
        EXPECT_TRUE(thread.Finished());
        EXPECT_TRUE(thread.Terminated());
    }
}

TEST(Thread, NeverStartedThreadEndsWithoutRunning) {
    bool ran = false;
    {
        platform::Thread thread([&](platform::Thread&) { ran = true; });
        // Terminate comes before the first Resume, so the body never runs; leaving the block then
        // destroys the thread.
        thread.Terminate();
        thread.Resume();
    }
    EXPECT_FALSE(ran);
}

class CountingThread : public platform::Thread {
public:
    // Stopping the thread in this destructor ends Execute while cycles still exists, since this
    // class's members are destroyed before any base destructor runs.
    ~CountingThread() override { TerminateAndWait(); }
    std::atomic<int> cycles{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            ++cycles;
            SleepFor(1);
        }
    }
};

TEST(Thread, DerivedExecuteStopsOnDestruction) {
    auto thread = std::make_unique<CountingThread>();
    thread->Resume();
    ASSERT_TRUE(Eventually([&] { return thread->cycles.load() > 3; }));
    thread.reset();
}

}  // namespace
