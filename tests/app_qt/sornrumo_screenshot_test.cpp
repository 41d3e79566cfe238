// The program's real window under a virtual X server: it comes up at its size
// and draws something.
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef EBOARD_SIM
#include "tests/system/sim_runner.h"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Exit status, or -1 when the program had to be killed after the time-out.
int RunProgram(std::vector<std::string> arguments, std::chrono::seconds timeout) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // X and font libraries keep their caches for the life of the process.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A group of its own, so that a time-out also ends the X server that xvfb-run started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return -2;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SornrumoWindow, ComesUpAtItsSizeAndDrawsItsPages) {
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    char pattern[] = "/tmp/sornrumo-screen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path picture = dir / "window.png";

    const int status = RunProgram({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", SORNRUMO, "--log-dir",
                                   (dir / "logs").string(), "--screenshot", picture.string()},
                                  std::chrono::seconds(300));
    ASSERT_EQ(status, 0);
    QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(785, 235));
    // Tabs, grid lines, buttons and text: many shades, not one flat colour.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 8u);
    EXPECT_TRUE(fs::exists(dir / "logs" / "log_protocol.txt"));
    fs::remove_all(dir);
}

#ifdef EBOARD_SIM
// Four boards on a simulated bus, shown on the overview: the picture is kept
// beside the test binary for a look (every header and clock time whole).
TEST(SornrumoWindow, OverviewWithFourBoards) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole-system run of a dozen seconds: the Release stage runs it";
#endif
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    char pattern[] = "/tmp/sornrumo-screen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path picture = fs::path(RUMO_BINARY_DIR) / "tests" / "app_qt" / "overview-four-boards.png";
    fs::remove(picture);
    systemtest::SimProcess sim(
        {"--bus", "4", "--pdn", std::string(RUMO_GAMES_DIR) + "/book-loi20.pdn", "--clock", "75"});
    ASSERT_TRUE(sim.Ready());
    // The bus finds its boards within a few seconds; packet rates show from the fifth.
    const int status = RunProgram({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", SORNRUMO, "--log-dir",
                                   (dir / "logs").string(), "--open", sim.Port() + ":serialbus:4", "--page", "overview",
                                   "--screenshot", picture.string(), "--screenshot-after", "12"},
                                  std::chrono::seconds(300));
    ASSERT_EQ(status, 0);
    QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(785, 235));
    // Four rows with a packet rate: green cells in the first column.
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(8, y) == qRgb(0x00, 0x80, 0x00)) ++green;
    EXPECT_GE(green, 4 * 10);
    std::cout << "picture: " << picture.string() << std::endl;
    fs::remove_all(dir);
}
#endif

}  // namespace
