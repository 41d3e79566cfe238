// The program's real window under a virtual X server: it comes up at its size
// and draws something.
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"

#ifdef EBOARD_SIM
#include "tests/system/sim_runner.h"
#endif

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

// sornrumo on a virtual X server of its own, to its end.
testsupport::ProgramRun RunWindowed(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", SORNRUMO});
    auto options = testsupport::ChildOptions::Capturing();
    // X and font libraries keep their caches for the life of the process.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    return testsupport::RunProgram(arguments, options, std::chrono::minutes(5));
}

TEST(SornrumoWindow, ComesUpAtItsSizeAndDrawsItsPages) {
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    const testsupport::ScratchFolder dir("sornrumo-screen");
    const fs::path picture = dir / "window.png";

    const auto run = RunWindowed({"--log-dir", (dir / "logs").string(), "--screenshot", picture.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(785, 235));
    // Tabs, grid lines, buttons and text: many shades, not one flat colour.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 8u);
    EXPECT_TRUE(fs::exists(dir / "logs" / "log_protocol.txt"));
}

#ifdef EBOARD_SIM
// Four boards on a simulated bus, shown on the overview: the picture is kept
// beside the test binary for a look (every header and clock time whole).
TEST(SornrumoWindow, OverviewWithFourBoards) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole-system run of a dozen seconds: the Release stage runs it";
#endif
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    const testsupport::ScratchFolder dir("sornrumo-screen");
    const fs::path picture = fs::path(RUMO_BINARY_DIR) / "tests" / "app_qt" / "overview-four-boards.png";
    fs::remove(picture);
    systemtest::SimProcess sim(
        {"--bus", "4", "--pdn", std::string(RUMO_GAMES_DIR) + "/book-loi20.pdn", "--clock", "75"});
    ASSERT_TRUE(sim.Ready());
    // The bus finds its boards within a few seconds; packet rates show from the fifth.
    const auto run = RunWindowed({"--log-dir", (dir / "logs").string(), "--open", sim.Port() + ":serialbus:4", "--page",
                                  "overview", "--screenshot", picture.string(), "--screenshot-after", "12"});
    ASSERT_EQ(run.status, 0) << run.output;
    QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(785, 235));
    // Four rows with a packet rate: green cells in the first column.
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(8, y) == qRgb(0x00, 0x80, 0x00)) ++green;
    EXPECT_GE(green, 4 * 10);
    std::cout << "picture: " << picture.string() << std::endl;
}
#endif

}  // namespace
