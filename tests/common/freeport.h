#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

// A free port of 127.0.0.1 for a server that a test starts later, or starts again after an
// outage, or for nothing at all (a refused connection). It lies below the range the system
// hands out to outgoing connections, so that no connection of this test or of a suite running
// beside it can take the port meanwhile; the random start keeps suites apart from each other.
inline quint16 unusedPort() {
    constexpr quint16 first = 20000, count = 12000; // below 32768, where outgoing ports begin
    const quint16 start = quint16(QRandomGenerator::global()->bounded(count));
    for (quint16 i = 0; i < count; ++i) {
        const quint16 port = first + (start + i) % count;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port; // free again when probe goes
    }
    return 0;
}
