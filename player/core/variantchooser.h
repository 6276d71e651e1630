#pragma once

#include <QList>
#include <QPair>
#include <QtGlobal>

namespace player {

// Which variant of an HLS programme plays, from what the line is seen to carry: a pure rule
// on the variants' bandwidths, the input rates the engine reports as it downloads and its
// waits for its cache, all stamped with a clock the caller keeps (milliseconds).
//
// A variant is carried when the line brings it in faster than it plays, with some room: the
// bandwidth a master announces is its peak, and a line's rate wavers. The line is estimated
// from the downloads by two averages weighted toward the recent, a quick one and a slow one,
// of which the lower counts: a line that wavers is taken at its lows, and a drop shows at
// once. With nothing known the lowest variant with a picture plays first, and the player
// climbs as soon as its first segments show the estimate carries a higher one with a margin
// and no wait for the cache came lately.
//
// The engine reads ahead as fast as the line allows while its cache has room, so the rate it
// reports is the line's; a live stream is read only as fast as it is made, so there the rate
// may not show that the line would carry more: after a long stable while in which the line
// stood idle now and then, the next variant up is tried, and one that then has to wait for
// the line is left at once and tried again only after twice that while. A wait in a
// variant's first moments is judged only once it lasts beyond them (judgeWait()).
class VariantChooser {
public:
    struct Timing {
        int stepMs = 10000;   // at most one step down, or try up, in this long
        int stableMs = 10000; // no wait for the cache in this long before a try up
        int openingMs = 3000; // a wait this soon after a step is not judged yet
    };
    static constexpr double headroom = 1.2;
    static constexpr double climbHeadroom = 1.5; // what the estimate must carry to step up
    static constexpr int rateWindowMs = 5000;    // the rates a wait is judged by
    // Half-lives of the two averages, in what the downloads brought of the programme.
    static constexpr int quickHalfLifeMs = 2000;
    static constexpr int slowHalfLifeMs = 8000;

    // Lowest first; the variants below lowestWithPicture carry sound alone.
    VariantChooser(QList<qint64> bandwidths, Timing timing, int lowestWithPicture = 0);
    // The variant to open first: the highest the line carries, as far as it is known from
    // earlier in the run (bytes a second; 0 when nothing is known); else the lowest with a
    // picture.
    int start(double knownBytesPerSecond, qint64 nowMs);
    // The variant opened in place of the current one, which could not be opened.
    void openInstead(int variant, qint64 nowMs) { stepTo(variant, nowMs); }
    // The variant tried last did not play in time: the one before it plays again; -1 when
    // there was no such step.
    int stepBack(qint64 nowMs);
    void rateMeasured(qint64 bytesPerSecond, qint64 nowMs);
    void bufferingChanged(bool waiting, qint64 nowMs);
    // The variant to step to now, which becomes the current one; -1 to stay where it is.
    int due(qint64 nowMs);

    int current() const { return now; }
    int best() const { return int(bandwidths.size()) - 1; }
    // What the line is estimated to carry, bytes a second; 0 while nothing was measured.
    double lineRate() const;
    bool lineTooSlowFor(int variant) const;

private:
    // An average weighted toward the recent by its half-life, in what each rate brought of the
    // programme rather than in samples: the engine reports rates at no fixed pace.
    struct Average {
        void take(double value, double weightMs, double halfLifeMs);
        double value(double halfLifeMs) const;
        double sum = 0;
        double weightMs = 0;
    };

    void judgeWait(qint64 nowMs);
    int climb(qint64 nowMs);
    int probe(qint64 nowMs);
    bool carries(double bytesPerSecond, int variant, double room = headroom) const;
    int highestCarried(double bytesPerSecond, int below, double room = headroom) const;
    double meanRate(qint64 nowMs) const;
    int stepTo(int variant, qint64 nowMs);
    int probeWaitMs() const;

    QList<qint64> bandwidths;
    Timing timing;
    int lowestWithPicture = 0;
    int now = 0;
    int before = -1; // the variant that played before the last step
    qint64 lastStepMs = 0;
    qint64 calmSinceMs = 0; // since the last wait for the cache ended
    bool waiting = false;
    bool slowLine = false; // waited for the cache while the line brought less than plays
    double slowRate = 0;   // what it brought then
    bool triedUp = false;  // the variant playing was stepped up to
    bool steppedDown = false;
    int failedTriesUp = 0;
    double known = 0; // what the line carried earlier in the run
    Average quick;
    Average slow;
    qint64 lastRateMs = -1;
    qint64 lastIdleMs = -1; // the line last stood idle, past the variant's first moments
    QList<QPair<qint64, qint64>> rates; // (when, bytes a second) of the current variant
};

} // namespace player
