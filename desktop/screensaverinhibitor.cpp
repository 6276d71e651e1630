#include "screensaverinhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
// A service that hangs must not hold up closing the window for long.
constexpr int callTimeoutMs = 2000;

QDBusMessage unInhibitMessage(uint cookie) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("UnInhibit"));
    message << cookie;
    return message;
}
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(const QDBusConnection &bus, const QString &application,
                                           const QString &reason, QObject *parent)
    : QObject(parent), bus(bus), application(application), reason(reason) {
    auto *watcher =
        new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &ScreenSaverInhibitor::onServiceOwnerChanged);
}

// A hold asked for just before must not outlive the program's wish for it either.
ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    if (asking) {
        asking->disconnect(this);
        asking->waitForFinished();
        const QDBusPendingReply<uint> reply = *asking;
        if (reply.isValid())
            cookie = reply.value();
    }
    if (cookie)
        bus.call(unInhibitMessage(*cookie), QDBus::Block, callTimeoutMs);
}

void ScreenSaverInhibitor::setHeld(bool held) {
    if (held == wanted)
        return;
    wanted = held;
    if (held && !cookie && !asking)
        inhibit();
    else if (!held && cookie)
        release();
    // An answer still on its way is dealt with when it comes.
}

void ScreenSaverInhibitor::inhibit() {
    if (!bus.isConnected())
        return;
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    message << application << reason;
    asking = new QDBusPendingCallWatcher(bus.asyncCall(message, callTimeoutMs), this);
    connect(asking, &QDBusPendingCallWatcher::finished, this, &ScreenSaverInhibitor::onInhibited);
}

void ScreenSaverInhibitor::release() {
    bus.send(unInhibitMessage(*cookie));
    cookie.reset();
}

void ScreenSaverInhibitor::onInhibited(QDBusPendingCallWatcher *call) {
    call->deleteLater();
    asking.clear();
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError())
        return; // no screen saver service: nothing to hold off
    cookie = reply.value();
    if (!wanted)
        release();
}

// A hold lives and dies with the service that gave it.
void ScreenSaverInhibitor::onServiceOwnerChanged(const QString &, const QString &,
                                                 const QString &now) {
    cookie.reset();
    if (wanted && !now.isEmpty() && !asking)
        inhibit();
}
