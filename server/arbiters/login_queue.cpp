/*
 * Runs arbiter logins one after another on a thread of its own, so that hashing passwords does not
 * hold up the callers' threads. Submit answers at once with TooSoon when the address must still
 * wait, or with Busy when the queue is full. Otherwise it queues the login for Run, which calls
 * Arbiters::Login and then the callback on the queue's thread. The thread and the queue share a
 * State held by shared_ptr, so the state lives as long as the thread does.
 */
#include "server/arbiters/login_queue.h"

namespace rumoserver {

LoginQueue::LoginQueue(Arbiters& arbiters, std::size_t waiting)
    : arbiters_(arbiters), waiting_(waiting), thread_([state = state_, &arbiters] { Run(state, arbiters); }) {}

LoginQueue::~LoginQueue() {
    {
        std::lock_guard lock(state_->mutex);
        // stopping is set under the mutex, so Run cannot miss the change between its test and its
        // wait.
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // The last answer may hold the last owner of the queue, and so end it on the queue's own thread.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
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
        std::lock_guard lock(state_->mutex);
        // waiting_ caps the logins held at once; a full queue answers Busy with a retry after one
        // second.
        if (state_->logins.size() < waiting_) {
            state_->logins.push_back({std::move(name), std::move(password), std::move(address), std::move(done)});
            state_->wake.notify_one();
            return;
        }
    }
    outcome.kind = LoginOutcome::Kind::Busy;
    outcome.retryAfter = 1;
    done(outcome);
}

void LoginQueue::Run(const std::shared_ptr<State>& state, Arbiters& arbiters) {
    for (;;) {
        Login login;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->logins.empty(); });
            // Stopping ends the loop even when logins are still queued.
            if (state->stopping) return;
            login = std::move(state->logins.front());
            state->logins.pop_front();
        }
        const LoginOutcome outcome = arbiters.Login(login.name, login.password, login.address);
        // The callback runs on the queue's thread, after the state lock has been released.
        login.done(outcome);
    }
}

}  // namespace rumoserver
