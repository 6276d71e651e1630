#include "enginelog.h"

#include "player/mpv/mpvoptions.h"

#include <QDateTime>
#include <algorithm>
#include <string_view>

using player::EngineEvent;

EngineLog::EngineLog(const QString &path) {
    if (path.isEmpty())
        return;
    file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        file.reset();
}

void EngineLog::write(quintptr engine, int core, const QString &line) {
    if (!file)
        return;
    file->write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " [" +
                QByteArray::number(engine & 0xffff, 16) + '/' + QByteArray::number(core) + "] " +
                line.toUtf8() + '\n');
}

QString EngineLog::lineFor(const EngineEvent &event) {
    switch (event.type) {
    case EngineEvent::Type::Reply:
        return QStringLiteral("reply tag=%1 entry=%2 %3")
            .arg(event.tag)
            .arg(event.entry)
            .arg(event.failureText);
    case EngineEvent::Type::FileStarted:
        return QStringLiteral("file-started entry=%1").arg(event.entry);
    case EngineEvent::Type::FileEnded:
        return QStringLiteral("file-ended entry=%1 reason=%2 %3")
            .arg(event.entry)
            .arg(int(event.reason))
            .arg(event.failureText);
    case EngineEvent::Type::PlaybackRestarted:
        return QStringLiteral("playback-restart");
    case EngineEvent::Type::Observed:
        return QStringLiteral("property %1=%2")
            .arg(QString::fromLatin1(mpvoptions::nameOf(event.what)), event.value.toString());
    case EngineEvent::Type::Log:
        return QStringLiteral("engine %1").arg(event.text);
    }
    return {};
}

// The player words its failures from what the engine says while opening: the HTTP status,
// the socket error, a picture too large. Those lines come from the network and demuxer
// modules; the rest of the verbose log (buffering, audio and video output, filters,
// rendering) runs to many lines a second and has nothing for it.
bool EngineLog::explainsFailures(const char *prefix) {
    constexpr std::string_view modules[] = {"ffmpeg", "stream", "demux", "lavf"};
    std::string_view module(prefix);
    module = module.substr(0, module.find('/'));
    return std::find(std::begin(modules), std::end(modules), module) != std::end(modules);
}
