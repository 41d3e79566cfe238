#pragma once
// The server's one event loop: every socket (the hall programs' lines,
// discovery, the web view) is served by its few threads, and the web view's
// event streams by one more of their own, so that sending a change to
// thousands of them never holds up a request. Stop it before the objects whose
// handlers it runs go away.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace rumoserver {

class EventLoop {
public:
    EventLoop() : work_(boost::asio::make_work_guard(io_)), streamsWork_(boost::asio::make_work_guard(streams_)) {}
    ~EventLoop() { Stop(); }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void Start(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
        threads_.emplace_back([this] { streams_.run(); });
    }
    // Ends the threads; handlers not yet run are dropped with the loop.
    void Stop() {
        work_.reset();
        streamsWork_.reset();
        io_.stop();
        streams_.stop();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
        threads_.clear();
    }
    boost::asio::io_context& Context() { return io_; }
    boost::asio::io_context& StreamsContext() { return streams_; }

private:
    boost::asio::io_context io_, streams_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_, streamsWork_;
    std::vector<std::thread> threads_;
};

}  // namespace rumoserver
