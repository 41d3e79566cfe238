// rumo-server.exe's TLS under wine: it pushes to a relay over Windows' own TLS,
// only to a relay whose certificate the system's store of trusted authorities
// vouches for, and serves its web view over HTTPS with a certificate of its own.
// A Linux program: the Windows test stage runs it with the exes and the prefix
// in its environment.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/relay_node.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/wire_client.h"
#include "tests/windows/under_wine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using testsupport::Eventually;
using testsupport::ReadFile;
using wineruns::Environment;
using wineruns::WinePath;

constexpr std::size_t kBoards = 150;
const std::string kCertificates = std::string(RUMO_SOURCE_DIR) + "/tests/system/relay-tls";

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// A certificate among the trusted authorities of the wine prefix's machine store, as an
// administrator would add one; gone again with the object.
class TrustedAuthority {
public:
    TrustedAuthority(const fs::path& dir, const std::string& certificatePem) : dir_(dir) {
        // The store keeps each certificate under its SHA-1 thumbprint, with its DER bytes as a property.
        const auto fingerprint =
            testsupport::RunCommand("openssl x509 -noout -fingerprint -sha1 -in '" + certificatePem + "'");
        const auto equals = fingerprint.output.find('=');
        thumbprint_ = Trimmed(fingerprint.output.substr(equals + 1));
        thumbprint_.erase(std::remove(thumbprint_.begin(), thumbprint_.end(), ':'), thumbprint_.end());
        const fs::path der = dir / "authority.der";
        EXPECT_EQ(testsupport::RunCommand("openssl x509 -outform DER -in '" + certificatePem + "' -out '" +
                                          der.string() + "'")
                      .status,
                  0);
        const std::string bytes = ReadFile(der);
        // The serialized property: its id (32, the certificate itself), 1, its size, its bytes.
        std::string blob;
        for (const std::uint32_t word : {32u, 1u, static_cast<std::uint32_t>(bytes.size())})
            for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((word >> shift) & 0xff);
        blob += bytes;
        std::ostringstream hex;
        for (std::size_t i = 0; i < blob.size(); ++i)
            hex << (i ? "," : "") << std::hex << std::setw(2) << std::setfill('0')
                << (static_cast<unsigned>(blob[i]) & 0xff);
        Import("[" + Key() + "]\n\"Blob\"=hex:" + hex.str() + "\n");
    }
    ~TrustedAuthority() { Import("[-" + Key() + "]\n"); }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    std::string Key() const {
        return "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + thumbprint_;
    }
    void Import(const std::string& entries) {
        const fs::path file = dir_ / "authority.reg";
        std::ofstream(file) << "REGEDIT4\n\n" << entries;
        const auto imported = testsupport::RunProgram(
            {Environment("RUMO_WINE_RUN"), Environment("RUMO_WINE_PREFIX"), "regedit", "/S", WinePath(file)});
        EXPECT_EQ(imported.status, 0) << imported.output;
    }

    fs::path dir_;
    std::string thumbprint_;
};

// rumo-server.exe under wine.
void UnderWine(RumoServerProcess& server) {
    server.launcher = {Environment("RUMO_WINE_RUN"), Environment("RUMO_WINE_PREFIX")};
    server.program = Environment("RUMO_SERVER_EXE");
}

// Enough boards for a board list over one TLS record (16 KiB), announced as a hall program does;
// they stay while the hall program stays connected.
std::unique_ptr<systemtest::WireClient> AnnounceBoards(int hallPort) {
    auto hall = std::make_unique<systemtest::WireClient>();
    EXPECT_TRUE(hall->Connect(hallPort) && hall->LogIn());
    for (std::size_t board = 0; board < kBoards; ++board) {
        const std::string name = "QVR_WINE_serialbus_COM5_" + std::to_string(board);
        hall->Send("320 OBJECTUPDATE MERK.[boards]." + name);
        hall->Send("320 OBJECTUPDATE " + name + ".whiteplayer=White player at board " + std::to_string(board));
    }
    return hall;
}

bool ListsAllBoards(const std::string& text) {
    const auto list = json::parse(text, nullptr, false);
    return list.is_array() && list.size() == kBoards;
}

TEST(RelayUnderWine, PushesOverWindowsTlsOnlyToARelayWhoseCertificateTheSystemTrusts) {
    if (Environment("RUMO_SERVER_EXE").empty() || Environment("RUMO_WINE_PREFIX").empty())
        GTEST_SKIP() << "run by the Windows test stage, which names rumo-server.exe and the wine prefix";
    if (!systemtest::RelaySoftwareInstalled()) GTEST_SKIP() << "nginx, nchan or redis-server is not installed";
    testsupport::ScratchFolder dir("relay-tls-wine", testsupport::ScratchFolder::WhenFailed::Keep);
    std::ofstream(dir / "token") << systemtest::kToken << "\n";
    const fs::path root = dir / "root";
    systemtest::RelayNode node(dir.Path(), "node", root, "",
                               {"--tls-cert", kCertificates + "/cert.pem", "--tls-key", kCertificates + "/key.pem"});
    for (const bool trusted : {false, true}) {
        std::unique_ptr<TrustedAuthority> authority;
        if (trusted) authority = std::make_unique<TrustedAuthority>(dir.Path(), kCertificates + "/cert.pem");
        const fs::path log = dir / (trusted ? "trusted.log" : "untrusted.log");
        RumoServerProcess server;
        UnderWine(server);
        ASSERT_TRUE(
            server.Start(0, {"--db", WinePath(dir / (trusted ? "trusted.db" : "untrusted.db")), "--library",
                             "Z:" + Environment("RUMO_LIBRARY_DLL"), "--http", "0", "--http-bind", "127.0.0.1", "--log",
                             WinePath(log), "--relay", "https://localhost:" + std::to_string(node.Port()),
                             "--relay-token", WinePath(dir / "token")}));
        if (trusted) {
            const auto hall = AnnounceBoards(server.Port());
            const fs::path boards = root / "api" / "boards";
            EXPECT_TRUE(Eventually([&] { return ListsAllBoards(ReadFile(boards)); }, 60s)) << ReadFile(log);
            EXPECT_GT(fs::file_size(boards), 16u * 1024) << "the list went over more than one TLS record";
            EXPECT_EQ(ReadFile(root / "static" / "hall.js"),
                      testsupport::HttpClient("127.0.0.1", server.WebPort()).Get("/static/hall.js")->body)
                << "the pages' files arrive whole";
        } else {
            EXPECT_TRUE(Eventually(
                [&] { return ReadFile(log).find("authority this computer does not trust") != std::string::npos; }, 60s))
                << ReadFile(log);
            EXPECT_FALSE(fs::exists(root / "api" / "boards")) << "nothing reaches a relay that is not trusted";
        }
        EXPECT_EQ(server.Stop(SIGINT), 0);
    }
    node.Stop();
}

// The web view over HTTPS on Windows: the certificate and key given, the answers whole (a board list
// over more than one record), the stream of events, and nothing in the clear on its port.
TEST(WebViewUnderWine, ServesHttpsWithTheCertificateGiven) {
    if (Environment("RUMO_SERVER_EXE").empty() || Environment("RUMO_WINE_PREFIX").empty())
        GTEST_SKIP() << "run by the Windows test stage, which names rumo-server.exe and the wine prefix";
    testsupport::ScratchFolder dir("https-wine", testsupport::ScratchFolder::WhenFailed::Keep);
    RumoServerProcess server;
    UnderWine(server);
    ASSERT_TRUE(
        server.Start(0, {"--db", WinePath(dir / "rumo-server.db"), "--library", "Z:" + Environment("RUMO_LIBRARY_DLL"),
                         "--log", WinePath(dir / "log.txt"), "--http", "0", "--http-bind", "127.0.0.1", "--tls-cert",
                         WinePath(kCertificates + "/cert.pem"), "--tls-key", WinePath(kCertificates + "/key.pem")}));
    const auto hall = AnnounceBoards(server.Port());
    const std::string base = "https://localhost:" + std::to_string(server.WebPort());
    const auto fetch = [&](const std::string& options, const std::string& target) {
        return testsupport::RunCommand("curl -s --cacert '" + kCertificates + "/cert.pem' " + options + " '" + base +
                                       target + "'");
    };
    std::string boards;
    EXPECT_TRUE(Eventually(
        [&] {
            boards = fetch("", "/api/boards").output;
            return ListsAllBoards(boards);
        },
        60s))
        << boards << ReadFile(dir / "log.txt");
    EXPECT_GT(boards.size(), 16u * 1024) << "the list went over more than one TLS record";
    EXPECT_NE(fetch("--max-time 3 -N", "/events").output.find("data:"), std::string::npos)
        << "the stream of events over TLS";
    const auto plain = testsupport::RunCommand(
        "curl -s -o /dev/null -w '%{http_code}' --max-time 5 'http://127.0.0.1:" + std::to_string(server.WebPort()) +
        "/api/boards'");
    EXPECT_NE(plain.output, "200") << "the port speaks TLS only";
    EXPECT_EQ(server.Stop(SIGINT), 0);
}

}  // namespace
