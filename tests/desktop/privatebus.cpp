/*
 * Writes a bus configuration into a temporary directory, runs dbus-daemon on it and publishes the
 * printed address through the environment. A step that fails leaves the address empty and a text
 * in problem, so isRunning() gives false.
 */
#include "privatebus.h"

#include <QFile>
#include <csignal>
#include <sys/prctl.h>

namespace {
// No activatable services: a call to a name nobody holds fails at once instead of starting
// whatever the machine has installed.
constexpr char config[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

PrivateSessionBus::PrivateSessionBus() {
    const QString configFile = dir.filePath(QStringLiteral("bus.conf"));
    if (!writeConfig(configFile))
        return;
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child, so terminate() and the death signal
    // reach it.
    daemon.setArguments({QStringLiteral("--config-file=") + configFile, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    // Runs in the child before exec; the kernel then signals the daemon when its parent dies, even
    // if the destructor never ran.
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon.start();
    // The printed address doubles as the sign that the daemon is listening.
    if (!daemon.waitForReadyRead(10000)) {
        problem = QStringLiteral("dbus-daemon did not start: %1").arg(daemon.errorString());
        return;
    }
    address = daemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

PrivateSessionBus::~PrivateSessionBus() {
    daemon.terminate();
    daemon.waitForFinished(3000);
}

bool PrivateSessionBus::writeConfig(const QString &file) {
    QFile out(file);
    if (!dir.isValid() || !out.open(QIODevice::WriteOnly)) {
        problem = QStringLiteral("cannot write %1").arg(file);
        return false;
    }
    out.write(QString::fromLatin1(config).arg(dir.path()).toUtf8());
    return true;
}
