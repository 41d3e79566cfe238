#pragma once
// The server's one event loop: every socket (the hall programs' lines,
// discovery, the web view) is served by its few threads, and the web view's
// event streams by one more of their own, so that sending a change to
// thousands of them never holds up a request. Stop it before the objects whose
// handlers it runs go away.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rumoserver {

// Runs `io` until it stops. A handler that throws is reported and the others run on: no
// client's input may end the server.
inline void RunCatching(boost::asio::io_context& io, const std::function<void(const std::string&)>& report) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& error) {
            report(std::string("a handler failed: ") + error.what());
        } catch (...) {
            report("a handler failed");
        }
    }
}

class EventLoop {
public:
    EventLoop() : work_(boost::asio::make_work_guard(io_)), streamsWork_(boost::asio::make_work_guard(streams_)) {}
    ~EventLoop() { Stop(); }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Where a handler's exception is reported; standard error unless set before Start.
    void OnError(std::function<void(const std::string&)> report) { report_ = std::move(report); }
    void Start(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { RunCatching(io_, report_); });
        threads_.emplace_back([this] { RunCatching(streams_, report_); });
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
    std::function<void(const std::string&)> report_ = [](const std::string& message) {
        std::cerr << "rumo-server: " << message << std::endl;
    };
};

}  // namespace rumoserver
