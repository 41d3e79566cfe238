/*
 * Runs posted work and periodic ticks, one at a time, on a single thread driving a Boost.Asio
 * io_context. A work guard keeps run() going while nothing is queued, until Stop releases it.
 * Every posts a Ticker that calls its tick and then rearms a steady_timer. All tickers share one
 * stop flag, which Stop sets on the thread itself.
 */
#include "server/games/games_thread.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace rumoserver {

namespace net = boost::asio;

struct GamesThread::Ticker : std::enable_shared_from_this<Ticker> {
    Ticker(net::io_context& context, std::chrono::milliseconds every, std::function<void()> work,
           std::shared_ptr<bool> stop)
        : timer(context), period(every), tick(std::move(work)), stopping(std::move(stop)) {}

    void Run() {
        if (*stopping) return;
        tick();
        timer.expires_after(period);
        // The callback holds a shared_ptr to the Ticker, so it stays alive while a wait is
        // pending, even after tickers_ is cleared.
        timer.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (!error) self->Run();
        });
    }

    net::steady_timer timer;
    const std::chrono::milliseconds period;
    const std::function<void()> tick;
    const std::shared_ptr<bool> stopping;
};

GamesThread::GamesThread() : work_(net::make_work_guard(context_)), stopping_(std::make_shared<bool>(false)) {}

GamesThread::~GamesThread() { Stop(); }

void GamesThread::Start() {
    // A second Start while the thread runs does nothing.
    if (!thread_.joinable()) thread_ = std::thread([this] { context_.run(); });
}

void GamesThread::Stop() {
    if (!thread_.joinable()) return;
    // Work already posted runs; the tickers wait no more, and the thread ends.
    net::post(context_, [this] {
        *stopping_ = true;
        // Cancelling makes pending waits complete with an error, so their tickers do not run
        // again.
        for (const auto& ticker : tickers_) ticker->timer.cancel();
        tickers_.clear();
    });
    // With the guard released, run() returns once the queue and the pending waits are empty.
    work_.reset();
    thread_.join();
}

void GamesThread::Post(std::function<void()> work) { net::post(context_, std::move(work)); }

void GamesThread::Every(std::chrono::milliseconds period, std::function<void()> tick) {
    auto ticker = std::make_shared<Ticker>(context_, period, std::move(tick), stopping_);
    net::post(context_, [this, ticker] {
        tickers_.push_back(ticker);
        ticker->Run();
    });
}

}  // namespace rumoserver
