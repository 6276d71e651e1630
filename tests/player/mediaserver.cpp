/*
 * An HTTP server for tests that answers each path in the way its route says, from a plain file to
 * an endless stream, noise or silence. Its sockets and timers live on a thread of their own: a
 * connection collects the request head, the path is logged and looked up, and the sender for the
 * route's kind writes at once or in timed chunks. Routes and the request log are shared with the
 * calling thread under a mutex. Starting, stopping and coming back run on the server's thread
 * while the caller waits, so they must be called from another thread.
 */
#include "mediaserver.h"

#include "tests/common/freeport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace {
// The fixed length of an MPEG transport stream packet; a stream joined on a multiple of it starts
// with a whole packet.
constexpr int tsPacket = 188;
// Paced bodies are written 25 times a second; 100000 bytes/s makes 4000 bytes each time.
constexpr int paceMs = 40;
// Once this much waits unread for a client, a live stream skips its turns, so a paused player does
// not make the server's memory grow.
constexpr qint64 maxUnsent = 1 << 20;
constexpr int stallMs = 1200;

// One clock for all servers in the process. Live streams take their position from it, so two
// clients of one route are at about the same place.
QElapsedTimer &serverClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// Repeats the body until the client leaves or the server goes down; with no Content-Length the
// client cannot expect an end. The route is copied into the timer's function, so a later serve()
// does not change a stream under way. The body must not be empty, since its size is a divisor.
void sendLive(MediaServer *owner, QTcpSocket *socket, const MediaServer::Route &route) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + route.contentType +
                  "\r\nConnection: close\r\n\r\n");
    const qint64 size = route.body.size();
    const bool stalling = route.kind == MediaServer::Kind::LiveStallingBeforeWrap;
    // Join the loop where a broadcast would be now, on a packet boundary.
    qint64 offset = stalling ? 0 : (serverClock().elapsed() * route.bytesPerSecond / 1000) % size;
    offset -= offset % tsPacket;
    // For 600000 bytes the stall is at 552000, rounded down to 551968. Without stalling the mark
    // is the size itself, which offset does not reach because it wraps to 0 first; that holds only
    // for a body of whole packets.
    qint64 stallAt = stalling ? size * 92 / 100 : size;
    stallAt -= stallAt % tsPacket;
    // As the socket's child, the timer ends with the connection.
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket,
                     [owner, socket, timer, route, offset, stallAt]() mutable {
                         if (owner->isDown())
                             return socket->abort();
                         // The offset stays where it is, so a slow client gets the stream late but
                         // without a gap.
                         if (socket->bytesToWrite() > maxUnsent)
                             return;
                         qint64 chunk = qint64(route.bytesPerSecond) * paceMs / 1000;
                         while (chunk > 0) {
                             // A part ends at the stall mark or at the end of the body, whichever
                             // comes next, so one turn may need two parts to get past the wrap.
                             const qint64 end = offset < stallAt ? stallAt : route.body.size();
                             const qint64 part = qMin(chunk, end - offset);
                             socket->write(route.body.constData() + offset, part);
                             offset = (offset + part) % route.body.size();
                             chunk -= part;
                             // The rest of this turn's chunk is dropped. When the timer starts
                             // again, offset is no longer below the mark, so sending goes on to
                             // the end of the body; the stall returns on each round.
                             if (offset == stallAt) {
                                 timer->stop();
                                 // The timer is the context too, so nothing is called if the
                                 // connection goes during the stall; start() without an argument
                                 // keeps the old interval.
                                 QTimer::singleShot(stallMs, timer, qOverload<>(&QTimer::start));
                                 return;
                             }
                         }
                     });
    timer->start(paceMs);
}

QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Gives 0 both for a request without a range and for "bytes=0-", so the log cannot tell these
// apart. A range that counts from the end ("bytes=-500") gives 0 as well.
qint64 rangeStart(const QByteArray &request) {
    static const QRegularExpression range(QStringLiteral("Range: bytes=(\\d+)-"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(request));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Sends data in chunks, one each pace, of the size chunkOf(bytes still to send) gives; then
// closes the connection.
void sendInChunks(QTcpSocket *socket, const QByteArray &data,
                  std::function<qint64(qint64)> chunkOf) {
    auto *timer = new QTimer(socket);
    qint64 offset = 0;
    QObject::connect(timer, &QTimer::timeout, socket,
                     [socket, timer, data, chunkOf, offset]() mutable {
                         // May be 0 when the shared line has nothing to give: nothing is written
                         // then and the next turn asks again.
                         const qint64 chunk = chunkOf(data.size() - offset);
                         // mid() stops at the end of the data, so a fixed chunk may be larger than
                         // what is left; offset then runs past the size, hence the >= below.
                         socket->write(data.mid(offset, chunk));
                         offset += chunk;
                         if (offset >= data.size()) {
                             timer->stop();
                             // Closes only after the bytes already written have gone out.
                             socket->disconnectFromHost();
                         }
                     });
    timer->start(paceMs);
}

// Sends data at bytesPerSecond, then closes the connection.
void sendPaced(QTcpSocket *socket, const QByteArray &data, int bytesPerSecond) {
    // At least one byte, or a rate below 25 bytes/s would round to 0 and the body would never end.
    const qint64 chunk = qMax<qint64>(1, qint64(bytesPerSecond) * paceMs / 1000);
    sendInChunks(socket, data, [chunk](qint64) { return chunk; });
}

// Sends data as fast as the server's line lets it, sharing the line with every other body
// on its way, then closes the connection.
void sendOverLine(MediaServer *owner, QTcpSocket *socket, const QByteArray &data) {
    sendInChunks(socket, data, [owner](qint64 left) { return owner->takeFromLine(left); });
}

void sendFile(MediaServer *owner, QTcpSocket *socket, const MediaServer::Route &route,
              const QByteArray &request) {
    const qint64 size = route.body.size();
    const QRegularExpressionMatch range =
        QRegularExpression(QStringLiteral("Range: bytes=(\\d+)-(\\d*)"),
                           QRegularExpression::CaseInsensitiveOption)
            .match(QString::fromLatin1(request));
    qint64 first = 0, last = size - 1;
    if (range.hasMatch()) {
        first = range.captured(1).toLongLong();
        // The end is held to the last byte: "bytes=900-5000" of a 1000-byte body sends 900 to 999,
        // with a Content-Length of 100.
        if (!range.captured(2).isEmpty())
            last = qMin(last, range.captured(2).toLongLong());
    }
    // An empty body ends up here even without a range, as 0 >= 0.
    if (first >= size) {
        socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
        return socket->disconnectFromHost();
    }
    QByteArray head = range.hasMatch() ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: " + route.contentType + "\r\nAccept-Ranges: bytes\r\n";
    if (range.hasMatch())
        head += "Content-Range: bytes " + QByteArray::number(first) + '-' +
                QByteArray::number(last) + '/' + QByteArray::number(size) + "\r\n";
    head += "Content-Length: " + QByteArray::number(last - first + 1) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // A route's own rate goes before the shared line, and such a body takes nothing from the
    // line's budget.
    if (route.bytesPerSecond > 0)
        return sendPaced(socket, route.body.mid(first, last - first + 1), route.bytesPerSecond);
    if (owner->hasLineLimit())
        return sendOverLine(owner, socket, route.body.mid(first, last - first + 1));
    socket->write(route.body.mid(first, last - first + 1));
    socket->disconnectFromHost();
}

void answer(MediaServer *owner, QTcpSocket *socket, const QByteArray &request) {
    // The second word is the path: "GET /a%20b HTTP/1.1" looks up "/a b". A query stays part of
    // it, and a line without a second word gives an empty path.
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path =
        requestLine.size() >= 2 ? QUrl::fromPercentEncoding(requestLine[1]) : QString();
    // Logged before anything is decided, so requests met with 503 or 404 count too, and the check
    // for the first request below already includes this one.
    owner->record(path, rangeStart(request));
    if (owner->isDown()) {
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n");
        return socket->disconnectFromHost();
    }
    MediaServer::Route route;
    if (!owner->route(path, &route)) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                      "not found");
        return socket->disconnectFromHost();
    }
    // Counted from the request, not from the first byte sent. The abort drops unsent data; with
    // the socket as context, nothing happens if it has gone by then.
    if (route.cutAfterMs > 0 && (!route.cutFirstOnly || owner->requestCount(path) == 1))
        QTimer::singleShot(route.cutAfterMs, socket, &QTcpSocket::abort);
    switch (route.kind) {
    case MediaServer::Kind::Live:
    case MediaServer::Kind::LiveStallingBeforeWrap:
        return sendLive(owner, socket, route);
    case MediaServer::Kind::File:
        return sendFile(owner, socket, route, request);
    // The request is taken and the connection stays open without a byte in return.
    case MediaServer::Kind::Silent:
        return;
    // The head is valid HTTP and only the content is noise, so a client fails when it tries to
    // recognise the stream.
    case MediaServer::Kind::Garbage:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + route.contentType +
                      "\r\nConnection: close\r\n\r\n");
        socket->write(randomBytes(1 << 20));
        return socket->disconnectFromHost();
    case MediaServer::Kind::NotHttp:
        socket->write(randomBytes(64 << 10));
        return socket->disconnectFromHost();
    // Here the body holds the rest of the status line, such as "403 Forbidden"; for a redirect it
    // holds the target address.
    case MediaServer::Kind::Status:
        socket->write("HTTP/1.1 " + route.body +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return socket->disconnectFromHost();
    case MediaServer::Kind::Redirect:
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + route.body +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return socket->disconnectFromHost();
    // Sends the body and then keeps the connection open; as no length is given, the client goes on
    // waiting for more.
    case MediaServer::Kind::Hold:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + route.contentType +
                      "\r\nConnection: close\r\n\r\n" + route.body);
        return;
    // The head is paced along with the body: at 100 bytes/s even the status line arrives 4 bytes
    // at a time.
    case MediaServer::Kind::Trickle:
        return sendPaced(socket,
                         "HTTP/1.1 200 OK\r\nContent-Type: " + route.contentType +
                             "\r\nConnection: close\r\n\r\n" + route.body,
                         route.bytesPerSecond);
    }
}

void acceptConnection(MediaServer *owner, QTcpServer *server) {
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Must last as long as the socket, since a request may arrive in pieces; it is freed when
        // the socket is destroyed.
        auto *request = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [owner, socket, request] {
            // Looked at before the new bytes are added, so the request is answered once, at the
            // moment its head becomes complete. Anything sent later on the connection is collected
            // but not answered.
            const bool complete = request->contains("\r\n\r\n");
            *request += socket->readAll();
            if (!complete && request->contains("\r\n\r\n"))
                answer(owner, socket, *request);
        });
    }
}
} // namespace

MediaServer::MediaServer() {
    serverClock();
    anchor = new QObject;
    anchor->moveToThread(&thread);
    // The thread must be running before the blocking call below, which would otherwise wait for
    // ever.
    thread.start();
    QMetaObject::invokeMethod(
        anchor,
        [this] {
            // Created on the thread that will use it, as Qt's sockets require.
            server = new QTcpServer(anchor);
            // A port no outgoing connection takes while the server is out for an outage.
            if (!server->listen(QHostAddress::LocalHost, unusedPort()))
                server->listen(QHostAddress::LocalHost);
            // Kept as a number, so address() need not touch the server from another thread and
            // comeBack() can ask for the same port again.
            listeningPort = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server,
                             [this] { acceptConnection(this, server); });
        },
        Qt::BlockingQueuedConnection);
}

MediaServer::~MediaServer() {
    // Deleting the anchor on its own thread takes the server, its sockets and their timers along,
    // so none of their functions can run on a destroyed MediaServer. Only then is the thread
    // stopped.
    QMetaObject::invokeMethod(
        anchor, [this] { delete anchor; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

QString MediaServer::address(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(listeningPort).arg(path);
}

void MediaServer::serve(const QString &path, Kind kind, const QByteArray &body,
                        const QByteArray &contentType, int bytesPerSecond) {
    serve(path, Route{kind, body, contentType, bytesPerSecond});
}

void MediaServer::serve(const QString &path, const Route &route) {
    QMutexLocker lock(&mutex);
    routes.insert(path, route);
}

// Hands out a copy, so the lock is not held while a body is sent; out is left alone when the path
// is unknown.
bool MediaServer::route(const QString &path, Route *out) {
    QMutexLocker lock(&mutex);
    const auto found = routes.constFind(path);
    if (found == routes.constEnd())
        return false;
    *out = *found;
    return true;
}

void MediaServer::record(const QString &path, qint64 rangeStart) {
    QMutexLocker lock(&mutex);
    // Both lists grow under one lock, so the same index in each belongs to the same request;
    // rangeStarts() depends on that.
    seen << path;
    seenRangeStarts << rangeStart;
}

int MediaServer::requestCount(const QString &path) const {
    QMutexLocker lock(&mutex);
    return int(seen.count(path));
}

QStringList MediaServer::requests() const {
    QMutexLocker lock(&mutex);
    return seen;
}

QList<qint64> MediaServer::rangeStarts(const QString &path) const {
    QMutexLocker lock(&mutex);
    QList<qint64> starts;
    for (qsizetype i = 0; i < seen.size(); ++i)
        if (seen[i] == path)
            starts << seenRangeStarts[i];
    return starts;
}

// The port goes on listening: new requests get 503 and live streams are cut at their next turn,
// while a file already on its way is still sent. For refused connections use goAway().
void MediaServer::setDown(bool isDown) {
    down = isDown;
}

void MediaServer::goAway() {
    QMetaObject::invokeMethod(
        anchor,
        [this] {
            server->close();
            // Accepted connections are the server's children; resetting them is what a
            // process that ends does to its sockets.
            for (QTcpSocket *socket : server->findChildren<QTcpSocket *>()) {
                socket->abort();
                socket->deleteLater();
            }
        },
        Qt::BlockingQueuedConnection);
}

// Listens on the same port, so addresses given out earlier work again. True also if the server was
// not away; false if the port could not be taken back.
bool MediaServer::comeBack() {
    bool listening = false;
    QMetaObject::invokeMethod(
        anchor,
        [this, &listening] {
            listening =
                server->isListening() || server->listen(QHostAddress::LocalHost, listeningPort);
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

quint16 refusingPort() {
    return unusedPort();
}

// Grants up to wanted bytes from a budget that fills with time and is shared by the bodies being
// sent. At 1000000 bytes/s a pace of 40 ms adds 40000 bytes, and the budget holds at most 80000.
// Whichever body asks first may take it all, leaving 0 for the next.
qint64 MediaServer::takeFromLine(qint64 wanted) {
    const int rate = lineRate;
    if (rate <= 0)
        return wanted;
    const qint64 now = serverClock().elapsed();
    // A line idle for a while carries no more than two paces' worth at once.
    lineBudget = qMin(lineBudget + double(rate) * double(now - lineFilledMs) / 1000,
                      2.0 * rate * paceMs / 1000);
    lineFilledMs = now;
    // Rounded down to whole bytes; the fraction stays in the budget for the next call, so the rate
    // is kept over time.
    const qint64 taken = qMin(wanted, qint64(lineBudget));
    lineBudget -= double(taken);
    return taken;
}
