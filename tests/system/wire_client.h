#pragma once
// The hall program's side of the server's wire, spoken by hand in tests:
// enciphered lines out, plain lines in; and board changes as "sequence" codes.

#include <string>

#include "componentclasses/encryption.h"
#include "platform/tcp_client.h"

namespace systemtest {

inline constexpr const char* kLogin = "164 LOGIN MERK wqrtpz2817hmx908576";

// Speaks the client's side of the wire by hand: enciphered lines out, plain lines in.
class WireClient {
public:
    bool Connect(int port) { return tcp_.Connect("127.0.0.1", port, 5000); }
    bool Send(const std::string& line) {
        const std::string cipher =
            encryption::EncipherText(encryption::kCycles, line + "\r\n", encryption::BuiltInKey());
        return tcp_.WriteAll(cipher.data(), cipher.size());
    }
    // The next line, or "<closed>".
    std::string Read() {
        std::string line;
        return tcp_.ReadLine(line, 1 << 20) ? line : "<closed>";
    }
    std::string ReadBlock(std::size_t n) {
        std::string block;
        return tcp_.ReadBytes(block, n) ? block : "<closed>";
    }
    bool LogIn() {
        return Read().rfind("161", 0) == 0 && Send("162 ID abcdEFGH12") && Read().rfind("163", 0) == 0 &&
               Send(kLogin) && Read().rfind("165", 0) == 0;
    }

private:
    platform::TcpClient tcp_;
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
