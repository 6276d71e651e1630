#pragma once

// What the player shows of its playback: one state and one status line, worked out from what
// the engine reported about the current open. A pure function, so that every combination is
// a row in a table test.

#include "player/core/engine.h"

#include <QString>
#include <QStringList>

namespace player {

enum class State { Idle, Opening, Buffering, Playing, Paused, Stopped, Ended, Error, Reconnecting };

// Where the player's current address stands.
enum class Stage {
    Idle,         // no address
    Stopped,      // an address, not playing
    Opening,      // asked for, no picture or sound yet
    Started,      // the engine has started playback
    Ended,        // played to its end
    Failed,       // could not be played; reason says why
    Reconnecting, // lost, and being opened again; reason says why it was lost
};

struct Report {
    Stage stage = Stage::Idle;
    bool paused = false;
    bool pausedForCache = false;
    int cachePercent = 0;
    QString reason;
    QString title;          // what plays, when known: a radio's own stream title
    double behindLive = -1; // seconds a live stream plays behind its live edge; -1 at live
    QString note;           // said in place of "Playing", when there is one
    QString variant;        // the HLS variant in play, named when it is not the best
};

struct Shown {
    State state = State::Idle;
    QString text;
    bool operator==(const Shown &) const = default;
};

Shown describe(const Report &report);

// "0:07", "12:34", "1:02:03": a span of time as a clock shows it.
QString clockText(double seconds);

// A failure in words a listener understands, from its kind and from what the engine logged
// about it since the open (the engine's lines name the HTTP status or the socket error).
// waitedLong: the failure came only after the engine's network timeout.
QString failureReason(Failure failure, const QStringList &engineLog, bool waitedLong = false);
// The engine follows no redirect (the player does, within the channel's lane): an address that
// failed to open at once, with nothing in the engine's log to tell why, may have been one.
bool mayBeRedirect(Failure failure, const QStringList &engineLog, bool waitedLong);

// Under way towards playing or playing: what the desktop shows as "Playing".
bool isRunning(State state);
// What pausing can hold: a stream being opened or in play. A stream being reconnected has
// nothing to hold yet; Stop ends it. Pause is offered, answered and done by this one rule.
bool canPause(State state);
// Has the speakers and the desktop's attention: anything but idle, stopped, ended or failed.
bool holdsMedia(State state);

} // namespace player
