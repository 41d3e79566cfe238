#pragma once
// The hall program's side of the server's wire, spoken by hand in tests:
// enciphered lines out, plain lines in; and board changes as "sequence" codes.

#include <memory>
#include <optional>
#include <string>

#include "componentclasses/encryption.h"
#include "componentclasses/hall_key.h"
#include "objects/hall_protocol.h"
#include "platform/tcp_client.h"

namespace systemtest {

inline const std::string kLogin =
    std::string(hallprotocol::kLogin) + hallprotocol::kLoginUser + " " + hallprotocol::kLoginPassword;

// Speaks the client's side of the wire by hand: enciphered lines out, plain lines in; with a
// hall key, the proof at login and sealed lines both ways. Keeps every byte it wrote and read.
class WireClient {
public:
    // No key: the built-in cipher and login only.
    explicit WireClient(std::optional<std::string> hallKey = std::nullopt) : key_(std::move(hallKey)) {}

    bool Connect(int port) { return tcp_.Connect("127.0.0.1", port, 5000); }
    bool Send(const std::string& line) {
        if (seal_) return Write(seal_->Seal(line) + "\n");
        return Write(encryption::EncipherText(encryption::kCycles, line + "\r\n", encryption::BuiltInKey()));
    }
    bool Write(const std::string& bytes) {
        wrote_ += bytes;
        return tcp_.WriteAll(bytes.data(), bytes.size());
    }
    // The next line, or "<closed>"; "<sealed wrong>" for a sealed line that does not open.
    std::string Read() {
        std::string line;
        if (!tcp_.ReadLine(line, 1 << 20)) return "<closed>";
        read_ += line + "\n";
        if (!seal_) return line;
        auto opened = seal_->Open(line);
        return opened ? *opened : "<sealed wrong>";
    }
    std::string ReadBlock(std::size_t n) {
        if (seal_) return Read();
        std::string block;
        return tcp_.ReadBytes(block, n) ? block : "<closed>";
    }
    bool LogIn() {
        const std::string identify = Read();
        if (identify.rfind("161", 0) != 0) return false;
        if (!key_) {
            if (!Send("162 ID abcdEFGH12")) return false;
        } else {
            const auto serverNonce = hallkey::FromHex(identify.substr(identify.rfind(' ') + 1), hallkey::kNonceBytes);
            if (!serverNonce) return false;
            const std::string clientNonce = hallkey::NewNonce();
            if (!Write(std::string(hallprotocol::kId) + "abcdEFGH12 " + hallkey::ToHex(clientNonce) + " " +
                       hallkey::ToHex(hallkey::Proof(*key_, *serverNonce, clientNonce)) + "\r\n"))
                return false;
            seal_ =
                std::make_unique<hallkey::LineSeal>(hallkey::LineSeal::Side::Client, *key_, *serverNonce, clientNonce);
        }
        return Read().rfind("163", 0) == 0 && Send(kLogin) && Read().rfind("165", 0) == 0;
    }
    const std::string& Wrote() const { return wrote_; }
    const std::string& ReadSoFar() const { return read_; }

private:
    platform::TcpClient tcp_;
    std::optional<std::string> key_;
    std::unique_ptr<hallkey::LineSeal> seal_;
    std::string wrote_, read_;
};

// Cell letters of the sequence texts: squares 1-14 "n".."a", 15-40 "Z".."A", 41-50 "9".."0".
inline char Cell(int square) {
    if (square <= 14) return static_cast<char>('n' - (square - 1));
    if (square <= 40) return static_cast<char>('Z' - (square - 15));
    return static_cast<char>('9' - (square - 41));
}

inline std::string StartCodes() {
    std::string codes;
    for (int s = 1; s <= 20; ++s) codes += std::string{Cell(s), 'B'};
    for (int s = 31; s <= 50; ++s) codes += std::string{Cell(s), 'P'};
    return codes;
}

inline std::string Move(int from, int to, char piece) { return std::string{Cell(from), '_', Cell(to), piece}; }

}  // namespace systemtest
