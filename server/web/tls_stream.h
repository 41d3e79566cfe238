#pragma once
// TLS over an Asio stream in the Windows build (the Linux build has Beast's OpenSSL stream): what
// Beast's HTTP reads and writes need of a stream, with an end of platform/tls_session.h, the
// client (the relay's connection) or the server (the web view's). Used from one strand, at most
// one read and one write at a time, as Beast's HTTP operations use a stream.

// Boost 1.74's awaitable.hpp uses std::exchange without including it.
// clang-format off
#include <utility>
// clang-format on
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/tls_session.h"

namespace rumoserver {

template <typename NextLayer, typename End>
class TlsStream {
public:
    using executor_type = typename NextLayer::executor_type;
    using next_layer_type = NextLayer;

    // `endArguments`: what the end is made with (the host name, the server's credentials).
    template <typename... EndArguments>
    explicit TlsStream(NextLayer next, EndArguments&&... endArguments)
        : next_(std::move(next)), tls_(std::make_unique<End>(std::forward<EndArguments>(endArguments)...)) {}

    executor_type get_executor() { return next_.get_executor(); }
    NextLayer& next_layer() { return next_; }

    // Throws with the reason (an untrusted certificate among others); nothing of ours is sent before.
    boost::asio::awaitable<void> Handshake() {
        std::string toSend;
        for (;;) {
            const auto step = tls_->Handshake(received_, toSend);
            if (step == platform::TlsStep::kFailed) throw std::runtime_error(tls_->Error());
            if (!toSend.empty())
                co_await boost::asio::async_write(next_, boost::asio::buffer(toSend), boost::asio::use_awaitable);
            toSend.clear();
            if (step == platform::TlsStep::kDone) co_return;
            const std::size_t size =
                co_await next_.async_read_some(boost::asio::buffer(chunk_), boost::asio::use_awaitable);
            received_.append(chunk_, size);
        }
    }

    template <typename Buffers, typename Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return Spawned([this, buffers]() { return ReadSome(buffers); }, std::forward<Token>(token));
    }

    template <typename Buffers, typename Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return Spawned([this, buffers]() { return WriteSome(buffers); }, std::forward<Token>(token));
    }

private:
    using Result = std::pair<boost::system::error_code, std::size_t>;
    // A few records per write: fewer, larger writes for the relay's big files.
    static constexpr std::size_t kRecordsPerWrite = 4;

    // An operation of ours as an Asio one: the coroutine runs on the stream's executor and
    // completes the caller's handler on the handler's own executor.
    template <typename Operation, typename Token>
    auto Spawned(Operation operation, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this, operation](auto handler) {
                auto executor = boost::asio::get_associated_executor(handler, get_executor());
                boost::asio::co_spawn(
                    get_executor(), operation(),
                    boost::asio::bind_executor(
                        executor, [handler = std::move(handler)](std::exception_ptr, Result result) mutable {
                            std::move(handler)(result.first, result.second);
                        }));
            },
            token);
    }

    template <typename Buffers>
    boost::asio::awaitable<Result> ReadSome(Buffers buffers) {
        while (plain_.empty()) {
            const auto step = tls_->Open(received_, plain_);
            if (step == platform::TlsStep::kFailed)
                co_return Result{make_error_code(boost::system::errc::protocol_error), 0};
            // Data before the server's close goes out first; the next read finds the close again.
            if (!plain_.empty()) break;
            if (step == platform::TlsStep::kDone) co_return Result{boost::asio::error::eof, 0};
            boost::system::error_code error;
            const std::size_t size = co_await next_.async_read_some(
                boost::asio::buffer(chunk_), boost::asio::redirect_error(boost::asio::use_awaitable, error));
            if (error) co_return Result{error, 0};
            received_.append(chunk_, size);
        }
        const std::size_t size = boost::asio::buffer_copy(buffers, boost::asio::buffer(plain_));
        plain_.erase(0, size);
        co_return Result{{}, size};
    }

    template <typename Buffers>
    boost::asio::awaitable<Result> WriteSome(Buffers buffers) {
        std::string plain(std::min(boost::asio::buffer_size(buffers), kRecordsPerWrite * tls_->RecordSize()), '\0');
        boost::asio::buffer_copy(boost::asio::buffer(plain), buffers);
        sealed_.clear();
        if (!tls_->Seal(plain, sealed_)) co_return Result{make_error_code(boost::system::errc::protocol_error), 0};
        boost::system::error_code error;
        co_await boost::asio::async_write(next_, boost::asio::buffer(sealed_),
                                          boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error) co_return Result{error, 0};
        co_return Result{{}, plain.size()};
    }

    NextLayer next_;
    std::unique_ptr<End> tls_;  // on the heap: the stream moves into the session after the handshake
    std::string received_;      // from the peer, not yet opened
    std::string plain_;         // opened, not yet read
    std::string sealed_;        // the records of the write under way
    char chunk_[16 * 1024];
};

}  // namespace rumoserver
