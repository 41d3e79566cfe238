#include "server/arbiters/login_queue.h"

namespace rumoserver {

LoginQueue::LoginQueue(Arbiters& arbiters, std::size_t waiting)
    : arbiters_(arbiters), waiting_(waiting), thread_([this] { Run(); }) {}

LoginQueue::~LoginQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LoginQueue::Submit(std::string name, std::string password, std::string address, Done done) {
    LoginOutcome outcome;
    // A login that must wait takes no place in the queue.
    if (const double wait = arbiters_.WaitBefore(name, address); wait > 0) {
        outcome.kind = LoginOutcome::Kind::TooSoon;
        outcome.retryAfter = wait;
        return done(outcome);
    }
    {
        std::lock_guard lock(mutex_);
        if (logins_.size() < waiting_) {
            logins_.push_back({std::move(name), std::move(password), std::move(address), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    outcome.kind = LoginOutcome::Kind::Busy;
    outcome.retryAfter = 1;
    done(outcome);
}

void LoginQueue::Run() {
    for (;;) {
        Login login;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !logins_.empty(); });
            if (stopping_) return;
            login = std::move(logins_.front());
            logins_.pop_front();
        }
        const LoginOutcome outcome = arbiters_.Login(login.name, login.password, login.address);
        login.done(outcome);
    }
}

}  // namespace rumoserver
