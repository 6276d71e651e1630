#pragma once

#include "player/core/engine.h"
#include "player/mpv/enginelog.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <mpv/client.h>

// Two libmpv cores, locked down to play network streams into render contexts we own, taking
// turns: an address opens on the core at rest while the other lets go of what it played.
// Letting go waits until the old stream's blocked network read notices (up to ffmpeg's poll
// of 0.1 s), and a channel switch that waited for it would reach the server that much later.
// To the player they are one engine: every setting goes to both, and only the core that
// opened the latest address is heard.
// libmpv wakes us from its own threads; the wake-up only queues a call, and the events are
// drained on the thread that owns this object, translated into the player's own terms.
// Every request is asynchronous, so the owning thread never waits for a core, not even
// while it is stuck on a silent server.
// The cores are made as they are first needed: a player never used, such as the film player
// before a film is chosen, holds none; the first address makes one, and the other follows
// once that file plays, ready for the next address. The settings given meanwhile are kept
// and given to each core as it is made.
class MpvEngine : public QObject, public player::PlayerEngine {
    Q_OBJECT
public:
    static constexpr int CoreCount = 2;
    static constexpr int NoCore = -1;
    static constexpr qint64 NoEntry = -1;

    explicit MpvEngine(QObject *parent = nullptr);
    ~MpvEngine() override;

    mpv_handle *handle(int core) const { return cores[core].mpv; } // null until it is made
    bool holdsCore() const;

    void setEventHandler(EventHandler handler) override { onEvent = std::move(handler); }
    player::Outcome load(const QByteArray &address, const player::OpenRequest &request,
                         quint64 tag) override;
    player::Outcome stop() override;
    player::Outcome tuneFor(player::Tuning tuning) override;
    player::Outcome playWithoutWaitingForCache() override;
    player::Outcome waitForCacheWhenDry() override;
    player::Outcome keepForLive(qint64 behindBytes, qint64 aheadBytes) override;
    player::Outcome setPaused(bool paused) override;
    player::Outcome setVolume(double percent) override;
    player::Outcome setLevelling(double decibels) override;
    player::Outcome setMuted(bool muted) override;
    player::Outcome setSpeed(double rate) override;
    player::Outcome setBalance(double balance) override;
    player::Outcome setRepeats(int times) override;
    player::Outcome setStretched(bool stretched) override;
    player::Outcome setHardwareDecoding(bool on) override;
    player::Outcome showVideo() override;
    player::Outcome deinterlace() override;
    player::Outcome selectTrack(player::Track::Kind kind, qint64 id) override;
    player::Outcome seek(double seconds, bool relative) override;
    void note(const QString &line) override;

signals:
    // Whose picture the video shows: the core that opened the latest address, from its
    // first new picture on; NoCore while it readies the file. Until then the picture on
    // screen stays when keepPicture (a new address opens), or the video is black (what the
    // core played has ended).
    void pictureSourceChanged(int core, bool keepPicture);
    // A core was made, before the first address opens on it: whatever draws its pictures must
    // be ready for them when this returns (connect directly).
    void coreMade(int core);

private:
    struct Core {
        MpvEngine *engine = nullptr;
        int index = 0;
        mpv_handle *mpv = nullptr;
        std::atomic<bool> drainQueued{false};
        quint64 lastLoadTag = 0;
        // Until the reply to its latest load, what the core says is about what it played before.
        bool replyAwaited = false;
        qint64 lastEntry = NoEntry; // the file the latest load asked for, once it is known
        // Nothing the core played can reach the screen any more: its latest file has ended.
        bool atRest = true;
        bool pictureHeld = false; // the video waits for the start of the latest file
        // Stopped but for its audio output, held paused until the next file sounds.
        bool holdingOutput = false;
        // The pause the engine set itself to hold the output, not yet undone: its changes
        // are not the player's.
        bool ownPause = false;
        int holds = 0; // counts the holds, so that a late timer leaves a newer one alone
        QHash<player::Observed, QVariant> observed; // the latest value of each one followed
    };

    void makeCore(Core &core); // throws ControlError
    void prepareRestingCore();
    void followLoudness();
    void drainEvents(Core &core);
    void deliver(Core &core, const mpv_event &event);
    void pass(Core &core, player::EngineEvent &event, int error);
    void deliverCacheState(Core &core, const mpv_event_property &property);
    void deliverLog(const Core &core, const mpv_event_log_message &message);
    static void trackRest(Core &core, const player::EngineEvent &event);
    bool isHeard(Core &core, const player::EngineEvent &event);
    void showPictureFor(Core &core, const player::EngineEvent &event);
    void catchUp(const Core &core);
    void hear(const player::EngineEvent &event);
    void keepAudioOutput(const Core &opener, const QString &kind);
    void note(const Core &core, const QString &line);
    static player::Outcome stopCore(const Core &core);
    player::Outcome holdOutput(Core &core);
    void letGo(Core &core);
    void letGoOfOthers(const Core &sounding);
    player::Outcome set(const char *name, const QVariant &value);
    void remember(const char *name, const QVariant &value);
    player::Outcome setAll(const QList<QPair<QByteArray, QByteArray>> &settings);
    static void wakeUp(void *core);
    player::Outcome applyVolume();
    void readLoudness();

    std::array<Core, CoreCount> cores;
    int current = 0;                               // the core that opened the latest address
    QHash<player::Observed, QVariant> heardValues; // the value the player last heard of each
    QByteArray audioOutput; // the kind of audio output that opened first, once one did
    EventHandler onEvent;
    double volumePercent = 50;
    double levellingDb = 0;
    bool paused = false;
    // What every core is set to, in the order first given, for the cores made later.
    QList<QPair<QByteArray, QVariant>> given;
    QTimer loudnessTimer{this}; // runs only while the current core plays a file
    EngineLog log{qEnvironmentVariable("ZERUD_LOG")};
};
