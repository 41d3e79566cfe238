#pragma once
// The hall key: a secret shared by rumo-server and the hall programs of one
// event. At login each side sends a random nonce, the hall program proves with
// the key that it holds it, and both derive one key per direction for that
// connection; every line is then sealed (enciphered with a MAC) under it.
//
// The cryptography comes from libsodium; a build without it (Available() is
// false) can make no key and open no sealed line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hallkey {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 32;

// False in a build without the cryptography.
bool Available();

// A new random key, none without the cryptography.
std::optional<std::string> NewKey();
// The text of a key file: the key in hex and a line end.
std::string KeyFileText(std::string_view key);
// Writes a new key file readable by its owner only; false with `error` set, also when anything is at `path`.
bool WriteKeyFile(const std::string& path, std::string_view key, std::string& error);
// The key of a key file; none with `error` set, also where others than its owner may read or change it (POSIX).
std::optional<std::string> ReadKeyFile(const std::string& path, std::string& error);

// A random nonce, sent in hex.
std::string NewNonce();
// What the hall program answers to the server's nonce: a MAC under the key of both nonces.
std::string Proof(std::string_view key, std::string_view serverNonce, std::string_view clientNonce);
// Compared in constant time.
bool ProofMatches(std::string_view key, std::string_view serverNonce, std::string_view clientNonce,
                  std::string_view proof);

std::string ToHex(std::string_view bytes);
// None unless the text is hex of exactly `size` bytes.
std::optional<std::string> FromHex(std::string_view text, std::size_t size);

// One connection's sealing: lines out under one key, lines in under the other, each with a
// counter nonce, so a line replayed, dropped or moved fails to open.
class LineSeal {
public:
    enum class Side { Server, Client };
    LineSeal(Side side, std::string_view key, std::string_view serverNonce, std::string_view clientNonce);
    ~LineSeal();
    LineSeal(const LineSeal&) = delete;
    LineSeal& operator=(const LineSeal&) = delete;

    // A text line (no line end) that carries `line` sealed.
    std::string Seal(std::string_view line);
    // The line a sealed text carries; none when it does not open (a bad MAC, or out of turn).
    std::optional<std::string> Open(std::string_view text);

private:
    std::string outKey_, inKey_;
    std::uint64_t sent_ = 0, received_ = 0;
};

}  // namespace hallkey
