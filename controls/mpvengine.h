#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <mpv/client.h>

// One libmpv core, locked down to play network streams into a render context we own.
// libmpv wakes us from its own threads; the wake-up only queues a call, and the events are
// drained on the thread that owns this object. Every request is asynchronous, so the owning
// thread never waits for the core, not even while it is stuck on a silent server.
class MpvEngine : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const mpv_event &)>;

    explicit MpvEngine(QObject *parent = nullptr); // throws ControlError
    ~MpvEngine() override;

    mpv_handle *handle() const { return mpv; }
    void setEventHandler(EventHandler handler) { onEvent = std::move(handler); }

    // Each returns libmpv's error code (< 0) when the request could not even be queued.
    int command(std::initializer_list<const char *> args, uint64_t reply = 0);
    int commandNode(mpv_node &command, uint64_t reply);
    int setFlag(const char *name, bool on);
    int setDouble(const char *name, double value);
    int setString(const char *name, const QString &value);
    void observe(const char *name, mpv_format format);

    static QString errorText(int error);

private:
    void drainEvents();
    static void wakeUp(void *self);

    mpv_handle *mpv = nullptr;
    EventHandler onEvent;
};
