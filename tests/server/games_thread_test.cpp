// The games' thread: one owner for every change of a game. Work runs in the order it was posted;
// a caller waits only so long, and work it gave up on before it began never runs.
#include "server/games/games_thread.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "server/arbiters/audit_trail.h"
#include "tests/server/keeper_fixture.h"

namespace {

using namespace keepertest;
using namespace std::chrono_literals;

TEST(GamesThread, WorkRunsInTurnAndACallerWaitsOnlySoLong) {
    GamesThread thread;
    thread.Start();
    std::vector<int> order;  // touched on the thread only
    for (int i = 0; i < 100; ++i) thread.Post([&order, i] { order.push_back(i); });
    const auto seen = thread.Call<std::size_t>([&] { return order.size(); }, 10s);
    ASSERT_EQ(seen.status, GamesThread::Status::Done);
    EXPECT_EQ(seen.result, 100u) << "a call runs after what was posted before it";

    // The thread is held up: a call not begun in time is dropped, one begun runs to its end.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    thread.Post([released] { released.wait(); });
    std::atomic<bool> droppedRan{false};
    const auto dropped = thread.Call<int>(
        [&] {
            droppedRan = true;
            return 1;
        },
        50ms);
    EXPECT_EQ(dropped.status, GamesThread::Status::NotBegun);
    release.set_value();
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    std::atomic<bool> slowEnded{false};
    const auto slow = thread.Call<int>(
        [&, finished] {
            finished.wait();
            slowEnded = true;
            return 2;
        },
        50ms);
    EXPECT_EQ(slow.status, GamesThread::Status::Unfinished);
    finish.set_value();
    thread.Stop();
    EXPECT_FALSE(droppedRan) << "work given up before it began never runs";
    EXPECT_TRUE(slowEnded);
    EXPECT_EQ(order.size(), 100u);
}

// The server's way: statements posted by the hall link, corrections called from two web threads, each
// correction's trail entry written in its transaction. The trail then tells the game's story without a gap.
TEST_F(Keeper, CorrectionsFromWebThreadsAndStatementsRunOneAtATimeEachWithItsTrailEntry) {
    AuditTrail trail;
    std::string error;
    ASSERT_TRUE(trail.Open(*database, error)) << error;
    Report("@0:", CodesBetween(kEmptyPosition, kStartPosition));
    ASSERT_TRUE(Board().gameRunning);
    GamesThread thread;
    thread.Start();
    thread.Every(10ms, [this] { keeper->Refresh(); });
    const CorrectionRecord record = [&](Database::Use* transaction, const Correction& correction) {
        ASSERT_NE(transaction, nullptr);
        EXPECT_TRUE(
            AuditTrail::Add(*transaction, {0, now, "anna", "B1", "result", correction.before, correction.after}));
    };
    std::atomic<int> done{0};
    std::vector<std::thread> web;
    for (int t = 0; t < 2; ++t)
        web.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const auto answer = thread.Call<Correction>(
                    [&, i, t] {
                        return keeper->SetResult("B1", kResults[static_cast<std::size_t>(i + t) % 4], record);
                    },
                    10s);
                if (answer.status == GamesThread::Status::Done && answer.result.error.empty()) ++done;
            }
        });
    for (int i = 0; i < 40; ++i) thread.Post([this, i] { Send("B1.clockwhite=0:" + std::to_string(10 + i) + ":00"); });
    for (auto& one : web) one.join();
    const auto last = thread.Call<std::string>([this] { return Board().pdn; }, 10s);
    thread.Stop();
    ASSERT_EQ(done, 40);
    auto entries = trail.Entries();
    ASSERT_EQ(entries.size(), 40u);
    std::reverse(entries.begin(), entries.end());
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].before, entries[i - 1].after) << i;
    EXPECT_EQ(entries.back().after, last.result);
}

}  // namespace
