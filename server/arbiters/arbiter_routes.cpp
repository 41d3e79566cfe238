#include "server/arbiters/arbiter_routes.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "server/arbiters/arbiters.h"
#include "server/arbiters/audit_trail.h"
#include "server/games/game_keeper.h"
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
    response.Send(status, "application/json", json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    response.SetHeader("Cache-Control", "no-store");
}

void SendError(HttpResponse& response, int status, const std::string& error) {
    SendJson(response, status, {{"error", error}});
}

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

std::string SessionCookie(const std::string& token, bool secure, double maxAge) {
    return std::string(kSessionCookie) + "=" + token +
           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(static_cast<long>(maxAge)) +
           (secure ? "; Secure" : "");
}

using Form = std::map<std::string, std::string>;
using Change = std::function<void(const std::string& arbiter, const Form& form, HttpResponse& response)>;

// A change: the session (401) and its CSRF token (403) are checked before the form is read.
HttpHandler Guarded(Arbiters& arbiters, Change change) {
    return [&arbiters, change](const HttpRequest& request, HttpResponse& response) {
        const std::string token = Token(request);
        const auto session = arbiters.Session(token);
        if (!session) return SendError(response, 401, "not logged in, or the session has ended");
        const auto type = request.Header("content-type");
        if (!type || type->rfind("application/x-www-form-urlencoded", 0) != 0)
            return SendError(response, 415, "a form is expected");
        const Form form = ParseUrlEncoded(request.body);
        const auto csrf = form.find("csrf");
        const std::string* header = request.Header("x-csrf-token");
        const std::string sent = header ? *header : csrf == form.end() ? "" : csrf->second;
        if (arbiters.Authorize(token, sent) != Authorization::Allowed)
            return SendError(response, 403, "the form's token is missing or wrong: reload the page");
        change(session->arbiter, form, response);
    };
}

std::string Field(const Form& form, const char* name) {
    const auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

// A correction of one board's game: done, stored in the trail, and answered.
void Answer(ArbiterSite& site, const std::string& arbiter, const std::string& board, const std::string& action,
            const Correction& correction, HttpResponse& response) {
    if (!correction.error.empty()) return SendError(response, 400, correction.error);
    site.trail.Add({0, GameKeeper::Now(), arbiter, board, action, correction.before, correction.after});
    SendJson(response, 200, {{"ok", true}});
}

}  // namespace

void AddArbiterRoutes(HttpRouter& router, ArbiterSite given) {
    auto site = std::make_shared<ArbiterSite>(given);
    Arbiters& arbiters = site->arbiters;

    router.Add("GET", "/arbiter/login",
               [](const HttpRequest&, HttpResponse& response) { SendPage(response, "/arbiter_login.html"); });
    router.Add("POST", "/arbiter/login",
               [site](const HttpRequest& request, HttpResponse& response) {
                   const Form form = ParseUrlEncoded(request.body);
                   const LoginOutcome outcome =
                       site->arbiters.Login(Field(form, "name"), Field(form, "password"), request.clientAddress);
                   switch (outcome.kind) {
                   case LoginOutcome::Kind::TooSoon: {
                       const long wait = static_cast<long>(std::ceil(outcome.retryAfter));
                       response.SetHeader("Retry-After", std::to_string(wait));
                       return SendError(response, 429,
                                        "too many wrong passwords: try again in " + std::to_string(wait) + " s");
                   }
                   case LoginOutcome::Kind::Busy:
                       response.SetHeader("Retry-After", "1");
                       return SendError(response, 503, "another login is being checked: try again in a second");
                   case LoginOutcome::Kind::Refused:
                       return SendError(response, 401, "wrong name or password");
                   case LoginOutcome::Kind::LoggedIn:
                       response.AddHeader("Set-Cookie",
                                          SessionCookie(outcome.token, request.secure, Arbiters::kSessionSeconds));
                       return SendJson(response, 200, {{"ok", true}});
                   }
               },
               {.maxBody = kFormLimit});
    router.Add("POST", "/arbiter/logout",
               [site](const HttpRequest& request, HttpResponse& response) {
                   Guarded(site->arbiters, [&](const std::string&, const Form&, HttpResponse& answer) {
                       site->arbiters.Logout(Token(request));
                       answer.AddHeader("Set-Cookie", SessionCookie("", request.secure, 0));
                       SendJson(answer, 200, {{"ok", true}});
                   })(request, response);
               },
               {.maxBody = kFormLimit});

    // Pages: without a session they lead to the login.
    const auto page = [site](const char* path) {
        return [site, path](const HttpRequest& request, HttpResponse& response) {
            if (!site->arbiters.Session(Token(request))) {
                response.Send(303, "text/plain", "log in first\n");
                response.SetHeader("Location", "/arbiter/login");
                return;
            }
            SendPage(response, path);
        };
    };
    router.Add("GET", "/arbiter", page("/arbiter.html"));
    router.Add("GET", "/arbiter/log", page("/arbiter_log.html"));

    router.Add("GET", "/arbiter/api/session", [site](const HttpRequest& request, HttpResponse& response) {
        const auto session = site->arbiters.Session(Token(request));
        if (!session) return SendError(response, 401, "not logged in");
        SendJson(response, 200,
                 {{"arbiter", session->arbiter},
                  {"csrf", session->csrf},
                  {"expires", session->expires},
                  {"round", site->rounds.CurrentRound()},
                  {"rounds", site->rounds.Names()},
                  {"secure", request.secure}});
    });
    router.Add("GET", "/arbiter/api/boards", [site](const HttpRequest& request, HttpResponse& response) {
        if (!site->arbiters.Session(Token(request))) return SendError(response, 401, "not logged in");
        nlohmann::json boards = nlohmann::json::array();
        for (const BoardView& board : site->live.Source().Boards()) boards.push_back(BoardJson(board, true));
        SendJson(response, 200, boards);
    });
    router.Add("GET", "/arbiter/events", [site](const HttpRequest& request, HttpResponse& response) {
        if (!site->arbiters.Session(Token(request))) return SendError(response, 401, "not logged in");
        site->live.CatchUp();
        response.events = site->live.Events();
    });
    router.Add("GET", "/arbiter/api/log", [site](const HttpRequest& request, HttpResponse& response) {
        if (!site->arbiters.Session(Token(request))) return SendError(response, 401, "not logged in");
        nlohmann::json entries = nlohmann::json::array();
        for (const AuditEntry& entry : site->trail.Entries())
            entries.push_back({{"time", UtcTime(entry.time)},
                               {"arbiter", entry.arbiter},
                               {"board", entry.board},
                               {"action", entry.action},
                               {"before", entry.before},
                               {"after", entry.after}});
        SendJson(response, 200, entries);
    });
    router.Add("GET", "/arbiter/log.csv", [site](const HttpRequest& request, HttpResponse& response) {
        if (!site->arbiters.Session(Token(request))) return SendError(response, 401, "not logged in");
        response.Send(200, "text/csv; charset=utf-8", AuditCsv(site->trail.Entries(1000000)));
        response.SetHeader("Content-Disposition", "attachment; filename=\"arbiter-log.csv\"");
        response.SetHeader("Cache-Control", "no-store");
    });

    const RouteOptions formOptions{.maxBody = kFormLimit};
    router.Add("POST", "/arbiter/result",
               Guarded(arbiters,
                       [site](const std::string& arbiter, const Form& form, HttpResponse& response) {
                           const std::string board = Field(form, "board"), result = Field(form, "result");
                           Answer(*site, arbiter, board, "result " + result, site->games.SetResult(board, result),
                                  response);
                       }),
               formOptions);
    router.Add(
        "POST", "/arbiter/takeback",
        Guarded(arbiters,
                [site](const std::string& arbiter, const Form& form, HttpResponse& response) {
                    const std::string board = Field(form, "board"), text = Field(form, "plies");
                    int plies = 0;
                    if (text.size() > 3 || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                        return SendError(response, 400, "take back 1 to 999 moves");
                    plies = std::stoi(text);
                    Answer(*site, arbiter, board, "take back " + text, site->games.TakeBack(board, plies), response);
                }),
        formOptions);
    router.Add("POST", "/arbiter/position",
               Guarded(arbiters,
                       [site](const std::string& arbiter, const Form& form, HttpResponse& response) {
                           const std::string board = Field(form, "board"), fen = Field(form, "fen");
                           Answer(*site, arbiter, board, "set position " + fen.substr(0, 200),
                                  site->games.SetPosition(board, fen), response);
                       }),
               formOptions);
    router.Add("POST", "/arbiter/end",
               Guarded(arbiters,
                       [site](const std::string& arbiter, const Form& form, HttpResponse& response) {
                           const std::string board = Field(form, "board");
                           Answer(*site, arbiter, board, "end game", site->games.EndGame(board), response);
                       }),
               formOptions);
    router.Add("POST", "/arbiter/newgame",
               Guarded(arbiters,
                       [site](const std::string& arbiter, const Form& form, HttpResponse& response) {
                           const std::string board = Field(form, "board");
                           Answer(*site, arbiter, board, "new game", site->games.StartGame(board), response);
                       }),
               formOptions);
    router.Add("POST", "/arbiter/round",
               Guarded(arbiters,
                       [site](const std::string& arbiter, const Form& form, HttpResponse& response) {
                           const std::string round = Field(form, "round"), csv = Field(form, "csv");
                           std::vector<Pairing> pairings;
                           const auto problems = CheckPairings(csv, round, site->games.BoardNames(), pairings);
                           if (!problems.empty()) {
                               nlohmann::json list = nlohmann::json::array();
                               for (const PairingProblem& problem : problems)
                                   list.push_back({{"line", problem.line}, {"reason", problem.reason}});
                               return SendJson(
                                   response, 422,
                                   {{"error", "the file is not used: " + std::to_string(problems.size()) + " problems"},
                                    {"problems", list}});
                           }
                           const std::string before = site->rounds.CurrentRound();
                           if (!site->rounds.Apply(round, csv, std::move(pairings)))
                               return SendError(response, 500, "the database refused the round");
                           site->games.RoundChanged();
                           if (site->roundApplied) site->roundApplied();
                           site->trail.Add({0, GameKeeper::Now(), arbiter, "", "round " + round,
                                            before.empty() ? "" : "round " + before, csv});
                           SendJson(response, 200, {{"ok", true}, {"round", round}});
                       }),
               {.maxBody = kRoundLimit});
}

}  // namespace rumoserver
