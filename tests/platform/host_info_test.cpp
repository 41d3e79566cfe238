/*
 * Checks the platform host queries. ComputerName runs in forked children that each get their own
 * UTS namespace and host name, so the machine's own name is untouched. UserName and OsVersion run
 * on the system itself.
 */
#include "platform/host_info.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child with its own host name: the computer name stops at the first ".".
int ComputerNameInChild(const char* hostName, const char* expected) {
    const pid_t child = fork();
    if (child == 0) {
        // Exit code 77 marks a child that may not create the namespace or set the name, and the
        // test turns that into a skip.
        if (unshare(CLONE_NEWUTS) != 0) _exit(77);
        if (sethostname(hostName, std::strlen(hostName)) != 0) _exit(77);
        const auto name = platform::ComputerName();
        // Exits 0 when the presence of a name matches the expectation and, if a name is present,
        // its text matches too. A null expected, as for ".hidden", means no value must come back.
        _exit(name.has_value() == (expected != nullptr) && (!name || *name == expected) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Returns -1 for a child that ended without a normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostInfo, ComputerNameStopsAtTheFirstDot) {
    struct Case {
        const char* hostName;
        const char* expected;
    };
    const Case cases[] = {
        {"hall3.local", "hall3"},
        {"hall3", "hall3"},
        {"a.b.c", "a"},
        {".hidden", nullptr},
    };
    for (const auto& c : cases) {
        const int result = ComputerNameInChild(c.hostName, c.expected);
        // GTEST_SKIP returns from the test, so the cases after it are skipped too.
        if (result == 77) GTEST_SKIP() << "no right to set a host name here";
        EXPECT_EQ(result, 0) << c.hostName;
    }
}

TEST(HostInfo, UserAndSystemAreKnown) {
    const auto user = platform::UserName();
    ASSERT_TRUE(user.has_value());
    EXPECT_FALSE(user->empty());
    if (geteuid() == 0) {
        EXPECT_EQ(*user, "root");
    }
    const auto version = platform::OsVersion();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->rfind("Linux ", 0), 0u);
}

}  // namespace
