// The exported functions as such: buffers, refused calls, the cipher, the exported names and
// the trace lines of the log and the standard streams.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "rumo_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;
using rumo_test::game_map;

// What any board id that was never reset reconstructs to. Its length sets the buffer sizes in the
// cases below.
const std::string empty_game = "[FEN \"W:W:B\"] {[%clock W0:00:00 b0:00:00]}\n";

struct buffer_case {
    int size_offset;  // buffer size relative to the text length
    // Whether the text is expected to appear in the buffer.
    bool copied;
};

class BufferSize : public testing::TestWithParam<buffer_case> {};

// reconstruct_game always returns the text length. It copies only when the given size exceeds that
// length; otherwise it leaves the buffer alone and reports complete as 0.
TEST_P(BufferSize, CopiesOnlyWhenTheTextFitsWithRoomToSpare) {
    game_map map;
    const int length = static_cast<int>(empty_game.size());
    const int size = length + GetParam().size_offset;
    // Filled with '#' and 64 bytes longer than the text, so a terminator or any byte written past
    // the text would show.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 64, '#');
    int complete = -1;
    EXPECT_EQ(reconstruct_game(map.get(), "b", 1, size, buffer.data(), &complete), length);
    const std::string seen(buffer.begin(), buffer.begin() + length);
    if (GetParam().copied) {
        EXPECT_EQ(seen, empty_game);
        EXPECT_EQ(complete, 1);
    } else {
        EXPECT_EQ(seen, std::string(static_cast<std::size_t>(length), '#'));
        EXPECT_EQ(complete, 0);
    }
    // No terminating NUL, nothing beyond the text.
    EXPECT_TRUE(std::all_of(buffer.begin() + length, buffer.end(), [](char c) { return c == '#'; }));
}

// A size one short of the text length and a size exactly equal to it are refused, while one or
// forty bytes more are copied. A spare byte is thus required even though no NUL is written.
INSTANTIATE_TEST_SUITE_P(Interface, BufferSize,
                         testing::Values(buffer_case{-1, false}, buffer_case{0, false}, buffer_case{1, true},
                                         buffer_case{40, true}));

TEST(Interface, CallerErrorsAreRefusedWithoutHarm) {
    game_map map;
    const char* start = rumo_test::start_position.c_str();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();

    int complete = -1;
    char byte = '#';
    // A negative size still returns the length, but copies nothing and reports the game
    // incomplete.
    EXPECT_EQ(reconstruct_game(map.get(), "x", 1, -5, &byte, &complete), static_cast<int>(empty_game.size()));
    EXPECT_EQ(complete, 0);
    // A null buffer is treated like one that is too small.
    EXPECT_EQ(reconstruct_game(map.get(), "x", 1, 100, nullptr, &complete), static_cast<int>(empty_game.size()));
    EXPECT_EQ(complete, 0);
    // A null pointer for the completion flag is tolerated.
    EXPECT_EQ(reconstruct_game(map.get(), "x", 1, 100, nullptr, nullptr), static_cast<int>(empty_game.size()));
    EXPECT_EQ(byte, '#');

    // A null map or a null id gives -1.
    EXPECT_EQ(reconstruct_game(nullptr, "x", 1, 100, &byte, &complete), -1);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(reconstruct_game(map.get(), nullptr, 1, 100, &byte, &complete), -1);
    // Null maps and null ids are refused by reset and by update as well.
    reset_game(nullptr, "x", start, 0, "", "", "", "", "", false);
    reset_game(map.get(), nullptr, start, 0, "", "", "", "", "", false);
    update_game_events(nullptr, "x", "I_", 1, "", "");
    update_game_events(map.get(), nullptr, "I_", 1, "", "");

    // A null text leaves the game as it was: here the start position with its clocks.
    reset_game(map.get(), "x", start, 0, "1:30:00", "1:30:00", "", "", "", false);
    // A null position, clock or name in reset, and a null event text or clock in update, are each
    // refused. None of them replaces the 1:30:00 clocks.
    reset_game(map.get(), "x", nullptr, 0, "1:00:00", "1:00:00", "", "", "", false);
    reset_game(map.get(), "x", start, 0, nullptr, "1:00:00", "", "", "", false);
    reset_game(map.get(), "x", start, 0, "1:00:00", "1:00:00", "", nullptr, "", false);
    update_game_events(map.get(), "x", nullptr, 1, "1:00:00", "1:00:00");
    update_game_events(map.get(), "x", "I_", 1, nullptr, "1:00:00");
    update_game_events(map.get(), "x", "I_", 1, "1:00:00", nullptr);

    // Standard output is captured only to keep it out of the test log, and is then discarded.
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    std::istringstream lines(errors);
    int error_lines = 0;
    // Each line written to standard error must begin with "Error: ", and all the calls above
    // together write twelve such lines.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;
        ++error_lines;
    }
    EXPECT_EQ(error_lines, 12);
    EXPECT_EQ(rumo_test::reconstruct(map.get(), "x", 2).text, rumo_test::start_fen_line);
}

TEST(Interface, UnknownCodesAreRefusedAndTheGameKeepsItsState) {
    game_map map;
    testing::internal::CaptureStdout();
    reset_game(map.get(), "u", rumo_test::start_position.c_str(), 0, "1:30:00", "1:30:00", "", "", "", false);
    testing::internal::GetCapturedStdout();
    // "w" lies outside the square codes; "I_" before it is valid but must not be taken alone.
    testing::internal::CaptureStderr();
    update_game_events(map.get(), "u", "I_wB", 1, "1:29:59", "1:30:00");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // Because the refused text left nothing behind, this lift is taken as the first event. The
    // placement after it completes 32-28 with the clocks of the last call.
    update_game_events(map.get(), "u", "I_", 2, "1:29:58", "1:30:00");
    update_game_events(map.get(), "u", "I_MP", 3, "1:29:57", "1:30:00");
    EXPECT_EQ(rumo_test::reconstruct(map.get(), "u", 10).text,
              rumo_test::start_fen_line + "  1. 32-28 {[%clock w1:29:57 B1:30:00]}");
}

// Creating and destroying a map each write a line with the map's address to standard error.
// Destroy writes its line for a null handle too, where the address is printed as 0.
TEST(Interface, DestroyWritesItsLineEvenForANullHandle) {
    testing::internal::CaptureStderr();
    void* map = create_rumo_game_map();
    destroy_rumo_game_map(map);
    destroy_rumo_game_map(nullptr);
    const std::string lines = testing::internal::GetCapturedStderr();
    std::ostringstream address;
    // The expected address is formatted through an ostream, so the library's line must use that
    // same form.
    address << map;
    EXPECT_EQ(lines, "create_rumo_game_map " + address.str() + "\ndestroy_rumo_game_map " + address.str() +
                         "\ndestroy_rumo_game_map 0\n");
}

TEST(Interface, CipherPadsEnciphersAndDeciphersInPlace) {
    char text[16] = {'h', 'e', 'l', 'l', 'o'};
    // set_white pads five bytes to eight and enciphers them in place, so the buffer needs room for
    // the padding. The set_black call that follows deciphers the eight bytes, and the padding
    // shows up as three newlines.
    EXPECT_EQ(set_white(text, 5), 8);
    EXPECT_NE(std::string(text, 5), "hello");
    EXPECT_EQ(set_black(text, 8), 8);
    EXPECT_EQ(std::string(text, 8), "hello\n\n\n");

    char twelve[16] = "abcdefghijkl";
    ASSERT_EQ(set_white(twelve, 8), 8);
    // set_black on twelve bytes returns twelve and gives back the whole text, whose first eight
    // bytes set_white had enciphered.
    EXPECT_EQ(set_black(twelve, 12), 12);
    EXPECT_EQ(std::string(twelve, 12), "abcdefghijkl");

    // Equal blocks encipher alike: no chaining between them.
    char blocks[17] = "ABCDEFGHABCDEFGH";
    EXPECT_EQ(set_white(blocks, 16), 16);
    EXPECT_EQ(std::string(blocks, 8), std::string(blocks + 8, 8));

    testing::internal::CaptureStderr();
    // A null buffer with length zero returns 0. A null buffer with a positive length, or any
    // negative length, returns -1, and these refusals write to standard error.
    EXPECT_EQ(set_white(nullptr, 0), 0);
    EXPECT_EQ(set_black(nullptr, 0), 0);
    EXPECT_EQ(set_white(nullptr, 4), -1);
    EXPECT_EQ(set_black(nullptr, 4), -1);
    EXPECT_EQ(set_white(text, -1), -1);
    EXPECT_EQ(set_black(text, -1), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(Interface, ExportsExactlyTheNamesOfTheHeader) {
    auto options = testsupport::ChildOptions::Capturing();
    // nm's errors go to the test's own standard error; only its output is captured.
    options.errors = testsupport::Stream::Inherited();
    const std::string symbols =
        testsupport::RunProgram({"nm", "-D", "--defined-only", RUMO_LIBRARY_FILE}, options).output;
    std::set<std::string> names;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (kind != "A")  // version nodes, not symbols
            names.insert(name);
    }
    // Besides the C functions, the only other export is the mangled name of the C++ function log()
    // taking no arguments.
    const std::set<std::string> exported = {"create_rumo_game_map",
                                            "destroy_rumo_game_map",
                                            "reset_game",
                                            "reset_game_fen",
                                            "update_game_events",
                                            "reconstruct_game",
                                            "set_white",
                                            "set_black",
                                            "_Z3logv"};
    EXPECT_EQ(names, exported) << symbols;
}

TEST(Interface, LogStreamIsReachable) {
    // log() returns the same stream on every call.
    std::ostream& stream = log();
    EXPECT_EQ(&stream, &log());
}

// Runs the C client in a folder of its own, where the library opens its log at load time.
struct client_run {
    // Stays -1 when the client has not ended within a minute.
    int status = -1;
    std::string err;
    std::vector<std::string> log_lines;
    // The number of files found in logs; the log test requires exactly one.
    int log_files = 0;
};

client_run run_client(bool with_logs_folder) {
    // Each run gets its own scratch folder, named after the case. The logs folder is created only
    // when asked for, and the client's output and errors go to files in the scratch folder.
    const testsupport::ScratchFolder folder(with_logs_folder ? "librumo-log" : "librumo-no-log");
    if (with_logs_folder) fs::create_directories(folder / "logs");
    client_run run;
    testsupport::ChildOptions options;
    options.output = testsupport::Stream::ToFile(folder / "stdout.txt");
    options.errors = testsupport::Stream::ToFile(folder / "stderr.txt");
    // The working folder is the scratch folder, so the relative logs path the library announces
    // resolves inside it.
    options.workingFolder = folder.Path();
    testsupport::ChildProcess client({RUMO_C_CLIENT}, options);
    const auto status = client.Wait(std::chrono::minutes(1));
    run.status = status ? testsupport::ExitCode(*status) : -1;
    run.err = testsupport::ReadFile(folder / "stderr.txt");
    if (with_logs_folder) {
        // The lines of every log file are joined in directory order. With a single file, that
        // order does not matter.
        for (const auto& entry : fs::directory_iterator(folder / "logs")) {
            ++run.log_files;
            const auto lines = testsupport::ReadLines(entry.path());
            run.log_lines.insert(run.log_lines.end(), lines.begin(), lines.end());
        }
    }
    return run;
}

TEST(Interface, LogFileHoldsOneLinePerGameCall) {
    const client_run run = run_client(true);
    ASSERT_EQ(run.status, 0) << run.err;
    // The two lines of the load, then the map's own lines; a takeback adds a line of the moves it withdrew.
    std::istringstream err(run.err);
    // The first two lines on standard error are written when the library loads: its version, then
    // the log file's relative path.
    std::string version, logfile;
    std::getline(err, version);
    std::getline(err, logfile);
    EXPECT_EQ(version, "rumo.dll version: 0.5");
    const std::string prefix = "rumo.dll logfile: logs/rumo_dll", suffix = ".txt";
    ASSERT_GT(logfile.size(), prefix.size() + suffix.size()) << run.err;
    EXPECT_EQ(logfile.substr(0, prefix.size()), prefix);
    EXPECT_EQ(logfile.substr(logfile.size() - suffix.size()), suffix);
    // The part between "rumo_dll" and ".txt" must be nonempty, as checked above, and made of
    // digits only.
    const std::string seconds = logfile.substr(prefix.size(), logfile.size() - prefix.size() - suffix.size());
    EXPECT_TRUE(std::all_of(seconds.begin(), seconds.end(), ::isdigit)) << logfile;
    ASSERT_EQ(run.log_files, 1);
    // Each line starts with two numbers, then the call's name and its arguments; reconstruct lines
    // have no arguments. The update at 45 adds R_ and VB, which undoes 19-23, so the reconstruct
    // at 50 also logs a takeback of that move.
    const std::vector<std::string> expected = {
        "7 12.5 reset  BBBBBBBBBBBBBBBBBBBB__________PPPPPPPPPPPPPPPPPPPP 1:30:00 1:30:00 "
        "round white black",
        "7 20 update I_ 1:29:52 1:30:00",
        "7 21 update I_MP 1:29:50 1:30:00",
        "7 30 update I_MPV_RB 1:29:50 1:29:40",
        "7 40 reconstruct",
        "7 45 update I_MPV_RBR_VB 1:29:50 1:29:38",
        "7 50 reconstruct",
        "7 50 takeback 19-23",
        "8 60 reset  B:W32,33:B18,19 0:10:00 0:10:00 round white black",
        "8 61 update V_ 0:10:00 0:09:59",
        "8 62 update V_RB 0:10:00 0:09:58",
        "8 70 update V_RBI_ 0:09:52 0:09:58",
        "8 71 update V_RBI_MP 0:09:51 0:09:58",
        "8 80 reconstruct",
    };
    EXPECT_EQ(run.log_lines, expected);
}

TEST(Interface, MissingLogFolderDropsTheLinesQuietly) {
    const client_run run = run_client(false);
    // Without a logs folder the client still ends with status 0, and the library still names a log
    // file on standard error.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("rumo.dll logfile: logs/rumo_dll"), std::string::npos);
}

}  // namespace
