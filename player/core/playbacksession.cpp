#include "playbacksession.h"

#include "common/networkaddress.h"
#include "player/core/streamanalysis.h"
#include "player/core/streamlist.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace player {

namespace {
// Every attempt's loads carry tags of their own, never reused in the life of the program, so
// a reply to an older load cannot be taken for the reply to a newer one.
quint64 nextTag() {
    static std::atomic<quint64> last{0};
    return ++last;
}

constexpr int recentLogLines = 24;
// A failure that took about the engine's network timeout came from a server that accepted the
// connection and then sent nothing.
constexpr int silentServerMs = (networkTimeoutSeconds - 1) * 1000;
constexpr int lateLogMs = 500;
// The engine's words on a failure, when they come after it, come within milliseconds: long
// enough a wait for them before a failure is taken for a redirect.
constexpr int explanationMs = 100;
// More than a film's length estimate ever moves by once it plays.
constexpr double growingLengthSeconds = 0.5;
} // namespace

PlaybackSession::PlaybackSession(PlayerEngine &engine, StreamListSource &streamLists,
                                 const QUrl &address, const OpenRequest &request,
                                 const Limits &limits, QObject *parent)
    : QObject(parent), engine(engine), url(address), request(request), limits(limits),
      lane(address), lists(streamLists, limits, lane), variants(streamLists, limits, lane),
      shift(limits.shift), stallWatch(limits.stallMs) {
    lane.setNotes([&engine](const QString &line) { engine.note(line); });
    for (QTimer *timer :
         {&openWatchdog, &liveBufferingWatchdog, &liveSettling, &explanationWait, &slowOpenWatch})
        timer->setSingleShot(true);
    openWatchdog.setInterval(limits.openMs);
    liveBufferingWatchdog.setInterval(limits.liveBufferingMs);
    liveSettling.setInterval(limits.liveSettlingMs);
    explanationWait.setInterval(explanationMs);
    slowOpenWatch.setSingleShot(true);
    slowOpenWatch.setInterval(limits.slowOpenMs);
    connect(&slowOpenWatch, &QTimer::timeout, this, &PlaybackSession::peekAtSlowOpen);
    connect(&explanationWait, &QTimer::timeout, this, &PlaybackSession::goOnAfterFailure);
    connect(&liveSettling, &QTimer::timeout, this, &PlaybackSession::settleLiveStream);
    connect(&openWatchdog, &QTimer::timeout, this, &PlaybackSession::giveUpOpening);
    connect(&liveBufferingWatchdog, &QTimer::timeout, this, &PlaybackSession::rescueLiveStream);
    connect(&stallWatch, &StallWatch::stalled, this, &PlaybackSession::onStalled);
}

Outcome PlaybackSession::open() {
    opened = true;
    openWatchdog.start();
    const QByteArray first = lists.first(url);
    firstAddress = first;
    if (first.isEmpty()) {
        fail(failureReason(Failure::Unsupported, {}));
        return Outcome::failed(failure);
    }
    return loadOrReadMaster(first);
}

// An HLS master, wherever it is named, is read by the player: the engine gets one variant.
Outcome PlaybackSession::loadOrReadMaster(const QByteArray &address) {
    if (variants.read(address, [this](const QByteArray &chosen) { loadHls(chosen); }))
        return {};
    return load(address);
}

// Nothing chosen: the playlist is none the engine may read (a live one too long to read again
// and again).
void PlaybackSession::loadHls(const QByteArray &address) {
    if (address.isEmpty())
        return failForGood(failureReason(Failure::UnknownFormat, {}));
    load(address, Content::Hls);
}

Outcome PlaybackSession::load(const QByteArray &address, Content content) {
    if (!lane.admits(QUrl::fromEncoded(address), QStringLiteral("address")))
        return skipRefused();
    request.hls = content == Content::Hls;
    request.analyse = streamanalysis::needed(address);
    loadedAddress = address;
    loadClock.start();
    tag = nextTag();
    takeNextStart = false;
    entry = NoEntry;
    entryRunning = false;
    forgetWindow(); // a new file is held anew
    if (!hasStarted && netaddress::isNetworkScheme(QUrl::fromEncoded(address)))
        slowOpenWatch.start();
    const Outcome outcome = engine.load(address, request, tag);
    if (!outcome.ok) {
        tag = 0;
        fail(outcome.error);
    }
    return outcome;
}

// An address out of the channel's lane is passed over as a dead one would be.
Outcome PlaybackSession::skipRefused() {
    if (tryAnotherVariant() || loadNextReference())
        return {};
    fail(failureReason(Failure::LoadingFailed, {}));
    return Outcome::failed(failure);
}

bool PlaybackSession::owns(const EngineEvent &event) const {
    // The engine passes its log on apart from its events, often just after the failure the
    // lines explain: they still count for a moment.
    if (event.type == EngineEvent::Type::Log && opened && isFinished())
        return finishedAt.isValid() && finishedAt.elapsed() < lateLogMs;
    if (!opened || isFinished())
        return false;
    switch (event.type) {
    case EngineEvent::Type::Reply:
        return tag != 0 && event.tag == tag;
    case EngineEvent::Type::FileStarted:
        return takeNextStart || event.entry == entry;
    case EngineEvent::Type::FileEnded:
        return event.entry == entry;
    case EngineEvent::Type::PlaybackRestarted:
        return entryRunning;
    case EngineEvent::Type::Observed:
        return true; // about whatever plays now, which is ours once our entry runs
    case EngineEvent::Type::Log:
        return true;
    }
    return false;
}

void PlaybackSession::handle(const EngineEvent &event) {
    switch (event.type) {
    case EngineEvent::Type::Reply:
        return onReply(event);
    case EngineEvent::Type::FileStarted:
        return onFileStarted(event);
    case EngineEvent::Type::FileEnded:
        return onFileEnded(event);
    case EngineEvent::Type::PlaybackRestarted:
        return onPlaybackRestarted();
    case EngineEvent::Type::Observed:
        return onObserved(event);
    case EngineEvent::Type::Log:
        return onLog(event);
    }
}

void PlaybackSession::onReply(const EngineEvent &event) {
    tag = 0;
    if (event.failure != Failure::None) {
        wordedFrom = event.failure;
        return fail(failureReason(event.failure, recentLog));
    }
    if (event.entry < 0)
        takeNextStart = true;
    else
        entry = event.entry;
}

void PlaybackSession::onFileStarted(const EngineEvent &event) {
    if (takeNextStart) {
        takeNextStart = false;
        entry = event.entry;
    }
    entryRunning = true;
}

void PlaybackSession::onFileEnded(const EngineEvent &event) {
    entryRunning = false;
    switch (event.reason) {
    case EndReason::Redirect:
        // Lists are read by the player, within bounds; one the engine took up by itself is
        // not followed.
        engine.stop();
        return failForGood(failureReason(Failure::UnknownFormat, recentLog));
    case EndReason::Error:
        return onEntryFailed(event);
    case EndReason::Eof:
        entry = NoEntry;
        // A source that told its size and was read to its end is a file sent whole, though
        // it told no length or could not be sought in (an Ogg sound file opened as a stream),
        // and though the length it told grew as it was read (read slower than it played): it
        // has ended, where a broadcast that ends was dropped and is opened again.
        if (live && sourceSize > 0)
            live = false;
        return finish(Stage::Ended);
    case EndReason::Stop:
    case EndReason::Quit:
        entry = NoEntry;
        return finish(Stage::Stopped);
    }
}

// What the engine could not read may be a list naming the real streams; and when an entry of
// a list fails, the next is tried. Only when nothing is left has the open failed.
void PlaybackSession::onEntryFailed(const EngineEvent &event) {
    entry = NoEntry;
    slowOpenWatch.stop();
    wordedFrom = lastFailure = event.failure;
    waitedLong = loadClock.elapsed() >= silentServerMs;
    if (tryAnotherVariant())
        return;
    // Whether the engine met a redirect at the channel's own address is known only once its
    // words for the failure, which may come just after it, had their moment. The entries of
    // a list are not waited for: a list of dead ones would take that long for each.
    const bool overHttp = netaddress::isNetworkScheme(QUrl::fromEncoded(loadedAddress));
    if (!hasStarted && overHttp && loadedAddress == firstAddress &&
        mayBeRedirect(lastFailure, recentLog, waitedLong))
        return explanationWait.start();
    goOnAfterFailure();
}

void PlaybackSession::goOnAfterFailure() {
    const QString why = failureReason(lastFailure, recentLog, waitedLong);
    if (tryStreamList(lastFailure, waitedLong) || loadNextReference())
        return;
    // An answer the engine could not read may be a server still recovering; a stream it read
    // and found nothing in to play is that stream.
    if (lastFailure == Failure::NothingToPlay || lastFailure == Failure::Unsupported)
        return failForGood(why);
    fail(why);
}

// An HLS variant that cannot be opened at all may be the only broken one of its master.
bool PlaybackSession::tryAnotherVariant() {
    if (hasStarted)
        return false;
    const QByteArray address = variants.another();
    return !address.isEmpty() && load(address, Content::Hls).ok;
}

bool PlaybackSession::tryStreamList(Failure kind, bool slow) {
    // What already played was no list; lists come over HTTP only. An answer the engine
    // could not open at all may have been a redirect, which the player follows itself.
    const bool maybeList = kind == Failure::UnknownFormat ||
                           (loadedAddress == firstAddress && mayBeRedirect(kind, recentLog, slow));
    if (!maybeList || hasStarted || !netaddress::isNetworkScheme(QUrl::fromEncoded(loadedAddress)))
        return false;
    return lists.readAsList(loadedAddress, [this] { onStreamListRead(); });
}

void PlaybackSession::onStreamListRead() {
    if (isFinished())
        return;
    if (lists.foundHls()) {
        QByteArray address;
        const QList<streamlist::Reference> found = lists.takeHls(address);
        return variants.take(address, found, [this](const QByteArray &chosen) { loadHls(chosen); });
    }
    if (!loadNextReference())
        fail(failureReason(wordedFrom == Failure::LoadingFailed ? wordedFrom
                                                                : Failure::UnknownFormat,
                           recentLog, waitedLong));
}

// A list of dead entries, or lists naming each other, end after a bounded number of tries.
bool PlaybackSession::loadNextReference() {
    const QByteArray address = lists.next();
    if (address.isEmpty())
        return false;
    const streamlist::Reference &reference = lists.current();
    nowPlaying.takeEntry(reference.title, reference.author);
    if (reference.isList)
        return lists.readAsList(address, [this] { onStreamListRead(); }) || loadNextReference();
    return loadOrReadMaster(address).ok;
}

// A tuning sets what the engine keeps of what was played to its own figure: a live stream's
// window is told again with the next report of what the engine holds.
void PlaybackSession::tune(Tuning tuning) {
    engine.tuneFor(tuning);
    keptBehind = 0;
}

// A Windows Media server answers a plain request by streaming its framed packets without end:
// the engine would look for a format in them until the open is given up. An open that is
// slow to show anything is looked at from its answer's headers and first bytes, and such a
// server is played through its own protocol at once; anything else is left to the engine.
void PlaybackSession::peekAtSlowOpen() {
    if (current != Stage::Opening || hasStarted || lists.isReading() || explanationWait.isActive())
        return;
    lists.peekForWindowsMedia(loadedAddress, [this] {
        if (!hasStarted && !isFinished())
            loadNextReference();
    });
}

void PlaybackSession::onPlaybackRestarted() {
    if (stepping)
        retuneStep();
    if (current != Stage::Started) {
        openWatchdog.stop();
        slowOpenWatch.stop();
        hasStarted = true;
        lengthAtStart = length;
        live = !(seekable && length > 0);
        tune(live ? Tuning::Live : Tuning::Film);
        if (live)
            liveSettling.start();
        else
            engine.waitForCacheWhenDry();
        setStage(Stage::Started);
        emit started();
    }
    watchProgress();
}

// The engine reports a file's length and seekability apart from its first picture, sometimes
// just after it: a stream taken for live at its first picture that then turns out seekable
// with a length is a film after all (its bar, its resume rules). The live tuning it got stays:
// it costs a film nothing but the seek back within what it has already read.
void PlaybackSession::recognizeFilm() {
    if (live && !growing && hasStarted && entryRunning && seekable && length > 0) {
        live = false;
        liveSettling.stop();
        tune(Tuning::Film);
        engine.waitForCacheWhenDry();
    }
}

// A stream still being broadcast may tell a length that grows as it plays, seekable within
// what has arrived (a Windows Media broadcast through MMSH does): it is live all the same.
void PlaybackSession::takeLength(double seconds) {
    length = seconds;
    if (hasStarted && lengthAtStart <= 0)
        lengthAtStart = length; // the first length told
    if (hasStarted && !growing && length > lengthAtStart + growingLengthSeconds) {
        growing = true;
        if (!live) {
            live = true;
            tune(Tuning::Live);
        }
    }
    recognizeFilm();
}

// The cache measures what it holds by timestamps. When a live stream's timestamps jump back
// (a server looping a recording, an encoder restart, a wrap-around) while playback waits for
// the cache, everything after the jump counts as nothing: the wait would never end, and the
// cache would grow without bound. Playing on without waiting for the cache, as low-latency
// live players do, reads past the jump; this attempt keeps doing so to its end.
void PlaybackSession::rescueLiveStream() {
    if (pausedForCache && live && current == Stage::Started)
        engine.playWithoutWaitingForCache();
}

// A player joining a live stream at a key frame shows it at once, and has nothing of the
// stream in hand beyond what arrives in real time: in its first moments the cache runs dry
// now and then for a frame or two, and waiting for it each time (0.7 s or more) broke the
// new channel's sound off just after it began. Meanwhile the engine plays on through such
// moments with the sound it holds ahead, and brings the picture back a little behind what
// arrives; once the stream has settled, a dry cache means trouble on the way and is waited for.
void PlaybackSession::settleLiveStream() {
    if (live && current == Stage::Started)
        engine.waitForCacheWhenDry();
}

void PlaybackSession::onObserved(const EngineEvent &event) {
    if (onProgress(event))
        return;
    const QVariant &value = event.value;
    switch (event.what) {
    case Observed::Paused:
        onPausedChanged(value.toBool());
        break;
    case Observed::Held:
        return takeHeld(value.value<Held>());
    case Observed::WaitingForCache:
        pausedForCache = value.toBool();
        variants.bufferingChanged(pausedForCache);
        stepVariantIfDue();
        if (pausedForCache && live && current == Stage::Started)
            liveBufferingWatchdog.start();
        else if (!pausedForCache)
            liveBufferingWatchdog.stop();
        break;
    case Observed::CachePercent:
        cachePercent = value.toInt();
        break;
    case Observed::SourceSize:
        sourceSize = value.toLongLong();
        return;
    case Observed::Container:
        if (!value.toString().isEmpty())
            streamanalysis::found(loadedAddress, value.toString());
        return;
    case Observed::StreamTitle:
    case Observed::TagTitle:
    case Observed::TagArtist:
        nowPlaying.take(event.what, value.toString());
        break;
    case Observed::Interlaced:
        // Only when a frame says so: progressive channels and films never pay for a filter.
        if (value.toBool() && !deinterlacing) {
            deinterlacing = true;
            engine.deinterlace();
        }
        return;
    case Observed::PictureWidth:
    case Observed::PictureHeight:
        if (value.toLongLong() > 0)
            (event.what == Observed::PictureWidth ? pictureWidth : pictureHeight) =
                value.toLongLong();
        return checkPictureSize();
    default:
        return;
    }
    watchProgress();
    emit changed();
}

// The position is not in the report: the bar reads it on the core's progress signal. Position
// and duration become unavailable as the engine unloads a file, perhaps before the end of
// the file is heard: the last values still tell where it got to. Forgetting them would make a
// film that played to its end look cut off at 0 s, and open it again from its start.
bool PlaybackSession::onProgress(const EngineEvent &event) {
    const QVariant &value = event.value;
    switch (event.what) {
    case Observed::Seekable:
        seekable = value.toBool();
        recognizeFilm();
        break;
    case Observed::Duration:
        if (!value.isValid())
            return true;
        takeLength(value.toDouble());
        break;
    case Observed::Position: {
        if (!value.isValid())
            return true;
        const double next = value.toDouble();
        const bool moved = next != pos;
        pos = next;
        if (moved && current == Stage::Started)
            stallWatch.positionMoved();
        break;
    }
    case Observed::InputRate:
        if (value.toLongLong() > 0 && current == Stage::Started)
            stallWatch.bytesArrived();
        variants.rateMeasured(value.toLongLong());
        stepVariantIfDue();
        return true; // says nothing the report shows
    default:
        return false;
    }
    watchProgress();
    return true;
}

void PlaybackSession::onPausedChanged(bool nowPaused) {
    if (nowPaused == paused)
        return;
    paused = nowPaused;
    if (paused && live)
        shifted = true; // what arrives from now on is ahead of live
    if (paused)
        words.clear();
    else if (droppedWhilePaused)
        words = QCoreApplication::translate("MediaPlayer", "Playing from the oldest moment kept");
    droppedWhilePaused = false;
    // Resumed, the figure is told as it is: while paused it followed only changes worth telling.
    if (!paused && live)
        showBehind(true);
}

// The engine keeps what arrives of a live stream as long as the window's limits let it: what
// was played, and all that arrives while paused. Paused for longer than the window holds, the
// oldest moments go, and the position with them.
void PlaybackSession::takeHeld(const Held &held) {
    if (!live || current != Stage::Started)
        return;
    shift.take(held);
    if (!shifted && !paused)
        shift.followLive(pos);
    keepWindowWithinLimits();
    showBehind(false);
}

void PlaybackSession::keepWindowWithinLimits() {
    const qint64 behind = shift.behindBytesAllowed(pos);
    const qint64 slack = std::max(TimeShift::leastBehindBytes, keptBehind / 10);
    if (keptBehind == 0 || std::abs(behind - keptBehind) > slack) {
        keptBehind = behind;
        engine.keepForLive(behind, shift.aheadBytesAllowed());
    }
    if (!paused || !hasWindow())
        return;
    if (const std::optional<double> oldest = shift.keepPausedWithin(pos)) {
        droppedWhilePaused = true;
        seekWithin(*oldest);
    }
}

// How far behind live the status says. It follows a step at once; otherwise only a change
// worth telling, not every packet that moves the live edge: a screen reader speaks each one.
void PlaybackSession::showBehind(bool exactly) {
    const bool atLive = !hasWindow() || shift.isLive(pos);
    const double behind = atLive ? -1 : shift.behind(pos);
    const double drift = std::abs(behind - shownBehind);
    const bool worthTelling = (behind < 0) != (shownBehind < 0) ||
                              drift >= std::max(2.0, 0.1 * std::max(behind, shownBehind));
    if (behind == shownBehind || !(exactly || worthTelling))
        return;
    shownBehind = behind;
    emit changed();
}

Outcome PlaybackSession::seekInWindow(double seconds, bool relative) {
    if (!hasWindow())
        return {};
    const double target = shift.clamp(relative ? pos + seconds : shift.start() + seconds);
    // At live nothing lies ahead: a step on would only jump back by the live lag.
    if (relative && seconds > 0 && target <= pos)
        return {};
    words.clear();
    shifted = !shift.isLive(target);
    return seekWithin(target);
}

Outcome PlaybackSession::goLive() {
    if (!isBehindLive())
        return {};
    words.clear();
    shifted = false;
    return seekWithin(shift.liveTarget());
}

// The position moves at once, so that the next step goes on from where this one lands.
Outcome PlaybackSession::seekWithin(double target) {
    pos = target;
    const Outcome outcome = engine.seek(target, false);
    showBehind(true);
    emit changed();
    return outcome;
}

void PlaybackSession::forgetWindow() {
    shift = TimeShift(limits.shift);
    keptBehind = 0;
    shownBehind = -1;
    shifted = false;
    droppedWhilePaused = false;
}

void PlaybackSession::say(const QString &text) {
    words = text;
    emit changed();
}

void PlaybackSession::watchProgress() {
    stallWatch.expectMovement(current == Stage::Started && !paused && !pausedForCache);
}

// A step to another variant opens it as any open: a live one at its edge, a film where it was.
// So a live channel never steps while paused or played behind live, which would throw away what
// the viewer kept to go back to. The status line names the variant as soon as what the line
// carries says something new.
void PlaybackSession::stepVariantIfDue() {
    const bool mayStep =
        current == Stage::Started && !stepping && entryRunning && !paused && !isBehindLive();
    const QByteArray next = mayStep ? variants.due() : QByteArray();
    if (!next.isEmpty()) {
        stepping = true;
        request.startAt = live ? 0 : pos;
        load(next, Content::Hls);
    }
    if (variants.shown() != shownVariant) {
        shownVariant = variants.shown();
        emit changed();
    }
}

// A variant stepped to that does not play in time is the line's limit, not a lost stream: the
// one that played comes back, and the viewer sees no reconnection.
bool PlaybackSession::stepBackVariant() {
    const QByteArray back = variants.stepBack();
    if (back.isEmpty())
        return false;
    request.startAt = live ? 0 : pos;
    load(back, Content::Hls);
    watchProgress();
    return true;
}

// The tuning of a file lasts as long as the file: the new variant gets it again.
void PlaybackSession::retuneStep() {
    stepping = false;
    tune(live ? Tuning::Live : Tuning::Film);
    if (live)
        liveSettling.start();
    else
        engine.waitForCacheWhenDry();
}

void PlaybackSession::onStalled() {
    if (current != Stage::Started || paused || pausedForCache)
        return;
    if (stepping && stepBackVariant())
        return;
    wordedFrom = Failure::None;
    engine.stop();
    fail(QCoreApplication::translate("MediaPlayer", "The stream stopped moving"));
}

// The size a stream announces is known before its first picture is decoded: a picture too
// large to show is refused, one too large for one decoding thread gets the engine's threads.
void PlaybackSession::checkPictureSize() {
    const qint64 pixels = pictureWidth * pictureHeight;
    if (isFinished() || pixels <= limits.oneThreadPixels)
        return;
    if (pixels <= limits.maxPixels) {
        if (request.decoding == Decoding::OneThread && !askedForThreads) {
            askedForThreads = true;
            emit wantsDecodingThreads();
        }
        return;
    }
    engine.stop();
    wordedFrom = Failure::None;
    failForGood(
        QCoreApplication::translate("MediaPlayer", "The picture is too large to show (%1 × %2)")
            .arg(pictureWidth)
            .arg(pictureHeight));
}

void PlaybackSession::onLog(const EngineEvent &event) {
    recentLog.append(event.text);
    while (recentLog.size() > recentLogLines)
        recentLog.removeFirst();
    if (explanationWait.isActive() && !mayBeRedirect(lastFailure, recentLog, waitedLong)) {
        explanationWait.stop();
        return goOnAfterFailure();
    }
    if (current != Stage::Failed || wordedFrom == Failure::None)
        return;
    const QString better = failureReason(wordedFrom, recentLog, waitedLong);
    if (better != failure) {
        failure = better;
        emit changed();
    }
}

void PlaybackSession::giveUpOpening() {
    if (current != Stage::Opening)
        return;
    wordedFrom = Failure::None;
    engine.stop();
    fail(QCoreApplication::translate("MediaPlayer", "The server stopped answering"));
}

void PlaybackSession::abandon() {
    lists.cancel();
    variants.cancel();
    for (QTimer *timer :
         {&openWatchdog, &liveBufferingWatchdog, &liveSettling, &explanationWait, &slowOpenWatch})
        timer->stop();
    stallWatch.stop();
    opened = false; // owns nothing any more
}

void PlaybackSession::fail(const QString &why) {
    failure = why;
    finish(Stage::Failed);
}

void PlaybackSession::failForGood(const QString &why) {
    forGood = !isFinished();
    fail(why);
}

void PlaybackSession::finish(Stage end) {
    if (isFinished())
        return;
    lists.cancel();
    variants.cancel();
    for (QTimer *timer :
         {&openWatchdog, &liveBufferingWatchdog, &liveSettling, &explanationWait, &slowOpenWatch})
        timer->stop();
    stallWatch.stop();
    finishedAt.start();
    setStage(end);
    emit finished();
}

void PlaybackSession::setStage(Stage next) {
    if (current == next)
        return;
    current = next;
    emit changed();
}

Report PlaybackSession::report() const {
    Report r;
    r.stage = current;
    r.paused = paused;
    r.pausedForCache = pausedForCache;
    r.cachePercent = cachePercent;
    r.reason = failure;
    r.title = nowPlaying.shown();
    r.behindLive = shownBehind;
    r.note = words;
    r.variant = variants.shown();
    return r;
}

} // namespace player
