#pragma once

#include <QObject>
#include <QTimer>

namespace player {

// Playing means progress: a stream that says it plays while its position stands still has
// lost its source without the engine noticing (an HLS playlist that stopped growing, a
// connection that went silent between packets). Waiting for the cache or paused is not that.
// A stream whose packets carry no time keeps its position at the start for good while it
// plays: until its position has moved once, bytes arriving count as progress too.
class StallWatch : public QObject {
    Q_OBJECT
public:
    explicit StallWatch(int limitMs, QObject *parent = nullptr);

    // Whether the stream should be moving now: it plays, and nothing holds it.
    void expectMovement(bool expected);
    void positionMoved();
    void bytesArrived();
    void stop() { timer.stop(); }

signals:
    void stalled(); // nothing moved for the limit while movement was expected

private:
    QTimer timer;
    bool positionMoves = false; // once it has, only its moving counts as progress
};

} // namespace player
