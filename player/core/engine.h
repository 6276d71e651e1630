#pragma once

// The seam between the player's own rules and the engine that fetches, decodes and draws.
// The real engine is libmpv (MpvEngine); tests script a fake one. Everything here is
// asynchronous: a call only queues a request and returns, and what the engine makes of it
// comes back later as an EngineEvent on the thread that owns the player.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>

namespace player {

// What went wrong, as far as the player's rules need to tell failures apart.
enum class Failure {
    None,
    LoadingFailed, // the address could not be opened or read
    UnknownFormat, // something answered, but no demuxer could read it
    Unsupported,   // the address or the request is not one the engine takes
    NothingToPlay, // opened, but holds no track the engine can play
    Other,
};

// Why the engine stopped playing an entry of its playlist.
enum class EndReason { Eof, Stop, Quit, Error, Redirect };

struct EngineEvent {
    enum class Type { Reply, FileStarted, FileEnded, PlaybackRestarted, Property, Log };
    Type type = Type::Log;

    quint64 tag = 0; // Reply: the tag the request was queued with
    Failure failure = Failure::None;
    QString failureText; // the engine's own words for the failure

    qint64 entry = -1; // Reply (-1 when the reply names none), FileStarted, FileEnded
    EndReason reason = EndReason::Eof;

    QByteArray name; // Property
    QVariant value;  // Property; invalid while the property is unavailable

    QString text; // Log: "module: line"
};

// Options that hold for one opened file only; they are forgotten when it ends.
using FileOptions = QList<QPair<QByteArray, QByteArray>>;

// A queued request's result: false when the engine refused to even queue it.
struct Outcome {
    bool ok = true;
    QString error;
    static Outcome failed(const QString &text) { return {false, text}; }
};

class PlayerEngine {
public:
    using EventHandler = std::function<void(const EngineEvent &)>;
    virtual ~PlayerEngine() = default;

    virtual void setEventHandler(EventHandler handler) = 0;
    // Replaces whatever is playing; the reply carries tag and the new entry's id.
    virtual Outcome load(const QByteArray &address, const FileOptions &options, quint64 tag) = 0;
    virtual Outcome stop() = 0;
    virtual Outcome setProperty(const char *name, const QVariant &value) = 0;
    virtual Outcome seek(double seconds, bool relative) = 0;
};

} // namespace player
