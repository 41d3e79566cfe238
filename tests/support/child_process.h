#pragma once
// Programs under test as child processes: started with arguments and extra
// environment, their output read or sent to a file, waited for with a time
// limit, stopped by a signal, and killed when the test leaves the scope.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

// Where one of the child's standard streams goes.
struct Stream {
    enum class To { Inherited, Discarded, Captured, File };
    To to = To::Inherited;
    std::filesystem::path file;

    static Stream Inherited() { return {}; }
    static Stream Discarded() { return {To::Discarded, {}}; }
    // Into the pipe that ReadOutput reads; output and errors may share it.
    static Stream Captured() { return {To::Captured, {}}; }
    static Stream ToFile(std::filesystem::path file) { return {To::File, std::move(file)}; }
};

struct ChildOptions {
    Stream output = Stream::Discarded();
    Stream errors = Stream::Inherited();
    std::vector<std::string> environment;  // NAME=value, in place of this process's value
    // A process group of its own, so that signals also reach what the program
    // starts (xvfb-run's X server, wine's server).
    bool ownProcessGroup = false;
    std::filesystem::path workingFolder;  // empty: this process's

    // Output discarded, errors kept in a file for the test's messages.
    static ChildOptions ErrorsIn(std::filesystem::path file) {
        ChildOptions options;
        options.errors = Stream::ToFile(std::move(file));
        return options;
    }
    // Output and errors both captured, as a run to the end wants them.
    static ChildOptions Capturing() {
        ChildOptions options;
        options.output = Stream::Captured();
        options.errors = Stream::Captured();
        return options;
    }
};

// The exit code of a wait status; a signal's end counts as 128 + the signal, as in a shell.
inline int ExitCode(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

class ChildProcess {
public:
    // arguments[0] is the program, looked up on PATH when it names no folder.
    explicit ChildProcess(std::vector<std::string> arguments, ChildOptions options = {})
        : ownGroup_(options.ownProcessGroup) {
        if (arguments.empty()) return;
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = options.environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto named = [&](const std::string& given) {
                return given.compare(0, given.find('=') + 1, entry, 0, entry.find('=') + 1) == 0;
            };
            if (std::none_of(options.environment.begin(), options.environment.end(), named))
                environment.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        int pipeEnds[2] = {-1, -1};
        const bool captured = options.output.to == Stream::To::Captured || options.errors.to == Stream::To::Captured;
        if (captured && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
        Direct(actions, STDOUT_FILENO, options.output, pipeEnds[1]);
        Direct(actions, STDERR_FILENO, options.errors, pipeEnds[1]);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup_) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        started_ = pid_ > 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (captured) {
            ::close(pipeEnds[1]);
            if (pid_ > 0)
                output_ = pipeEnds[0];
            else
                ::close(pipeEnds[0]);
        }
    }
    ~ChildProcess() {
        Kill();
        if (output_ >= 0) ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started (missing, not executable).
    bool Started() const { return started_; }
    // False once it has ended; its status is then kept for Wait.
    bool Running() {
        if (pid_ <= 0) return false;
        const pid_t ended = ::waitpid(pid_, &status_, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno == ECHILD)) pid_ = -1;
        return pid_ > 0;
    }
    bool Signal(int signal) const { return pid_ > 0 && ::kill(ownGroup_ ? -pid_ : pid_, signal) == 0; }

    // The wait status once the process has ended within the time, else none.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        if (!Started()) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Running()) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    // The program's own orderly stop (SIGTERM, SIGINT): its wait status, or
    // none when it did not end within the time.
    std::optional<int> Stop(int signal, std::chrono::milliseconds timeout) {
        if (!Signal(signal)) return Wait(std::chrono::milliseconds(0));
        return Wait(timeout);
    }
    // SIGKILL: gone at once, nothing closed in order.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }

    // Reads the captured output until `enough(all read so far)` holds, the
    // output ends or the time passes; returns all read so far.
    template <typename Enough>
    const std::string& ReadOutput(Enough enough, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output_ >= 0 && !enough(text_) && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{output_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 100);
            if (polled < 0 && errno != EINTR) break;
            if (polled <= 0) {
                // What the program started may hold the pipe open after the program has ended.
                if (!Running()) break;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(output_);
                output_ = -1;
                break;
            }
            text_.append(chunk, static_cast<std::size_t>(n));
        }
        return text_;
    }
    // Stops reading: what the program writes from now on goes nowhere.
    void CloseOutput() {
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }
    // Everything until the output ends (or the time passes).
    const std::string& ReadAllOutput(std::chrono::milliseconds timeout) {
        return ReadOutput([](const std::string&) { return false; }, timeout);
    }

private:
    static void Direct(posix_spawn_file_actions_t& actions, int stream, const Stream& to, int pipeEnd) {
        switch (to.to) {
        case Stream::To::Inherited:
            break;
        case Stream::To::Discarded:
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_WRONLY, 0);
            break;
        case Stream::To::Captured:
            posix_spawn_file_actions_adddup2(&actions, pipeEnd, stream);
            break;
        case Stream::To::File:
            posix_spawn_file_actions_addopen(&actions, stream, to.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        }
    }

    pid_t pid_ = -1;
    bool started_ = false;
    bool ownGroup_ = false;
    int status_ = 0;
    int output_ = -1;
    std::string text_;
};

struct ProgramRun {
    bool started = false;
    bool timedOut = false;
    int status = -1;     // exit code (128 + signal when a signal ended it); -1 when it did not end
    std::string output;  // standard output and standard error, interleaved
};

// Runs a program to its end, its output (and errors, unless the options send
// them elsewhere) captured; killed, with what it started, once `timeout` has passed.
inline ProgramRun RunProgram(std::vector<std::string> arguments, ChildOptions options = ChildOptions::Capturing(),
                             std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
    options.output = Stream::Captured();
    options.ownProcessGroup = true;
    ChildProcess child(std::move(arguments), options);
    ProgramRun run;
    run.started = child.Started();
    if (!run.started) return run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    run.output = child.ReadAllOutput(timeout);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto status = child.Wait(std::max(left, std::chrono::milliseconds(0)));
    run.timedOut = !status;
    if (status) run.status = ExitCode(*status);
    return run;
}

// A command line through the shell, for tests that write their cases as one line.
inline ProgramRun RunCommand(const std::string& commandLine,
                             std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
    return RunProgram({"/bin/sh", "-c", commandLine}, ChildOptions::Capturing(), timeout);
}

}  // namespace testsupport
