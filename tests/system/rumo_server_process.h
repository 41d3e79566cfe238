#pragma once
// Runs the built rumo-server on loopback for tests: started on a free port (or
// a given one), stopped or killed on request.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/text_files.h"

extern char** environ;

class RumoServerProcess {
public:
    static std::string BinaryPath() { return std::string(RUMO_BINARY_DIR) + "/tools/rumo-server/rumo-server"; }

    RumoServerProcess() = default;
    ~RumoServerProcess() {
        Kill();
        if (!ownDatabase_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(ownDatabase_, ignored);
        }
    }
    RumoServerProcess(const RumoServerProcess&) = delete;
    RumoServerProcess& operator=(const RumoServerProcess&) = delete;

    // Starts with --host-name 127.0.0.1 and the extra arguments; port 0 picks one.
    // Without a --db among them the server gets a database of this object's own:
    // the default one in the working directory would carry games from test to test.
    // False when the server does not report its port within the time-out.
    bool Start(int port, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {BinaryPath(), "--port", std::to_string(port), "--host-name", "127.0.0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (std::find(extra.begin(), extra.end(), "--db") == extra.end()) {
            if (ownDatabase_.empty()) {
                char pattern[] = "/tmp/rumo-server-db-XXXXXX";
                if (::mkdtemp(pattern) == nullptr) return false;
                ownDatabase_ = pattern;
            }
            args.push_back("--db");
            args.push_back(ownDatabase_ + "/rumo-server.db");
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            return false;
        }
        port_ = ReadPort(out[0], std::find(extra.begin(), extra.end(), "--http") != extra.end());
        ::close(out[0]);
        return port_ > 0;
    }

    int Port() const { return port_; }
    int WebPort() const { return webPort_; }  // 0 without --http
    bool Running() const { return pid_ > 0; }

    // SIGKILL: the server vanishes without closing anything itself.
    void Kill() { End(SIGKILL); }
    // SIGTERM: the server's own orderly stop. Returns its exit status.
    int Stop() { return End(SIGTERM); }

private:
    // Reads the server's first lines: its port, and its web view's port when it serves one.
    int ReadPort(int fd, bool web) {
        const std::string prefix = "listening on port ";
        const std::string webPrefix = "web view at http://";
        std::string text;
        // librumo writes its settings to standard output before those lines when games are restored.
        auto reported = [&](const std::string& marker) {
            const auto at = text.find(marker);
            return at != std::string::npos && text.find('\n', at) != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(reported(prefix) && (!web || reported(webPrefix))) && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        if (web && reported(webPrefix)) {
            const auto colon = text.find(':', text.find(webPrefix) + webPrefix.size());
            webPort_ = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
        }
        const auto at = text.find(prefix);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + prefix.size());
    }

    int End(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    int port_ = 0;
    int webPort_ = 0;
    std::string ownDatabase_;  // folder of the database given when the caller names none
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
