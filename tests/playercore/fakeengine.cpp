#include "fakeengine.h"

#include <QTimer>

using player::EngineEvent;

player::Outcome FakeEngine::load(const QByteArray &address, const player::FileOptions &options,
                                 quint64 tag) {
    if (std::exchange(refuseNextLoad, false))
        return player::Outcome::failed(QStringLiteral("refused"));
    requests << QStringLiteral("load ") + QString::fromLatin1(address);
    loads.append({address, options, tag});
    return {};
}

player::Outcome FakeEngine::stop() {
    requests << QStringLiteral("stop");
    return {};
}

player::Outcome FakeEngine::setProperty(const char *name, const QVariant &value) {
    requests << QStringLiteral("set %1=%2").arg(QLatin1String(name), value.toString());
    return {};
}

player::Outcome FakeEngine::seek(double seconds, bool relative) {
    requests << QStringLiteral("seek %1 %2").arg(seconds).arg(relative ? "relative" : "absolute");
    return {};
}

int FakeEngine::countOf(const QString &prefix) const {
    int count = 0;
    for (const QString &request : requests)
        count += request.startsWith(prefix) ? 1 : 0;
    return count;
}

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

void FakeEngine::property(const QByteArray &name, const QVariant &value) {
    EngineEvent event;
    event.type = EngineEvent::Type::Property;
    event.name = name;
    event.value = value;
    send(event);
}

void FakeEngine::log(const QString &text) {
    EngineEvent event;
    event.type = EngineEvent::Type::Log;
    event.text = text;
    send(event);
}

void FakeEngine::playLastLoadAs(qint64 entry, bool film) {
    reply(loads.last().tag, entry);
    fileStarted(entry);
    property("seekable", film);
    property("duration", film ? QVariant(60.0) : QVariant());
    playbackRestarted();
}

void FakeStreamLists::read(const QUrl &address, Done done) {
    const QString key = address.toString();
    reads << key;
    const QList<QUrl> references = lists.value(key);
    const int asked = ++generation; // a new read drops the one under way
    QTimer::singleShot(0, [this, done, references, asked] {
        if (asked == generation)
            done(references);
    });
}
