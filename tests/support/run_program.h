#pragma once
// Runs a command line through the shell and collects what it prints on
// standard output and standard error, with its exit status.
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace testsupport {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string output;
};

inline ProgramRun RunCommand(const std::string& commandLine) {
    ProgramRun run;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace testsupport
