#pragma once

// A scripted engine for the player's rules: it records every request and sends exactly the
// events a test tells it to, when it tells it to.

#include "player/core/engine.h"
#include "player/core/streamlist.h"

#include <QHash>
#include <QStringList>

class FakeEngine : public player::PlayerEngine {
public:
    struct Load {
        QByteArray address;
        player::FileOptions options;
        quint64 tag = 0;
    };

    void setEventHandler(EventHandler handler) override { onEvent = std::move(handler); }
    player::Outcome load(const QByteArray &address, const player::FileOptions &options,
                         quint64 tag) override;
    player::Outcome stop() override;
    player::Outcome setProperty(const char *name, const QVariant &value) override;
    player::Outcome seek(double seconds, bool relative) override;

    // What the program asked for, in order: "load <address>", "stop", "set <name>=<value>",
    // "seek <seconds> relative|absolute".
    QStringList requests;
    QList<Load> loads;
    bool refuseNextLoad = false;
    int countOf(const QString &prefix) const;

    // Events, as the real engine sends them.
    void reply(quint64 tag, qint64 entry);
    void replyFailed(quint64 tag, player::Failure failure);
    void fileStarted(qint64 entry);
    void fileEnded(qint64 entry, player::EndReason reason,
                   player::Failure failure = player::Failure::None);
    void redirected(qint64 entry); // the engine turned the entry into a list of its own
    void playbackRestarted();
    void property(const QByteArray &name, const QVariant &value);
    void log(const QString &text);
    // The whole open of the last load as entry: reply, start, first picture.
    void playLastLoadAs(qint64 entry, bool film = false);

private:
    void send(const player::EngineEvent &event);
    EventHandler onEvent;
};

// Metafiles by address; a read answers on the next turn of the event loop, as a fetch would.
class FakeStreamLists : public StreamListSource {
public:
    void read(const QUrl &address, Done done) override;
    void cancel() override { ++generation; }

    QHash<QString, QList<QUrl>> lists; // address → references; unknown addresses name none
    QStringList reads;

private:
    int generation = 0;
};
