#include "variantchooser.h"

#include <algorithm>

namespace player {

namespace {
// A live stream seen to play without a wait this many stable whiles is tried one variant up.
constexpr int probeStableWhiles = 3;
constexpr int longestProbeWhiles = 24;
} // namespace

VariantChooser::VariantChooser(QList<qint64> bandwidths, Timing timing)
    : bandwidths(std::move(bandwidths)), timing(timing) {}

int VariantChooser::start(double knownBytesPerSecond, qint64 nowMs) {
    now = knownBytesPerSecond > 0 ? highestCarried(knownBytesPerSecond, best() + 1) : best() / 2;
    bestRate = knownBytesPerSecond;
    lastStepMs = calmSinceMs = nowMs;
    return now;
}

void VariantChooser::rateMeasured(qint64 bytesPerSecond, qint64 nowMs) {
    if (bytesPerSecond <= 0)
        return;
    rates.append({nowMs, bytesPerSecond});
    while (!rates.isEmpty() && rates.first().first < nowMs - rateWindowMs)
        rates.removeFirst();
    bestRate = std::max(bestRate, double(bytesPerSecond));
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
    if (nowMs - lastStepMs < timing.stepMs)
        return -1;
    if (slowLine && now > 0) {
        if (probing)
            ++failedProbes;
        // What the line brought as it fell behind is what it carries now.
        bestRate = slowRate;
        return stepTo(highestCarried(slowRate, now), nowMs);
    }
    slowLine = false;
    if (waiting || nowMs - calmSinceMs < timing.stableMs || now == best())
        return -1;
    const int carried = highestCarried(peakRate(nowMs), best() + 1);
    if (carried > now)
        return stepTo(carried, nowMs);
    if (nowMs - std::max(calmSinceMs, lastStepMs) >= probeWaitMs()) {
        const int next = stepTo(now + 1, nowMs);
        probing = true;
        return next;
    }
    return -1;
}

bool VariantChooser::lineTooSlowFor(int variant) const {
    return bestRate > 0 && !carries(bestRate, variant);
}

bool VariantChooser::carries(double bytesPerSecond, int variant) const {
    return bytesPerSecond * 8 >= double(bandwidths.value(variant)) * headroom;
}

// The highest variant below the given one that the rate carries; the lowest when none is.
int VariantChooser::highestCarried(double bytesPerSecond, int below) const {
    for (int variant = std::min(below, int(bandwidths.size())) - 1; variant > 0; --variant)
        if (carries(bytesPerSecond, variant))
            return variant;
    return 0;
}

double VariantChooser::peakRate(qint64 nowMs) const {
    double peak = 0;
    for (const auto &[when, rate] : rates)
        if (when >= nowMs - rateWindowMs)
            peak = std::max(peak, double(rate));
    return peak;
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
    now = variant;
    lastStepMs = calmSinceMs = nowMs;
    slowLine = false;
    waiting = false; // the wait was the last variant's
    probing = false;
    rates.clear();
    return now;
}

int VariantChooser::probeWaitMs() const {
    return timing.stableMs *
           std::min(probeStableWhiles << std::min(failedProbes, 3), longestProbeWhiles);
}

} // namespace player
