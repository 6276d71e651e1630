/*
 * Stands in for the engine and the list reader, so the player's rules run with no media or
 * network. Calls from the player become lines of text and return a default outcome at once; what
 * follows, even the reply to a load, waits for the test to send it with the tag kept in loads.
 * Events reach the player's handler inside the test's own call, while list reads are answered
 * later by a timer. The helpers at the end build a player on both fakes, with short limits, fixed
 * names and fixed chance.
 */
#include "fakeengine.h"

#include <QTimer>

using player::EngineEvent;

player::Outcome FakeEngine::load(const QByteArray &address, const player::OpenRequest &request,
                                 quint64 tag) {
    // The exchange clears the flag as it reads it, so one load is refused and the next goes
    // through. A refused load leaves no trace in requests or loads.
    if (std::exchange(refuseNextLoad, false))
        return player::Outcome::failed(QStringLiteral("refused"));
    requests << QStringLiteral("load ") + QString::fromLatin1(address);
    loads.append({address, request, tag});
    return {};
}

player::Outcome FakeEngine::stop() {
    requests << QStringLiteral("stop");
    return {};
}

player::Outcome FakeEngine::tuneFor(player::Tuning tuning) {
    requests << (tuning == player::Tuning::Live ? QStringLiteral("tune live")
                                                : QStringLiteral("tune film"));
    return {};
}

player::Outcome FakeEngine::playWithoutWaitingForCache() {
    requests << QStringLiteral("play without waiting for cache");
    return {};
}

player::Outcome FakeEngine::keepForLive(qint64 behindBytes, qint64 aheadBytes) {
    requests << QStringLiteral("keep behind=%1 ahead=%2").arg(behindBytes).arg(aheadBytes);
    return {};
}

player::Outcome FakeEngine::waitForCacheWhenDry() {
    requests << QStringLiteral("wait for cache when dry");
    return {};
}

player::Outcome FakeEngine::showVideo() {
    requests << QStringLiteral("show video");
    return {};
}

// A bool is written as a word, so setPaused(true) is recorded as "paused=true".
player::Outcome FakeEngine::record(const char *setting, const QVariant &value) {
    requests << QStringLiteral("%1=%2").arg(QLatin1String(setting), value.toString());
    return {};
}

player::Outcome FakeEngine::seek(double seconds, bool relative) {
    requests << QStringLiteral("seek %1 %2").arg(seconds).arg(relative ? "relative" : "absolute");
    return {};
}

// A prefix takes in whatever follows it: "seek" counts relative and absolute seeks alike,
// "volume=" each volume set.
int FakeEngine::countOf(const QString &prefix) const {
    int count = 0;
    for (const QString &request : requests)
        count += request.startsWith(prefix) ? 1 : 0;
    return count;
}

// Until a handler is set, events are dropped. The handler runs before this returns, so a load it
// asks for is already in loads on the test's next line.
void FakeEngine::send(const EngineEvent &event) {
    if (onEvent)
        onEvent(event);
}

void FakeEngine::reply(quint64 tag, qint64 entry) {
    EngineEvent event;
    event.type = EngineEvent::Type::Reply;
    event.tag = tag;
    event.entry = entry;
    send(event);
}

// The entry keeps its default, as a load that failed has none to name.
void FakeEngine::replyFailed(quint64 tag, player::Failure failure) {
    EngineEvent event;
    event.type = EngineEvent::Type::Reply;
    event.tag = tag;
    event.failure = failure;
    send(event);
}

void FakeEngine::fileStarted(qint64 entry) {
    EngineEvent event;
    event.type = EngineEvent::Type::FileStarted;
    event.entry = entry;
    send(event);
}

void FakeEngine::fileEnded(qint64 entry, player::EndReason reason, player::Failure failure) {
    EngineEvent event;
    event.type = EngineEvent::Type::FileEnded;
    event.entry = entry;
    event.reason = reason;
    event.failure = failure;
    send(event);
}

void FakeEngine::redirected(qint64 entry) {
    EngineEvent event;
    event.type = EngineEvent::Type::FileEnded;
    event.entry = entry;
    event.reason = player::EndReason::Redirect;
    send(event);
}

void FakeEngine::playbackRestarted() {
    EngineEvent event;
    event.type = EngineEvent::Type::PlaybackRestarted;
    send(event);
}

void FakeEngine::report(player::Observed what, const QVariant &value) {
    EngineEvent event;
    event.type = EngineEvent::Type::Observed;
    event.what = what;
    event.value = value;
    send(event);
}

void FakeEngine::log(const QString &text) {
    EngineEvent event;
    event.type = EngineEvent::Type::Log;
    event.text = text;
    send(event);
}

// Needs a load on record, since last() must not be called on an empty list.
void FakeEngine::playLastLoadAs(qint64 entry, bool film) {
    reply(loads.last().tag, entry);
    fileStarted(entry);
    report(player::Observed::Seekable, film);
    // A live stream reports an empty value, not a length of zero.
    report(player::Observed::Duration, film ? QVariant(60.0) : QVariant());
    playbackRestarted();
}

void FakeStreamLists::read(const QUrl &address, const player::StreamLane &lane, Done done) {
    Q_UNUSED(lane) // what a list names is checked as the walk takes it
    const QString key = address.toString();
    reads << key;
    // An unknown address gives an empty list, and done is still called with it.
    QList<streamlist::Reference> references = entries.value(key);
    for (const QUrl &url : lists.value(key))
        references << streamlist::Reference{.url = url};
    const int asked = ++generation; // a new read drops the one under way
    QTimer::singleShot(answerAfterMs, [this, done, references, asked] {
        // If read one is followed by read two, the first timer finds 1 against 2 and stays silent.
        // cancel() raises the count too, so it silences a pending answer the same way.
        if (asked == generation)
            done(references);
    });
}

// Limits not set here, such as the variant step times, keep their defaults.
player::Limits quickLimits() {
    player::Limits limits;
    limits.openMs = 200;
    limits.liveBufferingMs = 60;
    limits.liveSettlingMs = 60;
    limits.stallMs = 150;
    limits.firstRetryMs = 10;
    limits.longestRetryMs = 80;
    limits.slowOpenMs = 100;
    return limits;
}

// Every name is public but the few made to stand for this machine and the local network.
QList<QHostAddress> fakeResolver(const QString &name) {
    if (name == QLatin1String("loopback.test"))
        return {QHostAddress(QStringLiteral("127.0.0.1"))};
    // The private address comes second, so a check of the first address alone would let this name
    // pass.
    if (name == QLatin1String("router.test"))
        return {QHostAddress(QStringLiteral("203.0.113.9")),
                QHostAddress(QStringLiteral("192.168.1.1"))};
    return {QHostAddress(QStringLiteral("203.0.113.10"))};
}

std::unique_ptr<player::PlayerCore> coreOn(FakeEngine &engine, FakeStreamLists &lists,
                                           const player::Limits &limits) {
    // Set on the lane's type, not on this core, so it is not tied to the life of the core
    // returned.
    player::StreamLane::resolveNamesWith(fakeResolver);
    auto core = std::make_unique<player::PlayerCore>(engine, lists, limits);
    core->setRandomSource([] { return 0.5; });
    core->setCanOpen(true);
    return core;
}
