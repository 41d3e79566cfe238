// sornrumo's command line, run as a program: help, and refusals with a message
// and a non-zero exit before any window or port is touched.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

using testsupport::RunCommand;

TEST(SornrumoCommandLine, HelpPrintsTheUsage) {
    const auto run = RunCommand(std::string(SORNRUMO) + " --help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("usage: sornrumo", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("--open PORT[:CABLING[:COUNT]]"), std::string::npos);
}

TEST(SornrumoCommandLine, RefusesBadOptionsAndValues) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--frobnicate", "--frobnicate"},
        {"--server", "--server"},    // missing value
        {"--port 70000", "--port"},  // bad number
        {"--port 5x", "--port"},
        {"--screenshot-after soon x.png", "--screenshot-after"},
        {"--page debug", "--page"},
        {"--open ttyS0:serialbus:13", "count"},
        {"--headless --screenshot x.png", "--screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = RunCommand(std::string(SORNRUMO) + " " + c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output.rfind("sornrumo: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("usage: sornrumo"), std::string::npos);
    }
}

}  // namespace
