#pragma once

#include "mediaserver.h"
#include "player/widget/mediaplayer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

// What a hostile or failing server can do to the player, one row per fault, and what the user
// must see in the end. The fault test checks every row; the fault benchmark prints what each
// row costs. One server serves every fault, one mode per path.
struct Fault {
    const char *name;
    QString address; // a path on the fault server, or a whole address
    MediaPlayer::State end;
    QString words; // the status line at the end, exactly
    // Bytes that are not HTTP at all may fail the engine while it reads the answer or only
    // when it reads the stream, as they happen to fall: either wording is then right.
    QString otherWords{};
    bool saysAsExpected(const QString &text) const {
        return text == words || (!otherWords.isEmpty() && text == otherWords);
    }
    int requests = 1; // at most this many requests reach the fault server in the row
    // Paths the row must never reach (the live entry behind a list given up, ...); "ftp" names
    // the stand-in FTP server a redirect points at, "logger" a service of this machine at
    // another loopback address than the channel's.
    QStringList untouched{};
    enum class Outage {
        Unavailable, // the server answers every request "503"
        Gone,        // nothing listens on the port: its connections are cut, new ones refused
    };
    int outageMs = 0; // once it plays, the server is out of service this long
    Outage outage = Outage::Unavailable;
    int watchMs = 2000;    // after the end state, how long nothing else may happen
    bool resumes = false;  // a later request asks for the rest of the file by a byte range
    QString resumedPath{}; // the path whose byte ranges count
};

struct FaultResult {
    MediaPlayer::State state = MediaPlayer::State::Idle;
    QString text;
    QStringList shown; // every status line on the way, in order
    int requests = 0;
    QStringList requested; // the paths, in order
    int untouchedRequests = 0;
    bool resumedWithRange = false;
    qint64 msToEnd = -1; // from the open, or from the server's return after an outage
    QString unplayable;  // why the row could not be played as written, if it could not
};

class FaultServer {
public:
    FaultServer();
    QList<Fault> faults() const { return rows; }
    MediaServer &media() { return server; }
    // Plays one row in player and reports what happened; stops the player afterwards.
    FaultResult run(MediaPlayer &player, const Fault &fault);

private:
    void addStatusFaults();
    void addBodyFaults();
    void addRedirects();
    void addLaneFaults();
    void addLists();
    void addInterruptions();
    void addBroadcastFaults();
    QString address(const QString &path) const { return server.address(path); }
    int requestsTo(const QStringList &paths, int from) const;
    QString interrupt(MediaPlayer &player, const Fault &fault);

    MediaServer server;
    QTcpServer trap; // stands for an FTP server: nothing may ever connect to it
    int trapped = 0;
    QTcpServer logger; // a service of this machine a stream host must not reach
    int logged = 0;
    QTcpServer rtspStub; // answers RTSP up to its SETUP, which it never answers
    QTcpServer closed;   // listens only to hold a port nothing else takes, then stops
    QTemporaryDir localFiles;
    QList<Fault> rows;
};
