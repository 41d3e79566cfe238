/*
 * Runs the command-line arbiter account commands: each opens the database and the arbiter store,
 * makes one change, prints a message and returns exit status 0 on success or 1 on any failure.
 * Passwords are read from the given stream and wiped from memory once compared and stored.
 */
#include "server/arbiters/arbiter_command.h"

#include <iostream>
#include <optional>
#include <sodium.h>

#include "platform/console_echo.h"
#include "server/arbiters/arbiters.h"

namespace rumoserver {

namespace {

// One line of standard input; a terminal does not echo it.
bool ReadPassword(std::istream& in, std::ostream& out, const char* prompt, std::string& password) {
    std::optional<platform::ConsoleEchoOff> quiet;
    // Echo is turned off only when reading the process's own standard input, and the prompt and
    // newline are written only when that is a terminal, so piped input prints no prompt.
    if (&in == &std::cin) quiet.emplace();
    const bool terminal = quiet && quiet->Terminal();
    if (terminal) out << prompt << std::flush;
    const bool read = static_cast<bool>(std::getline(in, password));
    if (terminal) out << "\n";
    // A trailing carriage return from a CRLF line is dropped so it does not become part of the
    // password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return read;
}

void Forget(std::string& secret) { sodium_memzero(secret.data(), secret.size()); }

}  // namespace

int AddArbiterCommand(const std::string& dbPath, const std::string& name, std::istream& in, std::ostream& out) {
    Database database;
    Arbiters arbiters;
    std::string error;
    if (!database.Open(dbPath, error) || !arbiters.Open(database, error)) {
        out << "rumo-server: " << error << "\n";
        return 1;
    }
    std::string password, again;
    if (!ReadPassword(in, out, "Password: ", password) || !ReadPassword(in, out, "Password again: ", again)) {
        out << "rumo-server: no password given\n";
        return 1;
    }
    const bool same = SameSecret(password, again);
    const bool added = same && arbiters.Add(name, password, error);
    // Both passwords are wiped whether or not they matched or were stored, before any message is
    // printed.
    Forget(password);
    Forget(again);
    if (!same) {
        out << "rumo-server: the two passwords differ; nothing changed\n";
        return 1;
    }
    if (!added) {
        out << "rumo-server: " << error << "\n";
        return 1;
    }
    out << "Arbiter " << name << " can log in\n";
    return 0;
}

int RemoveArbiterCommand(const std::string& dbPath, const std::string& name, std::ostream& out) {
    Database database;
    Arbiters arbiters;
    std::string error;
    if (!database.Open(dbPath, error) || !arbiters.Open(database, error) || !arbiters.Remove(name, error)) {
        out << "rumo-server: " << error << "\n";
        return 1;
    }
    out << "Arbiter " << name << " removed\n";
    return 0;
}

}  // namespace rumoserver
