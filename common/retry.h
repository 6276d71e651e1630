#pragma once

// When to try a lost stream again: fast at first, then growing to at most a few seconds apart,
// with some randomness so that many viewers losing the same server do not all come back at
// the same instant. A pure rule; the caller supplies the randomness.
namespace player::retry {

// attempt counts from 0; random01 is uniform in [0, 1). The result lies within ±20 % of
// firstMs doubled per attempt, capped at longestMs.
int delayMs(int attempt, double random01, int firstMs, int longestMs);

} // namespace player::retry
