// rumo-server: the hall's own tournament server, and the reference server of the tests.

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <pthread.h>
#endif

#include "componentclasses/hall_key.h"
#include "platform/close_request.h"
#include "platform/system_service.h"
#include "server/arbiters/arbiter_command.h"
#include "server/arbiters/arbiter_routes.h"
#include "server/arbiters/arbiters.h"
#include "server/arbiters/audit_trail.h"
#include "server/base/database.h"
#include "server/base/descriptor_limit.h"
#include "server/base/server_log.h"
#include "server/games/game_keeper.h"
#include "server/games/game_store.h"
#include "server/games/games_thread.h"
#include "server/games/hall_view.h"
#include "server/games/pairings.h"
#include "server/games/rounds.h"
#include "server/games/rumo_library.h"
#include "server/hall/hall_link.h"
#include "server/relay/relay_link.h"
#include "server/view/web_view.h"
#include "server/web/event_loop.h"

namespace {

// The event loop's threads: few, whatever the number of connections.
constexpr int kLoopThreads = 2;
// Positions become stable and moves count after a quiet time, without a new statement.
constexpr std::chrono::milliseconds kRefreshEvery{500};

}  // namespace

// Parses the options, runs any one-shot command that ends at once (a new hall key, adding or
// removing an arbiter), then builds the log, the round, the views, the games and their threads,
// the hall link, the web view and the relay, and blocks until a stop request. Exit status 2 means
// a bad command line or option value, 1 a failure while starting, and 0 a clean stop.
int main(int argc, char** argv) {
    rumoserver::HallLinkOptions options;
    std::string libraryPath, pdnDir, dbPath = "rumo-server.db", logPath, pairingsPath, httpBind = "0.0.0.0";
    // -1 means no web view: both the arbiters' routes and web.Start are guarded by httpPort >= 0.
    int httpPort = -1;
    double publicDelay = 0;
    rumoserver::HttpLimits limits;

    CLI::App app{"rumo-server: the hall's tournament server. Answers discovery, takes the hall programs' boards,\n"
                 "rebuilds every board's game with librumo, keeps them in a database and shows them on the web."};
    // With this, --help shows each bound variable's starting value as its default. Options that
    // override it with default_str("") show none instead.
    app.option_defaults()->always_capture_default();
    app.add_option("--port", options.port, "UDP discovery and TCP port; 0 picks a free one")
        ->check(CLI::Range(0, 65535));
    app.add_option("--bind", options.bindAddress, "listen for hall programs on this address only (default: every one)");
    app.add_option("--host-name", options.hostName,
                   "host named in discovery answers (default: the bind address or this computer's name)");
    app.add_option("--library", libraryPath,
                   "librumo to rebuild the boards' games with; without it the server keeps no games");
    app.add_option("--db", dbPath, "SQLite database of the boards and games, reloaded at start (with --library)");
    app.add_option("--pdn-dir", pdnDir, "folder (created when missing) for one DIR/<board>.pdn per board's game");
    std::string traceDir;
    app.add_option("--trace-dir", traceDir,
                   "folder (created when missing) for the calls into librumo, one DIR/<board>_<game>.trace per\n"
                   "board and game, in the form rumo-replay --trace replays");
    app.add_option("--pairings", pairingsPath,
                   "CSV: board (object name, or PORT:ADDRESS), table, white, black[, event[, round]];\n"
                   "sent to the hall programs and written into the PDN tags");
    app.add_option("--http", httpPort, "serve the live web view on this TCP port (0 picks a free one; default: none)")
        ->check(CLI::Range(0, 65535))
        ->default_str("");
    app.add_option("--http-bind", httpBind, "address of the web view");
    std::string tlsCertificate, tlsKey;
    auto* certificateOption = app.add_option(
        "--tls-cert", tlsCertificate, "serve the web view over HTTPS with this certificate (PEM, with its chain)");
    auto* keyOption = app.add_option("--tls-key", tlsKey, "the certificate's private key (PEM)");
    // The two needs() calls make each option require the other, so a certificate or a key given
    // alone fails at parse time with exit status 2.
    certificateOption->needs(keyOption);
    keyOption->needs(certificateOption);
    app.add_option("--http-max-connections-per-address", limits.connectionsPerAddress,
                   "open web connections (streams included) one client address may hold; past it a 503")
        ->check(CLI::Range(1, 10000000));
    app.add_option("--http-max-connections", limits.connections, "open web connections in all; past it a 503")
        ->check(CLI::Range(1, 10000000));
    app.add_option("--trusted-proxy", limits.trustedProxy,
                   "address of a reverse proxy in front of the web view: its X-Forwarded-For names the client,\n"
                   "whose address then counts for the limits and the login slowdown");
    app.add_option("--http-max-per-address", limits.streamsPerAddress,
                   "open event streams (pages) one client address may hold; past it a 503")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--http-max-streams", limits.streams, "open event streams in all; past it a 503")
        ->check(CLI::Range(1, 10000000));
    app.add_option("--public-delay", publicDelay,
                   "minutes the public web view runs late: every page, stream, JSON answer and PDN shows the\n"
                   "games as they stood that long ago (fractions allowed: 0.05 is 3 seconds)")
        ->check(CLI::Range(0.0, 120.0));
    // kHistoryBytes in MiB: the >> 20 turns bytes into MiB, and the << 20 at the KeepHistory call
    // turns them back into bytes.
    std::size_t delayMemory = rumoserver::HallView::kHistoryBytes >> 20;
    app.add_option("--public-delay-memory", delayMemory,
                   "MiB the public delay may keep of past states; when full, states show later, never earlier")
        ->check(CLI::Range(1, 1 << 20));
    std::string relayUrl, relayToken;
    auto* relayOption = app.add_option("--relay", relayUrl,
                                       "push the public view to a relay (nginx with nchan, see rumo-relay-config):\n"
                                       "https://HOST[:PORT] (http:// on this computer only)");
    auto* relayTokenOption =
        app.add_option("--relay-token", relayToken, "file holding the relay's publishing token (one line)");
    // As with the TLS pair, a relay address and a token file are only accepted together.
    relayOption->needs(relayTokenOption);
    relayTokenOption->needs(relayOption);
    app.add_option("--tree-out", options.treeOut, "file rewritten with the server's tree after every change");
    app.add_option("--send", options.sendFile,
                   "lines (321, and 311 with their blocks) sent to every client after login");
    app.add_option("--log", logPath, "log of connections and lines");
    std::string hallKeyPath, newHallKeyPath;
    std::vector<std::string> hallAllow;
    app.add_option("--hall-key", hallKeyPath,
                   "file of the hall key (from --new-hall-key): hall programs must prove they hold it, and\n"
                   "every line is sealed; without it anyone on the hall network may write into games");
    app.add_option("--new-hall-key", newHallKeyPath, "write a new random hall key into this new file and end");
    app.add_option("--hall-allow", hallAllow,
                   "ADDR[/BITS]: only these networks may connect to the hall port or be answered (repeatable)")
        ->take_all();
    app.add_option("--hall-max-per-address", options.maxPerAddress, "hall connections one address may hold")
        ->check(CLI::Range(1, 100000));
    app.add_option("--hall-max-connections", options.maxConnections, "hall connections in all")
        ->check(CLI::Range(1, 1000000));
    std::string addArbiter, removeArbiter;
    app.add_option("--add-arbiter", addArbiter,
                   "add an arbiter (or give one a new password) in the database and end; the password is asked\n"
                   "twice, read from standard input when that is no terminal");
    app.add_option("--remove-arbiter", removeArbiter, "remove an arbiter from the database and end");
    // The Windows service's options live in a file beside its database, where an organiser edits them.
    app.set_config("--config", "",
                   "read options from this file: one \"name = value\" a line (relay = \"https://...\"), file names\n"
                   "in double quotes, \"#\" or \";\" begins a comment");
    // A name in the --config file that matches no option is an error, not silently ignored.
    app.allow_config_extras(false);
#ifdef _WIN32
    bool asService = false;
    app.add_flag("--service", asService, "run as the Windows service rumo-server (the installer registers it so)");
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // CLI11 prints the help and returns its exit status.
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // Exit status 2 for a bad command line, as the other tools.
        std::cerr << "rumo-server: " << error.what() << "\nRun with --help for the options.\n";
        return 2;
    }
    // Runs before --hall-key or any other option is looked at. It ends with 0 on success or 1 when
    // no key was made or the file could not be written. An empty key means the build has no way to
    // make one.
    if (!newHallKeyPath.empty()) {
        std::string problem;
        const auto key = hallkey::NewKey();
        if (!key || !hallkey::WriteKeyFile(newHallKeyPath, *key, problem)) {
            std::cerr << "rumo-server: " << (key ? problem : "this build cannot make a hall key") << "\n";
            return 1;
        }
        std::cout << "New hall key in " << newHallKeyPath << "; give it to every hall program (--hall-key)\n";
        return 0;
    }
    if (!hallKeyPath.empty()) {
        std::string problem;
        // A key file that cannot be read fails like a bad command line (status 2), before anything
        // is opened or bound.
        options.hallKey = hallkey::ReadKeyFile(hallKeyPath, problem);
        if (!options.hallKey) {
            std::cerr << "rumo-server: " << problem << "\n";
            return 2;
        }
    }
    // Every network is checked, and the first that fails to parse ends the program with status 2.
    for (const std::string& network : hallAllow) {
        std::string problem;
        if (!options.allow.Add(network, problem)) {
            std::cerr << "rumo-server: --hall-allow " << problem << "\n";
            return 2;
        }
    }
    // The arbiter commands run after the key and network checks, so a bad --hall-allow stops them
    // as well. They work on the database named by --db even without --library, and main returns
    // their status.
    if (!addArbiter.empty()) return rumoserver::AddArbiterCommand(dbPath, addArbiter, std::cin, std::cerr);
    if (!removeArbiter.empty()) return rumoserver::RemoveArbiterCommand(dbPath, removeArbiter, std::cerr);

#ifdef _WIN32
    // Ctrl+C, Ctrl+Break, closing the console and a service stop end the server in order.
    platform::InstallCloseRequestHandlers();
    // The service is only started with --service. A failure ends with status 1 before the log is
    // opened.
    if (std::string reason; asService && !platform::StartAsService("rumo-server", reason)) {
        std::cerr << "rumo-server: --service: " << reason << "\n";
        return 1;
    }
    // However the server ends from here on (a port taken, a database it cannot open), the service
    // manager hears that it stopped, and with what: not a program that vanished.
    int exitCode = 1;
    // Keeps a reference to exitCode, so the destructor reports whatever value it has at return.
    // exitCode is declared first and therefore destroyed after this guard, so the reference is
    // still valid when the destructor reads it.
    struct ServiceEnd {
        bool service;
        const int& code;
        ~ServiceEnd() {
            if (service) platform::ServiceStopped(code);
        }
    } serviceEnd{asService, exitCode};
#else
    // A reader of our output that went away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Signals are taken by sigwait below, not by whichever thread they hit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked here on the main thread before any thread is started. The loop's and games' threads
    // inherit this mask, so SIGINT and SIGTERM are only ever taken by the sigwait at the end.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif

    rumoserver::ServerLog log;
    if (!log.Open(logPath)) {
        std::cerr << "rumo-server: cannot open log " << logPath << "\n";
        return 1;
    }
    // Why it cannot start goes to the log too: a service has no console to show it.
    const auto refuse = [&log](const std::string& reason) {
        std::cerr << "rumo-server: " << reason << "\n";
        log.Write("Cannot start: " + reason);
    };
    rumoserver::Pairings startPairings;
    rumoserver::Rounds rounds;
    std::string error;
    bool pairingsWindows1252 = false;
    // Load reports whether the file had to be read as Windows-1252, and that fact is logged below
    // rather than treated as an error.
    if (!pairingsPath.empty() && !startPairings.Load(pairingsPath, error, &pairingsWindows1252)) {
        refuse(error);
        return 1;
    }
    if (pairingsWindows1252) log.Write("The pairings " + pairingsPath + " are not UTF-8: read as Windows-1252");
    rumoserver::HallView view;
    // Minutes as a double, converted to the view's clock. For example, 0.05 minutes becomes 3
    // seconds.
    const auto delay = std::chrono::duration_cast<rumoserver::HallView::Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(publicDelay));
    // Past states are kept only when there is a delay. delayMemory is given in MiB and becomes
    // bytes here.
    if (publicDelay > 0)
        view.KeepHistory(delay, delayMemory << 20, [&log](const std::string& message) { log.Write(message); });
    // Built in every case, but only handed to the web view and the relay when publicDelay > 0.
    rumoserver::DelayedView delayedView(view, delay);
    rumoserver::RumoLibrary library;
    rumoserver::Database database;
    rumoserver::GameStore store(database);
    std::unique_ptr<rumoserver::GameKeeper> games;
    // Games exist only with a library. The library, its trace folder, the database, the store and
    // the rounds must all open, and any failure ends with status 1. Restore then reloads the saved
    // boards and games.
    if (!libraryPath.empty()) {
        if (!library.Load(libraryPath, error) || (!traceDir.empty() && !library.TraceTo(traceDir, error))) {
            refuse(error);
            return 1;
        }
        if (!database.Open(dbPath, error) || !store.Open(error) || !rounds.Open(database, error)) {
            refuse(error);
            return 1;
        }
        rumoserver::KeeperSettings settings;
        settings.pdnDir = pdnDir;
        settings.stableTime = rumoserver::LibraryStableTime();
        games = std::make_unique<rumoserver::GameKeeper>(log, library, &store, &view, &rounds, settings);
        games->Restore();
    } else if (!pdnDir.empty() || !traceDir.empty()) {
        refuse(std::string(pdnDir.empty() ? "--trace-dir" : "--pdn-dir") + " needs --library");
        return 2;
    }

    // Pairings named at start are this run's round, until an arbiter uploads another.
    if (!pairingsPath.empty()) {
        // The start pairings become the current round. When there are games, the keeper is told so
        // that it can pick up the new round.
        rounds.Current().Assign(startPairings.All());
        rounds.UseStartPairings();
        if (games) games->RoundChanged();
    }
    // Before the loop, so that they outlive what its handlers and the login queue still hold.
    rumoserver::Arbiters arbiters;
    rumoserver::AuditTrail trail;
    // Every hall connection and web stream holds a descriptor; the database, log and library a few more.
    if (const std::string said = rumoserver::RaiseDescriptorLimit(options.maxConnections + limits.streams + 256);
        !said.empty()) {
        log.Write(said);
    }
    // Also handed to the arbiters' routes, so the console can show the same warning.
    std::string hallNotice;
    if (!options.hallKey) {
        hallNotice = "The hall link has no key (--hall-key): any device on the hall network can write into games.";
        log.Write(hallNotice);
        std::cerr << "rumo-server: " << hallNotice << "\n";
    }
    rumoserver::EventLoop loop;
    loop.OnError([&log](const std::string& message) { log.Write(message); });
    // Every change of a game runs there; it stops before the parts whose work it runs.
    rumoserver::GamesThread gamesThread;
    gamesThread.OnError([&log](const std::string& message) { log.Write(message); });
    // games may be null here when there is no library. The pairings passed in are those of the
    // current round, so any later change of round is seen through this same object.
    rumoserver::HallLink server(loop, gamesThread, options, log, games.get(), &rounds.Current());
    // Binds before the games thread starts. Start prints its own message on failure, and nothing
    // has been started yet that would need stopping.
    if (!server.Start()) return 1;
    gamesThread.Start();
    // Every 500 ms on the games' thread, Refresh lets positions become stable and moves count
    // without a new statement.
    if (games) gamesThread.Every(kRefreshEvery, [&games] { games->Refresh(); });
    std::cout << "rumo-server listening on port " << server.Port() << std::endl;
    // The public side gets the delayed view when there is a delay. The live view is always passed
    // as the second source.
    rumoserver::WebView web(loop, publicDelay > 0 ? static_cast<const rumoserver::BoardSource&>(delayedView) : view,
                            view, limits);
    // The arbiters' console changes games: only with a database of games.
    if (games && httpPort >= 0) {
        if (!arbiters.Open(database, error) || !trail.Open(database, error)) {
            refuse(error);
            gamesThread.Stop();
            return 1;
        }
        // The console may upload a new round. The lambda lets it push the new pairings to every
        // connected hall program.
        rumoserver::AddArbiterRoutes(web.Router(), {arbiters, trail, *games, gamesThread, rounds, web.LiveFeed(),
                                                    [&server] { server.ResendPairings(); }, &log, hallNotice});
    }
    // The relay publishes the same public source as the web view, delayed or live.
    rumoserver::RelayLink relay(loop, publicDelay > 0 ? static_cast<const rumoserver::BoardSource&>(delayedView) : view,
                                log);
    // Only started when --relay was given. Its failure is a configuration error (status 2).
    if (!relayUrl.empty() && !relay.Start(relayUrl, relayToken, error)) {
        refuse(error);
        gamesThread.Stop();
        return 2;
    }
    // Started only after every handler and route is in place. The web view is bound afterwards, on
    // the running loop.
    loop.Start(kLoopThreads);
    if (httpPort >= 0) {
        if (!tlsCertificate.empty()) web.UseTls(tlsCertificate, tlsKey);
        // On failure the loop and the games thread are stopped, in that order, before returning.
        if (!web.Start(httpBind, httpPort, error)) {
            refuse(error);
            loop.Stop();
            gamesThread.Stop();
            return 1;
        }
        const std::string address = std::string(web.Secure() ? "https" : "http") + "://" +
                                    (httpBind == "0.0.0.0" ? "127.0.0.1" : httpBind) + ":" +
                                    std::to_string(web.Port()) + "/";
        std::cout << "rumo-server web view at " << address << std::endl;
        log.Write("Web view at " + address);
    }

#ifdef _WIN32
    while (!platform::TakeCloseRequest()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log.Write("Stopping on a close request");
#else
    int signal = 0;
    // Blocks until SIGINT or SIGTERM, which were blocked earlier so that they wait here.
    sigwait(&signals, &signal);
    log.Write("Stopping on signal " + std::to_string(signal));
#endif
    // The loop stops before the games thread, so no handler can queue new work for the games
    // thread while it stops.
    loop.Stop();
    gamesThread.Stop();
#ifdef _WIN32
    // Only this path reports a clean stop to the service manager.
    exitCode = 0;
#endif
    return 0;
}
