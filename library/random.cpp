#include "library/random.h"

#include <ctime>

namespace dam {

std::uint32_t random_seed(std::int64_t seconds) {
    constexpr std::int64_t modulus = 2147483647;
    std::int64_t seed = seconds % modulus;
    if (seed < 0) seed += modulus;
    return seed == 0 ? 1u : static_cast<std::uint32_t>(seed);
}

namespace {

// Built at load time, before any caller can draw from it.
std::minstd_rand shared_generator(random_seed(static_cast<std::int64_t>(std::time(nullptr))));

}  // namespace

std::minstd_rand& random_generator() { return shared_generator; }

double random_unit() {
    // One draw per number, scaled by the generator's range, so a seed gives the same table everywhere.
    using generator = std::minstd_rand;
    constexpr double span = static_cast<double>(generator::max() - generator::min()) + 1.0;
    return static_cast<double>(shared_generator() - generator::min()) / span;
}

}  // namespace dam
