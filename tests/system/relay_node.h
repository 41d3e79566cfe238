#pragma once
// A relay node on loopback as the relay runs one: nginx with nchan from the
// configuration rumo-relay-config prints. Needs RUMO_BINARY_DIR (the Linux build).
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/text_files.h"

namespace systemtest {

inline const std::string kRelayConfig = std::string(RUMO_BINARY_DIR) + "/tools/rumo-relay-config/rumo-relay-config";
// As the README makes one: openssl rand -hex 32.
inline const std::string kToken = "5f0c3a9e7b1d4c2a8e6f0b3d9a7c5e1f2b4d6f8a0c2e4a6c8e0a2c4e6a8c0e2a";

// nginx with nchan and Redis, as the relay runs them.
inline bool RelaySoftwareInstalled() {
    namespace fs = std::filesystem;
    return fs::exists("/usr/sbin/nginx") && fs::exists("/usr/lib/nginx/modules/ngx_nchan_module.so") &&
           fs::exists("/usr/bin/redis-server");
}

inline int FreePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

inline bool Answers(int port) { return testsupport::HttpClient("127.0.0.1", port).Get("/").has_value(); }

// One relay node: nginx in the foreground, as the current user. Its token is the file "token" in `dir`.
class RelayNode {
public:
    // `redis` empty: the node keeps its channels itself; `extra`: more options of rumo-relay-config.
    RelayNode(const std::filesystem::path& dir, const std::string& name, const std::filesystem::path& root,
              const std::string& redis, const std::vector<std::string>& extra = {})
        : port_(FreePort()), configuration_(dir / (name + ".conf")) {
        const std::filesystem::path run = dir / name;
        std::filesystem::create_directories(run);
        std::vector<std::string> command = {kRelayConfig,
                                            "--listen",
                                            "127.0.0.1:" + std::to_string(port_),
                                            "--token-file",
                                            (dir / "token").string(),
                                            "--root",
                                            root.string(),
                                            "--run-dir",
                                            run.string()};
        if (!redis.empty()) command.insert(command.end(), {"--redis", redis});
        command.insert(command.end(), extra.begin(), extra.end());
        const auto printed =
            testsupport::RunProgram(command, testsupport::ChildOptions::ErrorsIn(dir / (name + ".err")));
        EXPECT_EQ(printed.status, 0) << testsupport::ReadFile(dir / (name + ".err"));
        std::ofstream(configuration_) << printed.output;
        Start();
    }
    void Start() {
        using namespace std::chrono_literals;
        testsupport::ChildOptions options;
        options.ownProcessGroup = true;  // its workers go with it
        process_ = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{"nginx", "-c", configuration_.string(), "-g", "daemon off;"}, options);
        ASSERT_TRUE(testsupport::Eventually([&] { return Answers(port_); }, 20s))
            << testsupport::ReadFile(configuration_);
    }
    void Stop() {
        using namespace std::chrono_literals;
        process_->Stop(SIGTERM, 10s);
    }
    int Port() const { return port_; }

private:
    int port_;
    std::filesystem::path configuration_;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

}  // namespace systemtest
