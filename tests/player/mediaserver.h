#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

class QTcpServer;

// A small HTTP server on 127.0.0.1 for the player tests, running on its own thread so that
// it keeps serving even if the GUI thread under test stalls. Paths are matched after
// percent-decoding, as a real server would; every request's decoded path is recorded.
class MediaServer {
public:
    enum class Kind {
        Live, // endless, paced at the given rate, starting where "now" is in the loop
        // Live from the loop's start, but every loop stalls for a moment shortly before it
        // wraps: the player runs dry just before the timestamps jump back.
        LiveStallingBeforeWrap,
        File,     // a finite file with byte ranges
        Silent,   // accepts the request and never answers
        Garbage,  // "200 OK" followed by random bytes
        NotHttp,  // random bytes in place of an HTTP response
        Status,   // the status line in body ("403 Forbidden"), nothing else
        Redirect, // "302 Found" to the address in body
        // The response, head and body alike, dribbled out at bytesPerSecond from its first
        // byte, as a server at the end of a congested line would.
        Trickle,
        Hold, // "200 OK" and the body, then silence on a connection held open
    };
    struct Route {
        Kind kind;
        QByteArray body;
        QByteArray contentType = "video/mp2t";
        int bytesPerSecond = 0;    // Live, Trickle; File too, which is sent at once when 0
        int cutAfterMs = 0;        // Live and File connections are cut this long after they start
        bool cutFirstOnly = false; // only the first connection to the path is cut
    };

    MediaServer();
    ~MediaServer();

    quint16 port() const { return listeningPort; }
    QString address(const QString &path) const; // "http://127.0.0.1:<port>" + path, untouched
    void serve(const QString &path, Kind kind, const QByteArray &body = {},
               const QByteArray &contentType = "video/mp2t", int bytesPerSecond = 0);
    void serve(const QString &path, const Route &route);

    // While down, every live connection is cut and every request answered "503", as when a
    // server goes away behind its proxy; up again, it serves as before.
    void setDown(bool down);
    bool isDown() const { return down; }
    // Gone, the server cuts every open connection and stops listening, as when its process has
    // ended: new connections are refused and never reach it. Back, it listens on the same port
    // again; false when that port was taken meanwhile.
    void goAway();
    bool comeBack();

    // The bodies of files share one line of this many bytes a second, however many
    // connections ask at once, as behind a slow home line; 0 lifts the limit.
    void setLineRate(int bytesPerSecond) { lineRate = bytesPerSecond; }
    bool hasLineLimit() const { return lineRate > 0; }

    int requestCount(const QString &path) const;
    QStringList requests() const;
    // The first byte each request to path asked for, in order: 0 when it named no range.
    QList<qint64> rangeStarts(const QString &path) const;

    // Used by the server thread.
    bool route(const QString &path, Route *out);
    void record(const QString &path, qint64 rangeStart);
    qint64 takeFromLine(qint64 wanted); // how much of it may go on the line now

private:
    QThread thread;
    QObject *anchor = nullptr; // lives on the server thread, owns everything there
    QTcpServer *server = nullptr;
    quint16 listeningPort = 0;
    mutable QMutex mutex;
    QMap<QString, Route> routes;
    QStringList seen;
    QList<qint64> seenRangeStarts; // one per entry of seen
    std::atomic<bool> down{false};
    std::atomic<int> lineRate{0};
    double lineBudget = 0; // bytes the line may still carry now; server thread only
    qint64 lineFilledMs = 0;
};

// A port on which nothing listens: connections to it are refused.
quint16 refusingPort();
