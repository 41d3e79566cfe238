#pragma once
// Logins wait their turn here for the password check, on a thread of the queue's own: an
// Argon2id hash takes a moment and much memory, and the web server's few threads must not
// wait for it. A short queue, so that a flood of logins is turned away at once (Busy) instead
// of making an arbiter wait behind it for minutes.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/arbiters/arbiters.h"

namespace rumoserver {

class LoginQueue {
public:
    static constexpr std::size_t kWaiting = 8;
    using Done = std::function<void(const LoginOutcome&)>;

    explicit LoginQueue(Arbiters& arbiters, std::size_t waiting = kWaiting);
    // Logins still waiting are dropped without an answer.
    ~LoginQueue();
    LoginQueue(const LoginQueue&) = delete;
    LoginQueue& operator=(const LoginQueue&) = delete;

    // Calls `done` once: at once for a login that must wait (TooSoon) or finds the queue full
    // (Busy), else on the queue's thread after its password was checked.
    void Submit(std::string name, std::string password, std::string address, Done done);

private:
    struct Login {
        std::string name, password, address;
        Done done;
    };
    // Shared with the thread, which may outlive the queue by the end of a last answer.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Login> logins;
        bool stopping = false;
    };
    static void Run(const std::shared_ptr<State>& state, Arbiters& arbiters);

    Arbiters& arbiters_;
    const std::size_t waiting_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

}  // namespace rumoserver
