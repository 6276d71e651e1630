#pragma once

#include "player/core/engine.h"
#include "player/core/limits.h"

#include <QString>
#include <optional>

namespace player {

// "30" (minutes) or "30:512" (minutes and MiB), as ZERUD_TIME_SHIFT gives it; nothing for
// anything else, or for less than a minute or a MiB.
std::optional<ShiftLimits> shiftLimitsFrom(const QString &text);

// How far a live stream in play can be paused and gone back within (how far: ShiftLimits): the
// engine keeps what arrives, and this decides how much, where a step back or forward lands
// and how far behind live playback is. Nothing is written to disk.
class TimeShift {
public:
    // Less than this behind the newest moment received is live: playback always runs a
    // little behind what has arrived.
    static constexpr double liveToleranceSeconds = 3;
    // Live plays at least this far behind the newest moment: any closer and playback would
    // wait for what is still on its way.
    static constexpr double liveLagSeconds = 1;
    // What is always kept of what was played: a radio's titles come between its packets.
    static constexpr qint64 leastBehindBytes = qint64(1) << 20;

    explicit TimeShift(const ShiftLimits &limits = {}) : limits(limits) {}

    void take(const Held &held) { now = held; }
    bool hasWindow() const { return length() >= liveToleranceSeconds; }
    // Whether position is a moment of the window: not after a jump of the stream's timestamps
    // (an encoder restarted, a server looping a recording), which leaves nothing to go by.
    bool holds(double position) const {
        return position >= now.start - liveToleranceSeconds &&
               position <= now.end + liveToleranceSeconds;
    }
    double start() const { return now.start; }
    double end() const { return now.end; }
    double length() const { return now.end > now.start ? now.end - now.start : 0; }

    // Where the stream plays by itself, behind the newest moment received, is live: a server
    // that sends a burst of what it holds to a listener joining (Icecast sends seconds of it)
    // leaves playback that far behind for good. Followed until the viewer pauses or steps.
    void followLive(double position);
    double ahead(double position) const;  // of the position, to the newest moment received
    double behind(double position) const; // behind live: 0 at live
    bool isLive(double position) const { return behind(position) < liveToleranceSeconds; }
    // Where a seek to target lands: within the window, never closer to the edge than live.
    double clamp(double target) const;
    double liveTarget() const;

    // The most the engine may keep of what was played, so that the whole window stays
    // within both limits whatever is still ahead of the position.
    qint64 behindBytesAllowed(double position) const;
    qint64 aheadBytesAllowed() const { return limits.bytes; }
    // Paused while the window overflows: where the position moves so that what is kept
    // stays within the limits, dropping the oldest moments. Nothing while there is room.
    std::optional<double> keepPausedWithin(double position) const;

private:
    double bytesPerSecond() const;

    ShiftLimits limits;
    Held now;
    double lag = liveLagSeconds; // where live plays, behind the newest moment
};

} // namespace player
