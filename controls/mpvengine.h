#pragma once

#include "player/engine.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mpv/client.h>

// One libmpv core, locked down to play network streams into a render context we own.
// libmpv wakes us from its own threads; the wake-up only queues a call, and the events are
// drained on the thread that owns this object, translated into the player's own terms.
// Every request is asynchronous, so the owning thread never waits for the core, not even
// while it is stuck on a silent server.
class MpvEngine : public QObject, public player::PlayerEngine {
    Q_OBJECT
public:
    explicit MpvEngine(QObject *parent = nullptr); // throws ControlError
    ~MpvEngine() override;

    mpv_handle *handle() const { return mpv; }

    void setEventHandler(EventHandler handler) override { onEvent = std::move(handler); }
    player::Outcome load(const QByteArray &address, const player::FileOptions &options,
                         quint64 tag) override;
    player::Outcome stop() override;
    player::Outcome setProperty(const char *name, const QVariant &value) override;
    player::Outcome seek(double seconds, bool relative) override;

private:
    void drainEvents();
    void deliver(const mpv_event &event);
    void deliverLog(const mpv_event_log_message &message);
    void note(const QString &line);
    player::Outcome outcome(int error) const;
    static void wakeUp(void *self);

    mpv_handle *mpv = nullptr;
    EventHandler onEvent;
    std::atomic<bool> drainQueued{false};
    std::unique_ptr<QFile> debugLog; // ZERUD_LOG: the engine's log and the player's steps
};
