// rumo-server.exe under wine pushes to a relay over Windows' own TLS: only to a
// relay whose certificate the system's store of trusted authorities vouches for.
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

// 150 boards make the board list larger than one 16 KiB TLS record, which is checked below.
constexpr std::size_t kBoards = 150;
// The same cert.pem is the relay's certificate and the authority the trusted pass adds.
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
        // openssl prints a label, then '=', then colon-separated hex bytes. The part after '=',
        // trimmed and with its colons removed, becomes the thumbprint that names the registry key.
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
        // Each 32-bit word goes in little-endian, low byte first. A size of 0x312 gives the bytes
        // 12 03 00 00.
        for (const std::uint32_t word : {32u, 1u, static_cast<std::uint32_t>(bytes.size())})
            for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((word >> shift) & 0xff);
        blob += bytes;
        std::ostringstream hex;
        // regedit's hex values are comma-separated pairs of hex digits. Masking with 0xff keeps a
        // signed char such as -1 as "ff" instead of a sign-extended value.
        for (std::size_t i = 0; i < blob.size(); ++i)
            hex << (i ? "," : "") << std::hex << std::setw(2) << std::setfill('0')
                << (static_cast<unsigned>(blob[i]) & 0xff);
        Import("[" + Key() + "]\n\"Blob\"=hex:" + hex.str() + "\n");
    }
    // A "[-key]" entry deletes the key, so the certificate leaves the prefix's store when the
    // object goes.
    ~TrustedAuthority() { Import("[-" + Key() + "]\n"); }
    // Copying is deleted so that two objects cannot both delete the same key.
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    std::string Key() const {
        return "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + thumbprint_;
    }
    void Import(const std::string& entries) {
        // Each import rewrites the same authority.reg file and runs regedit /S in the prefix
        // through the wine launcher.
        const fs::path file = dir_ / "authority.reg";
        std::ofstream(file) << "REGEDIT4\n\n" << entries;
        const auto imported = testsupport::RunProgram(
            {Environment("RUMO_WINE_RUN"), Environment("RUMO_WINE_PREFIX"), "regedit", "/S", WinePath(file)});
        EXPECT_EQ(imported.status, 0) << imported.output;
    }

    fs::path dir_;
    std::string thumbprint_;
};

// The untrusted pass runs first because it checks that api/boards is absent under root, and the
// trusted pass creates that file on the same relay.
TEST(RelayUnderWine, PushesOverWindowsTlsOnlyToARelayWhoseCertificateTheSystemTrusts) {
    if (Environment("RUMO_SERVER_EXE").empty() || Environment("RUMO_WINE_PREFIX").empty())
        GTEST_SKIP() << "run by the Windows test stage, which names rumo-server.exe and the wine prefix";
    if (!systemtest::RelaySoftwareInstalled()) GTEST_SKIP() << "nginx, nchan or redis-server is not installed";
    testsupport::ScratchFolder dir("relay-tls-wine", testsupport::ScratchFolder::WhenFailed::Keep);
    std::ofstream(dir / "token") << systemtest::kToken << "\n";
    const fs::path root = dir / "root";
    // The relay serves TLS with the test certificate, which the prefix trusts only while a
    // TrustedAuthority exists.
    systemtest::RelayNode node(dir.Path(), "node", root, "",
                               {"--tls-cert", kCertificates + "/cert.pem", "--tls-key", kCertificates + "/key.pem"});
    for (const bool trusted : {false, true}) {
        // authority is declared before server, so on each trusted pass the server is destroyed
        // first and the certificate is removed after it.
        std::unique_ptr<TrustedAuthority> authority;
        if (trusted) authority = std::make_unique<TrustedAuthority>(dir.Path(), kCertificates + "/cert.pem");
        // Each pass has its own log and database, so the trusted pass cannot match on text the
        // untrusted pass wrote.
        const fs::path log = dir / (trusted ? "trusted.log" : "untrusted.log");
        RumoServerProcess server;
        server.launcher = {Environment("RUMO_WINE_RUN"), Environment("RUMO_WINE_PREFIX")};
        server.program = Environment("RUMO_SERVER_EXE");
        ASSERT_TRUE(
            server.Start(0, {"--db", WinePath(dir / (trusted ? "trusted.db" : "untrusted.db")), "--library",
                             "Z:" + Environment("RUMO_LIBRARY_DLL"), "--http", "0", "--http-bind", "127.0.0.1", "--log",
                             WinePath(log), "--relay", "https://localhost:" + std::to_string(node.Port()),
                             "--relay-token", WinePath(dir / "token")}));
        if (trusted) {
            // Enough boards for a board list over one TLS record (16 KiB), announced as a hall program does.
            systemtest::WireClient hall;
            // For each board, the hall client sends two updates: one adds the board to the boards
            // list and one sets its white player.
            ASSERT_TRUE(hall.Connect(server.Port()) && hall.LogIn());
            for (std::size_t board = 0; board < kBoards; ++board) {
                const std::string name = "QVR_WINE_serialbus_COM5_" + std::to_string(board);
                hall.Send("320 OBJECTUPDATE MERK.[boards]." + name);
                hall.Send("320 OBJECTUPDATE " + name + ".whiteplayer=White player at board " + std::to_string(board));
            }
            const fs::path boards = root / "api" / "boards";
            EXPECT_TRUE(Eventually(
                [&] {
                    // Parsing without exceptions turns an absent or partly written file into a
                    // discarded value, so the poll retries instead of throwing.
                    const auto list = json::parse(ReadFile(boards), nullptr, false);
                    return list.is_array() && list.size() == kBoards;
                },
                60s))
                << ReadFile(log);
            // 16u * 1024 is 16384 bytes, one TLS record's worth.
            EXPECT_GT(fs::file_size(boards), 16u * 1024) << "the list went over more than one TLS record";
            // The relay's copy of hall.js must equal the server's own, which shows that a pushed
            // file arrives whole.
            EXPECT_EQ(ReadFile(root / "static" / "hall.js"),
                      testsupport::HttpClient("127.0.0.1", server.WebPort()).Get("/static/hall.js")->body)
                << "the pages' files arrive whole";
        } else {
            // Without the authority, the server must log that it refuses the relay's certificate.
            EXPECT_TRUE(Eventually(
                [&] { return ReadFile(log).find("authority this computer does not trust") != std::string::npos; }, 60s))
                << ReadFile(log);
            EXPECT_FALSE(fs::exists(root / "api" / "boards")) << "nothing reaches a relay that is not trusted";
        }
        // Stopping with SIGINT must end the server with status 0 on each pass.
        EXPECT_EQ(server.Stop(SIGINT), 0);
    }
    // The relay is stopped only after both passes have finished with it.
    node.Stop();
}

}  // namespace
