/*
 * Answers HTTP requests from a table of canned replies, on the event loop of the thread that owns
 * the server. A new connection goes to accept(), which hooks its incoming bytes to serve(). That
 * waits for the end of the headers, logs the target, sends what replyFor() finds and closes the
 * connection, so a page has to be added before the request for it arrives.
 */
#include "webtestserver.h"

#include "tests/common/freeport.h"

#include <QTcpSocket>
#include <stdexcept>

WebTestServer::WebTestServer(bool silent, const QHostAddress &address, quint16 port)
    : m_silent(silent) {
    if (!m_server.listen(address, port))
        throw std::runtime_error("test server: cannot listen on " +
                                 address.toString().toStdString() + ":" + std::to_string(port));
    connect(&m_server, &QTcpServer::newConnection, this, &WebTestServer::accept);
}

quint16 WebTestServer::freePort() {
    if (const quint16 port = unusedPort())
        return port;
    throw std::runtime_error("test server: no free port on 127.0.0.1");
}

QString WebTestServer::url(const QString &pathAndQuery) const {
    const QHostAddress address = m_server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? "[" + address.toString() + "]"
                             : address.toString();
    // The path goes in last, so that a "%20" in it is not taken for a place marker by a later
    // arg().
    return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(pathAndQuery);
}

void WebTestServer::addPage(const QByteArray &path, const QByteArray &html) {
    addReply(path, {"200 OK", "Content-Type: text/html\r\n", html});
}

void WebTestServer::accept() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        if (m_silent)
            continue;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    }
}

// Only the request line and the end of the headers matter; bodies are never expected.
void WebTestServer::serve(QTcpSocket *socket) {
    // The request stays in the buffer after peek(), so further bytes would otherwise have it
    // logged and answered twice.
    if (socket->property("answered").toBool())
        return;
    // Headers may come in pieces; peek() leaves them in place, so the next readyRead sees them
    // from the start.
    const QByteArray head = socket->peek(64 * 1024);
    if (!head.contains("\r\n\r\n"))
        return;
    socket->setProperty("answered", true);
    // "GET /page.html?a=1 HTTP/1.1" gives "/page.html?a=1"; a line without a space gives an empty
    // target.
    const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
    m_requests.append(QString::fromLatin1(target));
    const Reply reply = replyFor(target);
    socket->write("HTTP/1.1 " + reply.status + "\r\n" + reply.headers +
                  "Content-Length: " + QByteArray::number(reply.body.size()) +
                  "\r\nConnection: close\r\n\r\n" + reply.body);
    // Closes after the bytes still waiting have been written, so the reply is not cut short.
    socket->disconnectFromHost();
}

WebTestServer::Reply WebTestServer::replyFor(const QByteArray &target) const {
    const QByteArray path = target.split('?').constFirst();
    return m_replies.value(
        path, Reply{"404 Not Found", "Content-Type: text/html\r\n", "<title>missing</title>"});
}
