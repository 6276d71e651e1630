/*
 * Computes a capped, doubling retry delay with random spread.
 */
#include "retry.h"

#include <algorithm>

namespace player::retry {

int delayMs(int attempt, double random01, int firstMs, int longestMs) {
    const int doublings = std::clamp(attempt, 0, 16);
    // Capped before the jitter: attempt 3 with 500 and 3000 gives 3000, then 2400 to 3600.
    const double base = std::min<double>(double(firstMs) * (1 << doublings), longestMs);
    const double jitter = 0.8 + 0.4 * std::clamp(random01, 0.0, 1.0);
    return int(base * jitter);
}

} // namespace player::retry
