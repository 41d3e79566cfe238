// The arbiter's console on a running rumo-server: driven in headless chromium as an
// arbiter would use it, and attacked over HTTP as a stranger on the hall network might.
// A hand-spoken hall program feeds the boards over the enciphered line.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sqlite3.h>
#include <string>
#include <thread>

#include "library/fen.h"
#include "platform/tcp_client.h"
#include "server/games/board_codes.h"
#include "tests/support/board_positions.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/headless_browser.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/wire_client.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using rumoserver::CodesBetween;
using rumoserver::kEmptyPosition;
using rumoserver::kStartPosition;
using testsupport::After;
using testsupport::Eventually;
using testsupport::Form;
using testsupport::HttpClient;
using testsupport::ReadFile;
namespace fs = std::filesystem;

// The numbers in these names match the board column of the round CSVs below: ttyUSB0:1 addresses
// kBoard, and ttyUSB0:2 addresses kOther.
const std::string kBoard = "QVR_hall_serialbus_ttyUSB0_1";
const std::string kOther = "QVR_hall_serialbus_ttyUSB0_2";
// A board the hall program finds four moves into a game that two orders of moves reach.
const std::string kLate = "QVR_hall_serialbus_ttyUSB0_3";
// Both 33-28 18-22 38-33 12-18 and 32-28 18-22 38-32 12-18 end with white men on 28 and 31-50
// except 38, and black's men moved from 18 and 12 to 22 and 18. That makes the two move orders the
// tests enter both valid.
const std::string kTransposed = After(kStartPosition, {{33, 28}, {18, 22}, {38, 33}, {12, 18}});
// The apostrophe and spaces pass through SetUp's shell line because the password sits inside
// double quotes there. The last test searches the log and the database files for this exact text.
const std::string kPassword = "arbiter's secret 7";

// rumo-server with an arbiter, a hall program that has played four moves on one board, and a
// second board standing in the start position.
class ArbiterConsole : public ::testing::Test {
protected:
    void SetUp() override {
        // The arbiter is added by running the server binary itself with --add-arbiter before any
        // server is started, with the password given twice on standard input. A non-zero exit
        // stops the test with the tool's output.
        const auto added = testsupport::RunCommand("printf '%s\\n%s\\n' \"" + kPassword + "\" \"" + kPassword +
                                                   "\" | " + RumoServerProcess::BinaryPath() + " --db " +
                                                   (dir / "games.db").string() + " --add-arbiter anna");
        ASSERT_EQ(added.status, 0) << added.output;
        StartServer();
        position = kStartPosition;
        // codes is the whole sequence of board codes from an empty board. Each Play appends to it,
        // and the full sequence is resent from @0 every time.
        codes = CodesBetween(kEmptyPosition, kStartPosition);
        hall->Send("320 OBJECTUPDATE MERK.[boards]." + kBoard);
        hall->Send("320 OBJECTUPDATE MERK.[boards]." + kOther);
        // kOther gets only the codes that set up the pieces, so its game stays in the start
        // position.
        hall->Send("320 OBJECTUPDATE " + kOther + ".sequence=@0:" + codes);
        // Four plies: 32-28, 19-23, then 28x19 taking 23, and 14x23 taking 19.
        Play({{32, 28}});
        Play({{19, 23}});
        Play({{28, 19}}, {23});
        Play({{14, 23}}, {19});
        // Waiting for the last capture in the PDN means every test begins with all four plies
        // recorded by the server.
        ASSERT_TRUE(Eventually([&] { return Pdn().find("14x23") != std::string::npos; }, 30s)) << Pdn();
    }
    void TearDown() override { server.reset(); }
    void StartServer() {
        server = std::make_unique<RumoServerProcess>();
        // On the first call both ports are 0. Afterwards the ports the first server reported are
        // passed again, so a restarted server answers where earlier clients and the session cookie
        // point.
        ASSERT_TRUE(server->Start(port, {"--library", std::string(RUMO_BINARY_DIR) + "/library/librumo.so", "--db",
                                         (dir / "games.db").string(), "--http", std::to_string(webPort), "--http-bind",
                                         "127.0.0.1", "--log", (dir / "server.log").string()}));
        port = server->Port();
        webPort = server->WebPort();
        // Every start needs a new hall connection that logs in again; the old one belonged to the
        // process that was killed.
        hall = std::make_unique<systemtest::WireClient>();
        ASSERT_TRUE(hall->Connect(port));
        ASSERT_TRUE(hall->LogIn());
    }
    void Play(std::initializer_list<std::pair<int, int>> moves, std::initializer_list<int> captured = {}) {
        // Only the codes between the old and the new position are appended. The board is then
        // resent as one sequence from @0.
        const std::string next = After(position, moves, captured);
        codes += CodesBetween(position, next);
        position = next;
        hall->Send("320 OBJECTUPDATE " + kBoard + ".sequence=@0:" + codes);
    }
    // The late board comes, and its game begins where it was seen.
    void AddLateBoard() {
        hall->Send("320 OBJECTUPDATE MERK.[boards]." + kLate);
        // The codes go straight from an empty board to kTransposed, so the server first sees these
        // pieces in mid-game, with no moves between.
        hall->Send("320 OBJECTUPDATE " + kLate + ".sequence=@0:" + CodesBetween(kEmptyPosition, kTransposed));
    }
    json BoardOf(const std::string& name) const {
        const auto reply = Web().Get("/api/board/" + name);
        // With allow_exceptions false, text that cannot be parsed gives a discarded value instead
        // of throwing, and no reply gives a null json.
        return reply ? json::parse(reply->body, nullptr, false) : json();
    }
    // A fresh client per call, and each request runs on its own connection.
    HttpClient Web() const { return HttpClient("127.0.0.1", webPort); }
    std::string Pdn() const {
        const auto reply = Web().Get("/games.pdn");
        return reply ? reply->body : "";
    }
    json PublicBoard(const std::string& name) const {
        const auto reply = Web().Get("/api/boards");
        if (!reply) return {};
        // Picks the named board from the public list. No answer or no match gives an empty json.
        for (const json& board : json::parse(reply->body, nullptr, false))
            if (board.value("name", "") == name) return board;
        return {};
    }
    // A session: its cookie header and its CSRF token.
    std::pair<std::string, std::string> LogIn() const {
        const auto reply = Web().Request("POST", "/arbiter/login", Form({{"name", "anna"}, {"password", kPassword}}),
                                         {{"Content-Type", "application/x-www-form-urlencoded"}});
        if (!reply || reply->status != 200) return {};
        // Set-Cookie is cut at its first ';', so only name=value is kept and attributes such as
        // HttpOnly are dropped.
        const std::string cookie = reply->Header("set-cookie").substr(0, reply->Header("set-cookie").find(';'));
        const auto session = Web().Get("/arbiter/api/session", {{"Cookie", cookie}});
        // The CSRF token is read from the session endpoint using the new cookie. When the login is
        // refused, both strings come back empty.
        return {cookie, session ? json::parse(session->body, nullptr, false).value("csrf", "") : ""};
    }

    // Kept when a test fails, so the log, the database and the screenshots can be looked at.
    // Declared first, it is destroyed after the server member.
    const testsupport::ScratchFolder dir{"arbiter-console", testsupport::ScratchFolder::WhenFailed::Keep};
    std::unique_ptr<RumoServerProcess> server;
    int port = 0, webPort = 0;
    std::unique_ptr<systemtest::WireClient> hall;
    // position is the board as the hall program last showed it; codes is the sequence that
    // produced it.
    std::string position, codes;
};

TEST_F(ArbiterConsole, AnArbiterCorrectsGamesAndUploadsARoundInTheBrowser) {
    // Skipped rather than failed where chromium is missing.
    if (!HeadlessBrowser::Available()) GTEST_SKIP() << "chromium is not installed";
    HeadlessBrowser browser;
    const std::string site = "http://127.0.0.1:" + std::to_string(webPort);
    ASSERT_TRUE(browser.Open(site + "/arbiter"));
    // is keeps evaluating an expression for up to 15 seconds until it gives exactly true.
    auto is = [&](const std::string& expression) {
        return Eventually([&] { return browser.Evaluate(expression) == json(true); }, 15s);
    };
    // run wraps a script in a function that is called at once, so its const names do not clash
    // with those of earlier calls.
    auto run = [&](const std::string& script) { browser.Evaluate("(() => {" + script + "})()"); };

    // Without a session the console leads to the login, which warns that the password goes in clear.
    ASSERT_TRUE(is("location.pathname === '/arbiter/login'"));
    EXPECT_TRUE(is("!document.getElementById('clear').hidden"));
    run("const f = document.getElementById('login'); f.name.value = 'anna'; f.password.value = 'wrong one';"
        "f.requestSubmit();");
    EXPECT_TRUE(is("document.getElementById('message').textContent.includes('wrong name or password')"));
    run("const f = document.getElementById('login'); f.password.value = " + json(kPassword).dump() +
        "; f.requestSubmit();");
    // Two cards, kBoard and kOther; kLate is announced later.
    ASSERT_TRUE(is("location.pathname === '/arbiter' && document.querySelectorAll('.card').length === 2"));

    const std::string card = "document.querySelector('.card[data-name=\"" + kBoard + "\"]')";
    // A result.
    run(card + ".querySelector('.result-choice').value = '1-1';" + card +
        ".querySelectorAll('.controls button')[0].click();");
    // The result from the first control button must reach both the public board list and the PDN's
    // Result tag.
    EXPECT_TRUE(Eventually([&] { return PublicBoard(kBoard).value("result", "") == "1-1"; }, 15s));
    EXPECT_NE(Pdn().find("[Result \"1-1\"]"), std::string::npos);

    // A move taken back: 14x23 goes.
    run(card + ".querySelectorAll('.controls button')[1].click();");
    // The second button takes back one ply: 14x23 leaves the PDN while 28x19, the ply before it,
    // stays.
    EXPECT_TRUE(Eventually([&] { return Pdn().find("14x23") == std::string::npos; }, 15s)) << Pdn();
    EXPECT_NE(Pdn().find("28x19"), std::string::npos);

    // A position set by clicking the diagram: the man on 33 off (four clicks), a white man on 29.
    run(card + ".querySelectorAll('.controls button')[2].click();");
    ASSERT_TRUE(is("!document.getElementById('editor').hidden"));
    // The cells are indexed from 0, so cells[32] is square 33 and cells[28] is square 29.
    run("const cells = document.getElementById('editor-diagram').cells;"
        "for (let i = 0; i < 4; ++i) cells[32].click(); cells[28].click();"
        "document.getElementById('editor-set').click();");
    // The 50-letter position is indexed from 0 too: index 32 is square 33, and 'P' is the letter
    // of a white man.
    std::string set = position;
    set[32] = '.';
    set[28] = 'P';
    EXPECT_TRUE(Eventually(
        [&] {
            const auto reply = Web().Get("/api/board/" + kBoard);
            return reply && json::parse(reply->body, nullptr, false).value("start", "") == set;
        },
        15s));

    // A game seen first under way: the arbiter types its first moves from the scoresheet.
    AddLateBoard();
    const std::string late = "document.querySelector('.card[data-name=\"" + kLate + "\"]')";
    // Only the board first seen in mid-game offers the first-moves entry.
    ASSERT_TRUE(is(late + " && !" + late + ".querySelector('.first-moves').hidden"));
    EXPECT_TRUE(is("document.querySelector('.card[data-name=\"" + kOther + "\"] .first-moves').hidden"))
        << "a game from the start has its first moves";
    // Three plies do not reach kTransposed, so the server refuses them with a message. The
    // four-ply entry does reach it, and the board's start becomes the start position, which hides
    // the entry again.
    run(late + ".querySelector('.first-moves input').value = '1. 33-28 18-22 2. 38-33';" + late +
        ".querySelector('.first-moves button').click();");
    EXPECT_TRUE(is("document.getElementById('message').textContent.includes('not where the game began')"));
    run(late + ".querySelector('.first-moves input').value = '1. 33-28 18-22 2. 38-33 12-18';" + late +
        ".querySelector('.first-moves button').click();");
    EXPECT_TRUE(Eventually([&] { return BoardOf(kLate).value("start", "") == kStartPosition; }, 15s));
    EXPECT_TRUE(is(late + ".querySelector('.first-moves').hidden"));

    // Pairings: a file with errors shows each and changes nothing; then a good one becomes the round.
    const std::string upload = "const f = document.getElementById('round'); f.round.value = '2';"
                               "const t = new DataTransfer(); t.items.add(new File([%CSV%], 'round.csv'));"
                               "f.file.files = t.files; f.requestSubmit();";
    auto uploadCsv = [&](const std::string& csv) {
        std::string script = upload;
        script.replace(script.find("%CSV%"), 5, json(csv).dump());
        run(script);
    };
    uploadCsv("board,table,white,black\nttyUSB0:9,1,A,B\nttyUSB0:1,2,,B\n");
    EXPECT_TRUE(is("document.querySelectorAll('#problems li').length === 2"));
    EXPECT_EQ(browser.Evaluate("[...document.querySelectorAll('#problems li')].map(l => l.textContent).join('|')"),
              json("line 2: unknown board ttyUSB0:9|line 3: missing player: white"));
    EXPECT_EQ(PublicBoard(kBoard).value("white", ""), "");
    // The name carries markup, a comma, quotes and SQL text, and it must come back byte for byte.
    const std::string white = "<b>Vries</b>, J. \"O'Neil\"; DROP TABLE games;--";
    // Inside a quoted CSV field a doubled quote stands for one, so the first field reads exactly
    // as white above.
    uploadCsv("ttyUSB0:1,1,\"<b>Vries</b>, J. \"\"O'Neil\"\"; DROP TABLE games;--\",A. Smit,Open\n"
              "ttyUSB0:2,2,C,D,Open\n");
    EXPECT_TRUE(is("document.getElementById('current-round').textContent === '2'"));
    EXPECT_TRUE(Eventually([&] { return PublicBoard(kBoard).value("white", "") == white; }, 15s));
    EXPECT_NE(Pdn().find("[Round \"2\"]"), std::string::npos);
    // The public page shows the name as text: no element comes out of it.
    HeadlessBrowser spectator;
    ASSERT_TRUE(spectator.Open(site + "/"));
    EXPECT_TRUE(Eventually(
        [&] {
            return spectator.Evaluate(
                       "[...document.querySelectorAll('.card .white')].some(e => e.textContent.includes(" +
                       json(white).dump() + "))") == json(true);
        },
        15s));
    EXPECT_EQ(spectator.Evaluate("document.querySelectorAll('.card b').length"), json(0));

    browser.Evaluate("window.scrollTo(0, 0)");
    EXPECT_TRUE(browser.Screenshot(dir / "arbiter-console-desktop.png"));
    HeadlessBrowser tablet;
    // A 768 by 1024 window. Once logged in it shows three cards, kLate included, and the page must
    // be no wider than the window.
    ASSERT_TRUE(tablet.Open(site + "/arbiter/login", 768, 1024));
    // Open() returns while the first page may still be loading.
    ASSERT_TRUE(Eventually(
        [&] {
            return tablet.Evaluate("location.pathname === '/arbiter/login' && document.readyState === 'complete'") ==
                   json(true);
        },
        15s));
    tablet.Evaluate("(() => { const f = document.getElementById('login'); f.name.value = 'anna';"
                    "f.password.value = " +
                    json(kPassword).dump() + "; f.requestSubmit(); })()");
    ASSERT_TRUE(Eventually(
        [&] { return tablet.Evaluate("document.querySelectorAll('.card').length === 3") == json(true); }, 15s));
    EXPECT_EQ(tablet.Evaluate("document.documentElement.scrollWidth <= 768"), json(true)) << "no sideways scrolling";
    EXPECT_TRUE(tablet.Screenshot(dir / "arbiter-console-tablet.png"));

    // Logged out, the session is gone.
    run("document.getElementById('logout').click();");
    EXPECT_TRUE(is("location.pathname === '/arbiter/login'"));
    // After logout, even loading /arbiter directly leads back to the login.
    browser.Evaluate("location.href = '/arbiter'");
    EXPECT_TRUE(is("location.pathname === '/arbiter/login'"));
}

TEST_F(ArbiterConsole, EveryChangeNeedsASessionAndItsTokenAndBadInputChangesNothing) {
    const auto [cookie, csrf] = LogIn();
    ASSERT_FALSE(cookie.empty());
    // The token must be 64 characters long.
    ASSERT_EQ(csrf.size(), 64u);
    const std::string pdn = Pdn();
    // Every route that changes something. Each one is tried with every bad credential below: 8
    // routes times 7 attempts, 56 requests.
    const std::map<std::string, std::map<std::string, std::string>> changes = {
        {"/arbiter/result", {{"board", kBoard}, {"result", "2-0"}}},
        {"/arbiter/takeback", {{"board", kBoard}, {"plies", "1"}}},
        {"/arbiter/position", {{"board", kBoard}, {"fen", "W:W31:B1"}}},
        {"/arbiter/firstmoves", {{"board", kBoard}, {"moves", "32-28 19-23"}}},
        {"/arbiter/end", {{"board", kBoard}}},
        {"/arbiter/newgame", {{"board", kBoard}}},
        {"/arbiter/round", {{"round", "3"}, {"csv", "ttyUSB0:1,1,A,B\n"}}},
        {"/arbiter/logout", {}},
    };
    const std::string form = "application/x-www-form-urlencoded";
    // The same session made old: its end moved into the past in the database.
    const auto [oldCookie, oldCsrf] = LogIn();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "games.db").string().c_str(), &db), SQLITE_OK);
        // The busy timeout lets this write wait up to five seconds while the running server holds
        // the database locked.
        sqlite3_busy_timeout(db, 5000);
        // Expires the second session by setting its expires column to 0 directly in the database.
        const std::string expire = "UPDATE arbiter_sessions SET expires=0 WHERE csrf='" + oldCsrf + "'";
        ASSERT_EQ(sqlite3_exec(db, expire.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    struct Attempt {
        const char* name;
        std::map<std::string, std::string> headers;
        bool withToken;
        std::string token;
        int status;
    };
    // The session is judged first: no session, an unknown one or an expired one gets 401 whatever
    // the token. A valid session with a missing, wrong or foreign token gets 403.
    const std::vector<Attempt> attempts = {
        {"no session", {{"Content-Type", form}}, true, csrf, 401},
        {"a made-up session",
         {{"Content-Type", form}, {"Cookie", "rumo_arbiter=" + std::string(64, 'f')}},
         true,
         csrf,
         401},
        {"an expired session", {{"Content-Type", form}, {"Cookie", oldCookie}}, true, oldCsrf, 401},
        {"no CSRF token", {{"Content-Type", form}, {"Cookie", cookie}}, false, "", 403},
        {"a wrong CSRF token", {{"Content-Type", form}, {"Cookie", cookie}}, true, std::string(64, '0'), 403},
        {"another session's token", {{"Content-Type", form}, {"Cookie", cookie}}, true, oldCsrf, 403},
        // The token goes in its header, where the server reads it before the body.
        {"the token in the form only", {{"Content-Type", form}, {"Cookie", cookie}}, false, csrf, 403},
    };
    for (const auto& [path, fields] : changes)
        for (const Attempt& attempt : attempts) {
            auto sent = fields;
            auto headers = attempt.headers;
            // With withToken set, the token goes in the X-CSRF-Token header. With it unset but a
            // token given, the token goes only into the form field csrf, which must not count.
            if (attempt.withToken) headers["X-CSRF-Token"] = attempt.token;
            if (!attempt.withToken && !attempt.token.empty()) sent["csrf"] = attempt.token;
            const auto reply = Web().Request("POST", path, Form(sent), headers);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, attempt.status) << path << ": " << attempt.name;
        }
    // Every attempt was refused, the logout ones included, so the games' PDN must be unchanged.
    EXPECT_EQ(Pdn(), pdn) << "nothing changed";
    EXPECT_TRUE(LogIn().first.size() > 0) << "the session still works";

    // Malformed or oversize input: a clear error, and nothing changed.
    auto post = [&](const std::string& path, std::map<std::string, std::string> fields) {
        return Web().Request("POST", path, Form(fields),
                             {{"Content-Type", form}, {"Cookie", cookie}, {"X-CSRF-Token", csrf}});
    };
    // Each entry is bad in one way: an overlong FEN, a square 99, SQL text as a result, negative
    // plies, first moves for a board seen from the start, an overlong move list, markup as a board
    // name, and a control byte in the CSV. Each needs a 4xx status and a JSON error text.
    for (const auto& [path, fields] : std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
             {"/arbiter/position", {{"board", kBoard}, {"fen", std::string(300, 'W')}}},
             {"/arbiter/position", {{"board", kBoard}, {"fen", "W:W31,32:B1,2,99"}}},
             {"/arbiter/result", {{"board", kBoard}, {"result", "1-0' OR 1=1 --"}}},
             {"/arbiter/takeback", {{"board", kBoard}, {"plies", "-1"}}},
             {"/arbiter/firstmoves", {{"board", kBoard}, {"moves", "32-28 19-23"}}},
             {"/arbiter/firstmoves", {{"board", kBoard}, {"moves", std::string(5000, '1')}}},
             {"/arbiter/result", {{"board", "<script>alert(1)</script>"}, {"result", "2-0"}}},
             {"/arbiter/round", {{"round", "4"}, {"csv", "ttyUSB0:1,1,A\x01,B\n"}}},
         }) {
        const auto reply = post(path, fields);
        ASSERT_TRUE(reply);
        EXPECT_GE(reply->status, 400) << path;
        EXPECT_LT(reply->status, 500) << path;
        EXPECT_FALSE(json::parse(reply->body, nullptr, false).value("error", "").empty()) << reply->body;
    }
    // A body past the route's limit is refused from its length; the server may close before the client has
    // written it all, so the client may see no answer at all.
    const auto huge = post("/arbiter/round", {{"round", "4"}, {"csv", std::string(1 << 20, 'x')}});
    if (huge) {
        EXPECT_EQ(huge->status, 413);
    }
    // Who may send a body is known from the head: a stranger announcing 512 MiB gets its 401, and a session
    // without its token its 403, while the client has sent no byte of the body.
    for (const auto& [headers, status] : std::vector<std::pair<std::string, std::string>>{
             {"", "401"},
             {"Cookie: rumo_arbiter=" + std::string(64, 'f') + "\r\n", "401"},
             {"Cookie: " + cookie + "\r\n", "403"}}) {
        platform::TcpClient raw;
        ASSERT_TRUE(raw.Connect("127.0.0.1", webPort, 5000));
        // The head is written by hand with Content-Length 536870912 and no body ever follows, so
        // the status line can only come from the head.
        const std::string head = "POST /arbiter/round HTTP/1.1\r\nHost: x\r\nContent-Type: " + form +
                                 "\r\nContent-Length: 536870912\r\n" + headers + "\r\n";
        ASSERT_TRUE(raw.WriteAll(head.data(), head.size()));
        std::string line;
        ASSERT_TRUE(raw.ReadLine(line, 4096)) << headers;
        // 12 characters are "HTTP/1.1 " plus the three-digit status.
        EXPECT_EQ(line.substr(0, 12), "HTTP/1.1 " + status) << headers;
    }
    EXPECT_EQ(Pdn(), pdn);
    // Neither the refused requests nor the rejected CSVs may have set a round for the session.
    EXPECT_EQ(json::parse(Web().Get("/arbiter/api/session", {{"Cookie", cookie}})->body).value("round", ""), "")
        << "no round was made";

    // Guessing passwords is slowed down.
    int refused = 0, tooSoon = 0;
    std::string retryAfter;
    // Six wrong passwords: three must get 401, and three must get 429 with a Retry-After header.
    for (int i = 0; i < 6; ++i) {
        const auto reply = Web().Request("POST", "/arbiter/login", Form({{"name", "anna"}, {"password", "guess"}}),
                                         {{"Content-Type", form}});
        ASSERT_TRUE(reply);
        refused += reply->status == 401;
        if (reply->status == 429) {
            ++tooSoon;
            retryAfter = reply->Header("retry-after");
        }
    }
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(tooSoon, 3);
    EXPECT_FALSE(retryAfter.empty());
    // The password is in neither the log nor the database.
    EXPECT_EQ(ReadFile(dir / "server.log").find(kPassword), std::string::npos);
    std::string stored;
    // Every file in the scratch folder, the database included, is read raw and searched for the
    // password.
    for (const auto& file : fs::directory_iterator(dir.Path())) stored += ReadFile(file.path());
    EXPECT_EQ(stored.find(kPassword), std::string::npos);
}

TEST_F(ArbiterConsole, ThePagesComeOnlyFromTheirOwnPathsWithTheirPolicyAndAWindows1252RoundIsReadAsSuch) {
    const auto [cookie, csrf] = LogIn();
    ASSERT_FALSE(cookie.empty());
    struct Case {
        const char* path;
        int status;
        bool policy;  // with the console's Content-Security-Policy
    } cases[] = {
        {"/arbiter/login", 200, true},        {"/arbiter", 200, true},
        {"/arbiter/log", 200, true},          {"/static/arbiter_login.html", 404, false},
        {"/static/arbiter.html", 404, false}, {"/static/arbiter_log.html", 404, false},
        {"/static/hall.html", 404, false},    {"/static/arbiter.js", 200, false},
    };
    // Each page is served only from its own route. The same HTML under /static gives 404, and only
    // the routed pages carry the policy with frame-ancestors 'none'. arbiter.js does come from
    // /static, without the policy.
    for (const auto& c : cases) {
        const auto reply = Web().Get(c.path, {{"Cookie", cookie}});
        ASSERT_TRUE(reply) << c.path;
        EXPECT_EQ(reply->status, c.status) << c.path;
        EXPECT_EQ(reply->Header("content-security-policy").find("frame-ancestors 'none'") != std::string::npos,
                  c.policy)
            << c.path;
    }

    // The page sends a file's bytes as they are: these are Windows-1252.
    const auto reply = Web().Request(
        "POST", "/arbiter/round", Form({{"round", "6"}, {"csv", "ttyUSB0:1,1,M\xfcller,Dupr\xe9\nttyUSB0:2,2,C,D\n"}}),
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}, {"X-CSRF-Token", csrf}});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(json::parse(reply->body).value("windows1252", false), true) << reply->body;
    EXPECT_TRUE(Eventually([&] {
        const auto boards = Web().Get("/api/boards");
        return boards && boards->body.find("\"white\":\"M\xc3\xbcller\"") != std::string::npos &&
               boards->body.find("\"black\":\"Dupr\xc3\xa9\"") != std::string::npos;
    })) << Web().Get("/api/boards")->body;
    EXPECT_NE(ReadFile(dir / "server.log").find("are not UTF-8: read as Windows-1252"), std::string::npos);
}

// The console sets a position with black to move: the game goes on with black's move, and its PDN's
// FEN tag says so.
TEST_F(ArbiterConsole, APositionWithBlackToMoveGoesOnWithBlacksMove) {
    const auto [cookie, csrf] = LogIn();
    ASSERT_FALSE(cookie.empty());
    // White played 33-28 while the board was not read: the arbiter sets the position after it.
    const std::string set = After(position, {{33, 28}});
    // The test expects the FEN tag that results to begin with "B:", black to move.
    const std::string fen = dam::write_fen(rumoserver::ToRules(set, false));
    const auto reply = Web().Request(
        "POST", "/arbiter/position", Form({{"board", kBoard}, {"fen", fen}}),
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}, {"X-CSRF-Token", csrf}});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    // The hall program then shows the same 33-28, then black's 23x32 taking 28. That capture can
    // only follow the position set by the arbiter, not the four-ply game.
    Play({{33, 28}});
    Play({{23, 32}}, {28});
    ASSERT_TRUE(Eventually([&] { return Pdn().find("23x32") != std::string::npos; }, 30s)) << Pdn();
    EXPECT_NE(Pdn().find("[FEN \"B:"), std::string::npos) << Pdn();
    EXPECT_EQ(Pdn().find("14x23"), std::string::npos) << "the game goes on from the position set";
}

TEST_F(ArbiterConsole, ArbitersWorkOutlivesAKilledServer) {
    const auto [cookie, csrf] = LogIn();
    ASSERT_FALSE(cookie.empty());
    auto post = [&](const std::string& path, std::map<std::string, std::string> fields) {
        const auto reply = Web().Request(
            "POST", path, Form(fields),
            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}, {"X-CSRF-Token", csrf}});
        return reply ? reply->status : 0;
    };
    ASSERT_EQ(post("/arbiter/result", {{"board", kBoard}, {"result", "0-2"}}), 200);
    ASSERT_EQ(post("/arbiter/round", {{"round", "5"}, {"csv", "ttyUSB0:1,1,Anna,Bob,Open\nttyUSB0:2,2,C,D,Open\n"}}),
              200);
    // The hall program gets the new round's tables and players.
    auto sent = std::async(std::launch::async, [&] {
        std::string lines;
        for (int i = 0; i < 6; ++i) lines += hall->Read() + "\n";
        return lines;
    });
    if (sent.wait_for(15s) != std::future_status::ready) server->Kill();  // ends the read
    const std::string lines = sent.get();
    // Among those lines the server must send kBoard's new white player and kOther's table, each
    // under code 321.
    EXPECT_NE(lines.find("321 OBJECTUPDATE " + kBoard + ".whiteplayer=Anna"), std::string::npos) << lines;
    EXPECT_NE(lines.find("321 OBJECTUPDATE " + kOther + ".table=2"), std::string::npos) << lines;
    std::string set = position;
    set[32] = '.';
    // The position is posted as the 50-letter string, with the man on 33 removed.
    ASSERT_EQ(post("/arbiter/position", {{"board", kBoard}, {"fen", set}}), 200);
    const json board = PublicBoard(kBoard);
    const auto log = Web().Get("/arbiter/log.csv", {{"Cookie", cookie}});
    ASSERT_TRUE(log);
    ASSERT_EQ(log->status, 200);

    // Killed rather than stopped. The result, round, players, position and trail must all come
    // back from the database, and the old cookie must still open the log.
    server->Kill();
    StartServer();
    EXPECT_TRUE(Eventually([&] { return PublicBoard(kBoard).value("result", "") == "0-2"; }, 15s));
    const json again = PublicBoard(kBoard);
    EXPECT_EQ(again.value("white", ""), "Anna");
    EXPECT_EQ(again.value("round", ""), "5");
    const auto board1 = Web().Get("/api/board/" + kBoard);
    ASSERT_TRUE(board1);
    EXPECT_EQ(json::parse(board1->body, nullptr, false).value("start", ""), set);
    const auto logAgain = Web().Get("/arbiter/log.csv", {{"Cookie", cookie}});
    ASSERT_TRUE(logAgain);
    EXPECT_EQ(logAgain->body, log->body) << "the trail, and the session, survived";
    EXPECT_NE(log->body.find("round 5"), std::string::npos);
    EXPECT_NE(log->body.find("result 0-2"), std::string::npos);
}

TEST_F(ArbiterConsole, TheFirstMovesOfAGameSeenUnderWayComeFromTheArbiterChecked) {
    AddLateBoard();
    // The late board begins at kTransposed: its PDN notes four plies before that position, and
    // fromStart is false.
    ASSERT_TRUE(Eventually([&] { return BoardOf(kLate).value("start", "") == kTransposed; }, 15s))
        << "the game begins where it was seen, in no guessed order";
    EXPECT_NE(Pdn().find("{4 plies were played before this position}"), std::string::npos) << Pdn();
    EXPECT_EQ(BoardOf(kLate).value("fromStart", true), false);
    const auto [cookie, csrf] = LogIn();
    ASSERT_FALSE(cookie.empty());
    auto post = [&](const std::string& moves) {
        return Web().Request(
            "POST", "/arbiter/firstmoves", Form({{"board", kLate}, {"moves", moves}}),
            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}, {"X-CSRF-Token", csrf}});
    };
    const std::string pdn = Pdn();
    // 38-34 does not reach kTransposed, black's 19-23 and 14-19 do not either, and three plies are
    // too few. Each entry gets 400 with an error text.
    for (const std::string wrong : {"33-28 18-22 38-34 12-18", "33-28 19-23 38-33 14-19", "33-28 18-22 38-33"}) {
        const auto reply = post(wrong);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400) << wrong;
        EXPECT_FALSE(json::parse(reply->body, nullptr, false).value("error", "").empty()) << reply->body;
    }
    EXPECT_EQ(Pdn(), pdn) << "nothing changed";
    // The second move order is accepted, and the board keeps it as typed rather than the order
    // used in the browser test.
    const auto right = post("1. 32-28 18-22 2. 38-32 12-18");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 200) << right->body;
    EXPECT_TRUE(Eventually(
        [&] {
            const json board = BoardOf(kLate);
            return board.value("start", "") == kStartPosition &&
                   board.value("moves", json::array()) == json({"32-28", "18-22", "38-32", "12-18"});
        },
        15s))
        << BoardOf(kLate).dump();
    EXPECT_EQ(Pdn().find("played before"), std::string::npos) << Pdn();
    const auto log = Web().Get("/arbiter/log.csv", {{"Cookie", cookie}});
    ASSERT_TRUE(log);
    EXPECT_NE(log->body.find("missing moves 1. 32-28 18-22 2. 38-32 12-18"), std::string::npos) << log->body;
    // Refused entries leave no trace in the trail.
    EXPECT_EQ(log->body.find("38-34"), std::string::npos) << "a refused entry changes nothing";
}

// Corrections over HTTP while the hall program's statements arrive, and the server killed at random moments:
// each time it comes back, the trail and the games agree. The trail's entries of the board follow one another
// (each begins where the one before ended), the last ends where the game stands, and every correction that was
// answered is in the trail, with at most one more that was under way when the server died.
TEST_F(ArbiterConsole, CorrectionsAndTheirTrailAgreeAfterEveryKill) {
#ifdef RUMO_SANITIZED
    GTEST_SKIP() << "twenty restarts of the server: in the plain build only";
#endif
    const auto [cookie, csrf] = LogIn();
    ASSERT_FALSE(cookie.empty());
    const std::map<std::string, std::string> headers = {
        {"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}, {"X-CSRF-Token", csrf}};
    // Positions the arbiter sets: the board's own with one white man less, so that the board's pieces lead to
    // none of them and the board's game changes only by the arbiter's hand.
    std::vector<std::string> positions;
    // After the setup moves the man from 32 is gone, so 19 white men stand on 31-50, and each
    // gives one position with that man removed.
    for (int square = 31; square <= 50; ++square)
        if (position[static_cast<std::size_t>(square - 1)] == 'P') {
            std::string set = position;
            set[static_cast<std::size_t>(square - 1)] = '.';
            positions.push_back(set);
        }
    const std::vector<std::string> results = {"2-0", "1-1", "0-2", "*"};
    // Fixed seed 24, so the kill moments are the same on every run.
    std::mt19937 random(24);
    std::size_t kept = 0;  // the board's trail entries after the last restart
    for (int kill = 0; kill < 20; ++kill) {
        std::atomic<bool> stop{false};
        std::atomic<int> ok{0}, other{0};
        // run = kill shifts where each round starts in the positions and results. Two of every
        // three requests set a position, and the third sets a result.
        std::thread arbiter([&, run = kill] {
            for (int n = 0; !stop; ++n) {
                const bool setting = (n + run) % 3 != 2;
                const auto reply =
                    setting ? Web().Request("POST", "/arbiter/position",
                                            Form({{"board", kBoard}, {"fen", positions[(n + run) % positions.size()]}}),
                                            headers)
                            : Web().Request("POST", "/arbiter/result",
                                            Form({{"board", kBoard}, {"result", results[(n + run) % results.size()]}}),
                                            headers);
                // No reply means the server was killed. The request is counted neither as ok nor
                // as other.
                if (!reply) return;  // the server is gone
                (reply->status == 200 ? ok : other)++;
                // As fast as a few arbiters at once, and few enough for the trail's page of 1,000 entries.
                std::this_thread::sleep_for(15ms);
            }
        });
        // The hall program's statements meanwhile, on both boards.
        std::thread hallProgram([&] {
            for (int n = 0; !stop; ++n) {
                // The clock values cycle through 0:10:00 to 0:59:00.
                const std::string clock = "0:" + std::to_string(10 + n % 50) + ":00";
                if (!hall->Send("320 OBJECTUPDATE " + kBoard + ".clockwhite=" + clock) ||
                    !hall->Send("320 OBJECTUPDATE " + kOther + ".clockblack=" + clock))
                    return;
                std::this_thread::sleep_for(2ms);
            }
        });
        // The kill comes at a random moment between 100 and 700 ms in.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 700)(random)));
        server->Kill();
        // stop is set only after the kill, so both threads end either on a failed request or on
        // the flag, and the joins return.
        stop = true;
        arbiter.join();
        hallProgram.join();
        EXPECT_EQ(other, 0) << "every correction was taken until the kill";
        StartServer();

        const auto log = Web().Get("/arbiter/api/log", {{"Cookie", cookie}});
        ASSERT_TRUE(log && log->status == 200) << "the session outlives the server";
        std::vector<json> entries;
        for (const json& entry : json::parse(log->body, nullptr, false))
            if (entry.value("board", "") == kBoard) entries.insert(entries.begin(), entry);  // oldest first
        ASSERT_FALSE(entries.empty());
        // With 30 entries kept and 12 corrections accepted this round, the trail must hold 42 or
        // 43 entries.
        const std::size_t answered = kept + static_cast<std::size_t>(ok.load());
        EXPECT_GE(entries.size(), answered) << "kill " << kill << ": an answered correction is lost";
        EXPECT_LE(entries.size(), answered + 1) << "kill " << kill << ": more entries than corrections made";
        for (std::size_t i = 1; i < entries.size(); ++i)
            ASSERT_EQ(entries[i].value("before", ""), entries[i - 1].value("after", ""))
                << "kill " << kill << ": entry " << i << " does not begin where the one before ended";
        const auto game = Web().Get("/board/" + kBoard + ".pdn");
        ASSERT_TRUE(game && game->status == 200);
        // The board's PDN must equal the after value of the last entry.
        EXPECT_EQ(game->body, entries.back().value("after", "")) << "kill " << kill;
        kept = entries.size();
    }
    EXPECT_GT(kept, 20u) << "corrections were made between the kills";
}

// With a certificate the web view is HTTPS only, and the session cookie is marked Secure.
TEST(ArbiterConsoleTls, TheWebViewIsServedOverHttpsWithASecureSessionCookie) {
    testsupport::ScratchFolder dir("arbiter-tls");
    const auto made =
        testsupport::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                                (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string());
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string db = (dir / "games.db").string();
    const auto added = testsupport::RunCommand("printf 'a long password\\na long password\\n' | " +
                                               RumoServerProcess::BinaryPath() + " --db " + db + " --add-arbiter anna");
    ASSERT_EQ(added.status, 0) << added.output;
    RumoServerProcess server;
    // Ports 0 for both; the server reports the web port it opened.
    ASSERT_TRUE(server.Start(0, {"--library", std::string(RUMO_BINARY_DIR) + "/library/librumo.so", "--db", db,
                                 "--http", "0", "--http-bind", "127.0.0.1", "--tls-cert", (dir / "cert.pem").string(),
                                 "--tls-key", (dir / "key.pem").string()}));
    ASSERT_GT(server.WebPort(), 0);
    const std::string https = "https://127.0.0.1:" + std::to_string(server.WebPort());
    const auto page =
        testsupport::RunCommand("curl -sS --cacert " + (dir / "cert.pem").string() + " " + https + "/arbiter/login");
    EXPECT_EQ(page.status, 0) << page.output;
    EXPECT_NE(page.output.find("<form id=\"login\""), std::string::npos) << page.output;
    const auto login = testsupport::RunCommand("curl -sS -i --cacert " + (dir / "cert.pem").string() +
                                               " --data-urlencode name=anna --data-urlencode 'password=a long "
                                               "password' " +
                                               https + "/arbiter/login");
    EXPECT_NE(login.output.find("HTTP/1.1 200"), std::string::npos) << login.output;
    // Over TLS the session cookie's attributes must end with Secure.
    EXPECT_NE(login.output.find("; HttpOnly; SameSite=Strict; Max-Age=36000; Secure"), std::string::npos)
        << login.output;
    // Plain HTTP on that port gets nothing.
    const auto plain = HttpClient("127.0.0.1", server.WebPort()).Get("/arbiter/login");
    // No reply at all and a non-200 answer both pass.
    EXPECT_TRUE(!plain || plain->status != 200);
}

}  // namespace
