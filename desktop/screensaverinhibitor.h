#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QDBusPendingCallWatcher;

// Keeps the desktop's screen saver away while held, through the freedesktop ScreenSaver
// service. Calls never wait on the service: a desktop without one, or without a session bus,
// simply gets nothing. A service that starts, or starts again, while held is asked anew.
class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    ScreenSaverInhibitor(const QDBusConnection &bus, const QString &application,
                         const QString &reason, QObject *parent = nullptr);
    // Lets the screen saver back even when the program is on its way out.
    ~ScreenSaverInhibitor() override;

    void setHeld(bool held);
    bool isHeld() const { return wanted; }

private:
    void inhibit();
    void release();
    void onInhibited(QDBusPendingCallWatcher *call);
    void onServiceOwnerChanged(const QString &name, const QString &before, const QString &now);

    QDBusConnection bus;
    QString application;
    QString reason;
    bool wanted = false;
    QPointer<QDBusPendingCallWatcher> asking; // an Inhibit call awaiting its answer
    std::optional<uint> cookie;               // what the service handed out for our hold
};
