#pragma once
// The one thread that changes games: the hall programs' statements, the refreshes and the
// arbiters' corrections run there one at a time, in the order they were posted. librumo may
// take a while over a change; the event loop's threads meanwhile serve the hall and the web,
// and a web thread that wants an answer waits for it only so long.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rumoserver {

class GamesThread {
public:
    GamesThread();
    ~GamesThread();
    GamesThread(const GamesThread&) = delete;
    GamesThread& operator=(const GamesThread&) = delete;

    void Start();
    // Runs what was posted before, stops the ticks and ends the thread.
    void Stop();

    // Runs `work` after everything posted before it.
    void Post(std::function<void()> work);
    // Runs `tick` every `period` while the thread runs, the first time at once.
    void Every(std::chrono::milliseconds period, std::function<void()> tick);

    enum class Status { Done, NotBegun, Unfinished };
    template <typename Result>
    struct Answer {
        Status status = Status::NotBegun;
        Result result{};
    };
    // Runs `work` in its turn and waits at most `limit` for it. Work that has not begun by then is
    // dropped (NotBegun: nothing of it happens); work that has begun ends on its own (Unfinished).
    template <typename Result>
    Answer<Result> Call(std::function<Result()> work, std::chrono::milliseconds limit);

private:
    struct Ticker;

    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
    // On the thread only:
    std::shared_ptr<bool> stopping_;
    std::vector<std::shared_ptr<Ticker>> tickers_;
};

template <typename Result>
GamesThread::Answer<Result> GamesThread::Call(std::function<Result()> work, std::chrono::milliseconds limit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        Status status = Status::NotBegun;
        bool abandoned = false;
        Result result{};
    };
    auto shared = std::make_shared<Shared>();
    Post([shared, work = std::move(work)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned) return;
            shared->status = Status::Unfinished;
        }
        Result result = work();
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->status = Status::Done;
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->changed.wait_for(lock, limit, [&] { return shared->status == Status::Done; });
    if (shared->status == Status::NotBegun) shared->abandoned = true;
    return {shared->status, shared->status == Status::Done ? std::move(shared->result) : Result{}};
}

}  // namespace rumoserver
