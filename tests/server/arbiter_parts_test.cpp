// The parts behind the arbiter's console: accounts and sessions, corrections of games,
// rounds of pairings, the audit trail; each kept in the database across a restart.
#include <algorithm>
#include <gtest/gtest.h>
#include <latch>
#include <sstream>
#include <thread>
#include <vector>

#include "library/fen.h"
#include "server/arbiters/arbiter_command.h"
#include "server/arbiters/arbiters.h"
#include "server/arbiters/audit_trail.h"
#include "server/arbiters/login_queue.h"
#include "server/games/rounds.h"
#include "tests/server/keeper_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tools/common/pdn_reader.h"

namespace {

using namespace keepertest;

// A database file in a folder of its own.
class DatabaseFile : public ::testing::Test {
protected:
    // Every connection opened through Open uses this one file, so a part opened later reads what
    // an earlier one wrote.
    std::string Path() const { return (dir / "server.db").string(); }
    // Opens `part` on a connection of its own, as a server started anew would.
    template <typename Part>
    bool Open(Part& part, std::string& error) {
        // Each connection is kept in `connections` for the fixture's lifetime, so a part opened on
        // it may keep using it after Open returns.
        connections.push_back(std::make_unique<rumoserver::Database>());
        // The part is opened only if the database file opened; either failure leaves its message
        // in `error`.
        return connections.back()->Open(Path(), error) && part.Open(*connections.back(), error);
    }
    // Every byte the database keeps, its write-ahead log included.
    std::string AllBytes() const {
        std::string bytes;
        // Reads every file in the scratch folder, not only server.db, so text still held in the
        // log is searched as well.
        for (const auto& file : fs::directory_iterator(dir.Path())) bytes += testsupport::ReadFile(file.path());
        return bytes;
    }

    testsupport::ScratchFolder dir{"arbiter-parts"};
    std::vector<std::unique_ptr<rumoserver::Database>> connections;
    // The clock that each Arbiters here reads through its lambda; tests move it forward to expire
    // sessions and to sit out waits.
    double now = 1'800'000'000;
};

using ArbiterAccounts = DatabaseFile;

TEST_F(ArbiterAccounts, LoginGivesASessionThatEndsAfterAWorkingDayAndChangesNeedItsCsrfToken) {
    const std::string password = "Correct horse 42";
    {
        // This Arbiters is destroyed at the block's end; the one opened below stands for a
        // restarted server reading the same file.
        Arbiters arbiters([this] { return now; });
        std::string error;
        ASSERT_TRUE(Open(arbiters, error)) << error;
        ASSERT_TRUE(arbiters.Add("anna", password, error)) << error;
        // Refused in turn: a password judged too short, an empty name, a name holding a tab and a
        // name that is not valid UTF-8.
        EXPECT_FALSE(arbiters.Add("bob", "short", error));
        EXPECT_FALSE(arbiters.Add("", password, error));
        EXPECT_FALSE(arbiters.Add("tab\there", password, error));
        EXPECT_FALSE(arbiters.Add(std::string("\xC3\x28", 2), password, error)) << "not UTF-8";
    }
    // The password is nowhere in the database, only its Argon2id hash.
    const std::string bytes = AllBytes();
    // Searching the raw bytes shows the password was never written as plain text, and the Argon2id
    // prefix shows that a hash was.
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);

    Arbiters arbiters([this] { return now; });  // a restarted server
    std::string error;
    ASSERT_TRUE(Open(arbiters, error)) << error;
    // A wrong password and an unknown name both come back Refused, so the outcome does not tell
    // which of the two was wrong.
    EXPECT_EQ(arbiters.Login("anna", "wrong password", "10.0.0.5").kind, LoginOutcome::Kind::Refused);
    EXPECT_EQ(arbiters.Login("nobody", password, "10.0.0.5").kind, LoginOutcome::Kind::Refused);
    const LoginOutcome login = arbiters.Login("anna", password, "10.0.0.5");
    ASSERT_EQ(login.kind, LoginOutcome::Kind::LoggedIn);
    // The session token is 64 characters long.
    EXPECT_EQ(login.token.size(), 64u);
    EXPECT_EQ(AllBytes().find(login.token), std::string::npos) << "sessions are kept as hashes";
    const std::string csrf = login.session.csrf;

    // Each case pairs a session token and a CSRF token with the Authorization expected; in the
    // last the two are swapped, and the answer is NoSession rather than BadCsrf, so a missing
    // session is reported ahead of a bad CSRF token.
    struct Case {
        const char* name;
        std::string token, csrf;
        Authorization expected;
    };
    for (const Case& c : {Case{"session and token", login.token, csrf, Authorization::Allowed},
                          Case{"no session", "", csrf, Authorization::NoSession},
                          Case{"a made-up session", std::string(64, 'a'), csrf, Authorization::NoSession},
                          Case{"no CSRF token", login.token, "", Authorization::BadCsrf},
                          Case{"a wrong CSRF token", login.token, std::string(64, '0'), Authorization::BadCsrf},
                          Case{"the token for the session", csrf, login.token, Authorization::NoSession}}) {
        EXPECT_EQ(arbiters.Authorize(c.token, c.csrf), c.expected) << c.name;
    }
    // One second short of kSessionSeconds after login the session still holds; two seconds later,
    // one past the limit, it has expired.
    now += Arbiters::kSessionSeconds - 1;
    EXPECT_EQ(arbiters.Authorize(login.token, csrf), Authorization::Allowed);
    now += 2;
    EXPECT_EQ(arbiters.Authorize(login.token, csrf), Authorization::NoSession) << "expired";

    // A fresh login after expiry works; Logout ends only that token's session, and Remove ends the
    // removed arbiter's sessions and fails a second time for the same name.
    const LoginOutcome second = arbiters.Login("anna", password, "10.0.0.5");
    ASSERT_EQ(second.kind, LoginOutcome::Kind::LoggedIn);
    arbiters.Logout(second.token);
    EXPECT_FALSE(arbiters.Session(second.token));
    const LoginOutcome third = arbiters.Login("anna", password, "10.0.0.5");
    ASSERT_TRUE(arbiters.Remove("anna", error)) << error;
    EXPECT_FALSE(arbiters.Session(third.token)) << "a removed arbiter's sessions end";
    EXPECT_FALSE(arbiters.Remove("anna", error));
}

TEST_F(ArbiterAccounts, WrongPasswordsInARowFromOneAddressAreSlowedDown) {
    Arbiters arbiters([this] { return now; });
    std::string error;
    ASSERT_TRUE(Open(arbiters, error)) << error;
    ASSERT_TRUE(arbiters.Add("anna", "the right one", error)) << error;
    for (int i = 0; i < Arbiters::kFreeTries; ++i)
        EXPECT_EQ(arbiters.Login("anna", "guess " + std::to_string(i), "10.0.0.9").kind, LoginOutcome::Kind::Refused);
    // Now even the right password must wait, and each further failure waits longer.
    LoginOutcome wait = arbiters.Login("anna", "the right one", "10.0.0.9");
    EXPECT_EQ(wait.kind, LoginOutcome::Kind::TooSoon);
    EXPECT_DOUBLE_EQ(wait.retryAfter, Arbiters::kFirstWait);
    EXPECT_EQ(arbiters.Login("anna", "the right one", "10.0.0.7").kind, LoginOutcome::Kind::LoggedIn)
        << "another address is not held up";
    double previous = 0;
    // Each round: a throwaway attempt reads the current wait, the clock moves just past it, a
    // wrong guess is heard and refused, and another throwaway reads the new wait, which must never
    // shrink nor pass kLongestWait; after eight rounds it has reached kLongestWait.
    for (int i = 0; i < 8; ++i) {
        now += arbiters.Login("anna", "x", "10.0.0.9").retryAfter + 0.01;
        wait = arbiters.Login("anna", "guess again", "10.0.0.9");
        ASSERT_EQ(wait.kind, LoginOutcome::Kind::Refused);
        const double retry = arbiters.Login("anna", "x", "10.0.0.9").retryAfter;
        EXPECT_GE(retry, previous);
        EXPECT_LE(retry, Arbiters::kLongestWait);
        previous = retry;
    }
    EXPECT_DOUBLE_EQ(previous, Arbiters::kLongestWait);
    // After waiting kLongestWait the right password is let in again from the address that was
    // slowed down.
    now += Arbiters::kLongestWait;
    EXPECT_EQ(arbiters.Login("anna", "the right one", "10.0.0.9").kind, LoginOutcome::Kind::LoggedIn);
}

TEST_F(ArbiterAccounts, WrongPasswordsForOneAccountFromManyAddressesSlowThatAccountDown) {
    Arbiters arbiters([this] { return now; });
    std::string error;
    ASSERT_TRUE(Open(arbiters, error)) << error;
    ASSERT_TRUE(arbiters.Add("anna", "the right one", error)) << error;
    ASSERT_TRUE(arbiters.Add("bob", "bob's right one", error)) << error;
    // One guess from each address, as a crowd or everyone behind one proxy would.
    for (int i = 0; i < Arbiters::kAccountFreeTries; ++i)
        EXPECT_EQ(arbiters.Login("anna", "guess", "10.0.2." + std::to_string(i)).kind, LoginOutcome::Kind::Refused);
    // The account's count holds back even a fresh address: it waits kFirstWait, and WaitBefore
    // reports that same wait without attempting a login.
    const LoginOutcome wait = arbiters.Login("anna", "the right one", "10.0.3.1");
    EXPECT_EQ(wait.kind, LoginOutcome::Kind::TooSoon) << "a fresh address waits for that account";
    EXPECT_DOUBLE_EQ(wait.retryAfter, Arbiters::kFirstWait);
    EXPECT_DOUBLE_EQ(arbiters.WaitBefore("anna", "10.0.3.1"), Arbiters::kFirstWait);
    EXPECT_EQ(arbiters.Login("bob", "bob's right one", "10.0.3.1").kind, LoginOutcome::Kind::LoggedIn)
        << "another account is not held up";
    // Once kFirstWait has passed the right password gets in, and that success resets anna's count,
    // so the next wrong guess is merely Refused and not delayed.
    now += Arbiters::kFirstWait;
    EXPECT_EQ(arbiters.Login("anna", "the right one", "10.0.3.1").kind, LoginOutcome::Kind::LoggedIn);
    EXPECT_EQ(arbiters.Login("anna", "guess", "10.0.3.2").kind, LoginOutcome::Kind::Refused)
        << "a login clears the account's count";
}

TEST_F(ArbiterAccounts, LoginsWaitInAShortQueueForTheirPasswordCheckAndPastItAreAskedToComeBack) {
    Arbiters arbiters([this] { return now; });
    std::string error;
    ASSERT_TRUE(Open(arbiters, error)) << error;
    ASSERT_TRUE(arbiters.Add("anna", "the right one", error)) << error;
    // Twelve logins are submitted against a queue that holds three waiting checks.
    constexpr int kLogins = 12;
    constexpr std::size_t kWaiting = 3;
    std::vector<LoginOutcome> outcomes(kLogins);
    // The latch counts one answer per login, so the test reads `outcomes` only after every
    // callback has filled its slot.
    std::latch answered(kLogins);
    {
        // The queue is destroyed at the block's end, after all twelve answers have come in.
        LoginQueue queue(arbiters, kWaiting);
        // Submitted at once: each hash takes a moment, so most find the queue full.
        for (int i = 0; i < kLogins; ++i) {
            // Only login 1 carries the right password; the rest guess, each from its own address,
            // so no single address is slowed down.
            const bool right = i == 1;
            queue.Submit("anna", right ? "the right one" : "guess", "10.0.1." + std::to_string(i),
                         [&, i](const LoginOutcome& outcome) {
                             outcomes[i] = outcome;
                             answered.count_down();
                         });
        }
        answered.wait();
    }
    const auto count = [&](LoginOutcome::Kind kind) {
        return std::count_if(outcomes.begin(), outcomes.end(), [&](const auto& o) { return o.kind == kind; });
    };
    // The first waited its turn rather than being turned away, and so did the right password behind it.
    EXPECT_EQ(outcomes[0].kind, LoginOutcome::Kind::Refused);
    EXPECT_EQ(outcomes[1].kind, LoginOutcome::Kind::LoggedIn);
    // With one check running and kWaiting queued, at least 12 - 1 - 3 = 8 logins must be turned
    // away as Busy.
    EXPECT_GE(count(LoginOutcome::Kind::Busy), kLogins - 1 - static_cast<int>(kWaiting))
        << "no more than the queue waits";
    // Apart from the single LoggedIn, every outcome is Refused or Busy: none is TooSoon and none
    // is lost.
    EXPECT_EQ(count(LoginOutcome::Kind::Refused) + count(LoginOutcome::Kind::Busy) + 1, kLogins);
    for (const auto& outcome : outcomes)
        if (outcome.kind == LoginOutcome::Kind::Busy) {
            // Each Busy answer gives the client a positive time after which to come back.
            EXPECT_GT(outcome.retryAfter, 0);
        }
    // A login turned away as busy is no failure: the right password gets in at once afterwards.
    EXPECT_EQ(arbiters.Login("anna", "the right one", "10.0.1.11").kind, LoginOutcome::Kind::LoggedIn);
}

TEST_F(ArbiterAccounts, TheCommandAsksForThePasswordTwice) {
    std::ostringstream out;
    // Two different entries make the command return 1 and print a message containing "differ"; two
    // matching entries make it return 0.
    std::istringstream differ("first password\nsecond password\n");
    EXPECT_EQ(AddArbiterCommand(Path(), "anna", differ, out), 1);
    EXPECT_NE(out.str().find("differ"), std::string::npos) << out.str();
    std::istringstream same("a good password\na good password\n");
    EXPECT_EQ(AddArbiterCommand(Path(), "anna", same, out), 0) << out.str();
    // The output stream, shared by both runs, is searched for the password as plain text.
    EXPECT_EQ(out.str().find("a good password"), std::string::npos) << "never echoed";
    // Opened after the command has written the account, and built without a clock of its own.
    Arbiters arbiters;
    std::string error;
    ASSERT_TRUE(Open(arbiters, error));
    EXPECT_EQ(arbiters.Login("anna", "a good password", "::1").kind, LoginOutcome::Kind::LoggedIn);
    // Removing by command succeeds once and returns 1 the second time, when the name is already
    // gone.
    EXPECT_EQ(RemoveArbiterCommand(Path(), "anna", out), 0);
    EXPECT_EQ(RemoveArbiterCommand(Path(), "anna", out), 1);
    // Names shows the removal that the command made through its own connection.
    EXPECT_TRUE(arbiters.Names().empty());
}

using Rounds_ = DatabaseFile;

TEST_F(Rounds_, AFileIsCheckedWholeAndEveryBadLineNamed) {
    // The boards the hall knows; a file may name a board by its full name or in the short form
    // ttyUSB0:1, which stands for the first one, as the duplicate-board line below shows.
    const std::vector<std::string> boards = {"QVR_HALL3_serialbus_ttyUSB0_1", "QVR_HALL3_serialbus_ttyUSB0_2",
                                             "QVR_HALL3_serialbus_ttyUSB0_3", "QVR_HALL3_serialbus_ttyUSB0_4"};
    std::vector<Pairing> pairings;
    const std::string bad = "board,table,white,black,event,round\n"
                            "ttyUSB0:1,1,A,B\n"
                            "ttyUSB0:9,2,C,D\n"                      // unknown board
                            "ttyUSB0:2,3,,D\n"                       // missing player
                            "ttyUSB0:3,1,E,F\n"                      // duplicate table
                            "ttyUSB0:3,4,E\n"                        // wrong column count
                            "ttyUSB0:3,5,\xFF\xFE,F\n"               // not UTF-8
                            "QVR_HALL3_serialbus_ttyUSB0_1,6,G,H\n"  // duplicate board
                            "ttyUSB0:4,7,G,H,Open,7\n";              // another round
    // CheckPairings checks the whole text against the round being applied, "2", and the known
    // boards, returning every problem found.
    const auto problems = CheckPairings(bad, "2", boards, pairings);
    std::vector<std::pair<int, std::string>> found;
    // Only the line and the first twelve characters of each reason are compared, so wording past
    // them may change freely.
    for (const auto& problem : problems) found.emplace_back(problem.line, problem.reason.substr(0, 12));
    EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{{3, "unknown boar"},
                                                               {4, "missing play"},
                                                               {5, "duplicate ta"},
                                                               {6, "wrong column"},
                                                               {7, "not UTF-8"},
                                                               {8, "duplicate bo"},
                                                               {9, "round 7 in a"}}));
    EXPECT_TRUE(pairings.empty()) << "nothing of a bad file is used";

    // Also refused: a file one byte over kMaxPairingsFile, a round name carrying other text, and a
    // file holding no pairing, only a comment line.
    EXPECT_FALSE(CheckPairings(std::string(kMaxPairingsFile + 1, 'x'), "2", boards, pairings).empty());
    EXPECT_FALSE(CheckPairings("ttyUSB0:1,1,A,B\n", "2; DROP TABLE", boards, pairings).empty());
    EXPECT_FALSE(CheckPairings("# nothing\n", "2", boards, pairings).empty());

    // Names with markup, quotes and SQL are kept as they stand, through the database too.
    const std::string good = "ttyUSB0:1,1,\"<b>Vries</b>, J.\",\"O'Neil\"\"); DROP TABLE games;--\",Open\n"
                             "QVR_HALL3_serialbus_ttyUSB0_2,2,C,D\n";
    ASSERT_TRUE(CheckPairings(good, "2", boards, pairings).empty());
    {
        Rounds rounds;
        std::string error;
        ASSERT_TRUE(Open(rounds, error)) << error;
        // Apply stores the round with its text and the checked pairings; the block ends so the
        // Rounds below reads them back as a restarted server would.
        ASSERT_TRUE(rounds.Apply("2", good, pairings));
        EXPECT_EQ(rounds.CurrentRound(), "2");
    }
    Rounds rounds;
    std::string error;
    ASSERT_TRUE(Open(rounds, error)) << error;
    EXPECT_EQ(rounds.CurrentRound(), "2");
    // Find takes the full board name, although the file named this board as ttyUSB0:1.
    const auto pairing = rounds.Current().Find("QVR_HALL3_serialbus_ttyUSB0_1");
    ASSERT_TRUE(pairing);
    EXPECT_EQ(pairing->white, "<b>Vries</b>, J.");
    EXPECT_EQ(pairing->black, "O'Neil\"); DROP TABLE games;--");
    // The pairing carries the round being applied, "2"; this line gave only an event, Open, and no
    // round.
    EXPECT_EQ(pairing->round, "2");
    EXPECT_EQ(rounds.Names(), std::vector<std::string>{"2"});
}

using Audit = DatabaseFile;

TEST_F(Audit, EveryActionIsKeptAndExportedAsCsv) {
    {
        AuditTrail trail;
        std::string error;
        ASSERT_TRUE(Open(trail, error)) << error;
        // The entry's fields: a leading 0, the time, arbiter, board, action, then the PDN before
        // and after.
        ASSERT_TRUE(trail.Add({0, now, "anna", "B1", "result 2-0", "[Result \"*\"]\n", "[Result \"2-0\"]\n"}));
        // A minute later, an entry with a comma and quotes in the arbiter's name and an action
        // starting with '=', to test quoting in the export.
        ASSERT_TRUE(trail.Add({0, now + 60, "bob, \"the\" arbiter", "B2", "=HYPERLINK(\"x\")", "", ""}));
    }
    AuditTrail trail;
    std::string error;
    ASSERT_TRUE(Open(trail, error)) << error;
    // The later entry, bob's, comes back at index 0.
    const auto entries = trail.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].arbiter, "bob, \"the\" arbiter") << "newest first";
    EXPECT_EQ(entries[1].after, "[Result \"2-0\"]\n");
    const std::string csv = AuditCsv(entries);
    // Records end in CRLF, so the header row is everything before the first CR.
    EXPECT_EQ(csv.substr(0, csv.find('\r')), "time (UTC),arbiter,board,action,before,after");
    // A field holding a comma or a quote is wrapped in quotes with inner quotes doubled, and an
    // action starting with '=' gets a leading apostrophe.
    EXPECT_NE(csv.find("\"bob, \"\"the\"\" arbiter\",B2,\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos) << csv;
    // A field's line ends go as " | ", so that every record is one line.
    EXPECT_NE(csv.find(UtcTime(now) + ",anna,B1,result 2-0,\"[Result \"\"*\"\"]\",\"[Result \"\"2-0\"\"]\"\r\n"),
              std::string::npos)
        << csv;
}

// A board playing from the start position: the codes of its moves so far.
class Corrections : public Keeper {
protected:
    // Applies `moves`, as from and to squares with `captured` squares removed, to the current
    // position, appends the codes that turn the old position into the new one, and reports the
    // whole stream from its start.
    void Play(std::initializer_list<std::pair<int, int>> moves, std::initializer_list<int> captured = {}) {
        const std::string next = After(position, moves, captured);
        codes += CodesBetween(position, next);
        position = next;
        Report("@0:", codes);
    }
    // The stream begins with the codes that set the start position up on an empty board.
    std::string codes = CodesBetween(kEmptyPosition, kStartPosition);
    std::string position = kStartPosition;
};

TEST_F(Corrections, ResultTakeBackAndPositionAreCheckedStoredAndSurviveARestart) {
    // The first report holds the start position only.
    Report("@0:", codes);
    // 32-28, 19-23, then 28x19 taking 23 and 14x23 taking 19.
    Play({{32, 28}});
    Play({{19, 23}});
    Play({{28, 19}}, {23});
    Play({{14, 23}}, {19});
    Wait(4);
    ASSERT_EQ(Moves(), "32-28 19-23 28x19 14x23 ");

    // Refused corrections change nothing.
    const std::string pdn = Board().pdn;
    // Each refusal must leave the board's PDN exactly as it was: results not of the accepted form,
    // an unknown board, taking back five of four plies or none at all, and positions the keeper
    // rejects, one of them 201 characters long.
    for (const Correction& refused :
         {keeper->SetResult("B1", "1-0"), keeper->SetResult("B1", "2-0; DROP TABLE games"),
          keeper->SetResult("nowhere", "2-0"), keeper->TakeBack("B1", 5), keeper->TakeBack("B1", 0),
          keeper->SetPosition("B1", "W:W31,32:B1,2,60"), keeper->SetPosition("B1", std::string(201, 'W')),
          keeper->SetPosition("B1", "B:W31:B1,48"), keeper->SetPosition("B1", std::string(50, 'P')),
          keeper->SetPosition("B1", "W:W3:B40")}) {
        EXPECT_FALSE(refused.error.empty());
        EXPECT_EQ(Board().pdn, pdn);
    }
    // Refusals open no new game record.
    EXPECT_EQ(store->Games().size(), 1u);

    // "1-1" is accepted; the correction returns the PDN before and after, and the result shows on
    // the board, in the all-games export and in PDN that read_pdn parses back.
    Correction result = keeper->SetResult("B1", "1-1");
    ASSERT_EQ(result.error, "");
    EXPECT_NE(result.before.find("[Result \"*\"]"), std::string::npos);
    EXPECT_NE(result.after.find("[Result \"1-1\"]"), std::string::npos);
    EXPECT_EQ(Board().result, "1-1");
    EXPECT_NE(view.AllGamesPdn().find("[Result \"1-1\"]"), std::string::npos);
    EXPECT_EQ(rumo_tools::read_pdn(Board().pdn).front().result, "1-1");

    // 14x23 was wrong: taken back, and the players put the man back and play 13-19 instead.
    ASSERT_EQ(keeper->TakeBack("B1", 1).error, "");
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 ");
    EXPECT_TRUE(Board().unexplained) << "the board still shows the move taken back";
    // The position after 28x19 is rebuilt, and the codes that turn the board from after 14x23 back
    // to it are reported, as the players putting the man back would make them.
    position = After(After(kStartPosition, {{32, 28}, {19, 23}}), {{28, 19}}, {23});
    codes += CodesBetween(After(position, {{14, 23}}, {19}), position);
    Report("@0:", codes);
    // 13x24 takes 19, the same man that 14x23 had taken.
    Play({{13, 24}}, {19});
    Play({{33, 28}});
    Wait(4);
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 13x24 33-28 ") << Board().pdn;

    // Opening again on the same store stands for a restart; the moves and the corrected result are
    // read back.
    Open();  // killed and started again
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 13x24 33-28 ");
    EXPECT_EQ(Board().result, "1-1");

    // A piece knocked over: the arbiter sets the position as it stands on the board.
    const std::string fixed = After(position, {{40, 34}});
    ASSERT_EQ(keeper->SetPosition("B1", fixed).error, "");
    EXPECT_EQ(Board().start, fixed);
    EXPECT_EQ(Moves(), "");
    Open();
    EXPECT_EQ(Board().start, fixed);
    EXPECT_EQ(Board().result, "1-1");
    EXPECT_EQ(store->Games().size(), 1u);
}

// The arbiter sets a position with black to move: the game goes on with black's move, its PDN says
// so in the FEN tag, and so it stays after a restart.
TEST_F(Corrections, APositionWithBlackToMoveGoesOnWithBlacksMove) {
    Report("@0:", codes);
    Play({{32, 28}});
    Wait(4);
    ASSERT_EQ(Moves(), "32-28 ");
    // The position after 19-23 and 28x19 from here, which leaves black to move.
    const std::string set = After(position, {{19, 23}, {28, 19}}, {23});  // as the board shall stand
    // The position goes in as FEN built with black to move.
    ASSERT_EQ(keeper->SetPosition("B1", dam::write_fen(ToRules(set, false), "[", "]")).error, "");
    EXPECT_EQ(Board().start, set);
    EXPECT_FALSE(Board().whiteStarts);
    EXPECT_NE(Board().pdn.find("[FEN \"B:"), std::string::npos) << Board().pdn;
    // The players set the board so and black moves: 13x24.
    codes += CodesBetween(position, set);
    position = set;
    Report("@0:", codes);
    Play({{13, 24}}, {19});
    Play({{34, 30}});
    Wait(4);
    // Moves count from the set position, beginning with black's 13x24.
    EXPECT_EQ(Moves(), "13x24 34-30 ") << Board().pdn;
    EXPECT_FALSE(Board().unexplained);
    Open();
    EXPECT_EQ(Moves(), "13x24 34-30 ");
    EXPECT_NE(Board().pdn.find("[FEN \"B:"), std::string::npos) << Board().pdn;
}

TEST_F(Corrections, AnEndedGameLeavesTheBoardToTheNextAndANewGameBeginsWhenAsked) {
    Report("@0:", codes);
    Play({{32, 28}});
    Play({{19, 23}});
    Wait(4);
    // After the result 2-0, EndGame stops the game, and a result set afterwards is refused.
    ASSERT_EQ(keeper->SetResult("B1", "2-0").error, "");
    ASSERT_EQ(keeper->EndGame("B1").error, "");
    EXPECT_FALSE(Board().gameRunning);
    EXPECT_NE(keeper->SetResult("B1", "0-2").error, "") << "no game to set a result for";
    // Further reports of the same final position start no new game.
    Wait(5);
    EXPECT_FALSE(Board().gameRunning) << "the final position is no new game";
    // The ended game is stored once, finished with its result, and its moves still appear in the
    // all-games export.
    const auto games = store->Games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(games[0].finished);
    EXPECT_EQ(games[0].result, "2-0");
    EXPECT_NE(view.AllGamesPdn().find("32-28"), std::string::npos);

    // StartGame begins a new game from the position the board now shows.
    ASSERT_EQ(keeper->StartGame("B1").error, "");
    EXPECT_TRUE(Board().gameRunning);
    EXPECT_EQ(Board().start, position);
    Play({{28, 19}}, {23});
    Wait(4);
    EXPECT_EQ(Moves(), "28x19 ");
}

TEST_F(Keeper, AGameSeenFirstUnderWayBeginsAtTheStartOnlyWhenASingleLineLeadsThere) {
    struct Case {
        const char* name;
        std::string seen;  // where the hall program finds the board, white to move
        std::string next;  // white's next move from there
        // The moves expected once `next` has been played; fromStart tells whether the game should
        // begin at the initial position.
        std::string moves;
        bool fromStart;
    };
    // Eight plies in which each move makes room for the next: one order only.
    const std::string chain =
        After(kStartPosition, {{32, 28}, {18, 23}, {37, 32}, {12, 18}, {41, 37}, {7, 12}, {46, 41}, {1, 7}});
    // Two more moves that meet nothing: they may have come anywhere in the line.
    const std::string tenth = After(chain, {{31, 27}, {20, 24}});
    // In the first case ten plies reach the seen position in many orders, so the game starts there
    // with a note of the ten plies; in the second only one order reaches it, so the eight plies
    // are rebuilt from the start.
    const std::vector<Case> cases = {
        {"many orders", tenth, "27-22", "27-22 ", false},
        {"a single line", chain, "31-27", "32-28 18-23 37-32 12-18 41-37 7-12 46-41 1-7 31-27 ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's game so that each case begins a game of its own.
        if (Board().gameRunning) {
            ASSERT_EQ(keeper->EndGame("B1").error, "");
        }
        // The hall program starts under way; its first dump comes in pieces.
        const std::string dump = CodesBetween(kEmptyPosition, c.seen);
        Report("#", "");
        Report("@0:", dump.substr(0, 30));
        // The full dump follows the partial one reported just before it.
        Report("@0:", dump);
        Wait(1);
        ASSERT_TRUE(Board().gameRunning) << "no need to wait for librumo's stable time";
        EXPECT_EQ(Board().start, c.fromStart ? kStartPosition : c.seen);
        // The PDN carries the note of ten plies only when the game does not begin at the start.
        EXPECT_EQ(Board().pdn.find("10 plies were played before this position") != std::string::npos, !c.fromStart)
            << Board().pdn;
        // The squares are read from the move text: "27-22" gives 27 from its first characters and
        // 22 from the fourth on.
        const int from = std::stoi(c.next), to = std::stoi(c.next.substr(3));
        const std::string next = After(c.seen, {{from, to}});
        // White's move is appended to the whole dump, so the keeper sees the full history again
        // with that move at its end.
        Report("@0:", dump + CodesBetween(c.seen, next));
        Wait(4);
        EXPECT_EQ(Moves(), c.moves) << Board().pdn;
        // The last position kept is the one after white's move.
        EXPECT_EQ(Board().positions.back(), next);
        EXPECT_FALSE(Board().unexplained);
    }
    // Two games are stored, one for each case.
    EXPECT_EQ(store->Games().size(), 2u);
}

}  // namespace
