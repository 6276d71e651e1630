#pragma once

#include <QProcess>
#include <QTemporaryDir>

// A session bus of this test process's own, so that two runs side by side, or a desktop
// session around them, never meet. Start it before anything asks for the session bus; it
// goes with the process, even when the process crashes.
class PrivateSessionBus {
public:
    PrivateSessionBus(); // points DBUS_SESSION_BUS_ADDRESS at the new bus
    ~PrivateSessionBus();

    bool isRunning() const { return daemon.state() == QProcess::Running && !address.isEmpty(); }
    QString errorText() const { return problem; }

private:
    bool writeConfig(const QString &file);

    QTemporaryDir dir; // the configuration and the bus's socket
    QProcess daemon;
    QByteArray address;
    QString problem;
};
