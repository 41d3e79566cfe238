/*
 * Raises the process's soft RLIMIT_NOFILE towards a wanted count and returns a message for the
 * log; on Windows it does nothing and returns "".
 */
#include "server/base/descriptor_limit.h"

#include <algorithm>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace rumoserver {

#ifdef _WIN32
// Windows counts no descriptors against sockets: there is nothing to raise.
std::string RaiseDescriptorLimit(std::size_t) { return {}; }
#else
std::string RaiseDescriptorLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return "Cannot read the limit of open descriptors";
    const rlim_t want = static_cast<rlim_t>(wanted);
    // An unlimited soft limit, or one already at least `wanted`, needs no change and no message.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) return {};
    const rlim_t before = limit.rlim_cur;
    // The target is capped by the hard limit: wanted 4096 with a hard limit of 1024 gives 1024,
    // while an unlimited hard limit allows 4096 itself.
    const rlim_t most = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
    std::string said;
    if (most > before) {
        limit.rlim_cur = most;
        // When setrlimit fails, rlim_cur is put back so the check below reports the limit still in
        // force.
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
            said = "Open descriptors: limit raised from " + std::to_string(before) + " to " + std::to_string(most);
        else
            limit.rlim_cur = before;
    }
    if (limit.rlim_cur < want)
        said += std::string(said.empty() ? "" : "; ") + "the limit of open descriptors (" +
                std::to_string(limit.rlim_cur) + ") is below the " + std::to_string(wanted) +
                " the connection limits may need: the hall port's limits still hold, the web view's may not";
    return said;
}

#endif

}  // namespace rumoserver
