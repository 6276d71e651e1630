#include "faulttable.h"

#include "common/controlerror.h"
#include "fixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

using State = MediaPlayer::State;

namespace {
constexpr int endStateTimeoutMs = 60000;
constexpr int playingAgainMs = 10000;
const QString stopped = QStringLiteral("The server stopped answering");
const QString notPlayable = QStringLiteral("Not a playable stream");

QByteArray m3u(const QStringList &addresses) {
    return "#EXTM3U\n" + addresses.join('\n').toUtf8() + '\n';
}

// The player gives a list up after this many entries, or when lists nest deeper than this.
// Each list is asked for twice: the engine finds it no stream, then the player reads it.
constexpr int listEntriesTried = 30;
constexpr int listDepth = 3;
constexpr int listRequests = 2;
// Far beyond what the player reads of a list; the engine would have kept all of it.
constexpr int oversizeListBytes = 8 * 1024 * 1024;
constexpr int hugeMetafileBytes = 50 * 1024 * 1024;
constexpr int hugeLivePlaylistBytes = 4600 * 1024;
} // namespace

FaultServer::FaultServer() {
    trap.listen(QHostAddress::LocalHost);
    QObject::connect(&trap, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = trap.nextPendingConnection()) {
            ++trapped;
            socket->abort();
            socket->deleteLater();
        }
    });
    // Another address of this machine's loopback than the channel's (127.0.0.1).
    logger.listen(QHostAddress(QStringLiteral("127.0.0.2")));
    QObject::connect(&logger, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = logger.nextPendingConnection()) {
            ++logged;
            socket->abort();
            socket->deleteLater();
        }
    });
    addStatusFaults();
    addBroadcastFaults();
    addBodyFaults();
    addRedirects();
    addLists();
    addInterruptions();
}

void FaultServer::addStatusFaults() {
    server.serve("/forbidden", MediaServer::Kind::Status, "403 Forbidden");
    server.serve("/unavailable", MediaServer::Kind::Status, "503 Service Unavailable");
    server.serve("/silent", MediaServer::Kind::Silent);
    rows << Fault{.name = "refused connection",
                  .address = QStringLiteral("http://127.0.0.1:%1/live").arg(refusingPort()),
                  .end = State::Error,
                  .words = "Cannot connect to the server",
                  .requests = 0}
         << Fault{.name = "404",
                  .address = "/missing",
                  .end = State::Error,
                  .words = "Not found on the server"}
         << Fault{.name = "403",
                  .address = "/forbidden",
                  .end = State::Error,
                  .words = "Access refused by the server"}
         << Fault{.name = "503",
                  .address = "/unavailable",
                  .end = State::Error,
                  .words = "The server refused the stream (HTTP 503)"}
         << Fault{.name = "silent server",
                  .address = "/silent",
                  .end = State::Error,
                  .words = stopped,
                  .requests = 2}; // the player looks once at an open that is slow
    // A film list can name a film of kilobytes; no server is asked for it.
    const QString longName = "/DERORUROTVONDEMAND/" + QString(3000, u'a');
    rows << Fault{.name = "address of 3 KB",
                  .address = longName,
                  .end = State::Error,
                  .words = QStringLiteral("The address is too long (%L1 characters)")
                               .arg(address(longName).size()),
                  .requests = 0};
}

// Servers that answer "200 OK" with something that is no stream, or with one the player must
// not decode. What the engine cannot read is fetched once more to see whether it is a
// metafile naming the stream (and Qt's network access repeats a request that got no HTTP
// answer at all).
void FaultServer::addBodyFaults() {
    // Fifty bytes a second: the response head alone takes a second, the first picture for ever.
    server.serve("/trickle", {MediaServer::Kind::Trickle, Fixtures::liveTs(), "video/mp2t", 50});
    server.serve("/garbage", MediaServer::Kind::Garbage);
    server.serve("/not-http", MediaServer::Kind::NotHttp);
    server.serve("/page.html", MediaServer::Kind::File,
                 "<!DOCTYPE html><html><head><title>Live</title></head><body><p>The stream has "
                 "moved. <a href=\"/live\">Watch here</a></p></body></html>",
                 "text/html; charset=utf-8");
    server.serve("/huge", MediaServer::Kind::File, Fixtures::hugePictureTs());
    // What a hostile channel list could be: text the engine's lowest detection took for sound.
    QByteArray metafile = "<ASX version=\"3.0\">\n";
    const QByteArray entry = "<ENTRY><REF HREF=\"http://streams.example.net/VEZI\"/></ENTRY>\n";
    while (metafile.size() < hugeMetafileBytes)
        metafile += entry;
    server.serve("/huge.asx", MediaServer::Kind::File, metafile, "video/x-ms-asf");
    rows << Fault{.name = "trickling server",
                  .address = "/trickle",
                  .end = State::Error,
                  .words = stopped,
                  .requests = 2}
         << Fault{.name = "garbage bytes",
                  .address = "/garbage",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = 2}
         << Fault{.name = "not HTTP at all",
                  .address = "/not-http",
                  .end = State::Error,
                  .words = notPlayable,
                  .otherWords = QStringLiteral("Cannot open the stream"),
                  .requests = 5}
         << Fault{.name = "50 MB metafile",
                  .address = "/huge.asx",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = 2,
                  .watchMs = 5000}
         << Fault{.name = "HTML page instead of a stream",
                  .address = "/page.html",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = 2,
                  .untouched = {"/live"}}
         << Fault{.name = "picture beyond 8K",
                  .address = "/huge",
                  .end = State::Error,
                  .words = "The picture is too large to show",
                  .requests = 3}; // the demuxer reads a file by byte ranges as it probes
}

namespace {
// An RTSP server that describes a stream and then never answers the SETUP of its track.
void answerRtspUpToSetup(QTcpSocket *socket) {
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        const QByteArray request = socket->readAll();
        const QRegularExpressionMatch cseq =
            QRegularExpression(QStringLiteral("CSeq:\\s*(\\d+)"),
                               QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(request));
        const QByteArray head = "RTSP/1.0 200 OK\r\nCSeq: " + cseq.captured(1).toLatin1() + "\r\n";
        if (request.startsWith("OPTIONS"))
            socket->write(head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n");
        else if (request.startsWith("DESCRIBE")) {
            const QByteArray sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=VEZI\r\n"
                                   "c=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                                   "a=rtpmap:96 H264/90000\r\na=control:track1\r\n";
            socket->write(head + "Content-Type: application/sdp\r\nContent-Length: " +
                          QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp);
        }
    });
}
} // namespace

// Windows Media servers and RTSP: what their protocols let a hostile server do ends as any
// other open does. Each Windows Media answer is asked for by the engine, then by the player
// reading it as a list, then through MMSH.
void FaultServer::addBroadcastFaults() {
    const QByteArray framed = "application/x-mms-framed";
    const QByteArray header = Fixtures::windowsMediaHeaderFrame();
    server.serve("/wms-garbage", MediaServer::Kind::File,
                 "$H\xff\xff" + QByteArray(64 << 10, '\xab'), framed);
    server.serve("/wms-endless-header", {MediaServer::Kind::Live, header, framed, 200000});
    server.serve("/wms-header-then-nothing", MediaServer::Kind::Hold, header, framed);
    rtspStub.listen(QHostAddress::LocalHost);
    QObject::connect(&rtspStub, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = rtspStub.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            answerRtspUpToSetup(socket);
        }
    });
    closed.listen(QHostAddress::LocalHost);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    rows << Fault{.name = "Windows Media server: garbage header",
                  .address = "/wms-garbage",
                  .end = State::Error,
                  .words = notPlayable,
                  .otherWords = QStringLiteral("Cannot open the stream"),
                  .requests = 3} // Known by its answer while it streams, it is asked through its
                                 // own protocol, which this one does not speak.
         << Fault{.name = "Windows Media server: endless header",
                  .address = "/wms-endless-header",
                  .end = State::Error,
                  .words = QStringLiteral("Cannot open the stream"),
                  .otherWords = stopped,
                  // The plain request, the look at its answer, and its own protocol's two
                  // (the header, then the stream), the second when the first got far enough.
                  .requests = 4}
         << Fault{.name = "Windows Media server: header, then nothing",
                  .address = "/wms-header-then-nothing",
                  .end = State::Error,
                  .words = stopped,
                  .requests = 4}
         << Fault{.name = "RTSP server that never answers SETUP",
                  .address = QStringLiteral("rtsp://127.0.0.1:%1/VEZI").arg(rtspStub.serverPort()),
                  .end = State::Error,
                  .words = stopped,
                  .requests = 0}
         << Fault{.name = "mms:// to a closed port",
                  .address = QStringLiteral("mms://127.0.0.1:%1/VEZI").arg(closedPort),
                  .end = State::Error,
                  .words = QStringLiteral("Cannot connect to the server"),
                  .requests = 0};
}

// A redirect may only lead to another web address: were it followed to a local file, the
// file here would play; were it followed to FTP, the trap would see a connection. The engine
// follows none: the player asks once more to see where it leads.
void FaultServer::addRedirects() {
    const QString local = localFiles.filePath("live.ts");
    QFile file(local);
    file.open(QIODevice::WriteOnly);
    file.write(Fixtures::liveTs());
    file.close();
    server.serve("/to-file", MediaServer::Kind::Redirect, "file://" + local.toUtf8());
    server.serve("/to-ftp", MediaServer::Kind::Redirect,
                 QStringLiteral("ftp://127.0.0.1:%1/live.ts").arg(trap.serverPort()).toUtf8());
    rows << Fault{.name = "redirect to file:",
                  .address = "/to-file",
                  .end = State::Error,
                  .words = "Cannot open the stream",
                  .requests = 2}
         << Fault{.name = "redirect to ftp:",
                  .address = "/to-ftp",
                  .end = State::Error,
                  .words = "Cannot open the stream",
                  .requests = 2,
                  .untouched = {"ftp"}};
    addLaneFaults();
}

// A stream host may send the player on only where the channel itself may go: anywhere public,
// and on this machine only to the channel's own address. Each way a server could name a
// service of this machine at another address reaches none; a redirect within the lane plays.
void FaultServer::addLaneFaults() {
    const QString service = QStringLiteral("127.0.0.2:%1").arg(logger.serverPort());
    server.serve("/to-loopback", MediaServer::Kind::Redirect,
                 QStringLiteral("http://%1/admin").arg(service).toUtf8());
    server.serve("/to-channel", MediaServer::Kind::Redirect, address("/live").toUtf8());
    const QString port = QString::number(logger.serverPort());
    QByteArray asx = "<asx version=\"3.0\"><entry>";
    for (const char *reference : {"http://127.0.0.2:%1/admin", "mms://127.0.0.2:%1/VEZI",
                                  "rtsp://127.0.0.2:%1/VEZI", "http://[::ffff:127.0.0.2]:%1/x"})
        asx += "<ref href=\"" + QString::fromLatin1(reference).arg(port).toUtf8() + "\"/>";
    server.serve("/loopback.asx", MediaServer::Kind::File, asx + "</entry></asx>",
                 "video/x-ms-asf");
    rows << Fault{.name = "redirect to a service of this machine",
                  .address = "/to-loopback",
                  .end = State::Error,
                  .words = "Cannot open the stream",
                  .requests = 2,
                  .untouched = {"logger"}}
         << Fault{.name = "metafile naming services of this machine",
                  .address = "/loopback.asx",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = 2,
                  .untouched = {"logger"}}
         << Fault{.name = "redirect within the channel's host",
                  .address = "/to-channel",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = 4};
}

// Lists name streams or other lists; the player follows them within bounds and shows the state
// of the entry that actually plays.
void FaultServer::addLists() {
    const QByteArray live = Fixtures::liveTs();
    for (const QString &path : {QStringLiteral("/live"), QStringLiteral("/listed-live"),
                                QStringLiteral("/nested-live"), QStringLiteral("/beyond-live")})
        server.serve(path, MediaServer::Kind::Live, live, "video/mp2t",
                     Fixtures::liveBytesPerSecond);
    QStringList dead;
    for (int i = 1; i <= 1000; ++i)
        dead << address(QStringLiteral("/dead/%1").arg(i));
    server.serve("/dead-then-live.m3u", MediaServer::Kind::File,
                 m3u(dead + QStringList{address("/listed-live")}), "audio/x-mpegurl");
    server.serve("/few-dead-then-live.m3u", MediaServer::Kind::File,
                 m3u(dead.mid(0, 5) + QStringList{address("/listed-live")}), "audio/x-mpegurl");
    server.serve("/oversize.m3u", MediaServer::Kind::File,
                 "#EXTM3U\n" + QByteArray(oversizeListBytes, '#') + '\n' +
                     address("/beyond-live").toUtf8() + '\n',
                 "audio/x-mpegurl");
    server.serve("/self.m3u", MediaServer::Kind::File, m3u({address("/self.m3u")}),
                 "audio/x-mpegurl");
    server.serve("/self.pls", MediaServer::Kind::File,
                 "[playlist]\nNumberOfEntries=1\nFile1=" + address("/self.pls").toUtf8() +
                     "\nVersion=2\n",
                 "audio/x-scpls");
    server.serve("/self.asx", MediaServer::Kind::File,
                 "<asx version=\"3.0\"><entry><ref href=\"/self.asx\"/></entry></asx>",
                 "video/x-ms-asf");
    for (int depth = 1; depth <= 4; ++depth)
        server.serve(QStringLiteral("/nest%1.m3u").arg(depth), MediaServer::Kind::File,
                     m3u({address(depth < 4 ? QStringLiteral("/nest%1.m3u").arg(depth + 1)
                                            : QStringLiteral("/nested-live"))}),
                     "audio/x-mpegurl");
    // A live HLS playlist of megabytes, which the engine would read again every few seconds.
    QByteArray hugeLive = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n";
    while (hugeLive.size() < hugeLivePlaylistBytes)
        hugeLive += "#EXTINF:2.0,\n" + address("/live").toUtf8() + "?segment\n";
    server.serve("/huge-live.m3u8", MediaServer::Kind::File, hugeLive,
                 "application/vnd.apple.mpegurl");
    rows << Fault{.name = "live HLS playlist of 4.6 MB",
                  .address = "/huge-live.m3u8",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = listRequests,
                  .untouched = {"/live"},
                  .watchMs = 5000};
    // As Windows tools save a metafile: UTF-16, its byte order mark first.
    const QString wide =
        "<ASX VERSION=\"3.0\"><ENTRY><REF HREF=\"" + address("/listed-live") + "\"/></ENTRY></ASX>";
    server.serve("/wide.asx", MediaServer::Kind::File,
                 "\xff\xfe" +
                     QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2),
                 "video/x-ms-asf");
    rows << Fault{.name = "UTF-16 metafile",
                  .address = "/wide.asx",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = listRequests + 1}
         << Fault{.name = ".m3u of 1000 dead entries, the last live",
                  .address = "/dead-then-live.m3u",
                  .end = State::Error,
                  .words = "Not found on the server",
                  .requests = listRequests + listEntriesTried,
                  .untouched = {"/listed-live"}}
         << Fault{.name = ".m3u of 5 dead entries, the last live",
                  .address = "/few-dead-then-live.m3u",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = listRequests + 5 + 1}
         << Fault{.name = ".m3u of 8 MB",
                  .address = "/oversize.m3u",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = listRequests,
                  .untouched = {"/beyond-live"}}
         << Fault{.name = ".m3u naming itself",
                  .address = "/self.m3u",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = listRequests * listDepth + 1}
         << Fault{.name = ".pls naming itself",
                  .address = "/self.pls",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = listRequests * listDepth + 1}
         << Fault{.name = "lists nested 3 deep",
                  .address = "/nest2.m3u",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = listRequests * 3 + 1}
         << Fault{.name = "lists nested 4 deep",
                  .address = "/nest1.m3u",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = listRequests * listDepth + 1,
                  .untouched = {"/nested-live"}}
         << Fault{.name = ".asx naming itself",
                  .address = "/self.asx",
                  .end = State::Error,
                  .words = notPlayable,
                  .requests = listRequests * listDepth + 1};
}

// Streams that play and then lose their server for a moment or a while.
void FaultServer::addInterruptions() {
    server.serve("/dropping", {MediaServer::Kind::Live, Fixtures::liveTs(), "video/mp2t",
                               Fixtures::liveBytesPerSecond, 3000});
    server.serve("/channel", MediaServer::Kind::Live, Fixtures::liveTs(), "video/mp2t",
                 Fixtures::liveBytesPerSecond);
    const QByteArray film = Fixtures::filmMp4();
    // Sent at about twice the speed it plays at, and cut a second into the first response.
    server.serve("/film.mp4",
                 {MediaServer::Kind::File, film, "video/mp4", int(film.size() / 2), 1000, true});
    rows << Fault{.name = "drops the connection every 3 s",
                  .address = "/dropping",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = 1 + 15 / 3 + 1,
                  .watchMs = 15000}
         << Fault{.name = "outage of 2 s",
                  .address = "/channel",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = 8,
                  .outageMs = 2000}
         << Fault{.name = "outage of 30 s",
                  .address = "/channel",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = 20,
                  .outageMs = 30000}
         // Connections refused while the server is gone never reach it, so the bound counts
         // only the first play and the reopening after the return, with one to spare, however
         // often the player knocked meanwhile; a storm once it is back would show.
         << Fault{.name = "server gone for 10 s",
                  .address = "/channel",
                  .end = State::Playing,
                  .words = "Playing",
                  .requests = 3,
                  .outageMs = 10000,
                  .outage = Fault::Outage::Gone}
         << Fault{.name = "film connection dropped mid-play",
                  .address = "/film.mp4",
                  .end = State::Ended,
                  .words = "Ended",
                  .requests = 3,
                  .resumes = true,
                  .resumedPath = "/film.mp4"};
}

int FaultServer::requestsTo(const QStringList &paths, int from) const {
    int count = 0;
    for (const QString &path : server.requests().mid(from))
        count += paths.contains(path);
    return count;
}

FaultResult FaultServer::run(MediaPlayer &player, const Fault &fault) {
    FaultResult result;
    const int firstRequest = int(server.requests().size());
    const int trappedBefore = trapped;
    const int loggedBefore = logged;
    const QMetaObject::Connection watch =
        QObject::connect(&player, &MediaPlayer::statusChanged, [&](const QString &text) {
            if (result.shown.isEmpty() || result.shown.last() != text)
                result.shown << text;
        });
    const auto reaches = [&](State state, int timeoutMs) {
        return QTest::qWaitFor([&] { return player.state() == state; }, timeoutMs);
    };
    QElapsedTimer clock;
    clock.start();
    try {
        player.setURL(fault.address.startsWith('/') ? address(fault.address) : fault.address);
    } catch (const ControlError &) {
        // refused at once: the status says why, as for a failure found later
    }
    if (fault.outageMs > 0 && reaches(State::Playing, endStateTimeoutMs)) {
        result.unplayable = interrupt(player, fault);
        clock.restart();
    }
    if (result.unplayable.isEmpty()) {
        if (reaches(fault.end, endStateTimeoutMs))
            result.msToEnd = clock.elapsed();
        QTest::qWait(fault.watchMs);
        // A live stream may wait for its cache a moment just as the watch ends.
        if (fault.end == State::Playing)
            reaches(State::Playing, playingAgainMs);
    }
    result.state = player.state();
    result.text = player.statusText();
    result.requested = server.requests().mid(firstRequest);
    result.requests = int(result.requested.size());
    result.untouchedRequests = requestsTo(fault.untouched, firstRequest) +
                               (fault.untouched.contains("ftp") ? trapped - trappedBefore : 0) +
                               (fault.untouched.contains("logger") ? logged - loggedBefore : 0);
    for (qint64 start : server.rangeStarts(fault.resumedPath))
        result.resumedWithRange |= start > 0;
    QObject::disconnect(watch);
    player.controls()->stop();
    server.setDown(false);
    server.comeBack();
    return result;
}

// Takes the server out of service for the row's outage once the player has seen it go; says
// why the server could not return, if it could not.
QString FaultServer::interrupt(MediaPlayer &player, const Fault &fault) {
    const bool gone = fault.outage == Fault::Outage::Gone;
    if (gone)
        server.goAway();
    else
        server.setDown(true);
    // Whether the player noticed at all shows in the row's status lines and end state.
    (void)QTest::qWaitFor([&] { return player.state() == State::Reconnecting; }, endStateTimeoutMs);
    QTest::qWait(fault.outageMs);
    server.setDown(false);
    if (gone && !server.comeBack())
        return QStringLiteral("the fault server could not listen on port %1 again: another "
                              "program took it during the outage")
            .arg(server.port());
    return {};
}
