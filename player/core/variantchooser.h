#pragma once

#include <QList>
#include <QPair>
#include <QtGlobal>

namespace player {

// Which variant of an HLS programme plays, from what the line is seen to carry: a pure rule
// on the variants' bandwidths, the input rates the engine reports and its waits for its
// cache, all stamped with a clock the caller keeps (milliseconds).
//
// A variant is carried when the line brings it in faster than it plays, with some room: the
// bandwidth a master announces is its peak, and a line's rate wavers. The engine reads ahead
// as fast as the line allows while its cache has room, so the rate it reports is the line's;
// a live stream is read only as fast as it is made, so there the rate may not show that the
// line would carry more: after a long stable while the next variant up is tried, and one that
// then has to wait for the line is tried again only after twice that while. A wait in a
// variant's first moments is judged only once it lasts beyond them (judgeWait()).
class VariantChooser {
public:
    struct Timing {
        int stepMs = 10000;   // at most one step in this long
        int stableMs = 10000; // no wait for the cache in this long before a step up
        int openingMs = 3000; // a wait this soon after a step is not judged yet
    };
    static constexpr double headroom = 1.2;
    static constexpr int rateWindowMs = 5000; // the rates a step is judged by

    VariantChooser(QList<qint64> bandwidths, Timing timing); // lowest first
    // The variant to open first: the highest the line carries, as far as it is known from
    // earlier in the run (bytes a second; 0 when nothing is known); else a middle one.
    int start(double knownBytesPerSecond, qint64 nowMs);
    // The variant opened in place of the current one, which could not be opened.
    void openInstead(int variant, qint64 nowMs) { stepTo(variant, nowMs); }
    void rateMeasured(qint64 bytesPerSecond, qint64 nowMs);
    void bufferingChanged(bool waiting, qint64 nowMs);
    // The variant to step to now, which becomes the current one; -1 to stay where it is.
    int due(qint64 nowMs);

    int current() const { return now; }
    int best() const { return int(bandwidths.size()) - 1; }
    // The most the line was seen to carry since it last fell behind, bytes a second; 0 while
    // nothing was measured.
    double lineRate() const { return bestRate; }
    bool lineTooSlowFor(int variant) const;

private:
    void judgeWait(qint64 nowMs);
    bool carries(double bytesPerSecond, int variant) const;
    int highestCarried(double bytesPerSecond, int below) const;
    double peakRate(qint64 nowMs) const;
    double meanRate(qint64 nowMs) const;
    int stepTo(int variant, qint64 nowMs);
    int probeWaitMs() const;

    QList<qint64> bandwidths;
    Timing timing;
    int now = 0;
    qint64 lastStepMs = 0;
    qint64 calmSinceMs = 0; // since the last wait for the cache ended
    bool waiting = false;
    bool slowLine = false; // waited for the cache while the line brought less than plays
    double slowRate = 0;   // what it brought then
    bool probing = false;  // stepped up without the line being seen to carry it
    int failedProbes = 0;
    double bestRate = 0;
    QList<QPair<qint64, qint64>> rates; // (when, bytes a second) of the current variant
};

} // namespace player
