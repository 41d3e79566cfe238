// rumo-crowd: a crowd of spectators for rumo-server's web view, or for its relay
// nodes. Holds N event streams open, follows every change on each, asks
// "/api/boards" and "/" alongside, and prints how many streams were served, how
// late each change reached every stream, the bytes each stream took, and the
// answer times. On the hall's view the delay counts from the time the server
// stamped on the change; the relay's events carry no stamp of the hall, so
// there it counts from the hall's own stream, read alongside: the first event of
// the hall whose version holds the change.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The streams of one path on one server. An event is known by its id, which
// nchan shares between the nodes of one Redis but no two groups need to share.
struct Group {
    std::string path;
    tcp::endpoint server;
    std::size_t open = 0;
    double bytes = 0;                                 // received while measuring
    std::uint64_t newest = 0;                         // the newest event id seen on any of its streams
    std::map<std::uint64_t, std::uint64_t> oldestIn;  // relay: event id -> the oldest board version it carries
    bool witnessed = false;                           // relay: one of its streams reads the events whole
};

struct Delivery {
    std::uint32_t group;
    std::uint64_t id;
    std::int64_t atMs;
};

struct Figures {
    std::size_t served = 0, refused = 0, failed = 0, open = 0, closedByServer = 0;
    std::size_t events = 0;      // received while measuring, on all streams
    double bytes = 0;            // the same
    std::vector<double> delays;  // seconds, of every change on every stream
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::size_t> receivers;  // group, change id -> streams it reached
    bool measuring = false;
    bool relay = false;  // the streams are a relay's; delays from the hall's stream
    std::vector<Group> groups;
    std::vector<Delivery> deliveries;                              // relay: every event on every stream
    std::vector<std::pair<std::uint64_t, std::int64_t>> hallSent;  // the hall's events: version, stamp
};

// An event id as a number that grows with the events: the hall's are numbers, nchan's "SECONDS:TAG".
std::uint64_t EventNumber(const std::string& id) {
    const auto colon = id.find(':');
    const std::uint64_t first = std::strtoull(id.c_str(), nullptr, 10);
    if (colon == std::string::npos) return first;
    return first * 1000000 + std::strtoull(id.c_str() + colon + 1, nullptr, 10);
}

// The oldest board version among an event's changes (an array of boards' changes, or one board's).
std::uint64_t OldestVersion(const std::string& data) {
    const auto json = nlohmann::json::parse(data, nullptr, false);
    std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
    auto look = [&](const nlohmann::json& change) {
        if (change.is_object() && change.contains("version") && change["version"].is_number_unsigned())
            oldest = std::min(oldest, change["version"].get<std::uint64_t>());
    };
    if (json.is_array())
        for (const auto& change : json) look(change);
    else
        look(json);
    return oldest == std::numeric_limits<std::uint64_t>::max() ? 0 : oldest;
}

// One event stream. A spectator keeps only the lines it needs: "id:" and ": at" of each event.
// A relay group's witness also reads the data, to learn which versions of the hall each event
// carries; the hall's reference stream, beside a relay crowd, is no spectator and only notes the
// hall's versions and stamps.
class Stream : public std::enable_shared_from_this<Stream> {
public:
    enum class Role { Spectator, Witness, HallReference };

    Stream(net::io_context& io, Figures& figures, std::uint32_t group, tcp::endpoint server, const std::string& path,
           std::string host, net::ip::address from, Role role)
        : socket_(io), figures_(figures), group_(group), server_(server), from_(from), role_(role),
          request_("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/event-stream\r\n\r\n") {}

    void Open() {
        beast::error_code failed;
        socket_.open(tcp::v4(), failed);
        if (!failed && !from_.is_unspecified()) socket_.bind(tcp::endpoint(from_, 0), failed);
        if (failed) return Fail();
        socket_.async_connect(server_, [self = shared_from_this()](beast::error_code error) {
            if (error) return self->Fail();
            net::async_write(self->socket_, net::buffer(self->request_), [self](beast::error_code e, std::size_t) {
                if (e) return self->Fail();
                self->Read();
            });
        });
    }
    std::uint64_t LastId() const { return lastId_; }
    std::uint32_t GroupIndex() const { return group_; }
    bool Unanswered() const { return state_ == State::Head; }

private:
    enum class State { Head, Events, Done };

    bool Counted() const { return role_ != Role::HallReference; }

    void Read() {
        socket_.async_read_some(net::buffer(chunk_),
                                [self = shared_from_this()](beast::error_code error, std::size_t n) {
                                    if (error) {
                                        if (self->state_ == State::Events && self->Counted()) {
                                            ++self->figures_.closedByServer;
                                            --self->figures_.open;
                                            --self->figures_.groups[self->group_].open;
                                        } else if (self->state_ == State::Head) {
                                            self->Fail();
                                        }
                                        self->state_ = State::Done;
                                        return;
                                    }
                                    if (self->figures_.measuring && self->Counted()) {
                                        self->figures_.bytes += static_cast<double>(n);
                                        self->figures_.groups[self->group_].bytes += static_cast<double>(n);
                                    }
                                    self->Take(std::string_view(self->chunk_, n));
                                    if (self->state_ != State::Done) self->Read();
                                });
    }

    void Take(std::string_view bytes) {
        while (state_ == State::Head && !bytes.empty()) {
            head_ += bytes.front();
            bytes.remove_prefix(1);
            if (head_.size() < 4 || head_.compare(head_.size() - 4, 4, "\r\n\r\n") != 0) continue;
            if (head_.rfind("HTTP/1.1 200", 0) == 0) {
                if (Counted()) {
                    ++figures_.served;
                    ++figures_.open;
                    ++figures_.groups[group_].open;
                }
                state_ = State::Events;
            } else {
                if (!Counted())
                    std::cerr << "rumo-crowd: the hall's stream answered " << head_.substr(0, head_.find('\r')) << "\n";
                else if (head_.rfind("HTTP/1.1 503", 0) == 0)
                    ++figures_.refused;
                else
                    ++figures_.failed;
                state_ = State::Done;
                beast::error_code ignored;
                socket_.close(ignored);
                return;
            }
            head_.clear();
            head_.shrink_to_fit();
        }
        // Line by line; only the beginning of a line tells whether it is kept (all of it for a witness's data).
        while (!bytes.empty()) {
            const auto lf = bytes.find('\n');
            const auto part = bytes.substr(0, lf);
            const std::size_t keep = role_ == Role::Witness ? std::string::npos : 40;
            if (line_.size() < keep) line_.append(part.substr(0, keep - line_.size()));
            if (lf == std::string_view::npos) return;
            bytes.remove_prefix(lf + 1);
            if (line_.empty()) {
                EndEvent();
            } else if (line_.rfind("id: ", 0) == 0) {
                id_ = EventNumber(line_.substr(4));
            } else if (line_.rfind(": at ", 0) == 0) {
                at_ = std::strtoll(line_.c_str() + 5, nullptr, 10);
            } else if (role_ == Role::Witness && line_.rfind("data: ", 0) == 0) {
                data_ += line_.substr(6);
            }
            line_.clear();
        }
    }

    void EndEvent() {
        if (figures_.measuring && Counted()) ++figures_.events;
        if (id_ != 0) {
            if (role_ == Role::HallReference) {
                figures_.hallSent.emplace_back(id_, at_);
            } else if (figures_.relay) {
                // nchan sends a stream nothing it had before it opened, or its newest message; the crowd is
                // opened before measuring begins, so every event while measuring is a delivery.
                auto& group = figures_.groups[group_];
                if (role_ == Role::Witness) group.oldestIn.emplace(id_, OldestVersion(data_));
                if (figures_.measuring) figures_.deliveries.push_back({group_, id_, NowMs()});
                group.newest = std::max(group.newest, id_);
            } else if (figures_.measuring && events_ > 0 && id_ > lastId_) {
                // A stream's first event is the state as it stands, stamped with its last change: not a delivery.
                figures_.delays.push_back(static_cast<double>(NowMs() - at_) / 1000.0);
                ++figures_.receivers[{group_, id_}];
            }
            if (!figures_.relay) figures_.groups[group_].newest = std::max(figures_.groups[group_].newest, id_);
            lastId_ = std::max(lastId_, id_);
            ++events_;
        }
        id_ = 0;
        at_ = 0;
        data_.clear();
    }

    void Fail() {
        if (Counted()) ++figures_.failed;
        state_ = State::Done;
    }

    tcp::socket socket_;
    Figures& figures_;
    std::uint32_t group_;
    tcp::endpoint server_;
    net::ip::address from_;
    Role role_;
    const std::string request_;
    char chunk_[4096];
    State state_ = State::Head;
    std::string head_, line_, data_;
    std::uint64_t id_ = 0, lastId_ = 0;
    std::int64_t at_ = 0;
    std::size_t events_ = 0;
};

// Asks one path again and again on a connection of its own, noting each answer's time.
class Poller : public std::enable_shared_from_this<Poller> {
public:
    Poller(net::io_context& io, tcp::endpoint server, std::string target, std::chrono::milliseconds every)
        : io_(io), timer_(io), server_(server), target_(std::move(target)), every_(every) {}

    void Start() { Ask(); }
    std::vector<double> times;  // seconds
    std::size_t errors = 0;
    bool measuring = false;

private:
    void Ask() {
        stream_ = std::make_unique<beast::tcp_stream>(io_);
        stream_->expires_after(std::chrono::seconds(30));
        request_ = {http::verb::get, target_, 11};
        request_.set(http::field::host, "rumo-crowd");
        begun_ = SteadyClock::now();
        stream_->async_connect(server_, [self = shared_from_this()](beast::error_code error) {
            if (error) return self->Done(false);
            http::async_write(*self->stream_, self->request_, [self](beast::error_code e, std::size_t) {
                if (e) return self->Done(false);
                self->reply_ = {};
                self->buffer_.clear();
                http::async_read(*self->stream_, self->buffer_, self->reply_, [self](beast::error_code r, std::size_t) {
                    self->Done(!r && self->reply_.result_int() == 200);
                });
            });
        });
    }

    void Done(bool ok) {
        if (measuring) {
            if (ok)
                times.push_back(std::chrono::duration<double>(SteadyClock::now() - begun_).count());
            else
                ++errors;
        }
        beast::error_code ignored;
        stream_->socket().close(ignored);
        timer_.expires_after(every_);
        timer_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (!error) self->Ask();
        });
    }

    net::io_context& io_;
    net::steady_timer timer_;
    tcp::endpoint server_;
    std::string target_;
    std::chrono::milliseconds every_;
    std::unique_ptr<beast::tcp_stream> stream_;
    http::request<http::empty_body> request_;
    http::response<http::string_body> reply_;
    beast::flat_buffer buffer_;
    SteadyClock::time_point begun_;
};

std::string Milliseconds(std::vector<double> values) {
    if (values.empty()) return "none";
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    };
    char text[160];
    std::snprintf(text, sizeof text, "p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu)", at(0.5) * 1000, at(0.99) * 1000,
                  values.back() * 1000, values.size());
    return text;
}

// Resident memory (KiB) and processor seconds of a process, from /proc.
struct ProcessUse {
    double residentKiB = 0, cpuSeconds = 0;
};
ProcessUse UseOf(int pid) {
    ProcessUse use;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) use.residentKiB = std::stod(line.substr(6));
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(all.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) {
                stime = std::stoll(field);
                break;
            }
        }
        use.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return use;
}

}  // namespace

// "HOST:PORT" as an endpoint; false when it is none.
bool ParseEndpoint(const std::string& text, tcp::endpoint& endpoint) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    beast::error_code error;
    const auto address = net::ip::make_address(text.substr(0, colon), error);
    const int port = std::atoi(text.c_str() + colon + 1);
    if (error || port < 1 || port > 65535) return false;
    endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
    return true;
}

// "/events/board/NAME" for every board's stream, the path itself for the others.
std::string KindOf(const std::string& path) {
    return path.rfind("/events/board/", 0) == 0 ? "/events/board/NAME" : path;
}

// The relay's figures, once the crowd has stopped: how late each event reached each stream after the
// hall's own stream first held its oldest change, and how late it reached the last of its group's streams.
void PrintRelayDelays(const Figures& figures) {
    auto sent = figures.hallSent;
    std::sort(sent.begin(), sent.end());
    // The hall's stamp of the first of its events whose version is `version` or newer.
    auto hallHad = [&](std::uint64_t version) -> std::optional<std::int64_t> {
        const auto found =
            std::lower_bound(sent.begin(), sent.end(), std::pair<std::uint64_t, std::int64_t>{version, 0});
        if (found == sent.end()) return std::nullopt;
        return found->second;
    };
    std::vector<double> delays, toAll;
    std::size_t early = 0, unknown = 0;
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::pair<std::size_t, std::int64_t>> reach;  // count, last
    for (const auto& delivery : figures.deliveries) {
        const auto& group = figures.groups[delivery.group];
        const auto oldest = group.oldestIn.find(delivery.id);
        const auto hall =
            oldest == group.oldestIn.end() || oldest->second == 0 ? std::nullopt : hallHad(oldest->second);
        if (!hall) {
            ++unknown;
            continue;
        }
        const auto delay = delivery.atMs - *hall;
        early += delay < 0 ? 1 : 0;
        delays.push_back(static_cast<double>(std::max<std::int64_t>(0, delay)) / 1000.0);
        auto& [count, last] = reach[{delivery.group, delivery.id}];
        ++count;
        last = std::max(last, delay);
    }
    std::size_t reachedAll = 0;
    for (const auto& [key, value] : reach) {
        if (value.first < figures.groups[key.first].open) continue;
        ++reachedAll;
        toAll.push_back(static_cast<double>(std::max<std::int64_t>(0, value.second)) / 1000.0);
    }
    // The hall's stream looks at the hall's state every 250 ms, as the relay link does: either may take a
    // change first, and the state may have held it up to 250 ms before the hall's stream.
    std::printf("relay: %zu events of the hall's stream as reference; %zu deliveries, %zu without a reference, %zu "
                "before the hall's stream had them (counted as 0); the hall's stream looks every 250 ms\n",
                sent.size(), figures.deliveries.size(), unknown, early);
    std::printf("delay of a change from the hall's stream to a relay stream: %s\n", Milliseconds(delays).c_str());
    std::printf("delay of a change from the hall's stream to the last of its streams: %s; %zu of %zu events reached "
                "every open stream of their path and node\n",
                Milliseconds(toAll).c_str(), reachedAll, reach.size());
}

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0, pid = 0;
    std::size_t streams = 1000;
    double seconds = 60, rampSeconds = 10;
    int pollEveryMs = 200;
    std::size_t perAddress = 40;
    std::vector<std::string> relays, paths;

    CLI::App app{"rumo-crowd: holds many event streams of rumo-server's web view open, follows every change on\n"
                 "each, asks \"/api/boards\" and \"/\" alongside, and prints the figures."};
    app.option_defaults()->always_capture_default();
    app.add_option("--host", host, "address of the web view");
    app.add_option("--port", port, "port of the web view")->required()->check(CLI::Range(1, 65535));
    app.add_option("--streams", streams, "event streams to hold open")->check(CLI::Range(1, 1000000));
    app.add_option("--ramp", rampSeconds, "seconds over which the streams are opened");
    app.add_option("--seconds", seconds, "seconds of measuring once all streams are asked for");
    app.add_option("--poll-every", pollEveryMs, "milliseconds between two questions of \"/api/boards\" (and of \"/\")");
    app.add_option("--per-address", perAddress,
                   "streams from one client address; on loopback the crowd comes from 127.1.x.y, as spectators\n"
                   "on a hall's network come from addresses of their own (0: all from the system's choice)");
    app.add_option("--server-pid", pid, "rumo-server's process: its memory and processor share are reported");
    app.add_option("--relay", relays,
                   "a relay node (HOST:PORT) that serves the hall's view: the streams and questions go to the\n"
                   "relay nodes, spread evenly, and the delays count from the hall's own stream at --host/--port");
    app.add_option("--path", paths,
                   "the streams' path, e.g. /events/board/NAME; several spread the streams evenly (default /events)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }

    // Every stream is a socket: ask for as many descriptors as the system lets us have.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < streams + 64)
        std::cerr << "rumo-crowd: only " << files.rlim_cur << " files may be open; some streams will fail\n";

    net::io_context io;
    const tcp::endpoint hall(net::ip::make_address(host), static_cast<unsigned short>(port));
    std::vector<tcp::endpoint> servers;
    for (const auto& relay : relays) {
        if (!ParseEndpoint(relay, servers.emplace_back())) {
            std::cerr << "rumo-crowd: --relay wants ADDRESS:PORT: " << relay << "\n";
            return 2;
        }
    }
    if (servers.empty()) servers.push_back(hall);
    if (paths.empty()) paths.push_back("/events");
    Figures figures;
    figures.relay = !relays.empty();
    // The streams go round the servers and paths in turn; a path named twice takes twice the streams.
    std::vector<std::uint32_t> turns;
    for (const auto& server : servers)
        for (const auto& path : paths) {
            const auto same = std::find_if(figures.groups.begin(), figures.groups.end(),
                                           [&](const Group& g) { return g.server == server && g.path == path; });
            const auto index = static_cast<std::uint32_t>(same - figures.groups.begin());
            if (same == figures.groups.end()) {
                Group group;
                group.path = path;
                group.server = server;
                figures.groups.push_back(std::move(group));
            }
            turns.push_back(index);
        }
    const ProcessUse before = pid ? UseOf(pid) : ProcessUse{};

    std::vector<std::shared_ptr<Stream>> crowd;
    crowd.reserve(streams);
    // Beside a relay's crowd, the hall's own stream tells when the hall's view had each change.
    std::shared_ptr<Stream> hallStream;
    if (figures.relay) {
        hallStream = std::make_shared<Stream>(io, figures, 0, hall, "/events", host, net::ip::address{},
                                              Stream::Role::HallReference);
        hallStream->Open();
    }
    auto api = std::make_shared<Poller>(io, servers.front(), "/api/boards", std::chrono::milliseconds(pollEveryMs));
    auto page = std::make_shared<Poller>(io, servers.front(), "/", std::chrono::milliseconds(pollEveryMs));
    api->Start();
    page->Start();

    // Opened in small batches, so that the server's listen queue is not flooded.
    net::steady_timer ramp(io);
    const std::size_t batches = std::max<std::size_t>(1, static_cast<std::size_t>(rampSeconds * 20));
    const std::size_t perBatch = (streams + batches - 1) / batches;
    std::function<void()> openBatch = [&] {
        for (std::size_t i = 0; i < perBatch && crowd.size() < streams; ++i) {
            const auto group = turns[crowd.size() % turns.size()];
            const auto& server = figures.groups[group].server;
            net::ip::address from;
            if (perAddress > 0 && server.address().is_loopback()) {
                const auto n = static_cast<std::uint32_t>(crowd.size() / perAddress);
                from = net::ip::address_v4((127u << 24) | (1u << 16) | (n & 0xFFFFu));
            }
            // The first stream of each group of a relay reads the events whole.
            const auto role =
                figures.relay && !figures.groups[group].witnessed ? Stream::Role::Witness : Stream::Role::Spectator;
            figures.groups[group].witnessed = true;
            crowd.push_back(std::make_shared<Stream>(io, figures, group, server, figures.groups[group].path,
                                                     server.address().to_string(), from, role));
            crowd.back()->Open();
        }
        if (crowd.size() < streams) {
            ramp.expires_after(std::chrono::milliseconds(50));
            ramp.async_wait([&](beast::error_code) { openBatch(); });
        }
    };
    openBatch();
    io.run_for(std::chrono::milliseconds(static_cast<long>((rampSeconds + 3) * 1000)));

    // Measuring.
    const ProcessUse opened = pid ? UseOf(pid) : ProcessUse{};
    figures.measuring = api->measuring = page->measuring = true;
    const auto begun = SteadyClock::now();
    io.run_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    const double measured = std::chrono::duration<double>(SteadyClock::now() - begun).count();
    const ProcessUse after = pid ? UseOf(pid) : ProcessUse{};
    figures.measuring = api->measuring = page->measuring = false;
    // The last change gets a second to reach everyone before the streams are counted up to date.
    std::vector<std::uint64_t> newest;
    for (const auto& group : figures.groups) newest.push_back(group.newest);
    io.run_for(std::chrono::seconds(1));
    std::size_t upToDate = 0, unanswered = 0;
    for (const auto& stream : crowd) {
        upToDate += stream->LastId() >= newest[stream->GroupIndex()] ? 1 : 0;
        unanswered += stream->Unanswered() ? 1 : 0;
    }

    std::size_t changesToAll = 0;
    for (const auto& [change, count] : figures.receivers)
        changesToAll += count >= figures.groups[change.first].open ? 1 : 0;
    std::printf("streams: %zu asked, %zu served, %zu refused (503), %zu failed, %zu without an answer; %zu open at the "
                "end, %zu closed by the server\n",
                streams, figures.served, figures.refused, figures.failed, unanswered, figures.open,
                figures.closedByServer);
    if (figures.relay)
        std::printf("events: %zu received in %.0f s on all streams (%.1f MB/s); %zu streams up to date at the end\n",
                    figures.events, measured, figures.bytes / measured / 1e6, upToDate);
    else
        std::printf("events: %zu received in %.0f s on all streams (%.1f MB/s); changes: %zu, %zu of them reached "
                    "every open stream; %zu streams up to date at the end\n",
                    figures.events, measured, figures.bytes / measured / 1e6, figures.receivers.size(), changesToAll,
                    upToDate);
    // What one spectator takes, by the kind of stream it follows.
    std::map<std::string, std::pair<std::size_t, double>> kinds;  // streams open, bytes
    for (const auto& group : figures.groups) {
        auto& [open, bytes] = kinds[KindOf(group.path)];
        open += group.open;
        bytes += group.bytes;
    }
    for (const auto& [kind, figure] : kinds)
        std::printf("bytes per spectator on %s: %.0f per minute (%zu streams open)\n", kind.c_str(),
                    figure.first ? figure.second / static_cast<double>(figure.first) / measured * 60 : 0.0,
                    figure.first);
    if (figures.relay)
        PrintRelayDelays(figures);
    else
        std::printf("delay of a change from the server to a stream: %s\n", Milliseconds(figures.delays).c_str());
    std::printf("\"/api/boards\" answers: %s, %zu failed\n", Milliseconds(api->times).c_str(), api->errors);
    std::printf("\"/\" answers: %s, %zu failed\n", Milliseconds(page->times).c_str(), page->errors);
    if (pid) {
        const double perStream =
            figures.open ? (opened.residentKiB - before.residentKiB) / static_cast<double>(figures.open) : 0;
        std::printf("rumo-server: %.1f MiB resident before the streams, %.1f MiB with them (%.1f KiB per open "
                    "stream), %.1f MiB at the end; processor %.0f%% of one core while measuring\n",
                    before.residentKiB / 1024, opened.residentKiB / 1024, perStream, after.residentKiB / 1024,
                    100 * (after.cpuSeconds - opened.cpuSeconds) / measured);
    }
    return 0;
}
