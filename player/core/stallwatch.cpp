/*
 * One single-shot timer measures the standstill: progress restarts it, and its expiry emits
 * stalled().
 */
#include "stallwatch.h"

namespace player {

StallWatch::StallWatch(int limitMs, QObject *parent) : QObject(parent) {
    timer.setSingleShot(true);
    timer.setInterval(limitMs);
    connect(&timer, &QTimer::timeout, this, &StallWatch::stalled);
}

void StallWatch::expectMovement(bool expected) {
    // A countdown already running is left alone, so repeated calls cannot postpone the stall.
    if (!expected)
        timer.stop();
    else if (!timer.isActive())
        timer.start();
}

void StallWatch::positionMoved() {
    positionMoves = true;
    timer.start();
}

void StallWatch::bytesArrived() {
    if (!positionMoves)
        timer.start();
}

} // namespace player
