#pragma once
// The arbiters who may change games from the web: accounts with Argon2id hashes,
// sessions with their CSRF tokens, and a slowdown for addresses that guess passwords.
// Kept in the server's database, so sessions outlive a restart. Tokens are stored
// only as hashes: whoever reads the database cannot take over a session.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/base/database.h"

namespace rumoserver {

struct ArbiterSession {
    std::string arbiter;
    std::string csrf;  // to be sent back with every change
    double expires = 0;
};

struct LoginOutcome {
    // Busy: another password is being checked; the hash takes a loop thread for a moment, so
    // only one check runs at a time and the others are asked to come back.
    enum class Kind { LoggedIn, Refused, TooSoon, Busy };
    Kind kind = Kind::Refused;
    std::string token;       // the session cookie's value when logged in
    ArbiterSession session;  // when logged in
    double retryAfter = 0;   // seconds to wait when too soon or busy
};

// What a state-changing request may do: 401 without a valid session, 403 without its CSRF token.
enum class Authorization { Allowed, NoSession, BadCsrf };

class Arbiters {
public:
    static constexpr double kSessionSeconds = 10 * 3600;  // a working day
    static constexpr std::size_t kMaxName = 64;
    static constexpr std::size_t kMinPassword = 8;
    static constexpr std::size_t kMaxPassword = 1024;

    // `clock` gives seconds since 1970; the system clock when empty.
    explicit Arbiters(std::function<double()> clock = {});
    Arbiters(const Arbiters&) = delete;
    Arbiters& operator=(const Arbiters&) = delete;

    // Opens or creates the tables in the server's database; false with the reason.
    bool Open(Database& database, std::string& error);

    // False with the reason (bad name or password, unknown arbiter, database).
    bool Add(const std::string& name, const std::string& password, std::string& error);
    bool Remove(const std::string& name, std::string& error);
    std::vector<std::string> Names();

    // Failures from one address make it wait before its next try, longer each time. One password
    // is checked at a time, so a crowd of logins cannot hold every thread of the server.
    LoginOutcome Login(const std::string& name, const std::string& password, const std::string& address);
    void Logout(const std::string& token);
    std::optional<ArbiterSession> Session(const std::string& token);
    Authorization Authorize(const std::string& token, const std::string& csrf);

    // Tries an address may make without waiting, and the first and longest wait after them.
    static constexpr int kFreeTries = 3;
    static constexpr double kFirstWait = 1.0, kLongestWait = 60.0;

private:
    struct Failures {
        int count = 0;
        double notBefore = 0;
    };

    double Now() const;

    std::function<double()> clock_;
    Database* database_ = nullptr;
    std::mutex mutex_;          // the failures
    std::mutex passwordCheck_;  // held while a password's hash is checked
    std::map<std::string, Failures> failures_;
};

// A name fit for an account: 1..64 bytes of UTF-8 without control characters.
bool IsArbiterName(const std::string& name);
// Random bytes as lower-case hex, from libsodium.
std::string RandomToken(std::size_t bytes = 32);
// Constant-time comparison of two texts.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace rumoserver
