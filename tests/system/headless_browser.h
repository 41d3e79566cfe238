/*
 * Runs chromium headless as a child process with a fresh profile folder, waits for it to write its
 * DevTools port, asks the DevTools HTTP endpoint for the page target, and opens a WebSocket to
 * that target by hand over a TcpClient. Evaluate and Screenshot each send one JSON call with a new
 * id from lastId_ and read whole messages until the reply with that id comes, so calls run one at
 * a time on the single connection. Open must have returned true before either is called. The
 * profile folder, the process and the socket live as long as the object.
 */
#pragma once
// Debian's chromium without a display, driven over its DevTools protocol: a
// page is opened and JavaScript is evaluated in it, as a person's browser
// would run the web view.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/tcp_client.h"
#include "tests/support/child_process.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"

class HeadlessBrowser {
public:
    // Only checks that the binary exists and may be executed; nothing is started here.
    static bool Available() { return ::access("/usr/bin/chromium", X_OK) == 0; }

    // Starts chromium on the page; false when its DevTools endpoint does not come up.
    bool Open(const std::string& url, int width = 1280, int height = 900) {
        // emplace replaces any earlier profile with a new scratch folder, so each Open starts from
        // an empty profile and cannot read a stale DevToolsActivePort.
        profile_.emplace("chromium-profile");
        // "--remote-debugging-port=0" lets chromium pick a free port, which is why the port is
        // read back from the profile. The url comes last so that it becomes the page that is
        // opened.
        std::vector<std::string> args = {"/usr/bin/chromium",
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--remote-debugging-port=0",
                                         "--user-data-dir=" + profile_->Path().string(),
                                         "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                         url};
        testsupport::ChildOptions options;
        options.errors = testsupport::Stream::Discarded();
        // Its helper processes go with it.
        options.ownProcessGroup = true;
        chromium_ = std::make_unique<testsupport::ChildProcess>(args, options);
        if (!chromium_->Started()) return false;
        // chromium names its port in this file once it listens.
        int port = 0;
        // One 60-second deadline covers both waits: the one for the port file and the one for the
        // page target.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (port == 0 && std::chrono::steady_clock::now() < deadline) {
            // The file is opened again on each pass; while it is missing, or its first token is
            // not yet a number, the extraction fails.
            std::ifstream file(profile_->Path() / "DevToolsActivePort");
            // A failed read must leave port at 0 so that the loop goes on.
            if (!(file >> port)) port = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (port == 0) return false;
        // The page's own endpoint.
        testsupport::HttpClient http("127.0.0.1", port);
        std::string socketPath;
        while (socketPath.empty() && std::chrono::steady_clock::now() < deadline) {
            // /json/list lists the DevTools targets. A failed request or a status other than 200
            // leaves socketPath empty, and the loop retries after 100 ms.
            if (auto list = http.Get("/json/list"); list && list->status == 200) {
                for (const auto& target : nlohmann::json::parse(list->body, nullptr, false))
                    if (target.value("type", "") == "page") {
                        const std::string ws = target.value("webSocketDebuggerUrl", "");
                        const auto at = ws.find("/devtools/");
                        if (at != std::string::npos) socketPath = ws.substr(at);
                    }
            }
            if (socketPath.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Upgrade is reached only when a path was found before the deadline.
        return !socketPath.empty() && Upgrade(port, socketPath);
    }

    // The value of a JavaScript expression, as JSON; null when it failed.
    nlohmann::json Evaluate(const std::string& expression) {
        // Ids count up from 1 per object and are shared with Screenshot, so each reply can be
        // matched to its own call.
        const int id = ++lastId_;
        const nlohmann::json call = {{"id", id},
                                     {"method", "Runtime.evaluate"},
                                     {"params", {{"expression", expression}, {"returnByValue", true}}}};
        if (!SendFrame(call.dump())) return nullptr;
        for (;;) {
            std::string message;
            // A read failure or a close frame ends the wait with null.
            if (!ReadMessage(message)) return nullptr;
            const auto reply = nlohmann::json::parse(message, nullptr, false);
            // Events, other replies, and anything not shaped like an answer are passed over.
            const auto found = reply.is_object() ? reply.find("id") : reply.end();
            if (found == reply.end() || !found->is_number_integer() || found->get<int>() != id) continue;
            const auto outer = reply.find("result");
            // A reply without a "result" object, such as an error reply, gives null.
            if (outer == reply.end() || !outer->is_object()) return nullptr;
            const auto inner = outer->find("result");
            if (inner == outer->end() || !inner->is_object()) return nullptr;
            const auto value = inner->find("value");
            // A missing "value" also gives a null json, so callers cannot tell it apart from a
            // failure.
            return value == inner->end() ? nlohmann::json() : *value;
        }
    }

    // A PNG picture of the page.
    bool Screenshot(const std::filesystem::path& file) {
        const int id = ++lastId_;
        if (!SendFrame(
                nlohmann::json{{"id", id}, {"method", "Page.captureScreenshot"}, {"params", nlohmann::json::object()}}
                    .dump()))
            return false;
        for (;;) {
            std::string message;
            if (!ReadMessage(message)) return false;
            const auto reply = nlohmann::json::parse(message, nullptr, false);
            // Since ids start at 1, a message without an id reads as 0 and never matches.
            if (!reply.is_object() || reply.value("id", 0) != id) continue;
            const std::string data = reply["result"].value("data", "");
            // The file is written even when data is empty, which leaves an empty file behind; the
            // call then returns false.
            std::ofstream(file, std::ios::binary) << DecodeBase64(data);
            return !data.empty();
        }
    }

private:
    // A hand-written WebSocket handshake with a fixed key. Only the " 101" in the status line is
    // checked, not the accept header; the remaining headers are read up to the blank line.
    bool Upgrade(int port, const std::string& path) {
        if (!tcp_.Connect("127.0.0.1", port, 5000)) return false;
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (!tcp_.WriteAll(request.data(), request.size())) return false;
        std::string line;
        if (!tcp_.ReadLine(line, 4096) || line.find(" 101") == std::string::npos) return false;
        // The blank line that ends the headers may arrive as "" or as "\r", depending on whether
        // ReadLine strips the carriage return; reaching it means the upgrade succeeded.
        while (tcp_.ReadLine(line, 4096))
            if (line.empty() || line == "\r") return true;
        return false;
    }

    // One masked text frame, as a client must send it.
    bool SendFrame(const std::string& payload) {
        // 0x81 sets the FIN bit with opcode 1, so the whole payload goes out as one final text
        // frame.
        std::string frame(1, static_cast<char>(0x81));
        const std::size_t n = payload.size();
        // The length goes in the low 7 bits when under 126. Lengths up to 65535 use the marker 126
        // plus 2 big-endian bytes, and larger ones use 127 plus 8 bytes. For example, 300 bytes
        // gives 0xFE, 0x01, 0x2C.
        if (n < 126) {
            frame += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(n >> 8);
            frame += static_cast<char>(n & 0xFF);
        } else {
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
        }
        // The 0x80 bit set in the length byte marks the frame as masked. The four key bytes follow
        // it, and each payload byte is XORed with mask[i % 4].
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(reinterpret_cast<const char*>(mask), 4);
        for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        return tcp_.WriteAll(frame.data(), frame.size());
    }

    // One whole text message (fragments joined); control frames are skipped.
    bool ReadMessage(std::string& message) {
        message.clear();
        for (;;) {
            std::string head;
            if (!tcp_.ReadBytes(head, 2)) return false;
            const bool fin = head[0] & 0x80;
            const int opcode = head[0] & 0x0F;
            // The mask bit of the second byte is dropped by & 0x7F, and no masking key is read for
            // frames from the server.
            std::uint64_t n = static_cast<unsigned char>(head[1]) & 0x7F;
            std::string extended;
            if (n == 126 || n == 127) {
                if (!tcp_.ReadBytes(extended, n == 126 ? 2 : 8)) return false;
                n = 0;
                // The extended length is big-endian, built up one byte at a time.
                for (const char c : extended) n = (n << 8) | static_cast<unsigned char>(c);
            }
            std::string payload;
            // The payload is read before the opcode is looked at, so a skipped control frame still
            // leaves the stream at the next frame header.
            if (n > 0 && !tcp_.ReadBytes(payload, static_cast<std::size_t>(n))) return false;
            if (opcode == 0x8) return false;
            if (opcode >= 0x8) continue;
            // The first frame and any continuation frames (opcode 0) are appended alike, until a
            // frame with FIN set.
            message += payload;
            if (fin) return true;
        }
    }

    // Characters outside the base64 alphabet, including '=' padding and line breaks, are skipped.
    // Traced over four characters, bits goes -8, -2, 4, 2, 0, and a byte is emitted at 4, 2 and 0,
    // so four characters become three bytes.
    static std::string DecodeBase64(const std::string& text) {
        std::string out;
        int value = 0, bits = -8;
        for (const char c : text) {
            int d;
            if (c >= 'A' && c <= 'Z')
                d = c - 'A';
            else if (c >= 'a' && c <= 'z')
                d = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                d = c - '0' + 52;
            else if (c == '+')
                d = 62;
            else if (c == '/')
                d = 63;
            else
                continue;
            value = (value << 6) | d;
            bits += 6;
            if (bits >= 0) {
                out += static_cast<char>((value >> bits) & 0xFF);
                bits -= 8;
            }
        }
        return out;
    }

    // Declared first, so that it outlives the browser that writes into it.
    std::optional<testsupport::ScratchFolder> profile_;
    std::unique_ptr<testsupport::ChildProcess> chromium_;
    // The WebSocket connection opened by Upgrade. As the last of the three to be declared, it is
    // destroyed before the process and the profile.
    platform::TcpClient tcp_;
    int lastId_ = 0;
};
