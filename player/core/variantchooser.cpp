#include "variantchooser.h"

#include <algorithm>
#include <cmath>

namespace player {

namespace {
// A live stream seen to play without a wait this many stable whiles is tried one variant up.
constexpr int probeStableWhiles = 3;
constexpr int longestProbeWhiles = 24;
// The climb is judged on at least this many rates of the variant playing.
constexpr int ratesToClimb = 2;
// A rate stands for the while since the one before, up to this long (the engine's own window).
constexpr double longestRateWeightMs = 1000;
} // namespace

void VariantChooser::Average::take(double value, double weight, double halfLifeMs) {
    const double kept = std::pow(0.5, weight / halfLifeMs);
    sum = value * (1 - kept) + sum * kept;
    weightMs += weight;
}

// Corrected for the average having started from nothing, as if it had always seen its rates.
double VariantChooser::Average::value(double halfLifeMs) const {
    const double filled = 1 - std::pow(0.5, weightMs / halfLifeMs);
    return filled > 0 ? sum / filled : 0;
}

VariantChooser::VariantChooser(QList<qint64> bandwidths, Timing timing, int lowestWithPicture)
    : bandwidths(std::move(bandwidths)), timing(timing),
      lowestWithPicture(std::clamp(lowestWithPicture, 0, best())) {}

int VariantChooser::start(double knownBytesPerSecond, qint64 nowMs) {
    known = knownBytesPerSecond;
    now = known > 0 ? std::max(highestCarried(known, best() + 1), lowestWithPicture)
                    : lowestWithPicture;
    // Where the line was earlier is a guess about it now: proven wrong, it is left as a try up is.
    before = now > lowestWithPicture ? lowestWithPicture : -1;
    lastStepMs = calmSinceMs = nowMs;
    return now;
}

// A rate counts for as much of the programme as it brought in: a burst that fetched ten
// seconds of it in one is as telling as ten seconds of a line that just keeps up, and the
// trickle of a connection being set up tells next to nothing. A rate of nothing says the line
// stood idle: the engine had all it wanted.
void VariantChooser::rateMeasured(qint64 bytesPerSecond, qint64 nowMs) {
    const double whileMs = lastRateMs < 0
                               ? longestRateWeightMs
                               : std::clamp(double(nowMs - lastRateMs), 1.0, longestRateWeightMs);
    lastRateMs = nowMs;
    if (bytesPerSecond <= 0) {
        if (nowMs - lastStepMs >= timing.openingMs)
            lastIdleMs = nowMs;
        return;
    }
    const double plays = double(bandwidths.value(now)) / 8;
    const double broughtMs = plays > 0 ? whileMs * double(bytesPerSecond) / plays : whileMs;
    quick.take(double(bytesPerSecond), broughtMs, quickHalfLifeMs);
    slow.take(double(bytesPerSecond), broughtMs, slowHalfLifeMs);
    rates.append({nowMs, bytesPerSecond});
    while (!rates.isEmpty() && rates.first().first < nowMs - rateWindowMs)
        rates.removeFirst();
    judgeWait(nowMs);
}

void VariantChooser::bufferingChanged(bool nowWaiting, qint64 nowMs) {
    waiting = nowWaiting;
    calmSinceMs = nowMs;
    judgeWait(nowMs);
}

// Only a wait while the line brings in less than the variant plays is the line's doing; one
// while nothing arrives at all is the server's, and a lower variant would not help. In a
// variant's first moments the engine fetches its first two segments at once, each at half
// the line: a wait then says nothing yet.
void VariantChooser::judgeWait(qint64 nowMs) {
    if (!waiting || slowLine || nowMs - lastStepMs < timing.openingMs)
        return;
    const double rate = meanRate(nowMs);
    if (rate > 0 && !carries(rate, now)) {
        slowLine = true;
        slowRate = rate;
    }
}

int VariantChooser::due(qint64 nowMs) {
    // A step up the line turns out not to carry is left at once, before it stalls.
    if (slowLine && before >= 0 && before < now) {
        failedTriesUp += triedUp ? 1 : 0;
        return stepTo(highestCarried(slowRate, now), nowMs);
    }
    if (nowMs - lastStepMs < timing.openingMs)
        return -1;
    if (!slowLine) {
        const int up = climb(nowMs);
        if (up >= 0)
            return up;
    }
    if (nowMs - lastStepMs < timing.stepMs)
        return -1;
    if (slowLine && now > 0)
        return stepTo(highestCarried(slowRate, now), nowMs);
    slowLine = false;
    return probe(nowMs);
}

// Up to the highest variant the estimate carries with a margin, once the variant playing has
// shown it and has not waited for its cache lately; after a step down, not before a step's
// while, twice as long for each try up that failed, so that a line that wavers does not make
// the picture change back and forth.
int VariantChooser::climb(qint64 nowMs) {
    if (waiting || now == best() || rates.size() < ratesToClimb)
        return -1;
    const int settleMs =
        steppedDown ? timing.stepMs << std::min(failedTriesUp, 3) : timing.openingMs;
    if (nowMs - lastStepMs < settleMs || nowMs - calmSinceMs < timing.openingMs)
        return -1;
    const int carried = highestCarried(lineRate(), best() + 1, climbHeadroom);
    if (carried <= now)
        return -1;
    stepTo(carried, nowMs);
    triedUp = true;
    return now;
}

// A live stream read at its own pace: one up after a long calm, the longer the more such
// tries failed. Only while the line is seen to stand idle now and then: one kept busy all the
// while was measured as it is.
int VariantChooser::probe(qint64 nowMs) {
    if (waiting || nowMs - calmSinceMs < timing.stableMs || now == best())
        return -1;
    if (lastIdleMs < 0 || nowMs - lastIdleMs > timing.stableMs)
        return -1;
    if (nowMs - std::max(calmSinceMs, lastStepMs) < probeWaitMs())
        return -1;
    const int next = stepTo(now + 1, nowMs);
    triedUp = true;
    return next;
}

int VariantChooser::stepBack(qint64 nowMs) {
    if (before < 0 || before == now)
        return -1;
    failedTriesUp += triedUp ? 1 : 0;
    return stepTo(before, nowMs);
}

double VariantChooser::lineRate() const {
    if (quick.weightMs <= 0)
        return known;
    return std::min(quick.value(quickHalfLifeMs), slow.value(slowHalfLifeMs));
}

bool VariantChooser::lineTooSlowFor(int variant) const {
    const double rate = lineRate();
    return rate > 0 && !carries(rate, variant);
}

bool VariantChooser::carries(double bytesPerSecond, int variant, double room) const {
    return bytesPerSecond * 8 >= double(bandwidths.value(variant)) * room;
}

// The highest variant below the given one that the rate carries; the lowest when none is.
int VariantChooser::highestCarried(double bytesPerSecond, int below, double room) const {
    for (int variant = std::min(below, int(bandwidths.size())) - 1; variant > 0; --variant)
        if (carries(bytesPerSecond, variant, room))
            return variant;
    return 0;
}

double VariantChooser::meanRate(qint64 nowMs) const {
    double sum = 0;
    int count = 0;
    for (const auto &[when, rate] : rates)
        if (when >= nowMs - rateWindowMs) {
            sum += double(rate);
            ++count;
        }
    return count > 0 ? sum / count : 0;
}

int VariantChooser::stepTo(int variant, qint64 nowMs) {
    if (variant == now)
        return -1;
    before = now;
    steppedDown = variant < now;
    now = variant;
    lastStepMs = calmSinceMs = nowMs;
    slowLine = false;
    waiting = false; // the wait was the last variant's
    triedUp = false;
    rates.clear();
    lastIdleMs = -1;
    return now;
}

int VariantChooser::probeWaitMs() const {
    return timing.stableMs *
           std::min(probeStableWhiles << std::min(failedTriesUp, 3), longestProbeWhiles);
}

} // namespace player
