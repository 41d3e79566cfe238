// rumo-relay-config: prints the nginx configuration of a relay that shows the hall's games to the world.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include "tools/rumo-relay-config/relay_config.h"

// Parses the options, makes the paths absolute, reads the token and takes the user and group from
// the effective ids. It then checks everything and prints the configuration to standard output.
// Bad options or settings exit with 2, and an unreadable token file with 1.
int main(int argc, char** argv) {
    rumo_relay::RelaySettings settings;
    std::string tokenFile;
    CLI::App app{"rumo-relay-config: prints a complete nginx configuration (nginx with nchan) of a relay that\n"
                 "serves rumo-server's public view to the world; rumo-server pushes to it with --relay."};
    app.add_option("--listen", settings.listen, "ADDRESS:PORT to serve on, e.g. 0.0.0.0:443")->required();
    app.add_option("--token-file", tokenFile, "file holding the publishing token (one line), the same as the hall's")
        ->required();
    app.add_option("--root", settings.root, "folder of the files the hall puts (created by nginx as needed)")
        ->required();
    app.add_option("--run-dir", settings.runDir, "folder of nginx's pid, log and temporary files")->required();
    app.add_option("--redis", settings.redis, "redis://HOST:PORT shared by several relay nodes");
    auto* certificate = app.add_option("--tls-cert", settings.tlsCertificate, "serve HTTPS with this certificate");
    auto* key = app.add_option("--tls-key", settings.tlsKey, "the certificate's private key");
    // Each option requires the other, so a certificate without its key, or a key without its
    // certificate, is a parse error. An empty certificate alone therefore means plain HTTP.
    certificate->needs(key);
    key->needs(certificate);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "rumo-relay-config: " << error.what() << "\nRun with --help for the options.\n";
        return 2;
    }
    std::error_code ignored;
    // Unset TLS paths stay empty. The other paths become absolute against the current directory,
    // with . and .. removed lexically.
    for (std::string* path : {&settings.root, &settings.runDir, &settings.tlsCertificate, &settings.tlsKey})
        if (!path->empty()) *path = std::filesystem::absolute(*path, ignored).lexically_normal().string();
    while (settings.root.size() > 1 && settings.root.back() == '/') settings.root.pop_back();
    while (settings.runDir.size() > 1 && settings.runDir.back() == '/') settings.runDir.pop_back();
    std::ifstream in(tokenFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    // in is false when the file could not be opened or read.
    if (!in) {
        std::cerr << "rumo-relay-config: cannot read " << tokenFile << "\n";
        return 1;
    }
    // TokenOf trims trailing whitespace, such as the file's final newline. An unfit token comes
    // back empty with error set.
    settings.token = rumo_relay::TokenOf(text.str(), error);
    // User and group stay empty when the lookup fails, and Check then refuses them.
    if (const passwd* user = getpwuid(geteuid())) settings.user = user->pw_name;
    if (const group* group = getgrgid(getegid())) settings.group = group->gr_name;
    if (settings.token.empty() || !rumo_relay::Check(settings, error)) {
        std::cerr << "rumo-relay-config: " << error << "\n";
        return 2;
    }
    std::cout << rumo_relay::NginxConfiguration(settings);
    return 0;
}
