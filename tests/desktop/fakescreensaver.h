#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

// The screen saver's side of the freedesktop interface: who holds it off, by cookie.
class ScreenSaverService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList holders() const;

public slots:
    uint Inhibit(const QString &application, const QString &reason);
    void UnInhibit(uint cookie);

private:
    mutable QMutex mutex;
    QMap<uint, QString> holds;
    uint nextCookie = 1;
};

// A screen saver as a desktop offers it, on the session bus under its well-known name and
// answering from a thread of its own, as another process would: the program under test may
// wait for its answer.
class FakeScreenSaver {
public:
    FakeScreenSaver();
    ~FakeScreenSaver();

    bool isRegistered() const { return registered; }
    // The applications holding the screen saver off now, one entry per hold.
    QStringList holders() const { return service->holders(); }

private:
    QThread thread;
    ScreenSaverService *service; // lives on the thread, and goes with it
    QDBusConnection bus;
    bool registered = false;
};
