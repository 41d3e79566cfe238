#pragma once
// Runs the built rumo-server on loopback for tests: started on a free port (or
// a given one), stopped or killed on request.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"

class RumoServerProcess {
public:
    static std::string BinaryPath() { return std::string(RUMO_BINARY_DIR) + "/server/rumo-server"; }

    // Starts with --host-name 127.0.0.1 and the extra arguments; port 0 picks one.
    // Without a --db among them the server gets a database of this object's own:
    // the default one in the working directory would carry games from test to test.
    // False when the server does not report its port within the time-out.
    bool Start(int port, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = launcher;
        args.insert(args.end(), {program, "--port", std::to_string(port), "--host-name", "127.0.0.1"});
        args.insert(args.end(), extra.begin(), extra.end());
        if (std::find(extra.begin(), extra.end(), "--db") == extra.end()) {
            if (!ownDatabase_) ownDatabase_.emplace("rumo-server-db");
            args.push_back("--db");
            args.push_back((ownDatabase_->Path() / "rumo-server.db").string());
        }
        testsupport::ChildOptions options;
        options.output = testsupport::Stream::Captured();
        process_ = std::make_unique<testsupport::ChildProcess>(args, options);
        if (!process_->Started()) return false;
        port_ = ReadPort(std::find(extra.begin(), extra.end(), "--http") != extra.end());
        // A full pipe would block the server; it ignores the broken one.
        process_->CloseOutput();
        return port_ > 0;
    }

    // Words run before the server's own command ("prlimit", "--nofile=...", "--"); empty: none.
    std::vector<std::string> launcher;
    // The server's program: the Linux build's, or another (rumo-server.exe run by a launcher).
    std::string program = BinaryPath();

    int Port() const { return port_; }
    int WebPort() const { return webPort_; }  // 0 without --http
    bool Running() { return process_ && process_->Running(); }

    // SIGKILL: the server vanishes without closing anything itself.
    void Kill() {
        if (process_) process_->Kill();
    }
    // SIGTERM (SIGINT for one under wine, which takes it as Ctrl+C): the server's own orderly stop.
    // Returns its wait status.
    int Stop(int signal = SIGTERM) {
        if (!process_) return -1;
        return process_->Stop(signal, std::chrono::seconds(60)).value_or(-1);
    }

private:
    // Reads the server's first lines: its port, and its web view's port when it serves one.
    int ReadPort(bool web) {
        const std::string prefix = "listening on port ";
        const std::string webPrefix = "web view at http";  // "http://" or "https://"
        // librumo writes its settings to standard output before those lines when games are restored.
        auto reported = [](const std::string& text, const std::string& marker) {
            const auto at = text.find(marker);
            return at != std::string::npos && text.find('\n', at) != std::string::npos;
        };
        const std::string& text = process_->ReadOutput(
            [&](const std::string& read) { return reported(read, prefix) && (!web || reported(read, webPrefix)); },
            std::chrono::seconds(30));
        if (web && reported(text, webPrefix)) {
            const auto colon = text.find(':', text.find("://", text.find(webPrefix)) + 3);
            webPort_ = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
        }
        const auto at = text.find(prefix);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + prefix.size());
    }

    // Declared first, so that it outlives the server that uses it.
    std::optional<testsupport::ScratchFolder> ownDatabase_;  // the database's folder when the caller names none
    std::unique_ptr<testsupport::ChildProcess> process_;
    int port_ = 0;
    int webPort_ = 0;
};

// The statements of the "320 OBJECTUPDATE" lines that the server logged (its
// --log file), in order.
inline std::vector<std::string> StatementsServerReceived(const std::filesystem::path& serverLog) {
    std::vector<std::string> statements;
    std::istringstream lines(testsupport::ReadFile(serverLog));
    const std::string marker = " 320 OBJECTUPDATE ";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(marker);
        if (at != std::string::npos && line.find(" << ") != std::string::npos)
            statements.push_back(line.substr(at + marker.size()));
    }
    return statements;
}
