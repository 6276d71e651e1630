/*
 * Runs a SOCKS proxy on a loopback port, through which the engine's connections reach the network
 * or are refused. prepare() binds the port and puts it in the returned flags; start(), which does
 * nothing without that socket, hands it to a separate thread. There each accepted connection
 * becomes a Tunnel that reads the request, resolves the host, drops addresses the page may not
 * reach, connects and then copies bytes both ways. The addresses of the browsers' own pages are
 * the state shared between the callers and that thread, so they are kept under a mutex.
 */
#include "pagegate.h"

#include "browser/rules/browserrules.h"
#include "browser/rules/socksrequest.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pagegate {

namespace {

// What one direction of a tunnel holds at most before it stops reading: a page that streams
// costs the gate this much, not the whole stream.
constexpr qint64 Chunk = 64 * 1024;
constexpr qint64 HighWater = 4 * Chunk;
// A client that says more than this before its request is complete is not the engine.
constexpr qsizetype LongestRequest = 600;

// Not locked, so prepare() and start() belong on one thread; the gate's thread gets its own copy
// of the descriptor.
int listeningSocket = -1;
quint16 listeningPort = 0;
bool started = false;

QMutex ownPagesMutex;
QHash<const void *, QUrl> ownPagesByBrowser;

// Returns a copy, so the lock is not held while a host is matched against it.
QList<QUrl> ownPages() {
    const QMutexLocker lock(&ownPagesMutex);
    return ownPagesByBrowser.values();
}

// Binding to port 0 lets the kernel choose a free port, which getsockname() then reads back. The
// socket already listens here, so connections made before the gate's thread runs wait in the
// backlog.
int openListeningSocket(quint16 *port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// One connection of the engine, from its SOCKS request to the end of the tunnel it opened.
class Tunnel : public QObject {
public:
    Tunnel(QTcpSocket *client, QObject *parent) : QObject(parent), client(client) {
        client->setParent(this);
        client->setReadBufferSize(HighWater);
        connect(client, &QTcpSocket::readyRead, this, &Tunnel::onClientData);
        connect(client, &QTcpSocket::disconnected, this, &Tunnel::onClientGone);
        connect(client, &QTcpSocket::bytesWritten, this, [this] { pump(remote, this->client); });
        // Bytes that arrived before readyRead was connected would not be announced again.
        onClientData();
    }

private:
    enum class State { Greeting, Request, Resolving, Connecting, Open, Closing };

    void onClientData() {
        if (state == State::Open)
            return pump(client, remote);
        if (state != State::Greeting && state != State::Request)
            return; // read once the tunnel is open
        // Reads at most one byte past the limit, which is enough to notice the excess: with 590
        // bytes held it takes up to 11, and a total of 601 is refused.
        pending += client->read(LongestRequest + 1 - pending.size());
        if (pending.size() > LongestRequest)
            return refuse(7);
        readRequest();
    }

    void readRequest() {
        if (state == State::Greeting) {
            const socksrequest::Read greeting = socksrequest::readGreeting(pending);
            if (greeting.outcome == socksrequest::Outcome::Malformed)
                return refuse(7);
            if (greeting.outcome == socksrequest::Outcome::Incomplete)
                return;
            pending.remove(0, greeting.used);
            client->write(socksrequest::greetingAnswer());
            state = State::Request;
        }
        // Tried straight after the greeting, since both may have come in one read and no further
        // readyRead is certain.
        const socksrequest::Read request = socksrequest::readConnect(pending, &host, &port);
        if (request.outcome == socksrequest::Outcome::Malformed)
            return refuse(7);
        if (request.outcome == socksrequest::Outcome::Incomplete)
            return;
        pending.remove(0, request.used);
        state = State::Resolving;
        QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) { onResolved(info); });
    }

    // The page's own host goes wherever it resolves; anything else only to public addresses.
    void onResolved(const QHostInfo &info) {
        if (state != State::Resolving)
            return;
        const bool own = browserrules::isOwnPageHost(host, port, ownPages());
        // The connection is later made to an address from this list, not to the name, so a second
        // lookup cannot lead anywhere unchecked.
        candidates = own ? info.addresses() : browserrules::publicAddresses(info.addresses());
        // A lookup that found nothing passes by here and is refused by connectNext() with code 4.
        if (candidates.isEmpty() && !info.addresses().isEmpty()) {
            qInfo("WebBrowser: a page's connection to %s:%u was refused (%s, private network)",
                  qPrintable(host), unsigned(port),
                  qPrintable(info.addresses().constFirst().toString()));
            return refuse(2);
        }
        state = State::Connecting;
        connectNext();
    }

    // Tries the candidates one at a time, each on a fresh socket, until one connects or the list
    // runs out.
    void connectNext() {
        if (candidates.isEmpty())
            return refuse(4);
        delete remote;
        remote = new QTcpSocket(this);
        remote->setProxy(QNetworkProxy::NoProxy);
        remote->setReadBufferSize(HighWater);
        connect(remote, &QTcpSocket::connected, this, &Tunnel::onConnected);
        connect(remote, &QTcpSocket::errorOccurred, this, [this] {
            // Queued because connectNext() deletes the socket that is still emitting this signal.
            // Once the tunnel is open, its end is handled by onRemoteGone() instead.
            if (state == State::Connecting)
                QMetaObject::invokeMethod(this, &Tunnel::connectNext, Qt::QueuedConnection);
        });
        connect(remote, &QTcpSocket::readyRead, this, [this] { pump(remote, client); });
        connect(remote, &QTcpSocket::bytesWritten, this, [this] { pump(client, remote); });
        connect(remote, &QTcpSocket::disconnected, this, &Tunnel::onRemoteGone);
        remote->connectToHost(candidates.takeFirst(), port);
    }

    void onConnected() {
        state = State::Open;
        client->write(socksrequest::connectAnswer(0));
        // Goes ahead of the pump to keep the byte order: pending holds what the client sent right
        // behind its request.
        remote->write(std::exchange(pending, {}));
        // What the client sent during the lookup and connecting still sits in its buffer, its
        // readyRead already spent, so it has to be fetched here.
        pump(client, remote);
        pump(remote, client);
    }

    // The limit is checked before each chunk, so `to` may queue just under 320 KiB (256 + 64).
    // Beyond that `from` is left unread, its own 256 KiB buffer fills and TCP slows the sender.
    // The bytesWritten signal of `to` calls this again to resume.
    static void pump(QTcpSocket *from, QTcpSocket *to) {
        if (!from || !to)
            return;
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < HighWater)
            to->write(from->read(Chunk));
    }

    void onClientGone() {
        if (remote && state == State::Open) {
            remote->write(client->readAll());
            // Closes only after the queued bytes have been written, so the last data still
            // arrives.
            remote->disconnectFromHost();
        }
        finish();
    }

    void onRemoteGone() {
        if (state != State::Open)
            return;
        client->write(remote->readAll());
        client->disconnectFromHost();
        finish();
    }

    void refuse(quint8 code) {
        state = State::Closing;
        client->write(socksrequest::connectAnswer(code));
        client->disconnectFromHost();
        finish();
    }

    // May run several times for one tunnel, hence the unique connections. The tunnel goes once the
    // client is gone and, if it was open, the remote too; until then it waits for the socket still
    // flushing. Deletion is deferred because this runs inside signals of sockets the tunnel owns.
    void finish() {
        const auto gone = [](const QTcpSocket *s) {
            return !s || s->state() == QAbstractSocket::UnconnectedState;
        };
        if (gone(client) && (gone(remote) || state != State::Open))
            deleteLater();
        else if (gone(client) && remote)
            connect(remote, &QTcpSocket::disconnected, this, &QObject::deleteLater,
                    Qt::UniqueConnection);
        else
            connect(client, &QTcpSocket::disconnected, this, &QObject::deleteLater,
                    Qt::UniqueConnection);
    }

    QTcpSocket *client;
    QTcpSocket *remote = nullptr;
    State state = State::Greeting;
    // Bytes read from the client but not yet used: first the handshake, then any early data for
    // the remote.
    QByteArray pending;
    QString host;
    quint16 port = 0;
    QList<QHostAddress> candidates;
};

// Lives on the gate's thread.
class Gate : public QObject {
public:
    // Has to run on the gate's thread, so that the server, its sockets and the tunnels are created
    // there and served by its event loop.
    void open(int fd) {
        server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, [this] {
            while (server->hasPendingConnections())
                new Tunnel(server->nextPendingConnection(), this);
        });
        if (!server->setSocketDescriptor(fd))
            qWarning("WebBrowser: the pages' gate could not open: %s",
                     qPrintable(server->errorString()));
    }

private:
    QTcpServer *server = nullptr;
};

// Owns the gate's thread and ends it with the application.
class GateThread : public QObject {
public:
    explicit GateThread(QObject *parent) : QObject(parent) {
        thread.setObjectName("pagegate");
        auto *gate = new Gate;
        // Possible only while the gate has no parent; the finished signal deletes it instead.
        gate->moveToThread(&thread);
        connect(&thread, &QThread::finished, gate, &QObject::deleteLater);
        thread.start();
        QMetaObject::invokeMethod(gate, [gate, fd = listeningSocket] { gate->open(fd); });
    }
    ~GateThread() override {
        // The thread must have ended before its QThread member is destroyed, or Qt aborts the
        // program.
        thread.quit();
        thread.wait();
    }

private:
    QThread thread;
};

} // namespace

// Further calls keep the first socket and so return the same port; after a failure the next call
// tries again.
QByteArray prepare() {
    if (listeningSocket < 0)
        listeningSocket = openListeningSocket(&listeningPort);
    // Without a gate the pages reach nothing rather than everything: port 1 takes nobody.
    if (listeningSocket < 0)
        qWarning("WebBrowser: no loopback port for the pages' gate; pages will not load");
    return browserrules::laneFlags(listeningSocket < 0 ? 1 : listeningPort);
}

void start() {
    if (started || listeningSocket < 0)
        return;
    started = true;
    // The application object must exist by now: as the parent, it destroys the GateThread and so
    // ends the thread.
    new GateThread(QCoreApplication::instance());
}

// The key is only compared, never dereferenced. A new page replaces the key's earlier one and
// counts for lookups that finish afterwards; tunnels already open are untouched.
void setOwnPage(const void *key, const QUrl &page) {
    const QMutexLocker lock(&ownPagesMutex);
    ownPagesByBrowser.insert(key, page);
}

// Another browser showing the same page keeps its own entry, so that host stays reachable.
void forgetOwnPage(const void *key) {
    const QMutexLocker lock(&ownPagesMutex);
    ownPagesByBrowser.remove(key);
}

} // namespace pagegate
