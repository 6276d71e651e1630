#include "playbacksession.h"

#include "common/networkaddress.h"
#include "player/core/streamlist.h"

#include <QCoreApplication>
#include <atomic>

namespace player {

namespace {
// Every attempt's loads carry tags of their own, never reused in the life of the program, so
// a reply to an older load cannot be taken for the reply to a newer one.
quint64 nextTag() {
    static std::atomic<quint64> last{0};
    return ++last;
}

// Every address starts out treated as live: short stream analysis costs a film nothing worth
// noticing (its index tells the demuxer what it needs), while the default analysis spends
// about half a second of every live channel switch on packets that are already playable.
// The analysis keeps the packets it reads and hands them on: dropping them (nobuffer) lost
// the first key frame of a channel. It must run even where the container names its streams:
// a raw AAC radio (ADTS or LATM) gets the time of its packets from it, and without that the
// position never moved and the radio's titles, timed by it, never showed.
// The first picture is shown as soon as it is decoded: by default the engine waits for the
// next one to know how long the first lasts, and in a live stream that one is still on its
// way (7 to 10 switches of 40 took over 0.2 s with the wait, 1 of 40 without). Frames are
// timed by the rate the stream announces; a film goes back to its own time stamps once it is
// known to be one (timeFramesAsFilm).
// The picture is decoded on one thread: decoding threads work on frames side by side, so the
// decoder holds frames back, and the first picture of a channel came 0.1 s later with the
// engine's threads on two cores. One thread keeps up with pictures up to Full HD on any
// machine this runs on; a larger one is opened again with the engine's threads (see
// checkPictureSize).
// The engine resumes a dropped file by a byte range itself; a dropped stream that cannot be
// resumed so ends, and the player opens it again with its own growing pauses. (The engine's
// reconnect for such streams asks again at once each time a response ends: a server sending
// junk and closing got hundreds of requests a second.) Once the stream plays, a seekable
// one with a known duration is a file and keeps the engine's normal caching; anything else
// is tuned as live in tuneForLiveStream(). The address alone cannot tell: films and
// channels come from the same host, and a catalogue may name either any way it likes.
FileOptions openOptions(double startAt, Decoding decoding) {
    FileOptions options{
        {"demuxer-lavf-analyzeduration", "0.1"},
        {"video-latency-hacks", "yes"},
        {"stream-lavf-o", "reconnect=1,reconnect_delay_max=4"},
    };
    if (decoding == Decoding::OneThread)
        options.append({QByteArrayLiteral("vd-lavc-threads"), QByteArrayLiteral("1")});
    if (startAt > 0)
        options.append({"start", QByteArray::number(startAt, 'f', 3)});
    return options;
}

constexpr int recentLogLines = 24;
// The engine gives up on a server that accepted the connection but sends nothing after its
// network timeout (10 s); a failure that took about this long is such a server.
constexpr int silentServerMs = 9000;
constexpr int lateLogMs = 500;
const QByteArray icyTitle = "metadata/by-key/icy-title";
const QByteArray tagTitle = "metadata/by-key/title";
const QByteArray tagArtist = "metadata/by-key/artist";
} // namespace

PlaybackSession::PlaybackSession(PlayerEngine &engine, StreamListSource &streamLists,
                                 const QUrl &address, double startAt, Decoding decoding,
                                 const Limits &limits, QObject *parent)
    : QObject(parent), engine(engine), streamLists(streamLists), url(address), startAt(startAt),
      decoding(decoding), limits(limits) {
    for (QTimer *timer : {&openWatchdog, &liveBufferingWatchdog, &stallWatchdog})
        timer->setSingleShot(true);
    openWatchdog.setInterval(limits.openMs);
    liveBufferingWatchdog.setInterval(limits.liveBufferingMs);
    stallWatchdog.setInterval(limits.stallMs);
    connect(&openWatchdog, &QTimer::timeout, this, &PlaybackSession::giveUpOpening);
    connect(&liveBufferingWatchdog, &QTimer::timeout, this, &PlaybackSession::rescueLiveStream);
    connect(&stallWatchdog, &QTimer::timeout, this, &PlaybackSession::onStalled);
}

PlaybackSession::~PlaybackSession() {
    if (listDepth > 0)
        streamLists.cancel();
}

Outcome PlaybackSession::open() {
    opened = true;
    openWatchdog.start();
    return load(url.toEncoded(QUrl::FullyEncoded));
}

Outcome PlaybackSession::load(const QByteArray &address) {
    loadedAddress = address;
    loadClock.start();
    tag = nextTag();
    takeNextStart = false;
    entry = NoEntry;
    entryRunning = false;
    const Outcome outcome = engine.load(address, openOptions(startAt, decoding), tag);
    if (!outcome.ok) {
        tag = 0;
        fail(outcome.error);
    }
    return outcome;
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
    case EngineEvent::Type::Property:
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
    case EngineEvent::Type::Property:
        return onProperty(event);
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
    wordedFrom = event.failure;
    waitedLong = loadClock.elapsed() >= silentServerMs;
    const QString why = failureReason(event.failure, recentLog, waitedLong);
    if (tryStreamList(event.failure) || loadNextReference())
        return;
    // An answer the engine could not read may be a server still recovering; a stream it read
    // and found nothing in to play is that stream.
    if (event.failure == Failure::NothingToPlay || event.failure == Failure::Unsupported)
        return failForGood(why);
    fail(why);
}

bool PlaybackSession::tryStreamList(Failure kind) {
    // What already played was no list.
    if (kind != Failure::UnknownFormat || hasStarted || listDepth >= limits.listDepth)
        return false;
    ++listDepth;
    streamLists.read(QUrl::fromEncoded(loadedAddress),
                     [this](const QList<QUrl> &references) { onStreamListRead(references); });
    return true;
}

void PlaybackSession::onStreamListRead(const QList<QUrl> &references) {
    if (isFinished())
        return;
    otherReferences = references + otherReferences;
    if (!loadNextReference())
        fail(failureReason(Failure::UnknownFormat, recentLog));
}

// A list comes from the server, not from the catalogue: its references pass the same
// address rule as any other address, so one cannot make the engine open a local file. A list
// of dead entries, or lists naming each other, end after a bounded number of tries.
bool PlaybackSession::loadNextReference() {
    while (!otherReferences.isEmpty() && listEntriesTried < limits.listEntries) {
        const QByteArray address = netaddress::encoded(otherReferences.takeFirst().toString());
        if (!address.isEmpty()) {
            ++listEntriesTried;
            return load(address).ok;
        }
    }
    otherReferences.clear();
    return false;
}

void PlaybackSession::onPlaybackRestarted() {
    if (current != Stage::Started) {
        openWatchdog.stop();
        hasStarted = true;
        live = !(seekable && length > 0);
        if (live)
            tuneForLiveStream();
        else
            timeFramesAsFilm();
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
    if (live && hasStarted && entryRunning && seekable && length > 0) {
        live = false;
        timeFramesAsFilm();
    }
}

// A film may change its frame rate on the way; the rate its container announces would then
// drop frames that are due, or keep ones that are late.
void PlaybackSession::timeFramesAsFilm() {
    engine.setProperty("file-local-options/video-latency-hacks", QStringLiteral("no"));
}

// A live stream cannot be seeked back, so there is little point in keeping what was played;
// and after a dropped connection it should resume as soon as a little has arrived again. A
// little is kept all the same: with no back buffer at all the engine loses the titles a radio
// sends between its packets. The engine would otherwise lend the back buffer whatever the
// forward one does not use, which a live stream never fills: what was played piled up at the
// stream's rate (7 MB a minute) until both were full, 64 MB later.
void PlaybackSession::tuneForLiveStream() {
    engine.setProperty("file-local-options/demuxer-max-back-bytes", QStringLiteral("1MiB"));
    engine.setProperty("file-local-options/demuxer-donate-buffer", QStringLiteral("no"));
    engine.setProperty("file-local-options/cache-pause-wait", QStringLiteral("0.5"));
}

// The cache measures what it holds by timestamps. When a live stream's timestamps jump back
// (a server looping a recording, an encoder restart, a wrap-around) while playback waits for
// the cache, everything after the jump counts as nothing: the wait would never end, and the
// cache would grow without bound. Playing on without waiting for the cache, as low-latency
// live players do, reads past the jump; this attempt keeps doing so to its end.
void PlaybackSession::rescueLiveStream() {
    if (pausedForCache && live && current == Stage::Started)
        engine.setProperty("file-local-options/cache-pause", QStringLiteral("no"));
}

void PlaybackSession::onProperty(const EngineEvent &event) {
    if (onProgress(event))
        return;
    const QByteArray &name = event.name;
    const QVariant &value = event.value;
    if (name == "pause") {
        paused = value.toBool();
    } else if (name == "paused-for-cache") {
        pausedForCache = value.toBool();
        if (pausedForCache && live && current == Stage::Started)
            liveBufferingWatchdog.start();
        else if (!pausedForCache)
            liveBufferingWatchdog.stop();
    } else if (name == "cache-buffering-state") {
        cachePercent = value.toInt();
    } else if (name == icyTitle || name == tagTitle || name == tagArtist) {
        (name == icyTitle   ? icyTitleText
         : name == tagTitle ? tagTitleText
                            : tagArtistText) = value.toString().trimmed();
        title = shownTitle();
    } else if (name.startsWith("current-tracks/video/demux-") || name.startsWith("video-params/")) {
        // The container announces the size when it names it; otherwise the first decoded
        // picture tells.
        if (value.toLongLong() > 0)
            (name.endsWith('w') ? pictureWidth : pictureHeight) = value.toLongLong();
        return checkPictureSize();
    } else {
        return;
    }
    watchProgress();
    emit changed();
}

// The position moves many times a second while playing. The report does not show it (the bar
// asks for it on the core's progress signal), so only the stall watch hears of it here.
//
// Position and duration become unavailable as the engine unloads a file, and a slow client may
// learn so before it learns that the file ended: the last values given are still where the
// file got to and how long it was. Forgetting them would make a film that played to its end
// look cut off at 0 s, and be opened again from its start, over and over.
bool PlaybackSession::onProgress(const EngineEvent &event) {
    const QByteArray &name = event.name;
    const QVariant &value = event.value;
    const bool timeline = name == "duration" || name == "time-pos";
    if (timeline && !value.isValid())
        return true;
    if (name == "seekable") {
        seekable = value.toBool();
        recognizeFilm();
    } else if (name == "duration") {
        length = value.toDouble();
        recognizeFilm();
    } else if (name == "time-pos") {
        const double next = value.toDouble();
        const bool moved = next != pos;
        pos = next;
        if (moved && current == Stage::Started) {
            positionMoves = true;
            stallWatchdog.start();
        }
    } else if (name == "demuxer-cache-state") {
        // The engine gives the input rate only while bytes arrive.
        const bool receiving =
            value.toMap().value(QStringLiteral("raw-input-rate")).toLongLong() > 0;
        if (receiving && !positionMoves && current == Stage::Started)
            stallWatchdog.start();
        return true; // says nothing the report shows
    } else {
        return false;
    }
    watchProgress();
    return true;
}

// Playing means progress: a stream that says it plays while its position stands still has
// lost its source without the engine noticing (an HLS playlist that stopped growing, a
// connection that went silent between packets). Waiting for the cache or paused is not that.
// A stream whose packets carry no time keeps its position at the start for good while it
// plays: until its position has moved once, bytes arriving count as progress too.
void PlaybackSession::watchProgress() {
    const bool shouldMove = current == Stage::Started && !paused && !pausedForCache;
    if (!shouldMove)
        stallWatchdog.stop();
    else if (!stallWatchdog.isActive())
        stallWatchdog.start();
}

void PlaybackSession::onStalled() {
    if (current != Stage::Started || paused || pausedForCache)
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
        if (decoding == Decoding::OneThread && !askedForThreads) {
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

// A radio over Icecast or SHOUTcast names the song between its packets (MP3, AAC); an Ogg or
// FLAC radio names it in the stream's own tags, anew with each song.
QString PlaybackSession::shownTitle() const {
    if (!icyTitleText.isEmpty())
        return icyTitleText;
    if (tagArtistText.isEmpty() || tagTitleText.isEmpty())
        return tagTitleText;
    return tagArtistText + QStringLiteral(" — ") + tagTitleText;
}

void PlaybackSession::onLog(const EngineEvent &event) {
    recentLog.append(event.text);
    while (recentLog.size() > recentLogLines)
        recentLog.removeFirst();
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
    if (listDepth > 0)
        streamLists.cancel();
    for (QTimer *timer : {&openWatchdog, &liveBufferingWatchdog, &stallWatchdog})
        timer->stop();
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
    if (listDepth > 0)
        streamLists.cancel();
    otherReferences.clear();
    for (QTimer *timer : {&openWatchdog, &liveBufferingWatchdog, &stallWatchdog})
        timer->stop();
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
    r.title = title;
    return r;
}

} // namespace player
