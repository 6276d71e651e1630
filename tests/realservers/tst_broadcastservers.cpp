// The player against the servers of a broadcaster's own world, as VLC from Debian's packages
// plays them: a Windows Media server at a channel's plain http:// address, its mms:// and
// rtsp:// addresses named by metafiles that nginx serves, and its formats on screen.

#include "player/widget/mediaplayer.h"
#include "player/widget/playervideo.h"
#include "realservers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using State = MediaPlayer::State;

namespace {
bool reaches(const MediaPlayer &player, State state, int timeoutMs = 30000) {
    return QTest::qWaitFor([&] { return player.state() == state; }, timeoutMs);
}

// The test picture is bright and colourful; an empty player is black.
bool showsPicture(MediaPlayer &player) {
    auto *video = player.findChild<PlayerVideo *>();
    return video && QTest::qWaitFor(
                        [&] {
                            const QImage frame = video->grabFrame();
                            for (int y = 0; y < frame.height(); y += 8)
                                for (int x = 0; x < frame.width(); x += 8)
                                    if (qGray(frame.pixel(x, y)) > 64)
                                        return true;
                            return false;
                        },
                        10000);
}

// A test picture and a tone, in the given codecs and container. VLC's MMSH output answers
// some requests with nothing for a moment each time its loop starts over: the media outlast
// the tests that use them.
bool makeMedia(const QString &path, const QStringList &codecs, int seconds) {
    const QString picture = QStringLiteral("testsrc=size=320x240:rate=25:duration=%1");
    const QString tone = QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             picture.arg(seconds), "-f", "lavfi", "-i", tone.arg(seconds)} +
                     codecs + QStringList{path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

void writeFile(const QString &path, const QString &text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A Windows Media server as some answer a plain request: with the stream itself, its header and
// then its data packets without end, where VLC sends the header alone. In front of VLC's
// MMSH output, it asks VLC for the stream on every plain request; the protocol's own requests
// pass as they are.
class StreamingWindowsMediaFront : public QObject {
public:
    explicit StreamingWindowsMediaFront(quint16 upstream) : upstream(upstream) {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server.nextPendingConnection())
                serve(client);
        });
    }
    QString address() const {
        return QStringLiteral("http://127.0.0.1:%1/VEZI").arg(server.serverPort());
    }
    int plainRequests = 0;
    int protocolRequests = 0;

private:
    void serve(QTcpSocket *client) {
        auto *head = new QByteArray;
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            *head += client->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            disconnect(client, &QTcpSocket::readyRead, this, nullptr);
            QByteArray request = *head;
            delete head;
            if (request.toLower().contains("xclientguid")) { // the protocol's
                ++protocolRequests;
            } else {
                ++plainRequests;
                request.insert(request.indexOf("\r\n") + 2, "Pragma: xPlayStrm=1\r\n");
            }
            pipe(client, request);
        });
    }
    void pipe(QTcpSocket *client, const QByteArray &request) {
        auto *vlc = new QTcpSocket(client);
        connect(vlc, &QTcpSocket::connected, vlc, [vlc, request] { vlc->write(request); });
        connect(vlc, &QTcpSocket::readyRead, client,
                [vlc, client] { client->write(vlc->readAll()); });
        connect(client, &QTcpSocket::readyRead, vlc,
                [vlc, client] { vlc->write(client->readAll()); });
        connect(vlc, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        vlc->connectToHost(QHostAddress::LocalHost, upstream);
    }

    QTcpServer server;
    quint16 upstream;
};

const QStringList windowsMedia{"-c:v",  "wmv2", "-b:v", "400k", "-c:a",
                               "wmav2", "-b:a", "64k",  "-f",   "asf"};
} // namespace

class BroadcastServersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowsMediaChannelPlaysAndComesBack();
    void windowsMediaServerStreamingAtOnceIsPlayed();
    void metafilesLeadToBroadcastStreams_data();
    void metafilesLeadToBroadcastStreams();
    void windowsMediaFormatsShowTheirPicture_data();
    void windowsMediaFormatsShowTheirPicture();

private:
    QTemporaryDir work;
    std::unique_ptr<Vlc> mmsh;
    std::unique_ptr<Vlc> rtsp;
    std::unique_ptr<Nginx> nginx;
    std::unique_ptr<QWidget> window;
    MediaPlayer *player = nullptr;
};

void BroadcastServersTest::initTestCase() {
    QVERIFY(work.isValid());
    // Servers started as root serve as nobody: the tree must be readable by others.
    QFile::setPermissions(work.path(),
                          QFile::permissions(work.path()) | QFile::ReadOther | QFile::ExeOther);
    QDir().mkpath(work.path() + "/www");
    QVERIFY(makeMedia(work.path() + "/channel.asf", windowsMedia, 120));
    QVERIFY(makeMedia(work.path() + "/channel.mp4",
                      {"-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-c:a", "aac"}, 120));
    mmsh = std::make_unique<Vlc>(work.path() + "/channel.asf", "mmsh", work.path());
    rtsp = std::make_unique<Vlc>(work.path() + "/channel.mp4", "rtsp", work.path());
    QVERIFY2(mmsh->startStreaming(), qPrintable(mmsh->output()));
    QVERIFY2(rtsp->startStreaming(), qPrintable(rtsp->output()));
    QDir().mkpath(work.path() + "/nginx");
    nginx = std::make_unique<Nginx>(work.path() + "/www", work.path() + "/nginx", 10000000);
    QVERIFY2(nginx->start(), qPrintable(nginx->output()));
}

void BroadcastServersTest::init() {
    window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    player = new MediaPlayer;
    column->addWidget(player);
    window->resize(400, 320);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void BroadcastServersTest::cleanup() {
    window.reset();
}

// The channel's address is the Windows Media server's publishing point, as a channel list
// gives it; its server goes away for ten seconds and comes back.
void BroadcastServersTest::windowsMediaChannelPlaysAndComesBack() {
    player->setURL(mmsh->address("http"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QVERIFY(showsPicture(*player));
    // It plays on; the server's own pauses where its loop starts over may buffer a moment.
    QList<State> meanwhile;
    connect(player, &MediaPlayer::stateChanged, this, [&](State s) { meanwhile << s; });
    QTest::qWait(3000);
    disconnect(player, &MediaPlayer::stateChanged, this, nullptr);
    for (State s : meanwhile)
        QVERIFY2(s == State::Playing || s == State::Buffering, qPrintable(player->statusText()));
    QVERIFY2(reaches(*player, State::Playing, 10000), qPrintable(player->statusText()));
    mmsh->kill();
    QVERIFY2(reaches(*player, State::Reconnecting), qPrintable(player->statusText()));
    QTest::qWait(10000);
    QVERIFY2(mmsh->startStreaming(), qPrintable(mmsh->output()));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QVERIFY(showsPicture(*player));
}

// Recognised while it streams, by its answer, and played through its own protocol: not given up
// after the engine looked for a format in the packets for as long as an open may take.
void BroadcastServersTest::windowsMediaServerStreamingAtOnceIsPlayed() {
    StreamingWindowsMediaFront front(mmsh->port());
    QElapsedTimer clock;
    clock.start();
    player->setURL(front.address());
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    qInfo("playing after %lld ms: %d plain requests, %d of the protocol", clock.elapsed(),
          front.plainRequests, front.protocolRequests);
    QVERIFY(showsPicture(*player));
    QVERIFY(front.protocolRequests >= 1);
}

void BroadcastServersTest::metafilesLeadToBroadcastStreams_data() {
    QTest::addColumn<QString>("metafile"); // %MMS and %RTSP: the servers' host and port
    QTest::addColumn<QString>("shown");
    QTest::newRow("an .asx naming mms://")
        << "<asx version=\"3.0\"><title>ZED</title><entry><title>ZED FILM TV</title>"
           "<ref href=\"mms://%MMS/VEZI\"/></entry></asx>"
        << "Playing — ZED FILM TV";
    QTest::newRow("a dead first reference, not well formed")
        << "<ASX VERSION=3><ENTRY><TITLE>ZED VIDEO</TITLE><AUTHOR>Zed & Co</AUTHOR>"
           "<REF HREF=http://%DEAD/VEZI><REF HREF=mms://%MMS/VEZI></ENTRY></ASX>"
        << "Playing — Zed & Co — ZED VIDEO";
    QTest::newRow("an entry reference to a list naming rtsp://")
        << "<asx version=\"3.0\"><entryref href=\"rtsp.wvx\"/></asx>"
        << "Playing — ZED RTSP";
    QTest::newRow("a reference file naming its server's streaming protocol")
        << "[Reference]\r\nRef1=http://%MMS/VEZI?MSWMExt=.asf\r\n"
        << "Playing";
}

void BroadcastServersTest::metafilesLeadToBroadcastStreams() {
    QFETCH(QString, metafile);
    QFETCH(QString, shown);
    const auto hostOf = [](quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    const auto filled = [&](QString text) {
        return text.replace("%MMS", hostOf(mmsh->port()))
            .replace("%RTSP", hostOf(rtsp->port()))
            .replace("%DEAD", hostOf(freePort()));
    };
    writeFile(work.path() + "/www/rtsp.wvx",
              filled("<asx version=\"3.0\"><entry><title>ZED RTSP</title>"
                     "<ref href=\"rtsp://%RTSP/VEZI\"/></entry></asx>"));
    writeFile(work.path() + "/www/VEZI", filled(metafile));
    player->setURL(nginx->address("/VEZI"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QCOMPARE(player->statusText(), shown);
    QVERIFY(showsPicture(*player));
}

void BroadcastServersTest::windowsMediaFormatsShowTheirPicture_data() {
    QTest::addColumn<QStringList>("codecs");
    QTest::newRow("WMV 7, WMA 1") << QStringList{"-c:v", "wmv1", "-c:a", "wmav1"};
    QTest::newRow("WMV 8, WMA 2") << QStringList{"-c:v", "wmv2", "-c:a", "wmav2"};
    QTest::newRow("MPEG-4 part 2") << QStringList{"-c:v", "mpeg4", "-c:a", "wmav2"};
    QTest::newRow("MS MPEG-4 v3") << QStringList{"-c:v", "msmpeg4", "-c:a", "wmav2"};
}

// Each through a Windows Media server at a plain http:// address.
void BroadcastServersTest::windowsMediaFormatsShowTheirPicture() {
    QFETCH(QStringList, codecs);
    const QString media = work.path() + "/format.asf";
    QVERIFY(makeMedia(media, codecs + QStringList{"-b:v", "400k", "-f", "asf"}, 60));
    Vlc server(media, "mmsh", work.path());
    QVERIFY2(server.startStreaming(), qPrintable(server.output()));
    player->setURL(server.address("http"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QVERIFY(showsPicture(*player));
}

QTEST_MAIN(BroadcastServersTest)
#include "tst_broadcastservers.moc"
