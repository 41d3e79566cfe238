// The hall key's cryptography, from libsodium.
#include <array>
#include <sodium.h>
#include <stdexcept>

#include "componentclasses/hall_key.h"

namespace hallkey {

namespace {

// Every key and subkey buffer here is kKeyBytes long, so these sizes must match what each
// libsodium call reads or writes.
static_assert(kKeyBytes == crypto_kdf_KEYBYTES && kKeyBytes == crypto_secretbox_KEYBYTES);
static_assert(crypto_auth_KEYBYTES == kKeyBytes && crypto_generichash_KEYBYTES_MAX >= kKeyBytes);

// The eight characters fill the derivation context exactly. Both sides must use the same context
// and ids, or proofs no longer match and seals no longer open.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "rumohall";
constexpr std::uint64_t kProofSubkey = 1;
constexpr std::uint64_t kSessionSubkey = 2;

// Each entry point calls this; sodium_init may run more than once, and a failure to start throws.
void Init() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Subkeys with different ids are independent, so the proof key never doubles as the sealing key.
std::string Subkey(std::string_view key, std::uint64_t id) {
    std::string subkey(kKeyBytes, '\0');
    if (key.size() != kKeyBytes) {
        // A key of no use: a random subkey, so nothing it proves or seals holds anywhere else.
        randombytes_buf(subkey.data(), subkey.size());
        return subkey;
    }
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(subkey.data()), subkey.size(), id, kContext,
                               Bytes(key));
    return subkey;
}

std::string ProofBytes(std::string_view key, std::string_view serverNonce, std::string_view clientNonce) {
    const std::string subkey = Subkey(key, kProofSubkey);
    // The MAC covers the server nonce followed by the client nonce, so swapping them gives a
    // different proof.
    const std::string message = std::string(serverNonce) + std::string(clientNonce);
    std::string proof(crypto_auth_BYTES, '\0');
    crypto_auth(reinterpret_cast<unsigned char*>(proof.data()), Bytes(message), message.size(), Bytes(subkey));
    return proof;
}

std::array<unsigned char, crypto_secretbox_NONCEBYTES> CounterNonce(std::uint64_t counter) {
    std::array<unsigned char, crypto_secretbox_NONCEBYTES> nonce{};
    // The counter goes into the first eight bytes in little-endian order and the rest stay zero.
    // Counter 1 gives a nonce of byte 1 followed by zeros, so each counter yields a distinct nonce
    // under one key.
    for (int i = 0; i < 8; ++i) nonce[i] = static_cast<unsigned char>(counter >> (8 * i));
    return nonce;
}

}  // namespace

bool Available() { return true; }

std::optional<std::string> NewKey() {
    Init();
    std::string key(kKeyBytes, '\0');
    crypto_kdf_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

std::string NewNonce() {
    Init();
    std::string nonce(kNonceBytes, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

std::string Proof(std::string_view key, std::string_view serverNonce, std::string_view clientNonce) {
    Init();
    return ProofBytes(key, serverNonce, clientNonce);
}

bool ProofMatches(std::string_view key, std::string_view serverNonce, std::string_view clientNonce,
                  std::string_view proof) {
    Init();
    const std::string expected = ProofBytes(key, serverNonce, clientNonce);
    // sodium_memcmp compares only expected.size() bytes, so the length check must come first; it
    // rejects a proof of any other length.
    return proof.size() == expected.size() && sodium_memcmp(proof.data(), expected.data(), expected.size()) == 0;
}

LineSeal::LineSeal(Side side, std::string_view key, std::string_view serverNonce, std::string_view clientNonce) {
    Init();
    // One key per direction, from the hall key and both nonces: fresh for every connection.
    const std::string subkey = Subkey(key, kSessionSubkey);
    const std::string nonces = std::string(serverNonce) + std::string(clientNonce);
    std::array<unsigned char, 2 * kKeyBytes> both{};
    // A hash of both nonces, keyed with the session subkey, gives 64 bytes. The first half keys
    // lines to the server and the second half keys lines to the client.
    crypto_generichash(both.data(), both.size(), Bytes(nonces), nonces.size(), Bytes(subkey), subkey.size());
    const std::string toServer(reinterpret_cast<const char*>(both.data()), kKeyBytes);
    const std::string toClient(reinterpret_cast<const char*>(both.data()) + kKeyBytes, kKeyBytes);
    // The server sends with the to-client key and receives with the to-server key; the client does
    // the reverse. So each side's out key is the other side's in key, provided both pass the
    // nonces in the same order.
    outKey_ = side == Side::Server ? toClient : toServer;
    inKey_ = side == Side::Server ? toServer : toClient;
    sodium_memzero(both.data(), both.size());
}

LineSeal::~LineSeal() {
    sodium_memzero(outKey_.data(), outKey_.size());
    sodium_memzero(inKey_.data(), inKey_.size());
}

std::string LineSeal::Seal(std::string_view line) {
    std::string box(line.size() + crypto_secretbox_MACBYTES, '\0');
    // Reads the counter before incrementing it, so the first line uses 0 and the receiver must
    // open lines in the order they were sealed.
    const auto nonce = CounterNonce(sent_++);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()), Bytes(line), line.size(), nonce.data(),
                          Bytes(outKey_));
    // The encoded length counts a terminating zero, which is dropped below. For example, a 10-byte
    // line gives a 26-byte box and 35 characters.
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), Bytes(box), box.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

std::optional<std::string> LineSeal::Open(std::string_view text) {
    // Leaves room for the decoded bytes of any text length. Decoding fails on characters outside
    // the base64 alphabet, and a result shorter than the MAC is refused.
    std::string box(text.size() / 4 * 3 + 3, '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), text.data(), text.size(), nullptr,
                          &size, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        size < crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::string line(size - crypto_secretbox_MACBYTES, '\0');
    // The counter advances only when a line opens, so a bad line leaves the expected counter
    // unchanged. A replayed, dropped or reordered line fails because its counter differs.
    const auto nonce = CounterNonce(received_);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(line.data()), Bytes(box), size, nonce.data(),
                                   Bytes(inKey_)) != 0)
        return std::nullopt;
    ++received_;
    return line;
}

}  // namespace hallkey
