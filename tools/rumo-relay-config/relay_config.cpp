/*
 * Turns the relay's settings into the text of a complete nginx configuration for nginx with nchan.
 * Every setting is written into the text verbatim, so TokenOf and Check must accept the token and
 * settings first. They admit only characters from short whitelists, which keeps a value from
 * ending a directive, a quoted key or a path. The configuration has one server with locations for
 * the hall's files and pages and nchan event streams for subscribers. Two further locations let
 * only a request carrying the token publish events or PUT files, and Redis and TLS lines appear
 * only when those settings are given.
 */
#include "tools/rumo-relay-config/relay_config.h"

#include <algorithm>
#include <sstream>

namespace rumo_relay {

namespace {

// Characters that need no quoting in nginx's configuration, nor in a header or a path.
bool Plain(const std::string& text, const std::string& more) {
    // True only for non-empty text in which every character is a letter, a digit or one of more;
    // e.g. Plain("443", "") is true and Plain("", "") is false. The cast keeps bytes above 127
    // from reaching isalnum as negative values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || more.find(c) != std::string::npos;
    });
}

// Accepts an absolute path without spaces, quotes, semicolons or braces; e.g. /srv/relay passes,
// while srv and /my dir fail.
bool PlainPath(const std::string& path) { return !path.empty() && path[0] == '/' && Plain(path, "/._-+~@,:"); }

// nginx keeps each key of a map in one bucket of its hash: the default (64 bytes) is too small for a
// header of a token from `openssl rand -hex 32`, and nginx would not start.
std::size_t MapBucketBytes(const std::string& key) {
    // Doubles from 64 until the key plus 32 more bytes fit. E.g. "Bearer " with a 64-character hex
    // token is 71 bytes, which needs 103, so the result is 128.
    std::size_t bytes = 64;
    while (bytes < key.size() + 32) bytes *= 2;
    return bytes;
}

}  // namespace

// Only trailing whitespace is trimmed. Leading or inner whitespace, a second line, or fewer than
// 16 characters left make the token unfit; e.g. "abc\n" trims to 3 characters and is refused.
std::string TokenOf(const std::string& text, std::string& error) {
    std::string token = text;
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
    if (token.size() < 16 || !Plain(token, "-._~+/=")) {
        error = "the token must be one line of at least 16 letters, digits or -._~+/= (e.g. from: openssl rand "
                "-hex 32)";
        return {};
    }
    return token;
}

bool Check(const RelaySettings& settings, std::string& error) {
    // The last colon separates the port, so an IPv6 address such as [::]:443 splits just before
    // 443. A colon at index 0 means no address was given.
    const auto colon = settings.listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || !Plain(settings.listen.substr(colon + 1), "") ||
        !Plain(settings.listen.substr(0, colon), ".:[]")) {
        error = "--listen wants ADDRESS:PORT, e.g. 0.0.0.0:443: " + settings.listen;
        return false;
    }
    for (const auto& [name, path] : {std::pair{"--root", settings.root},
                                     {"--run-dir", settings.runDir},
                                     {"--tls-cert", settings.tlsCertificate},
                                     {"--tls-key", settings.tlsKey}}) {
        // The TLS paths are checked only when a certificate is given; option parsing already
        // requires the key to come with it.
        if (std::string(name).rfind("--tls", 0) == 0 && settings.tlsCertificate.empty()) continue;
        if (!PlainPath(path)) {
            error = std::string(name) + " wants an absolute path of letters, digits and /._-+~@,: only: " + path;
            return false;
        }
    }
    if (!settings.redis.empty() && (settings.redis.rfind("redis://", 0) != 0 || !Plain(settings.redis, ":/._-@[]"))) {
        error = "--redis wants redis://HOST:PORT: " + settings.redis;
        return false;
    }
    // Both must be non-empty, so a user or group that could not be looked up is refused here.
    if (!Plain(settings.user, "._-") || !Plain(settings.group, "._-")) {
        error = "cannot name this user or group in the configuration";
        return false;
    }
    return true;
}

std::string NginxConfiguration(const RelaySettings& s) {
    // The certificate alone decides TLS, since option parsing lets it through only together with a
    // key.
    const bool tls = !s.tlsCertificate.empty();
    const std::string run = s.runDir;
    // Subscribers and the publisher share the channels in Redis when several nodes serve.
    const std::string redis = s.redis.empty() ? "" : "            nchan_redis_pass rumo_redis;\n";
    std::ostringstream out;
    // The pid file, the error log and every temporary path go under the run directory. The map
    // sets $rumo_publisher to 1 only for an Authorization header of exactly "Bearer TOKEN", and to
    // 0 otherwise.
    out << "# A relay of rumo-server's public view, printed by rumo-relay-config. Start it with\n"
           "#     nginx -c THIS_FILE\n"
           "# It holds the publishing token: keep it readable by its owner only.\n"
           "load_module /usr/lib/nginx/modules/ngx_nchan_module.so;\n"
           "# Ignored unless nginx starts as root.\n"
           "user "
        << s.user << " " << s.group
        << ";\n"
           "worker_processes auto;\n"
           "worker_rlimit_nofile 65536;\n"
           "pid "
        << run << "/nginx.pid;\n"
        << "error_log " << run
        << "/error.log warn;\n"
           "\n"
           "events {\n"
           "    worker_connections 32768;\n"
           "}\n"
           "\n"
           "http {\n"
           "    access_log off;\n"
           "    client_body_temp_path "
        << run << "/body;\n    proxy_temp_path " << run << "/proxy;\n    fastcgi_temp_path " << run
        << "/fastcgi;\n    uwsgi_temp_path " << run << "/uwsgi;\n    scgi_temp_path " << run
        << "/scgi;\n"
           "    server_tokens off;\n"
           "    sendfile on;\n"
           "    types {\n"
           "        text/html html;\n"
           "        text/css css;\n"
           "        text/javascript js;\n"
           "        application/x-draughts-pdn pdn;\n"
           "    }\n"
           "    default_type application/octet-stream;\n"
           "    charset utf-8;\n"
           "    charset_types text/css text/javascript application/json application/x-draughts-pdn;\n"
           "\n"
           "    # Only the hall, with the token, may publish.\n"
           "    map_hash_bucket_size "
        << MapBucketBytes("Bearer " + s.token)
        << ";\n"
           "    map $http_authorization $rumo_publisher {\n"
           "        default 0;\n"
           "        \"Bearer "
        << s.token
        << "\" 1;\n"
           "    }\n";
    // The upstream's name is the one the nchan_redis_pass lines use.
    if (!s.redis.empty()) out << "\n    upstream rumo_redis {\n        nchan_redis_server " << s.redis << ";\n    }\n";
    // With TLS the listen line gets ssl and the certificate and protocol lines follow; without TLS
    // the server speaks plain HTTP.
    out << "\n"
           "    server {\n"
           "        listen "
        << s.listen << (tls ? " ssl" : "") << ";\n";
    if (tls)
        out << "        ssl_certificate " << s.tlsCertificate << ";\n        ssl_certificate_key " << s.tlsKey
            << ";\n        ssl_protocols TLSv1.2 TLSv1.3;\n";
    // The root carries no trailing slash, so the alias of /relay/files/ ends in exactly one, and a
    // PUT to /relay/files/x writes root/x. Both publishing locations answer 403 unless
    // $rumo_publisher is 1. The /events stream of channel all begins with the channel's last 32
    // messages, and a board's stream begins with its newest. A published channel keeps 64 messages
    // for an hour.
    out << "        root " << s.root
        << ";\n"
           "        # Every answer is checked again with its ETag, so a page or a poller never shows an old one.\n"
           "        add_header Cache-Control no-cache;\n"
           "        keepalive_requests 100000;\n"
           "\n"
           "        location = / {\n"
           "            try_files /static/hall.html =404;\n"
           "        }\n"
           "        location /static/ {\n"
           "        }\n"
           "        location /board/ {\n"
           "            location ~ \\.pdn$ {\n"
           "            }\n"
           "            try_files /static/board.html =404;\n"
           "        }\n"
           "        location = /api/boards {\n"
           "            default_type application/json;\n"
           "        }\n"
           "        location /api/board/ {\n"
           "            default_type application/json;\n"
           "        }\n"
           "        location = /games.pdn {\n"
           "        }\n"
           "        location /round/ {\n"
           "        }\n"
           "\n"
           "        # The events: a page fetches the boards whole once its stream stands, then takes the changes;\n"
           "        # a stream that reconnects is sent what it missed from the channel's buffer. The board list\n"
           "        # goes to the relay some seconds behind in a large hall: a new stream of all boards first gets\n"
           "        # the last changes (the pages skip what they have).\n"
           "        location = /events {\n"
           "            nchan_subscriber eventsource;\n"
           "            nchan_channel_id all;\n"
           "            nchan_subscriber_first_message -32;\n"
           "            nchan_eventsource_ping_interval 15;\n"
        << redis
        << "        }\n"
           "        location ~ ^/events/board/(?<rumo_board>.+)$ {\n"
           "            nchan_subscriber eventsource;\n"
           "            nchan_channel_id board/$rumo_board;\n"
           "            nchan_subscriber_first_message newest;\n"
           "            nchan_eventsource_ping_interval 15;\n"
        << redis
        << "        }\n"
           "\n"
           "        # The hall's one connection: events into the channels, files into the root.\n"
           "        location ~ ^/relay/publish/(?<rumo_channel>.+)$ {\n"
           "            if ($rumo_publisher != 1) {\n"
           "                return 403;\n"
           "            }\n"
           "            nchan_publisher http;\n"
           "            nchan_channel_id $rumo_channel;\n"
           "            nchan_message_buffer_length 64;\n"
           "            nchan_message_timeout 1h;\n"
           "            client_max_body_size 8m;\n"
           "            client_body_buffer_size 8m;\n"
           "            keepalive_timeout 10m;\n"
           "            keepalive_time 1d;\n"
        << redis
        << "        }\n"
           "        location /relay/files/ {\n"
           "            if ($rumo_publisher != 1) {\n"
           "                return 403;\n"
           "            }\n"
           "            limit_except PUT {\n"
           "                deny all;\n"
           "            }\n"
           "            alias "
        << s.root
        << "/;\n"
           "            dav_methods PUT;\n"
           "            create_full_put_path on;\n"
           "            dav_access user:rw group:r all:r;\n"
           "            client_max_body_size 256m;\n"
           "            client_body_buffer_size 1m;\n"
           "            keepalive_timeout 10m;\n"
           "            keepalive_time 1d;\n"
           "        }\n"
           "    }\n"
           "}\n";
    return out.str();
}

}  // namespace rumo_relay
