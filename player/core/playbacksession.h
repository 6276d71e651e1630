#pragma once

#include "player/core/engine.h"
#include "player/core/hlsvariants.h"
#include "player/core/limits.h"
#include "player/core/listwalk.h"
#include "player/core/medianame.h"
#include "player/core/playbackstate.h"
#include "player/core/stallwatch.h"
#include "player/core/timeshift.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class StreamListSource;

namespace player {

// One attempt to play one address, from the open to its end, the next open or a stop. It
// holds all that makes an engine event its own (the tag of its load, the engine entry it
// led to), follows lists naming streams within bounds, tunes a live stream, and watches
// the open and the playback. Dropping the object forgets the attempt: whatever the engine
// still reports about it then belongs to no one.
class PlaybackSession : public QObject {
    Q_OBJECT
public:
    PlaybackSession(PlayerEngine &engine, StreamListSource &streamLists, const QUrl &address,
                    const OpenRequest &request, const Limits &limits, QObject *parent = nullptr);

    Outcome open();
    bool isOpened() const { return opened; }
    // Stops every watch and owns no event any more; for an attempt being replaced.
    void abandon();

    // The one place that decides whether an engine event belongs to this attempt.
    bool owns(const EngineEvent &event) const;
    void handle(const EngineEvent &event); // for owned events only

    Stage stage() const { return current; }
    QString reason() const { return failure; }
    bool isLive() const { return live; }
    bool isFinished() const {
        return current == Stage::Ended || current == Stage::Failed || current == Stage::Stopped;
    }
    bool didStart() const { return hasStarted; }
    double startPosition() const { return request.startAt; }
    // The stream itself cannot be played here (nothing playable in it, too large, a list
    // beyond its bounds): reopening it would only fail the same way.
    bool failedForGood() const { return current == Stage::Failed && forGood; }
    Report report() const;
    double position() const { return pos; }
    double duration() const { return length; }
    bool isSeekable() const { return seekable; }

    // A live stream's time-shift window: pause, step back and forward within what arrived,
    // back to live. Nothing of it before the stream has played a few seconds.
    bool hasWindow() const { return live && hasStarted && shift.hasWindow() && shift.holds(pos); }
    const TimeShift &window() const { return shift; }
    bool isBehindLive() const { return hasWindow() && !shift.isLive(pos); }
    // How far behind live the status says it plays; -1 when it says nothing of it.
    double toldBehind() const { return shownBehind; }
    // Paused or stepped at some point and never went back to live: a loss now jumps to live.
    bool leftLive() const { return shifted; }
    // relative: from the position; else from the window's start.
    Outcome seekInWindow(double seconds, bool relative);
    Outcome goLive();
    // Words the status says in place of "Playing" until the viewer next moves or pauses.
    void say(const QString &words);

signals:
    void changed();  // the report changed
    void finished(); // ended, failed or stopped by the engine; nothing more will happen
    void started();  // first picture or sound
    // The picture is too large for one decoding thread. Said once, as the stream opens.
    void wantsDecodingThreads();

private:
    enum class Content { Any, Hls };
    Outcome load(const QByteArray &address, Content content = Content::Any);
    Outcome loadOrReadMaster(const QByteArray &address);
    Outcome skipRefused();
    void loadHls(const QByteArray &address);
    void onReply(const EngineEvent &event);
    void onFileStarted(const EngineEvent &event);
    void onFileEnded(const EngineEvent &event);
    void onPlaybackRestarted();
    void onObserved(const EngineEvent &event);
    void onPausedChanged(bool nowPaused);
    void takeHeld(const Held &held);
    void tune(Tuning tuning);
    void keepWindowWithinLimits();
    void showBehind(bool exactly);
    Outcome seekWithin(double target);
    void forgetWindow();
    bool onProgress(const EngineEvent &event);
    void onLog(const EngineEvent &event);
    void checkPictureSize();
    void onEntryFailed(const EngineEvent &event);
    void goOnAfterFailure();
    void peekAtSlowOpen();
    bool tryAnotherVariant();
    bool tryStreamList(Failure failure, bool slow);
    void onStreamListRead();
    bool loadNextReference();
    void recognizeFilm();
    void takeLength(double seconds);
    void rescueLiveStream();
    void settleLiveStream();
    void watchProgress();
    void onStalled();
    void stepVariantIfDue();
    void retuneStep();
    bool stepBackVariant();
    void giveUpOpening();
    void fail(const QString &why);
    void failForGood(const QString &why);
    void finish(Stage end);
    void setStage(Stage next);

    PlayerEngine &engine;
    const QUrl url;
    OpenRequest request; // a step between HLS variants starts where the last one was
    const Limits limits;
    StreamLane lane; // before what reads lists within it
    ListWalk lists;
    HlsVariants variants;
    bool stepping = false; // to another HLS variant, which needs tuning once it plays
    QString shownVariant;  // as last published

    Stage current = Stage::Opening;
    QString failure;
    bool forGood = false;
    bool opened = false;

    quint64 tag = 0;            // of the load whose reply is awaited; 0 when none is
    bool takeNextStart = false; // the reply named no entry: the next start is ours
    static constexpr qint64 NoEntry = -1;
    qint64 entry = NoEntry; // the engine's entry that plays or will play for us
    bool entryRunning = false;

    QByteArray loadedAddress;
    QByteArray firstAddress; // the channel's own, as first loaded
    QElapsedTimer loadClock;

    bool hasStarted = false;
    bool live = false;
    bool paused = false;
    bool pausedForCache = false;
    int cachePercent = 0;
    bool seekable = false;
    double length = 0;
    double lengthAtStart = 0;
    bool growing = false;  // the length grew as it played: a broadcast
    qint64 sourceSize = 0; // bytes; 0 when the source does not tell
    double pos = 0;
    NowPlaying nowPlaying;
    qint64 pictureWidth = 0;
    qint64 pictureHeight = 0;
    bool askedForThreads = false;
    bool deinterlacing = false;
    QStringList recentLog;
    Failure wordedFrom = Failure::None; // the failure whose words the log may still improve
    bool waitedLong = false;
    QElapsedTimer finishedAt;

    TimeShift shift;
    qint64 keptBehind = 0; // the bytes the engine was last told to keep of what was played
    bool shifted = false;
    bool droppedWhilePaused = false;
    double shownBehind = -1; // the seconds behind live the status tells; -1 at live
    QString words;

    QTimer openWatchdog;
    QTimer liveBufferingWatchdog;
    QTimer liveSettling;
    QTimer slowOpenWatch;
    QTimer explanationWait; // for the engine's words on a failure that may be a redirect
    Failure lastFailure = Failure::None;
    StallWatch stallWatch;
};

} // namespace player
