#include "playercore.h"

#include "common/networkaddress.h"
#include "common/retry.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace player {

namespace {
bool isProgress(Observed what) {
    return what == Observed::Position || what == Observed::Duration || what == Observed::Seekable ||
           what == Observed::Held;
}
} // namespace

PlayerCore::PlayerCore(PlayerEngine &engine, StreamListSource &streamLists, const Limits &limits,
                       QObject *parent)
    : QObject(parent), engine(engine), streamLists(streamLists), limits(limits),
      randomSource([] { return QRandomGenerator::global()->generateDouble(); }) {
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &PlayerCore::retryNow);
    engine.setEventHandler([this](const EngineEvent &event) { onEngineEvent(event); });
}

PlayerCore::~PlayerCore() {
    engine.setEventHandler(nullptr);
    dropSession();
}

void PlayerCore::onEngineEvent(const EngineEvent &event) {
    if (session && session->owns(event)) {
        session->handle(event);
        if (event.type == EngineEvent::Type::Observed && event.what == Observed::Tracks)
            takeTracks(event.value.value<QList<Track>>());
        if (event.type == EngineEvent::Type::Observed && event.what == Observed::Loudness)
            takeLoudness(event.value.value<Loudness>());
    }
    // After the session took it in: the bar reads the position from the session.
    if (event.type == EngineEvent::Type::Observed && isProgress(event.what))
        emit progressChanged();
}

// The URL put with automatic start only opens on the next turn of the event loop: a window
// that follows it with play() in the same turn gets one connection, not two.
// Nothing is sent for an address the player will not open: the status says why.
Outcome PlayerCore::refuseAddress(const QString &why) {
    target = QUrl();
    engine.stop();
    settle(Stage::Failed, why);
    return Outcome::failed(why);
}

Outcome PlayerCore::setAddress(const QString &address) {
    text = address;
    trackChoice.setAddress(address);
    emit tracksChanged();
    levelling.setAddress(address);
    levellingClock.invalidate();
    applyLevelling(levelling.gain());
    cancelRetry();
    dropSession();
    if (address.isEmpty()) {
        engine.stop();
        settle(Stage::Idle);
        return {};
    }
    if (address.size() > maxAddressLength)
        return refuseAddress(
            QCoreApplication::translate("MediaPlayer", "The address is too long (%L1 characters)")
                .arg(address.size()));
    const std::optional<QUrl> parsed = netaddress::parseStream(address);
    if (!parsed)
        return refuseAddress(failureReason(Failure::Unsupported, {}));
    target = *parsed;
    if (!automatic) {
        engine.stop();
        settle(Stage::Stopped);
        return {};
    }
    startSession(0);
    QPointer<PlaybackSession> pending = session;
    QTimer::singleShot(0, pending, [this, pending] {
        if (pending == session && !pending->isOpened())
            openSession();
    });
    return {};
}

Outcome PlayerCore::play() {
    if (text.isEmpty())
        return {};
    if (target.isEmpty())
        return Outcome::failed(failureReason(Failure::Unsupported, {}));
    if (session && !session->isOpened())
        return openSession(); // the open the URL put deferred happens here, once
    switch (showing.state) {
    case State::Paused:
        return engine.setPaused(false);
    case State::Opening:
    case State::Buffering:
    case State::Playing:
    case State::Reconnecting:
        return {};
    default:
        cancelRetry();
        startSession(0);
        return openSession();
    }
}

Outcome PlayerCore::stop() {
    cancelRetry();
    dropSession();
    const Outcome outcome = engine.stop();
    settle(showing.state == State::Idle ? Stage::Idle : Stage::Stopped);
    return outcome;
}

Outcome PlayerCore::togglePause() {
    if (canPause(showing.state))
        return engine.setPaused(true);
    return play();
}

// Subtitles stay off unless the viewer chose them or the stream forces them; the engine would
// show whichever a stream marks its default.
void PlayerCore::takeTracks(const QList<Track> &tracks) {
    trackChoice.take(tracks);
    emit tracksChanged();
    if (trackChoice.unaskedSubtitles() != OpenRequest::None) {
        trackChoice.hideUnaskedSubtitles();
        engine.selectTrack(Track::Kind::Subtitle, OpenRequest::None);
    }
}

void PlayerCore::takeLoudness(const Loudness &measured) {
    const double seconds = levellingClock.isValid() ? levellingClock.restart() / 1000.0 : 0;
    levellingClock.start();
    applyLevelling(levelling.take(measured, seconds));
}

void PlayerCore::applyLevelling(double decibels) {
    if (std::abs(decibels - appliedLevelling) < 0.1)
        return;
    appliedLevelling = decibels;
    engine.setLevelling(decibels);
}

void PlayerCore::setLevellingOn(bool on) {
    levelling.setOn(on);
    applyLevelling(levelling.gain());
}

void PlayerCore::setHardwareDecodingOn(bool on) {
    if (on == hardwareDecoding)
        return;
    hardwareDecoding = on;
    engine.setHardwareDecoding(on);
}

bool PlayerCore::isSoundOnly() const {
    return !tracks(Track::Kind::Audio).isEmpty() && tracks(Track::Kind::Video).isEmpty();
}

QString PlayerCore::nowPlaying() const {
    return session ? session->report().title : QString();
}

QList<Track> PlayerCore::tracks(Track::Kind kind) const {
    return session ? trackChoice.tracks(kind) : QList<Track>{};
}

// The choice holds for the address, across reconnects, for the rest of the run.
Outcome PlayerCore::chooseTrack(Track::Kind kind, qint64 id) {
    if (!session)
        return {};
    trackChoice.choose(kind, id);
    emit trackChosen(trackChoice.saysChosen(kind, id));
    return engine.selectTrack(kind, id);
}

Outcome PlayerCore::nextTrack(Track::Kind kind) {
    if (trackChoice.tracks(kind).isEmpty())
        return {};
    return chooseTrack(kind, trackChoice.next(kind));
}

Outcome PlayerCore::toggleSubtitles() {
    if (trackChoice.tracks(Track::Kind::Subtitle).isEmpty())
        return {};
    return chooseTrack(Track::Kind::Subtitle, trackChoice.toggledSubtitles());
}

// Within a window the position moves at once: the bar follows without waiting for the engine.
Outcome PlayerCore::seek(double seconds, bool relative) {
    if (hasLiveWindow()) {
        const Outcome outcome = session->seekInWindow(seconds, relative);
        emit progressChanged();
        return outcome;
    }
    if (!isSeekable())
        return {}; // a live stream has nowhere to go until it has a window
    return engine.seek(seconds, relative);
}

Outcome PlayerCore::goLive() {
    if (!hasLiveWindow())
        return {};
    const Outcome outcome = session->goLive();
    emit progressChanged();
    return outcome;
}

void PlayerCore::setCanOpen(bool ready) {
    canOpen = ready;
    if (ready && session && !session->isOpened())
        openSession();
}

bool PlayerCore::isLive() const {
    return session && session->didStart() && session->isLive();
}

double PlayerCore::position() const {
    if (hasLiveWindow())
        return std::max(0.0, session->position() - session->window().start());
    return session ? session->position() : 0;
}

double PlayerCore::duration() const {
    if (hasLiveWindow())
        return session->window().length();
    return session ? session->duration() : 0;
}

bool PlayerCore::isSeekable() const {
    return hasLiveWindow() || (session && session->isSeekable() && !isLive());
}

bool PlayerCore::hasLiveWindow() const {
    return isLive() && session->hasWindow();
}

double PlayerCore::behindLive() const {
    return hasLiveWindow() && session->isBehindLive()
               ? session->window().behind(session->position())
               : 0;
}

double PlayerCore::toldBehindLive() const {
    return hasLiveWindow() ? session->toldBehind() : -1;
}

void PlayerCore::startSession(double startAt) {
    dropSession();
    OpenRequest request{startAt, needsThreads.contains(target) ? Decoding::EngineThreads
                                                               : Decoding::OneThread};
    trackChoice.applyTo(request);
    session = new PlaybackSession(engine, streamLists, target, request, limits, this);
    connect(session, &PlaybackSession::changed, this, &PlayerCore::publish);
    connect(session, &PlaybackSession::wantsDecodingThreads, this, &PlayerCore::giveMoreThreads);
    connect(session, &PlaybackSession::started, this, &PlayerCore::onSessionStarted);
    connect(session, &PlaybackSession::finished, this, &PlayerCore::onSessionFinished);
    publish();
}

Outcome PlayerCore::openSession() {
    if (!canOpen) {
        publish(); // shows "opening" and opens once the video is ready
        return {};
    }
    engine.setPaused(false);
    const Outcome outcome = session->open();
    publish();
    return outcome;
}

// The attempt goes now, even while one of its own signals is being delivered.
void PlayerCore::dropSession() {
    if (!session)
        return;
    PlaybackSession *old = session;
    session = nullptr;
    old->disconnect(this);
    old->abandon();
    old->deleteLater();
}

void PlayerCore::onSessionStarted() {
    playingFor.start();
    retrying = false;
    jumpsToLive = false;
    lostLive = session->isLive();
    publish();
}

// A picture too large for one decoding thread is opened again with the engine's threads: as
// it was asked for while it opens, a live one from its live edge and a film from where it is
// once it plays. The address keeps them for the rest of the run.
void PlayerCore::giveMoreThreads() {
    needsThreads.insert(target);
    const double startAt = !session->didStart() ? session->startPosition()
                           : session->isLive()  ? 0
                                                : session->position();
    startSession(startAt);
    openSession();
}

void PlayerCore::onSessionFinished() {
    if (playingFor.isValid() && playingFor.elapsed() >= stablePlayMs)
        attempts = 0;
    playingFor.invalidate();
    if (shouldRetry(*session))
        return scheduleRetry(session->reason());
    if (retrying && session->stage() == Stage::Failed && !lostLive)
        settle(Stage::Failed,
               QCoreApplication::translate("MediaPlayer", "Stopped: %1").arg(lostBecause));
    retrying = false;
    publish();
}

// A live channel that was playing does not end because its server went away for a while; a
// film resumes where it was, unless it stays unreachable for long. A stream that never
// played at all is simply not there, and says so; nor is one the player cannot play.
bool PlayerCore::shouldRetry(const PlaybackSession &ended) const {
    if ((!retrying && !ended.didStart()) || ended.failedForGood())
        return false;
    const bool live = retrying ? lostLive : ended.isLive();
    if (live)
        return ended.stage() != Stage::Stopped;
    if (retrying && outage.elapsed() >= filmOutageLimitMs)
        return false;
    switch (ended.stage()) {
    case Stage::Failed:
        return true;
    case Stage::Ended: // a film that ends well before its end was cut off
        return ended.duration() > 0 && ended.position() < ended.duration() - 2;
    default:
        return false;
    }
}

void PlayerCore::scheduleRetry(const QString &why) {
    if (!retrying) {
        retrying = true;
        outage.start();
        lostLive = session->isLive();
        lostBecause = why.isEmpty() ? QCoreApplication::translate("MediaPlayer",
                                                                  "The server stopped answering")
                                    : why;
        resumeAt = lostLive ? 0 : session->position();
        jumpsToLive = lostLive && session->leftLive();
    }
    dropSession();
    standing = Report{};
    standing.stage = Stage::Reconnecting;
    standing.reason = lostBecause;
    retryTimer.start(
        retry::delayMs(attempts++, randomSource(), limits.firstRetryMs, limits.longestRetryMs));
    publish();
}

// What was held of a live stream played to its end before it was opened again: playback
// comes back at the live edge, and says so.
void PlayerCore::retryNow() {
    startSession(resumeAt);
    if (jumpsToLive)
        session->say(
            QCoreApplication::translate("MediaPlayer", "Back to live: the stream was lost"));
    openSession();
}

void PlayerCore::cancelRetry() {
    retryTimer.stop();
    retrying = false;
    jumpsToLive = false;
    attempts = 0;
}

void PlayerCore::settle(Stage stage, const QString &reason) {
    dropSession();
    standing = Report{};
    standing.stage = stage;
    standing.reason = reason;
    publish();
}

void PlayerCore::publish() {
    Report report = session ? session->report() : standing;
    if (session && retrying && report.stage == Stage::Opening) {
        report.stage = Stage::Reconnecting;
        report.reason = lostBecause;
    }
    const Shown next = describe(report);
    if (next == showing)
        return;
    showing = next;
    emit shownChanged(showing);
}

} // namespace player
