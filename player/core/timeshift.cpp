/*
 * Turns the window of a live stream last given to take() into seek targets, the distance behind
 * live and the bytes the engine may keep. Positions are measured back from now.end, and lag, set
 * by followLive(), says how much of that distance still counts as live. The byte rate is an
 * average over the window, so both storage decisions have a path for when it is unknown.
 */
#include "timeshift.h"

#include <QStringList>
#include <algorithm>

namespace player {

namespace {
// The rate a window shorter than this tells is the burst of a stream's first moments.
constexpr double rateFromSeconds = 10;
// Moving the paused position makes room for this share of the window at once, not a
// packet's worth at every report.
constexpr double roomShare = 0.1;
} // namespace

std::optional<ShiftLimits> shiftLimitsFrom(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return std::nullopt;
    bool ok = false;
    ShiftLimits limits;
    const double minutes = parts[0].toDouble(&ok);
    if (!ok || !(minutes >= 1 && minutes <= 24 * 60))
        return std::nullopt;
    limits.seconds = minutes * 60;
    if (parts.size() == 2) {
        const double mebibytes = parts[1].toDouble(&ok);
        if (!ok || !(mebibytes >= 1 && mebibytes <= 64 * 1024))
            return std::nullopt;
        limits.bytes = qint64(mebibytes * (1 << 20));
    }
    return limits;
}

void TimeShift::followLive(double position) {
    // With 6 s ahead lag becomes 6 and behind() gives 0; paused until 20 s are ahead, behind()
    // gives 14.
    lag = std::max(liveLagSeconds, ahead(position));
}

double TimeShift::ahead(double position) const {
    return std::max(0.0, now.end - position);
}

double TimeShift::behind(double position) const {
    return std::max(0.0, ahead(position) - lag);
}

double TimeShift::liveTarget() const {
    return std::max(now.start, now.end - lag);
}

double TimeShift::clamp(double target) const {
    // std::clamp needs ordered bounds: liveTarget() is never below now.start, even when the window
    // is shorter than lag.
    return std::clamp(target, now.start, liveTarget());
}

double TimeShift::bytesPerSecond() const {
    return length() >= rateFromSeconds ? now.bytes / length() : 0;
}

qint64 TimeShift::behindBytesAllowed(double position) const {
    qint64 allowed = limits.bytes - now.aheadBytes;
    if (const double rate = bytesPerSecond(); rate > 0) {
        const double aheadSeconds = ahead(position);
        // With a limit of 1800 s, 600 s ahead and 100000 bytes a second, 1200 s or 120 MB may stay
        // behind.
        allowed = std::min(allowed, qint64(rate * std::max(0.0, limits.seconds - aheadSeconds)));
    }
    return std::max(allowed, leastBehindBytes);
}

std::optional<double> TimeShift::keepPausedWithin(double position) const {
    const double aheadSeconds = ahead(position);
    const double rate = bytesPerSecond();
    const bool tooLong = aheadSeconds > limits.seconds;
    // Acts at 90% of the byte limit and, once the rate is known, aims for 80%, so the next move is
    // not due at once.
    const bool tooLarge = now.aheadBytes > limits.bytes * (1 - roomShare);
    if (!(tooLong || tooLarge))
        return std::nullopt;
    double keep = std::min(aheadSeconds, limits.seconds) * (1 - roomShare);
    if (tooLarge && rate > 0)
        keep = std::min(keep, limits.bytes * (1 - 2 * roomShare) / rate);
    return std::max(position, now.end - keep);
}

} // namespace player
