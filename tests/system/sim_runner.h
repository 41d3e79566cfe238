#pragma once
// Runs eboard-sim as a child process with its link under /dev/shm, where the
// serial layer can open it by the port name "shm/<name>".
#include <chrono>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "boards/event_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"

namespace systemtest {

// `condition` as one that reads boards: asked inside the event lock, so that
// Eventually may poll it.
template <typename Condition>
auto UnderEventLock(Condition condition) {
    return [condition] {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        return condition();
    };
}

// Runs `body` inside the event lock, where boards may be read.
inline void Locked(const std::function<void()>& body) {
    QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
    body();
}

class SimProcess {
public:
    // `arguments` without --link, which is added.
    explicit SimProcess(std::vector<std::string> arguments) : link_(NewLink()), process_(Command(arguments, link_)) {}
    ~SimProcess() {
        // Its own stop first: it takes its link away.
        process_.Stop(SIGTERM, std::chrono::seconds(5));
        process_.Kill();
        unlink(link_.c_str());
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return process_.Started(); }
    // Waits until the link stands; false when the simulator does not come up.
    bool Ready(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return testsupport::Eventually(
            [&] {
                struct stat info {};
                return lstat(link_.c_str(), &info) == 0;
            },
            timeout);
    }
    // The port text for the board interface.
    std::string Port() const { return "shm/" + link_.substr(link_.rfind('/') + 1); }
    void PullCable() const { process_.Signal(SIGUSR1); }
    void PlugIn() const { process_.Signal(SIGUSR2); }

private:
    // A link under /dev/shm, where the serial layer opens it by the port name "shm/<name>".
    static std::string NewLink() {
        static int counter = 0;
        const std::string link = "/dev/shm/eboard-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        unlink(link.c_str());
        return link;
    }
    static std::vector<std::string> Command(std::vector<std::string> arguments, const std::string& link) {
        arguments.insert(arguments.begin(), EBOARD_SIM);
        arguments.push_back("--link");
        arguments.push_back(link);
        return arguments;
    }

    std::string link_;
    // The simulator prints its path; the tests know it already.
    testsupport::ChildProcess process_;
};

}  // namespace systemtest
