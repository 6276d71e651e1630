#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

// The door every connection of the pages goes through: the engine is told to use it as its
// SOCKS 5 proxy, loopback included, so the engine never connects anywhere itself. The gate
// looks the name up once, keeps the public addresses it resolved to and connects to one of
// those very addresses, so a name that answers differently on a second lookup gains nothing:
// there is no second lookup. The host and port of a page a browser was sent to stay reachable
// wherever they resolve.
//
// The gate runs on a thread of its own, so a page that streams does not hold up the window.
namespace pagegate {

// Opens the gate's listening socket on 127.0.0.1 and returns the engine switches that lead
// there. Call once, before the QApplication exists; the gate opens when the first browser
// starts.
QByteArray prepare();

// Starts serving, once prepare() was called; later calls do nothing. Needs the QApplication.
void start();

// The pages that browser `key` was sent to; none forgets it.
void setOwnPage(const void *key, const QUrl &page);
void forgetOwnPage(const void *key);

} // namespace pagegate
