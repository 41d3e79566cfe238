/*
 * Keeps arbiter accounts and sessions in two tables of the server's database, and uses libsodium
 * for password hashes, random tokens and comparisons. Open must succeed before any other call,
 * because it starts libsodium and sets the database that every query uses. Login turns a name and
 * password into a session: it refuses an address that is still waiting after failures, checks one
 * password at a time, and stores only a hash of the new cookie token beside its CSRF token.
 * Session and Authorize later find a cookie by that hash, and Add and Remove end an arbiter's
 * sessions along with the account change.
 */
#include "server/arbiters/arbiters.h"

#include <algorithm>
#include <chrono>
#include <sodium.h>

#include "server/base/sqlite_query.h"
#include "server/base/utf8_text.h"

namespace rumoserver {

namespace {

// Sessions are keyed by the token's hash, never the token itself; expires is in seconds since
// 1970, compared against Now().
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS arbiters(
  name TEXT PRIMARY KEY,
  hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS arbiter_sessions(
  token_hash TEXT PRIMARY KEY,
  arbiter TEXT NOT NULL,
  csrf TEXT NOT NULL,
  expires REAL NOT NULL);
)";

// Addresses remembered for their failures; beyond it the oldest waits are forgotten first.
constexpr std::size_t kMaxRememberedAddresses = 10000;

std::string Hex(const unsigned char* bytes, std::size_t size) {
    // sodium_bin2hex writes a terminating NUL, so the buffer needs one extra byte, which pop_back
    // then drops: 32 bytes give a 65-byte buffer and 64 hex characters.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

// Sessions are looked up by a hash of their token.
std::string TokenHash(const std::string& token) {
    // crypto_generichash_BYTES is 32, so every session key is 64 hex characters.
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return Hex(hash, sizeof hash);
}

std::string HashPassword(const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    // Returns "" when hashing fails, for example when the interactive memory limit cannot be
    // allocated; Add reports that case.
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return hash;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

bool IsArbiterName(const std::string& name) {
    if (name.empty() || name.size() > Arbiters::kMaxName || !IsUtf8(name)) return false;
    // The check is on bytes: UTF-8 was checked above, and bytes below 0x20 or equal to 0x7F are
    // the only control characters that are refused.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string RandomToken(std::size_t bytes) {
    std::string random(bytes, '\0');
    randombytes_buf(random.data(), random.size());
    return Hex(reinterpret_cast<const unsigned char*>(random.data()), random.size());
}

bool SameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Arbiters::Arbiters(std::function<double()> clock) : clock_(std::move(clock)) {}

double Arbiters::Now() const {
    // A non-empty clock from the constructor replaces the system clock, so waits and expiries can
    // be driven by a given time.
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool Arbiters::Open(Database& database, std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return false;
    }
    if (!database.Prepare(kSchema, error)) return false;
    database_ = &database;
    return true;
}

bool Arbiters::Add(const std::string& name, const std::string& password, std::string& error) {
    if (!IsArbiterName(name)) {
        error = "an arbiter's name is 1 to 64 characters of UTF-8 text without control characters";
        return false;
    }
    // The same bounds as in Login, where a longer password is never hashed, which keeps the cost
    // of one check bounded.
    if (password.size() < kMinPassword || password.size() > kMaxPassword) {
        error = "a password has 8 to 1024 bytes";
        return false;
    }
    const std::string hash = HashPassword(password);
    if (hash.empty()) {
        error = "not enough memory to hash the password";
        return false;
    }
    Database::Use use(*database_);
    Query query(use.Db(),
                "INSERT INTO arbiters(name, hash) VALUES(?,?) ON CONFLICT(name) DO UPDATE SET hash=excluded.hash");
    // An existing name keeps its row and only gets the new hash, so Add also changes a password.
    query.Bind(1, name).Bind(2, hash).Step();
    // A new password ends the sessions opened with the old one.
    Query sessions(use.Db(), "DELETE FROM arbiter_sessions WHERE arbiter=?");
    sessions.Bind(1, name).Step();
    if (!query.Ok() || !sessions.Ok()) {
        error = std::string("database: ") + sqlite3_errmsg(use.Db());
        return false;
    }
    return true;
}

bool Arbiters::Remove(const std::string& name, std::string& error) {
    Database::Use use(*database_);
    Query query(use.Db(), "DELETE FROM arbiters WHERE name=?");
    query.Bind(1, name).Step();
    // Read before the next statement runs, because sqlite3_changes reports only the most recent
    // one; zero rows means the name was unknown.
    const bool removed = query.Ok() && sqlite3_changes(use.Db()) > 0;
    // Sessions are deleted whether or not the account existed, and a failure here is not reported.
    Query sessions(use.Db(), "DELETE FROM arbiter_sessions WHERE arbiter=?");
    sessions.Bind(1, name).Step();
    if (!query.Ok()) {
        error = std::string("database: ") + sqlite3_errmsg(use.Db());
        return false;
    }
    if (!removed) error = "no arbiter " + name;
    return removed;
}

std::vector<std::string> Arbiters::Names() {
    Database::Use use(*database_);
    std::vector<std::string> names;
    Query query(use.Db(), "SELECT name FROM arbiters ORDER BY name");
    while (query.Step()) names.push_back(query.Text(0));
    return names;
}

LoginOutcome Arbiters::Login(const std::string& name, const std::string& password, const std::string& address) {
    LoginOutcome outcome;
    const double now = Now();
    {
        std::lock_guard lock(mutex_);
        const auto found = failures_.find(address);
        // This first check holds only mutex_ and returns before any hashing, so an address that is
        // waiting costs no hash time.
        if (found != failures_.end() && found->second.notBefore > now) {
            outcome.kind = LoginOutcome::Kind::TooSoon;
            outcome.retryAfter = found->second.notBefore - now;
            return outcome;
        }
    }
    // try_to_lock means a second login never waits for the running check; it is answered Busy with
    // a retry after one second.
    std::unique_lock check(passwordCheck_, std::try_to_lock);
    if (!check.owns_lock()) {
        outcome.kind = LoginOutcome::Kind::Busy;
        outcome.retryAfter = 1;
        return outcome;
    }
    std::string hash;
    // A bad name or an overlong password skips the lookup and leaves hash empty, so it takes the
    // dummy path below.
    if (IsArbiterName(name) && password.size() <= kMaxPassword) {
        Database::Use use(*database_);
        Query query(use.Db(), "SELECT hash FROM arbiters WHERE name=?");
        if (query.Bind(1, name).Step()) hash = query.Text(0);
    }
    // An unknown name costs the same time as a wrong password, so names cannot be found by timing.
    static const std::string dummy = HashPassword("no arbiter has this password");
    // The dummy hash is verified even for an unknown name; the !hash.empty() test makes sure that
    // such a verification can never count as a match.
    const bool matches = PasswordMatches(hash.empty() ? dummy : hash, password) && !hash.empty();

    std::lock_guard lock(mutex_);
    if (!matches) {
        // When 10000 addresses are already remembered and this one is new, the entry with the
        // earliest notBefore is dropped, found by a linear scan.
        if (failures_.size() >= kMaxRememberedAddresses && !failures_.count(address)) {
            const auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
                return a.second.notBefore < b.second.notBefore;
            });
            failures_.erase(oldest);
        }
        Failures& failures = failures_[address];
        ++failures.count;
        if (failures.count >= kFreeTries) {
            // With three free tries, the third failure waits 1 s, the fourth 2 s and the fifth 4
            // s; from the ninth failure on, 1<<6 = 64 s is cut to 60 s. The cap of 16 doublings
            // keeps the shift small.
            const int doublings = std::min(failures.count - kFreeTries, 16);
            failures.notBefore = now + std::min(kLongestWait, kFirstWait * static_cast<double>(1 << doublings));
        }
        return outcome;
    }
    // A success clears the address's whole failure record.
    failures_.erase(address);
    Database::Use use(*database_);
    outcome.kind = LoginOutcome::Kind::LoggedIn;
    outcome.token = RandomToken();
    // The cookie token and the CSRF token are independent 32-byte random values; only the CSRF
    // token is stored as it is.
    outcome.session = {name, RandomToken(), now + kSessionSeconds};
    // Sessions that have expired are purged on each successful login rather than by a timer.
    Query expired(use.Db(), "DELETE FROM arbiter_sessions WHERE expires<?");
    expired.Bind(1, now).Step();
    Query query(use.Db(), "INSERT INTO arbiter_sessions(token_hash, arbiter, csrf, expires) VALUES(?,?,?,?)");
    query.Bind(1, TokenHash(outcome.token))
        .Bind(2, name)
        .Bind(3, outcome.session.csrf)
        .Bind(4, outcome.session.expires)
        .Step();
    // If storing the session failed, the result is reset to a default Refused outcome, so no token
    // is handed out that Session could not find.
    if (!query.Ok()) outcome = LoginOutcome{};
    return outcome;
}

void Arbiters::Logout(const std::string& token) {
    Database::Use use(*database_);
    Query query(use.Db(), "DELETE FROM arbiter_sessions WHERE token_hash=?");
    query.Bind(1, TokenHash(token)).Step();
}

std::optional<ArbiterSession> Arbiters::Session(const std::string& token) {
    // Tokens that are empty or longer than 256 bytes are rejected before any hashing or query.
    if (token.empty() || token.size() > 256) return std::nullopt;
    Database::Use use(*database_);
    // The join with arbiters means a session whose arbiter has been removed is never found.
    Query query(use.Db(),
                "SELECT s.arbiter, s.csrf, s.expires FROM arbiter_sessions s JOIN arbiters a ON a.name=s.arbiter "
                "WHERE s.token_hash=? AND s.expires>?");
    if (!query.Bind(1, TokenHash(token)).Bind(2, Now()).Step()) return std::nullopt;
    return ArbiterSession{query.Text(0), query.Text(1), query.Real(2)};
}

Authorization Arbiters::Authorize(const std::string& token, const std::string& csrf) {
    const auto session = Session(token);
    if (!session) return Authorization::NoSession;
    // An empty CSRF token is refused before the comparison; SameSecret also fails at once on a
    // length mismatch.
    if (csrf.empty() || !SameSecret(session->csrf, csrf)) return Authorization::BadCsrf;
    return Authorization::Allowed;
}

}  // namespace rumoserver
