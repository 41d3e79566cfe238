/*
 * Runs the server end of TLS with mbed TLS, on bytes the caller carries.
 * TlsServerCredentials::Load reads a certificate chain and key once into a State whose ssl
 * configuration every TlsServer then shares. Each TlsServer owns an ssl context whose send and
 * receive callbacks write to and read from the caller's strings, attached only for the length of
 * one call. All sessions share the random generator and the key, so State's mutexes make their
 * uses take turns. A session's first error is kept, and each later Handshake fails on it.
 */
#include <algorithm>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <mutex>

#include "platform/tls_session.h"

namespace platform {

namespace {

// Turns an mbed TLS error code into its text; a message longer than the 160-byte buffer is cut
// short.
std::string Reason(int code) {
    char text[160];
    mbedtls_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Owns every mbed TLS object the credentials need. The constructor initialises each one, so the
// destructor can free them in reverse order even when Load stopped half way. config points at
// chain, key and this State, so it is valid only as long as the State is.
struct TlsServerCredentials::State {
    mbedtls_x509_crt chain;
    mbedtls_pk_context key;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    // mbed TLS is built without its own locks, and the random generator and the key's blinding
    // change with each use: connections on the loop's threads take turns at them.
    std::mutex randomMutex, keyMutex;
    mbedtls_ssl_config config;
    // Set only at the end of a fully successful Load; TlsServer refuses credentials without it.
    bool loaded = false;

    State() {
        mbedtls_x509_crt_init(&chain);
        mbedtls_pk_init(&key);
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&random);
        mbedtls_ssl_config_init(&config);
    }
    ~State() {
        mbedtls_ssl_config_free(&config);
        mbedtls_ctr_drbg_free(&random);
        mbedtls_entropy_free(&entropy);
        mbedtls_pk_free(&key);
        mbedtls_x509_crt_free(&chain);
    }

    // The generator callback given to config, with the State itself as argument; the mutex lets
    // sessions on different threads draw from the one generator in turn.
    static int Random(void* state, unsigned char* out, std::size_t size) {
        auto* self = static_cast<State*>(state);
        std::lock_guard lock(self->randomMutex);
        return mbedtls_ctr_drbg_random(&self->random, out, size);
    }
};

TlsServerCredentials::TlsServerCredentials() : state_(std::make_unique<State>()) {}
TlsServerCredentials::~TlsServerCredentials() = default;

// Each step must succeed before the next one runs: the certificate file (which may hold a whole
// chain), the unencrypted key, the seeded generator, the server defaults, then the certificate and
// key attached and checked as a pair.
bool TlsServerCredentials::Load(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
    State& s = *state_;
    if (const int failed = mbedtls_x509_crt_parse_file(&s.chain, certificateFile.c_str())) {
        error = "cannot use the certificate " + certificateFile + ": " + Reason(failed);
        return false;
    }
    if (const int failed = mbedtls_pk_parse_keyfile(&s.key, keyFile.c_str(), nullptr)) {
        error = "cannot use the private key " + keyFile + ": " + Reason(failed);
        return false;
    }
    // A fixed personalization string mixed into the seed; its terminating zero is left out of the
    // length.
    static const char kPersonal[] = "rumo-server web view";
    int failed = mbedtls_ctr_drbg_seed(&s.random, mbedtls_entropy_func, &s.entropy,
                                       reinterpret_cast<const unsigned char*>(kPersonal), sizeof kPersonal - 1);
    if (!failed)
        failed = mbedtls_ssl_config_defaults(&s.config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                             MBEDTLS_SSL_PRESET_DEFAULT);
    if (failed) {
        error = "TLS cannot start: " + Reason(failed);
        return false;
    }
    // TLS 1.2 and later only, as the Linux build serves.
    mbedtls_ssl_conf_min_version(&s.config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    // Sessions draw randomness through State::Random, with this State as its argument.
    mbedtls_ssl_conf_rng(&s.config, &State::Random, &s);
    if ((failed = mbedtls_ssl_conf_own_cert(&s.config, &s.chain, &s.key))) {
        error = "the private key " + keyFile + " does not go with " + certificateFile + ": " + Reason(failed);
        return false;
    }
    // Compares the certificate's public key with the private key, so a mismatched pair is refused
    // at load rather than at a client's handshake.
    if ((failed = mbedtls_pk_check_pair(&s.chain.pk, &s.key))) {
        error = "the private key " + keyFile + " does not go with " + certificateFile + ": " + Reason(failed);
        return false;
    }
    s.loaded = true;
    return true;
}

// The session reads from and writes to the caller's strings: they are set for each call.
struct TlsServer::Session {
    std::shared_ptr<const TlsServerCredentials> credentials;  // its configuration is the session's
    mbedtls_ssl_context ssl;
    // The current call's strings, set by Using and null between calls.
    std::string* in = nullptr;
    std::string* out = nullptr;

    Session() { mbedtls_ssl_init(&ssl); }
    ~Session() { mbedtls_ssl_free(&ssl); }

    // Appends each record to the call's output string and reports every byte as taken. With no
    // string attached it reports that writing would block.
    static int Send(void* session, const unsigned char* bytes, std::size_t size) {
        auto* self = static_cast<Session*>(session);
        if (!self->out) return MBEDTLS_ERR_SSL_WANT_WRITE;
        self->out->append(reinterpret_cast<const char*>(bytes), size);
        return static_cast<int>(size);
    }
    // Hands mbed TLS up to size bytes from the front of the caller's string and removes them, so
    // received holds only unread bytes afterwards; asked for 10 bytes with 4 available, it gives
    // 4. An empty or absent string reports WANT_READ, which the callers turn into kWantMore.
    static int Receive(void* session, unsigned char* bytes, std::size_t size) {
        auto* self = static_cast<Session*>(session);
        if (!self->in || self->in->empty()) return MBEDTLS_ERR_SSL_WANT_READ;
        const std::size_t taken = std::min(size, self->in->size());
        std::copy_n(self->in->data(), taken, bytes);
        self->in->erase(0, taken);
        return static_cast<int>(taken);
    }
    // The strings of one call, forgotten when it returns.
    struct Using {
        // Attaches the strings for one call and detaches them in the destructor, so the callbacks
        // never touch a string after the call that lent it has returned.
        Using(Session& session, std::string* in, std::string* out) : session(session) {
            session.in = in;
            session.out = out;
        }
        ~Using() { session.in = session.out = nullptr; }
        Session& session;
    };
};

// Binds the ssl context to the shared configuration and the callbacks to this session. With no
// loaded credentials, or a failed setup, error_ is set and every Handshake fails at once.
TlsServer::TlsServer(std::shared_ptr<const TlsServerCredentials> credentials) : session_(std::make_unique<Session>()) {
    session_->credentials = std::move(credentials);
    if (!session_->credentials || !session_->credentials->state_->loaded) {
        error_ = "no certificate loaded";
        return;
    }
    if (const int failed = mbedtls_ssl_setup(&session_->ssl, &session_->credentials->state_->config)) {
        error_ = "TLS cannot start a session: " + Reason(failed);
        return;
    }
    mbedtls_ssl_set_bio(&session_->ssl, session_.get(), &Session::Send, &Session::Receive, nullptr);
}

TlsServer::~TlsServer() = default;

TlsStep TlsServer::Handshake(std::string& received, std::string& toSend) {
    if (!error_.empty()) return TlsStep::kFailed;
    // The handshake reads from received and writes its records straight into toSend.
    Session::Using strings(*session_, &received, &toSend);
    int result;
    {
        // The key is used within the handshake only.
        std::lock_guard lock(session_->credentials->state_->keyMutex);
        // Runs as far as the bytes in received allow; WANT_READ means it stopped for lack of
        // input, with any reply already in toSend.
        result = mbedtls_ssl_handshake(&session_->ssl);
    }
    if (result == 0) return TlsStep::kDone;
    if (result == MBEDTLS_ERR_SSL_WANT_READ) return TlsStep::kWantMore;
    // Any other result is final: error_ keeps it, and later Handshakes fail at once.
    error_ = "the TLS handshake failed: " + Reason(result);
    return TlsStep::kFailed;
}

// Negative values are error codes and are reported as zero.
std::size_t TlsServer::RecordSize() const {
    const int most = mbedtls_ssl_get_max_out_record_payload(&session_->ssl);
    return most > 0 ? static_cast<std::size_t>(most) : 0;
}

// No input is attached, so sealing never consumes received bytes. mbed TLS may take only part of
// plain in one call, so the loop writes until all of it is sealed into out.
bool TlsServer::Seal(std::string_view plain, std::string& out) {
    Session::Using strings(*session_, nullptr, &out);
    while (!plain.empty()) {
        const int written =
            mbedtls_ssl_write(&session_->ssl, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
        if (written <= 0) {
            error_ = "TLS cannot seal a record: " + Reason(written);
            return false;
        }
        plain.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

TlsStep TlsServer::Open(std::string& received, std::string& plain) {
    // What the session would send while reading (an alert) is not sent: the connection ends anyway.
    std::string unsent;
    Session::Using strings(*session_, &received, &unsent);
    // Data is read into this 16 KiB buffer and copied out until mbed TLS runs out of input.
    unsigned char chunk[16 * 1024];
    for (;;) {
        const int read = mbedtls_ssl_read(&session_->ssl, chunk, sizeof chunk);
        if (read > 0) {
            plain.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(read));
            continue;
        }
        if (read == MBEDTLS_ERR_SSL_WANT_READ) return TlsStep::kWantMore;
        // A zero read or the peer's close notification means the session ended; data read before
        // it stays in plain.
        if (read == 0 || read == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return TlsStep::kDone;
        error_ = "TLS cannot open a record: " + Reason(read);
        return TlsStep::kFailed;
    }
}

}  // namespace platform
