#pragma once
// A hall program's side of the wire, spoken by hand: enciphered lines out, plain lines in.
#include <string>

#include "componentclasses/encryption.h"
#include "platform/tcp_client.h"

namespace systemtest {

class WireClient {
public:
    static constexpr const char* kLogin = "164 LOGIN MERK wqrtpz2817hmx908576";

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

}  // namespace systemtest
