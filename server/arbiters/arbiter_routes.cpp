/*
 * Registers the arbiter console's web routes. Each row of kRoutes gets a gate that checks its
 * access level from the request head, and a wrapper that parses a POST body as a form and passes
 * on the arbiter the gate stored in the request. Logins go to a login queue and answer later;
 * corrections and round uploads run on the games' thread and add an audit entry; every route
 * shares one ArbiterSite copied at registration.
 */
#include "server/arbiters/arbiter_routes.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "server/arbiters/arbiters.h"
#include "server/arbiters/audit_trail.h"
#include "server/arbiters/login_queue.h"
#include "server/base/server_log.h"
#include "server/base/utf8_text.h"
#include "server/games/game_keeper.h"
#include "server/games/games_thread.h"
#include "server/games/hall_view.h"
#include "server/games/rounds.h"
#include "server/view/board_json.h"
#include "server/view/hall_feed.h"
#include "server/view/web_assets.h"
#include "server/view/web_view.h"
#include "server/web/http_router.h"

namespace rumoserver {

namespace {

constexpr std::size_t kFormLimit = 8 * 1024;
// A pairings file of 256 KiB, sent form-encoded, may grow to three times its size.
constexpr std::size_t kRoundLimit = 3 * kMaxPairingsFile + 4096;

void SendJson(HttpResponse& response, int status, const nlohmann::json& json) {
    // Invalid UTF-8 in any string is replaced rather than making dump throw, and every JSON answer
    // is marked not to be cached.
    response.Send(status, "application/json", json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    response.SetHeader("Cache-Control", "no-store");
}

void SendError(HttpResponse& response, int status, const std::string& error) {
    SendJson(response, status, {{"error", error}});
}

// A path missing from the assets answers 404 as plain text; a found page is sent with headers
// against caching and framing.
void SendPage(HttpResponse& response, const char* path) {
    const WebAsset* asset = FindWebAsset(path);
    if (!asset) {
        response.Send(404, "text/plain", "no such page\n");
        return;
    }
    response.Send(200, asset->type, std::string(asset->body));
    response.SetHeader("Cache-Control", "no-store");
    // The console runs only its own scripts, and no other site may frame it.
    response.SetHeader("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'self'");
    response.SetHeader("X-Frame-Options", "DENY");
}

std::string Token(const HttpRequest& request) { return request.Cookie(kSessionCookie).value_or(""); }

// maxAge 0 with an empty token, as LogOut sends, tells the browser to drop the cookie; Secure is
// added only for requests that arrived over a secure connection.
std::string SessionCookie(const std::string& token, bool secure, double maxAge) {
    return std::string(kSessionCookie) + "=" + token +
           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(static_cast<long>(maxAge)) +
           (secure ? "; Secure" : "");
}

using Form = std::map<std::string, std::string>;

// A browser's text, as UTF-8 whatever the page sent.
std::string Field(const Form& form, const char* name) {
    const auto found = form.find(name);
    // A missing field reads as the empty string, so handlers treat absent and empty alike.
    return found == form.end() ? std::string() : Utf8Text(found->second);
}

// Who may call a route, checked once from the request's head.
enum class Access {
    Public,
    Page,            // a session, else a way to the login page
    Session,         // a session, else 401
    SessionAndCsrf,  // a change: a session (401), its CSRF token in X-CSRF-Token (403) and a form (415)
};

// What a handler gets: the request, and for a route with a session the arbiter and the form.
struct Call {
    const HttpRequest& request;
    const std::string& arbiter;  // "" on a public route
    Form form;
};

using Site = std::shared_ptr<ArbiterSite>;
using Handler = void (*)(const Site& site, const Call& call, HttpResponse& response);

struct Route {
    const char* method;
    const char* path;
    Handler handler;
    Access access;
    std::size_t maxBody;
};

// Checks in order: session, then CSRF header, then content type, so a logged-out caller gets 401
// even with a bad token, and a POST with a valid session but no X-CSRF-Token gets 403 before its
// body type is looked at. Only an admitted call gets head.caller set, which the wrapper passes on
// as the arbiter.
bool Admit(Arbiters& arbiters, Access access, HttpRequest& head, HttpResponse& refusal) {
    if (access == Access::Public) return true;
    const std::string token = Token(head);
    const auto session = arbiters.Session(token);
    // A page request without a session is sent to the login page with 303 instead of an error.
    if (!session && access == Access::Page) {
        refusal.Send(303, "text/plain", "log in first\n");
        refusal.SetHeader("Location", "/arbiter/login");
        return false;
    }
    if (!session) {
        SendError(refusal, 401, "not logged in, or the session has ended");
        return false;
    }
    if (access == Access::SessionAndCsrf) {
        const std::string* csrf = head.Header("x-csrf-token");
        // The token goes through SameSecret rather than ==, and an empty header is refused before
        // any comparison.
        if (!csrf || csrf->empty() || !SameSecret(session->csrf, *csrf)) {
            SendError(refusal, 403, "the request's token is missing or wrong: reload the page");
            return false;
        }
        const auto type = head.Header("content-type");
        // rfind at position 0 tests a prefix, so a charset parameter after the type is still
        // accepted.
        if (!type || type->rfind("application/x-www-form-urlencoded", 0) != 0) {
            SendError(refusal, 415, "a form is expected");
            return false;
        }
    }
    head.caller = session->arbiter;
    return true;
}

// Pages.

void LoginPage(const Site&, const Call&, HttpResponse& response) { SendPage(response, "/arbiter_login.html"); }
void ConsolePage(const Site&, const Call&, HttpResponse& response) { SendPage(response, "/arbiter.html"); }
void LogPage(const Site&, const Call&, HttpResponse& response) { SendPage(response, "/arbiter_log.html"); }

// Sessions.

void LoginAnswer(const LoginOutcome& outcome, bool secure, HttpResponse& response) {
    switch (outcome.kind) {
    case LoginOutcome::Kind::TooSoon: {
        // Rounded up, a wait of 2.1 s is announced as 3 s, so the client does not come back early.
        const long wait = static_cast<long>(std::ceil(outcome.retryAfter));
        response.SetHeader("Retry-After", std::to_string(wait));
        return SendError(response, 429, "too many wrong passwords: try again in " + std::to_string(wait) + " s");
    }
    case LoginOutcome::Kind::Busy:
        response.SetHeader("Retry-After", "1");
        return SendError(response, 503, "too many logins at once: try again in a second");
    case LoginOutcome::Kind::Refused:
        return SendError(response, 401, "wrong name or password");
    case LoginOutcome::Kind::LoggedIn:
        response.AddHeader("Set-Cookie", SessionCookie(outcome.token, secure, Arbiters::kSessionSeconds));
        return SendJson(response, 200, {{"ok", true}});
    }
}

// The password is checked in the login queue's turn; the web thread goes on meanwhile.
void LogIn(const Site& site, const Call& call, HttpResponse& response) {
    // Only a deferred job is set: it captures copies of the fields, the client address and the
    // queue's pointer, so nothing refers to the request while the password is checked.
    response.later = [logins = site->logins, name = Field(call.form, "name"), password = Field(call.form, "password"),
                      address = call.request.clientAddress,
                      secure = call.request.secure](std::function<void(HttpResponse)> answer) {
        // Whatever the outcome's kind, a fresh response is built and goes back through answer.
        logins->Submit(name, password, address, [answer, secure](const LoginOutcome& outcome) {
            HttpResponse reply;
            LoginAnswer(outcome, secure, reply);
            answer(std::move(reply));
        });
    };
}

void LogOut(const Site& site, const Call& call, HttpResponse& response) {
    // The session is ended on the server, and the browser's cookie is cleared with Max-Age 0.
    site->arbiters.Logout(Token(call.request));
    response.AddHeader("Set-Cookie", SessionCookie("", call.request.secure, 0));
    SendJson(response, 200, {{"ok", true}});
}

void SessionInfo(const Site& site, const Call& call, HttpResponse& response) {
    // The session is looked up again, though the gate admitted it, to read its CSRF token and
    // expiry; 401 covers a session that ended between the two.
    const auto session = site->arbiters.Session(Token(call.request));
    if (!session) return SendError(response, 401, "not logged in");
    SendJson(response, 200,
             {{"arbiter", session->arbiter},
              {"csrf", session->csrf},
              {"expires", session->expires},
              {"round", site->rounds.CurrentRound()},
              {"rounds", site->rounds.Names()},
              {"notice", site->hallNotice},
              {"secure", call.request.secure}});
}

// The live boards and the trail.

void Boards(const Site& site, const Call&, HttpResponse& response) {
    nlohmann::json boards = nlohmann::json::array();
    for (const BoardView& board : site->live.Source().Boards()) boards.push_back(BoardJson(board, true));
    SendJson(response, 200, boards);
}

void Events(const Site& site, const Call&, HttpResponse& response) {
    site->live.CatchUp();
    response.events = site->live.Events();
}

void LogEntries(const Site& site, const Call&, HttpResponse& response) {
    nlohmann::json entries = nlohmann::json::array();
    for (const AuditEntry& entry : site->trail.Entries())
        entries.push_back({{"time", UtcTime(entry.time)},
                           {"arbiter", entry.arbiter},
                           {"board", entry.board},
                           {"action", entry.action},
                           {"before", entry.before},
                           {"after", entry.after}});
    SendJson(response, 200, entries);
}

void LogCsv(const Site& site, const Call&, HttpResponse& response) {
    // The download asks for up to a million entries, while the JSON list uses Entries' default.
    response.Send(200, "text/csv; charset=utf-8", AuditCsv(site->trail.Entries(1000000)));
    response.SetHeader("Content-Disposition", "attachment; filename=\"arbiter-log.csv\"");
    response.SetHeader("Cache-Control", "no-store");
}

// Changes of the games: each runs on the games' thread, and its trail entry is written in its transaction.

using Change = std::function<Correction(GameKeeper& games, const CorrectionRecord& record)>;

// Answers what the games' thread did, or 503 when it did not answer in time.
template <typename Result>
bool Arrived(const GamesThread::Answer<Result>& answer, HttpResponse& response) {
    // Any status but Done answers 503 with Retry-After 2; NotBegun means nothing ran, while any
    // other means the change may still complete, so the arbiter is told to check the board first.
    if (answer.status == GamesThread::Status::Done) return true;
    response.SetHeader("Retry-After", "2");
    SendError(response, 503,
              answer.status == GamesThread::Status::NotBegun
                  ? "the games are busy: nothing was changed, try again"
                  : "the games are busy: the change is still being made, look at the board before trying again");
    return false;
}

void Correct(const Site& site, const Call& call, const std::string& board, const std::string& action, Change change,
             HttpResponse& response) {
    const auto answer = site->gamesThread.Call<Correction>(
        [site, arbiter = call.arbiter, board, action, change = std::move(change)] {
            // The record callback writes the audit entry inside the change's transaction when one
            // is given, so entry and change commit together; without one it goes to the trail
            // directly.
            const CorrectionRecord record = [&](Database::Use* transaction, const Correction& correction) {
                const AuditEntry entry{0,      GameKeeper::Now(), arbiter,         board,
                                       action, correction.before, correction.after};
                if (transaction)
                    AuditTrail::Add(*transaction, entry);
                else
                    site->trail.Add(entry);
            };
            return change(site->games, record);
        },
        site->gamesWait);
    if (!Arrived(answer, response)) return;
    // A correction that returns an error text answers 400 with it; an empty error means success.
    if (!answer.result.error.empty()) return SendError(response, 400, answer.result.error);
    SendJson(response, 200, {{"ok", true}});
}

void SetResult(const Site& site, const Call& call, HttpResponse& response) {
    // The trail's action text is built here from the form fields, before the change runs.
    const std::string board = Field(call.form, "board"), result = Field(call.form, "result");
    Correct(
        site, call, board, "result " + result,
        [board, result](GameKeeper& games, const CorrectionRecord& record) {
            return games.SetResult(board, result, record);
        },
        response);
}

void TakeBack(const Site& site, const Call& call, HttpResponse& response) {
    const std::string board = Field(call.form, "board"), text = Field(call.form, "plies");
    // One to three digits only, so std::stoi always succeeds: 12 becomes 12 plies, while 1000 or
    // -1 is refused with 400.
    if (text.size() > 3 || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return SendError(response, 400, "take back 1 to 999 moves");
    const int plies = std::stoi(text);
    Correct(
        site, call, board, "take back " + text,
        [board, plies](GameKeeper& games, const CorrectionRecord& record) {
            return games.TakeBack(board, plies, record);
        },
        response);
}

void SetPosition(const Site& site, const Call& call, HttpResponse& response) {
    const std::string board = Field(call.form, "board"), fen = Field(call.form, "fen");
    // The audit action keeps only the first 200 characters of the position text.
    Correct(
        site, call, board, "set position " + fen.substr(0, 200),
        [board, fen](GameKeeper& games, const CorrectionRecord& record) {
            return games.SetPosition(board, fen, record);
        },
        response);
}

void EnterMissingMoves(const Site& site, const Call& call, HttpResponse& response) {
    const std::string board = Field(call.form, "board"), moves = Field(call.form, "moves");
    // As with positions, the trail's action text keeps only the first 200 characters of the moves.
    Correct(
        site, call, board, "missing moves " + moves.substr(0, 200),
        [board, moves](GameKeeper& games, const CorrectionRecord& record) {
            return games.EnterMissingMoves(board, moves, record);
        },
        response);
}

void EndGame(const Site& site, const Call& call, HttpResponse& response) {
    const std::string board = Field(call.form, "board");
    Correct(
        site, call, board, "end game",
        [board](GameKeeper& games, const CorrectionRecord& record) { return games.EndGame(board, record); }, response);
}

void NewGame(const Site& site, const Call& call, HttpResponse& response) {
    const std::string board = Field(call.form, "board");
    Correct(
        site, call, board, "new game",
        [board](GameKeeper& games, const CorrectionRecord& record) { return games.StartGame(board, record); },
        response);
}

// A new round: checked against the boards the games know, stored, and made current, on the games' thread.
void UploadRound(const Site& site, const Call& call, HttpResponse& response) {
    // The page sends the file's bytes: one that is not UTF-8 is Windows-1252.
    bool windows1252 = false;
    // The raw csv bytes are converted here, and windows1252 is set when they were not UTF-8 and
    // were read as Windows-1252.
    const auto bytes = call.form.find("csv");
    const std::string round = Field(call.form, "round"),
                      csv = Utf8Text(bytes == call.form.end() ? "" : bytes->second, &windows1252);
    struct Outcome {
        std::vector<PairingProblem> problems;
        bool stored = false;
    };
    // All steps run in one call on the games' thread: check against the current board names,
    // store, make the round current, notify, then add the trail entry; any pairing problem stops
    // before anything is stored.
    const auto answer = site->gamesThread.Call<Outcome>(
        [site, arbiter = call.arbiter, round, csv] {
            Outcome outcome;
            std::vector<Pairing> pairings;
            outcome.problems = CheckPairings(csv, round, site->games.BoardNames(), pairings);
            if (!outcome.problems.empty()) return outcome;
            // The previous round is read before Apply so the trail entry can show what it
            // replaced.
            const std::string before = site->rounds.CurrentRound();
            outcome.stored = site->rounds.Apply(round, csv, std::move(pairings));
            if (!outcome.stored) return outcome;
            site->games.RoundChanged();
            // roundApplied is optional and called only after a stored round.
            if (site->roundApplied) site->roundApplied();
            site->trail.Add(
                {0, GameKeeper::Now(), arbiter, "", "round " + round, before.empty() ? "" : "round " + before, csv});
            return outcome;
        },
        site->gamesWait);
    if (!Arrived(answer, response)) return;
    // Pairing problems answer 422 with each line and reason, and the round is not stored then.
    if (!answer.result.problems.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const PairingProblem& problem : answer.result.problems)
            list.push_back({{"line", problem.line}, {"reason", problem.reason}});
        return SendJson(
            response, 422,
            {{"error", "the file is not used: " + std::to_string(answer.result.problems.size()) + " problems"},
             {"problems", list}});
    }
    if (!answer.result.stored) return SendError(response, 500, "the database refused the round");
    // The Windows-1252 note is logged only for a stored round and only when the site has a log.
    if (windows1252 && site->log)
        site->log->Write("The pairings of round " + round + " from " + call.arbiter +
                         " are not UTF-8: read as Windows-1252");
    SendJson(response, 200, {{"ok", true}, {"round", round}, {"windows1252", windows1252}});
}

// Each row holds method, path, handler, access level and largest body; the round upload alone gets
// kRoundLimit for its file.
const Route kRoutes[] = {
    {"GET", "/arbiter/login", LoginPage, Access::Public, 0},
    {"POST", "/arbiter/login", LogIn, Access::Public, kFormLimit},
    {"POST", "/arbiter/logout", LogOut, Access::SessionAndCsrf, kFormLimit},
    {"GET", "/arbiter", ConsolePage, Access::Page, 0},
    {"GET", "/arbiter/log", LogPage, Access::Page, 0},
    {"GET", "/arbiter/api/session", SessionInfo, Access::Session, 0},
    {"GET", "/arbiter/api/boards", Boards, Access::Session, 0},
    {"GET", "/arbiter/events", Events, Access::Session, 0},
    {"GET", "/arbiter/api/log", LogEntries, Access::Session, 0},
    {"GET", "/arbiter/log.csv", LogCsv, Access::Session, 0},
    {"POST", "/arbiter/result", SetResult, Access::SessionAndCsrf, kFormLimit},
    {"POST", "/arbiter/takeback", TakeBack, Access::SessionAndCsrf, kFormLimit},
    {"POST", "/arbiter/position", SetPosition, Access::SessionAndCsrf, kFormLimit},
    {"POST", "/arbiter/firstmoves", EnterMissingMoves, Access::SessionAndCsrf, kFormLimit},
    {"POST", "/arbiter/end", EndGame, Access::SessionAndCsrf, kFormLimit},
    {"POST", "/arbiter/newgame", NewGame, Access::SessionAndCsrf, kFormLimit},
    {"POST", "/arbiter/round", UploadRound, Access::SessionAndCsrf, kRoundLimit},
};

}  // namespace

void AddArbiterRoutes(HttpRouter& router, ArbiterSite given) {
    // The site is copied into one shared object that every gate and handler holds, and the login
    // queue is made from that copy's arbiters.
    const auto site = std::make_shared<ArbiterSite>(given);
    site->logins = std::make_shared<LoginQueue>(site->arbiters);
    for (const Route& route : kRoutes) {
        RouteOptions options;
        options.maxBody = route.maxBody;
        options.gate = [site, access = route.access](HttpRequest& head, HttpResponse& refusal) {
            return Admit(site->arbiters, access, head, refusal);
        };
        // Only POST routes parse their body as a URL-encoded form; others get an empty form.
        const bool form = std::string_view(route.method) == "POST";
        router.Add(
            route.method, route.path,
            [site, handler = route.handler, form](const HttpRequest& request, HttpResponse& response) {
                // The arbiter passed on is the caller the gate stored in the request head.
                handler(site, {request, request.caller, form ? ParseUrlEncoded(request.body) : Form{}}, response);
            },
            options);
    }
}

}  // namespace rumoserver
