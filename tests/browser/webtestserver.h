#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 inside the test process, with a log of what it was asked.
// Pages are found by path (the query does not matter); unknown paths get a 404. A silent server
// takes connections and never answers. It listens on 127.0.0.1 and a free port unless told
// otherwise.
class WebTestServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        QByteArray status = "200 OK";
        QByteArray headers; // extra header lines, each ending in "\r\n"
        QByteArray body;
    };

    explicit WebTestServer(bool silent = false,
                           const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);

    // A port nothing listens on right now (someone else could take it later).
    static quint16 freePort();

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &pathAndQuery) const;

    void addPage(const QByteArray &path, const QByteArray &html);
    void addReply(const QByteArray &path, const Reply &reply) { m_replies.insert(path, reply); }

    // Request targets ("/page.html?a=1") in the order they arrived.
    const QStringList &requests() const { return m_requests; }

private:
    void accept();
    void serve(class QTcpSocket *socket);
    Reply replyFor(const QByteArray &target) const;

    QTcpServer m_server;
    bool m_silent;
    QHash<QByteArray, Reply> m_replies;
    QStringList m_requests;
};
