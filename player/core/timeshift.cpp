#include "timeshift.h"

#include <algorithm>

namespace player {

namespace {
// The rate a window shorter than this tells is the burst of a stream's first moments.
constexpr double rateFromSeconds = 10;
// Moving the paused position makes room for this share of the window at once, not a
// packet's worth at every report.
constexpr double roomShare = 0.1;
} // namespace

double TimeShift::behind(double position) const {
    return std::max(0.0, now.end - position);
}

double TimeShift::liveTarget() const {
    return std::max(now.start, now.end - liveLagSeconds);
}

double TimeShift::clamp(double target) const {
    return std::clamp(target, now.start, liveTarget());
}

double TimeShift::bytesPerSecond() const {
    return length() >= rateFromSeconds ? now.bytes / length() : 0;
}

qint64 TimeShift::behindBytesAllowed(double position) const {
    qint64 allowed = limits.bytes - now.aheadBytes;
    if (const double rate = bytesPerSecond(); rate > 0) {
        const double aheadSeconds = behind(position);
        allowed = std::min(allowed, qint64(rate * std::max(0.0, limits.seconds - aheadSeconds)));
    }
    return std::max(allowed, leastBehindBytes);
}

std::optional<double> TimeShift::keepPausedWithin(double position) const {
    const double ahead = behind(position);
    const double rate = bytesPerSecond();
    const bool tooLong = ahead > limits.seconds;
    const bool tooLarge = now.aheadBytes > limits.bytes * (1 - roomShare);
    if (!(tooLong || tooLarge))
        return std::nullopt;
    double keep = std::min(ahead, limits.seconds) * (1 - roomShare);
    if (tooLarge && rate > 0)
        keep = std::min(keep, limits.bytes * (1 - 2 * roomShare) / rate);
    return std::max(position, now.end - keep);
}

} // namespace player
