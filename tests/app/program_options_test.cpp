/*
 * Tests ParseProgramOptions, which turns the command-line words into an options value or returns
 * nothing and fills the error text. The cases cover every option, the rule that a repeated option
 * keeps its last value, the defaults when no word is given, the name, cabling and count inside
 * each --open text, and the inputs it must refuse. Whether --hall-key is accepted depends on
 * hallkey::Available(), so that test expects either outcome.
 */
#include "app/program_options.h"

#include <gtest/gtest.h>

#include "componentclasses/hall_key.h"

namespace {

using app::ParseProgramOptions;

TEST(ProgramOptions, ReadsEveryOption) {
    std::string error;
    // The three --open values show the three shapes: name:cabling:count, name:cabling, and a bare
    // name.
    const auto options = ParseProgramOptions({"--headless", "--log-dir", "/tmp/x", "--server", "127.0.0.1", "--port",
                                              "50123", "--connect", "--open", "shm/a:serialbus:2", "--open",
                                              "ttyUSB0:USB", "--open", "pts/3", "--yes"},
                                             error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->headless);
    EXPECT_TRUE(options->connect);
    EXPECT_TRUE(options->yes);
    EXPECT_EQ(options->logDir, "/tmp/x");
    EXPECT_EQ(options->server, "127.0.0.1");
    EXPECT_EQ(options->port, "50123");
    ASSERT_EQ(options->open.size(), 3u);
    EXPECT_EQ(options->open[0].name, "shm/a");
    // Cabling words come back in the grid's spelling, so serialbus is read as Serial Bus; the
    // count stays text.
    EXPECT_EQ(options->open[0].cabling, "Serial Bus");
    EXPECT_EQ(options->open[0].count, "2");
    EXPECT_EQ(options->open[1].cabling, "USB");
    EXPECT_EQ(options->open[1].count, "");
    EXPECT_EQ(options->open[2].cabling, "");  // the grid's own choice
}

TEST(ProgramOptions, PageAndPictureOptions) {
    std::string error;
    const auto options = ParseProgramOptions({"--page", "overview", "--screenshot", "w.png", "--screenshot-after",
                                              "2.5", "--port", "1", "--port", "default"},
                                             error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->page, "overview");
    EXPECT_EQ(options->screenshot, "w.png");
    // The delay is given in seconds and kept in milliseconds: 2.5 becomes 2500.
    EXPECT_EQ(options->screenshotDelayMs, 2500);
    EXPECT_EQ(options->port, "default");  // the last value counts
}

TEST(ProgramOptions, DefaultsLeaveTheSettingsPageAlone) {
    std::string error;
    const auto options = ParseProgramOptions({}, error);
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->headless);
    // server and port are optionals, so leaving them out sets nothing rather than an empty value.
    EXPECT_FALSE(options->server);
    EXPECT_FALSE(options->port);
    EXPECT_TRUE(options->open.empty());
}

TEST(ProgramOptions, AcceptsTheGridsCablingNamesAndCounts) {
    struct Case {
        std::string text, name, cabling;
    };
    // Per these cases, cabling names match regardless of case and spacing, BUS means Serial Bus,
    // and the count may be auto or a number up to 12.
    const std::vector<Case> cases = {
        {"p:serial bus:auto", "p", "Serial Bus"},
        {"p:BUS:12", "p", "Serial Bus"},
        {"p:Serial:1", "p", "Serial"},
        {"p:usb:auto", "p", "USB"},
        {"COM5:serialbus:4", "COM5", "Serial Bus"},
#ifndef _WIN32
        // A udev path name holds ":" itself; cabling and count come off the end.
        {"serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:usb", "serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
         "USB"},
#endif
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = ParseProgramOptions({"--open", c.text}, error);
        ASSERT_TRUE(options) << c.text << ": " << error;
        EXPECT_EQ(options->open[0].name, c.name) << c.text;
        EXPECT_EQ(options->open[0].cabling, c.cabling) << c.text;
    }
}

// A build without the cryptography says so rather than talk to the server in the open.
TEST(ProgramOptions, HallKeyNeedsTheCryptography) {
    std::string error;
    const auto options = ParseProgramOptions({"--hall-key", "hall.key"}, error);
    // Parsing succeeds exactly when the cryptography is available: then the file name is kept,
    // otherwise the error must mention libsodium.
    ASSERT_EQ(options.has_value(), hallkey::Available()) << error;
    if (options)
        EXPECT_EQ(options->hallKeyFile, "hall.key");
    else
        EXPECT_NE(error.find("libsodium"), std::string::npos) << error;
}

TEST(ProgramOptions, RefusesWhatCannotWork) {
    // From the cases: a count must be 1 to 12 with no leading zero, USB takes no count, a count
    // needs a cabling before it, four parts are too many, and --screenshot cannot be combined with
    // --headless.
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"},
        {"--server"},
        {"--log-dir", ""},
        {"--port", "70000"},
        {"--port", "50x"},
        {"--open", ":serialbus"},
        {"--open", "p:ambient"},  // opens nothing
        {"--open", "p:serialbus:13"},
        {"--open", "p:serialbus:0"},
        {"--open", "p:serialbus:02"},
        {"--open", "p:usb:3"},  // one board per cable
        {"--open", "p:4"},      // a count without its cabling
        {"--open", "ttyS0:bus:3:4"},
        {"--headless", "--screenshot", "x.png"},
        {"--page", "debug"},
        {"--page"},
        {"--screenshot-after", "-1"},
        {"--screenshot-after", "soon"},
        {"--hall-key", ""},
    };
    for (const auto& arguments : cases) {
        std::string error;
        // Each case must both fail and leave a non-empty error; the last word is printed to tell
        // failing cases apart.
        EXPECT_FALSE(ParseProgramOptions(arguments, error)) << arguments.back();
        EXPECT_FALSE(error.empty()) << arguments.back();
    }
}

}  // namespace
