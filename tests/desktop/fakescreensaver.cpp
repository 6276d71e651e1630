/*
 * Answers Inhibit and UnInhibit on a worker thread while the test thread reads the outstanding
 * holds through holders(); the mutex guards the map and the cookie counter between the two.
 */
#include "fakescreensaver.h"

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString objectPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString connectionName = QStringLiteral("fake-screensaver");
} // namespace

QStringList ScreenSaverService::holders() const {
    QMutexLocker lock(&mutex);
    return holds.values();
}

uint ScreenSaverService::Inhibit(const QString &application, const QString &) {
    QMutexLocker lock(&mutex);
    holds.insert(nextCookie, application);
    return nextCookie++;
}

void ScreenSaverService::UnInhibit(uint cookie) {
    QMutexLocker lock(&mutex);
    holds.remove(cookie);
}

FakeScreenSaver::FakeScreenSaver()
    : service(new ScreenSaverService),
      bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
    service->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, service, &QObject::deleteLater);
    thread.start();
    // The object comes before the name, so a client that sees the name appear finds something
    // answering there.
    registered = bus.registerObject(objectPath, service, QDBusConnection::ExportAllSlots) &&
                 bus.registerService(serviceName);
}

FakeScreenSaver::~FakeScreenSaver() {
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
    thread.quit();
    // A QThread destroyed while running aborts the program; finished also sets off the service's
    // deletion.
    thread.wait();
    QDBusConnection::disconnectFromBus(connectionName);
}
