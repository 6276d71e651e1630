#pragma once

// A scripted engine for the player's rules: it records every request and sends exactly the
// events a test tells it to, when it tells it to.

#include "player/core/engine.h"
#include "player/core/playercore.h"
#include "player/core/streamlist.h"

#include <QHash>
#include <QStringList>
#include <memory>

class FakeEngine : public player::PlayerEngine {
public:
    struct Load {
        QByteArray address;
        player::OpenRequest request;
        quint64 tag = 0;
    };

    void setEventHandler(EventHandler handler) override { onEvent = std::move(handler); }
    player::Outcome load(const QByteArray &address, const player::OpenRequest &request,
                         quint64 tag) override;
    player::Outcome stop() override;
    player::Outcome seek(double seconds, bool relative) override;
    player::Outcome tuneFor(player::Tuning tuning) override;
    player::Outcome playWithoutWaitingForCache() override;
    player::Outcome waitForCacheWhenDry() override;
    player::Outcome keepForLive(qint64 behindBytes, qint64 aheadBytes) override;
    player::Outcome setPaused(bool paused) override { return record("paused", paused); }
    player::Outcome setVolume(double percent) override { return record("volume", percent); }
    player::Outcome setLevelling(double decibels) override {
        return record("levelling", QString::number(decibels, 'f', 1));
    }
    player::Outcome setMuted(bool muted) override { return record("muted", muted); }
    player::Outcome setSpeed(double rate) override { return record("speed", rate); }
    player::Outcome setBalance(double balance) override { return record("balance", balance); }
    player::Outcome setRepeats(int times) override { return record("repeats", times); }
    player::Outcome setStretched(bool on) override { return record("stretched", on); }
    player::Outcome setHardwareDecoding(bool on) override {
        return record("hardware decoding", on);
    }
    player::Outcome showVideo() override;
    player::Outcome deinterlace() override { return record("deinterlace", true); }
    player::Outcome selectTrack(player::Track::Kind kind, qint64 id) override {
        return record(kind == player::Track::Kind::Audio ? "audio" : "subtitles", id);
    }
    void note(const QString &line) override { notes << line; }
    QStringList notes; // the player's own lines for the debug log

    // What the program asked for, in order: "load <address>", "stop", "tune live|film",
    // "play without waiting for cache", "wait for cache when dry", "<setting>=<value>",
    // "show video", "keep behind=<bytes> ahead=<bytes>",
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
    void report(player::Observed what, const QVariant &value);
    void log(const QString &text);
    // The whole open of the last load as entry: reply, start, first picture.
    void playLastLoadAs(qint64 entry, bool film = false);

private:
    player::Outcome record(const char *setting, const QVariant &value);
    void send(const player::EngineEvent &event);
    EventHandler onEvent;
};

// Metafiles by address; a read answers on the next turn of the event loop, as a fetch would.
class FakeStreamLists : public StreamListSource {
public:
    void read(const QUrl &address, const player::StreamLane &lane, Done done) override;
    void cancel() override { ++generation; }

    QHash<QString, QList<QUrl>> lists; // address → references; unknown addresses name none
    QHash<QString, QList<streamlist::Reference>> entries; // the same, with what lists tell
    QStringList reads;
    int answerAfterMs = 0; // as a server would, later than whatever the event loop has queued

private:
    int generation = 0;
};

// How the player's lane resolves names in these tests: every name is a public address, but
// "loopback.test" (127.0.0.1) and "router.test" (a public and a private address).
QList<QHostAddress> fakeResolver(const QString &name);

// Short enough for tests, in the same proportions as the real limits.
player::Limits quickLimits();
// A player on the fake engine, ready to open, its retry pauses at the middle of their spread.
std::unique_ptr<player::PlayerCore> coreOn(FakeEngine &engine, FakeStreamLists &lists,
                                           const player::Limits &limits = quickLimits());
