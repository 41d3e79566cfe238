// What goes out of a board's changes: the fields that differ, and its clocks only when they start, stop or
// drift from what the pages compute; and the relay's address.
#include "server/view/board_changes.h"

#include <gtest/gtest.h>

#include "server/games/hall_view.h"
#include "server/relay/relay_link.h"

namespace {

using rumoserver::BoardChanges;
using rumoserver::BoardView;

// Every board built here carries the name "B1", so Take and Sent follow one board from case to
// case, and only its version, clock texts, clock state and moves differ.
BoardView Board(const std::string& white, const std::string& black, const std::string& state, std::uint64_t version,
                std::vector<std::string> moves = {}) {
    BoardView board;
    board.name = "B1";
    board.clockWhite = white;
    board.clockBlack = black;
    board.clockState = state;
    board.moves = std::move(moves);
    board.version = version;
    return board;
}

// The expected values show how clock texts are read. "1:05.09" has hours, minutes and seconds,
// giving 3909000 ms. "5.09" has only minutes and seconds, giving 309000 ms. Empty, malformed,
// negative or "n/a" text gives no value.
TEST(ClockMilliseconds, ReadsTheBoardsClockTexts) {
    const struct {
        const char* text;
        std::optional<std::int64_t> ms;
    } cases[] = {{"1:05.09", (3600 + 5 * 60 + 9) * 1000},
                 {"0:00.00", 0},
                 {"5.09", 309000},
                 {"59", 59000},
                 {"n/a", std::nullopt},
                 {"", std::nullopt},
                 {"1::05", std::nullopt},
                 {"1:05.", std::nullopt},
                 {"1:2:3:4", std::nullopt},
                 {"-1:00.00", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(rumoserver::ClockMilliseconds(c.text), c.ms) << c.text;
}

TEST(BoardChanges, ClocksGoOutOnlyWhenTheyStartStopOrDrift) {
    BoardChanges changes;
    const std::int64_t t0 = 1'000'000;
    // With since 0 the board goes out whole. The clock fields are stamped with the time passed in,
    // t0, and the move count starts at 0.
    auto first = changes.Take({Board("1:30.00", "1:30.00", "whiterunning", 1)}, 0, t0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].fields["clockAt"], t0);
    EXPECT_EQ(first[0].fields["moveCount"], 0);

    // The "goes" flag follows from drift against the last clocks sent. 1:30.00 is 5400 s. At t0 +
    // 10.4 s, white should read 5389.6 s; "1:29.49" is 5389 s, only 0.6 s off, so nothing goes
    // out. At t0 + 18 s, 5382 s is expected; "1:29.40" is 5380 s, 2 s off, so the clocks go out.
    const struct {
        const char* what;
        BoardView board;
        std::int64_t at;
        bool goes;
    } cases[] = {
        // White's clock runs as the pages compute it: 5 s later it reads 5 s less.
        {"runs as computed", Board("1:29.55", "1:30.00", "whiterunning", 2), t0 + 5000, false},
        {"within a second", Board("1:29.49", "1:30.00", "whiterunning", 3), t0 + 10400, false},
        {"drifts by two seconds", Board("1:29.40", "1:30.00", "whiterunning", 4), t0 + 18000, true},
        // Sent again at t0 + 18 s reading 1:29.40; black's clock starts.
        {"the other side runs", Board("1:29.40", "1:30.00", "blackrunning", 5), t0 + 18000, true},
        {"black runs as computed", Board("1:29.40", "1:29.57", "blackrunning", 6), t0 + 21000, false},
        {"stopped", Board("1:29.40", "1:29.57", "stopped", 7), t0 + 21000, true},
        {"stopped stays", Board("1:29.40", "1:29.57", "stopped", 8), t0 + 60000, false},
        {"a stopped clock set anew", Board("1:29.40", "1:25.00", "stopped", 9), t0 + 61000, true},
        {"no clock", Board("n/a", "n/a", "none", 10), t0 + 62000, true},
    };
    // Since starts at 1, the version sent first. Each Take then asks only for what changed after
    // the previous case's version.
    std::uint64_t since = 1;
    for (const auto& c : cases) {
        const auto taken = changes.Take({c.board}, since, c.at);
        since = c.board.version;
        EXPECT_EQ(taken.size(), c.goes ? 1u : 0u) << c.what;
        // A case that sends nothing has no fields to check.
        if (taken.size() != 1) continue;
        EXPECT_EQ(taken[0].fields["clockAt"], c.at) << c.what;
        EXPECT_EQ(taken[0].fields["clockWhite"], c.board.clockWhite) << c.what;
        EXPECT_EQ(taken[0].fields["version"], c.board.version) << c.what;
        // No case plays a move, so an absent moveCount shows that only differing fields are sent.
        EXPECT_FALSE(taken[0].fields.contains("moveCount")) << c.what << ": only what changed";
    }
    // A move goes out with the clocks as the pages have them; the board as sent keeps them.
    const auto moved = changes.Take({Board("n/a", "n/a", "none", 11, {"32-28"})}, 10, t0 + 63000);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].fields["moveCount"], 1);
    EXPECT_FALSE(moved[0].fields.contains("clockWhite"));
    // The move did not resend clocks, so the board as sent still holds clockAt from t0 + 62 s, the
    // last clock send.
    EXPECT_EQ((*changes.Sent("B1"))["clockAt"], t0 + 62000);
    // Forgotten, the board goes out whole again.
    changes.Forget();
    // Since equals the board's version 11 here. The board still goes out whole, because Forget
    // cleared what had been sent.
    const auto whole = changes.Take({Board("n/a", "n/a", "none", 11, {"32-28"})}, 11, t0 + 64000);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].fields.contains("white"));
}

// Default ports are 443 and 80. Square brackets are stripped from IPv6 hosts, and a trailing slash
// is dropped from the path. User info, a port that is not a number, or an empty host is refused.
TEST(RelayAddress, TakesHttpsAndPlainHttpOnLoopbackOnly) {
    const struct {
        const char* url;
        bool ok;
        bool tls;
        const char *host, *port, *path;
    } cases[] = {
        {"https://relay.example.org", true, true, "relay.example.org", "443", ""},
        {"https://relay.example.org:8443/hall/", true, true, "relay.example.org", "8443", "/hall"},
        {"https://[2001:db8::1]:8443", true, true, "2001:db8::1", "8443", ""},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1", "8080", ""},
        {"http://localhost", true, false, "localhost", "80", ""},
        {"http://[::1]:81", true, false, "::1", "81", ""},
        {"http://relay.example.org", false, false, "", "", ""},  // the token would travel in the clear
        {"ftp://relay.example.org", false, false, "", "", ""},
        {"relay.example.org", false, false, "", "", ""},
        {"https://user@relay.example.org", false, false, "", "", ""},
        {"https://relay.example.org:http", false, false, "", "", ""},
        {"https://", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        rumoserver::RelayAddress address;
        std::string error;
        // ASSERT stops at the first URL whose acceptance differs, since the address fields mean
        // nothing after a wrong answer.
        ASSERT_EQ(rumoserver::ParseRelayUrl(c.url, address, error), c.ok) << c.url;
        if (!c.ok) {
            // Each refusal must come with a reason.
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(address.tls, c.tls) << c.url;
        EXPECT_EQ(address.host, c.host) << c.url;
        EXPECT_EQ(address.port, c.port) << c.url;
        EXPECT_EQ(address.path, c.path) << c.url;
    }
    // Letters, digits and underscore pass unchanged. '/' becomes %2F, a space %20, and ü its two
    // UTF-8 bytes %C3%BC.
    EXPECT_EQ(rumoserver::PercentEncoded("QVR_hall_USB_pts/3_1 ü"), "QVR_hall_USB_pts%2F3_1%20%C3%BC");
}

}  // namespace
