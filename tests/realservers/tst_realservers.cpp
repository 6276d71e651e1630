// The player against servers nobody here wrote, taken from Debian's packages: Icecast radio
// mounts whose feeder goes away and returns, an HLS channel whose encoder restarts and begins
// its segment numbering again, and a film whose nginx restarts while it plays.

#include "player/widget/mediaplayer.h"
#include "realservers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>
#include <clocale>
#include <memory>

using State = MediaPlayer::State;

namespace {
bool reaches(const MediaPlayer &player, State state, int timeoutMs) {
    return QTest::qWaitFor([&] { return player.state() == state; }, timeoutMs);
}

bool encode(const QStringList &arguments) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// The position slider covers a film's duration (tenths of a second); the volume's runs to 100.
bool showsLength(const MediaPlayer &player) {
    for (const QSlider *slider : player.findChildren<QSlider *>())
        if (slider->isVisible() && slider->maximum() > 100)
            return true;
    return false;
}

QStringList liveInput(bool withPicture) {
    QStringList input{"-hide_banner", "-loglevel", "error", "-re"};
    if (withPicture)
        input << "-f"
              << "lavfi"
              << "-i"
              << "testsrc=size=320x240:rate=25";
    return input << "-f"
                 << "lavfi"
                 << "-i"
                 << "sine=frequency=440:sample_rate=44100";
}

// A feeder that fails (Icecast gone, a refused password) ends: no need to wait longer.
bool onAir(const Icecast &icecast, const QString &mount, const Encoder &feeder) {
    return QTest::qWaitFor([&] { return icecast.isOnAir(mount) || !feeder.isRunning(); }, 10000) &&
           feeder.isRunning();
}

const QStringList tvEncoding{"-c:v", "mpeg2video",    "-b:v",       "300k", "-c:a",
                             "mp2",  "-content_type", "video/mp2t", "-f",   "mpegts"};

// Icecast on a free port, in a directory of its own, with one mount that ffmpeg feeds live,
// as a studio does: a TV mount gets a picture too.
class FedMount {
public:
    FedMount(const QString &mount, const QStringList &encoding)
        : icecast(logsFor(logs)), mount(mount),
          feed(liveInput(mount == "/tv.ts") + encoding << icecast.sourceAddress(mount)) {}

    // The server, then the feeder, until the mount is on the air.
    bool start() { return icecast.start() && startFeeder(); }
    bool startFeeder() {
        feeder = std::make_unique<Encoder>(feed);
        return feeder->start() && onAir(icecast, mount, *feeder);
    }
    void killFeeder() { feeder->kill(); }
    void stopAll() {
        icecast.stop();
        feeder.reset();
    }
    QString address() const { return icecast.address(mount); }
    QString output() const { return icecast.output(); }
    // What a failure message adds: whether the server still runs, and the end of its log.
    QString state() const {
        const QStringList log = icecast.errorLog().split(u'\n', Qt::SkipEmptyParts);
        return (icecast.isRunning() ? QStringLiteral("\nIcecast runs; ")
                                    : QStringLiteral("\nIcecast has ended; ")) +
               QStringLiteral("its log ends:\n") +
               log.mid(std::max(0, int(log.size()) - 8)).join(u'\n');
    }

private:
    static QString logsFor(QTemporaryDir &dir) {
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7777));
        return dir.path();
    }

    QTemporaryDir logs;
    Icecast icecast;
    QString mount;
    QStringList feed;
    std::unique_ptr<Encoder> feeder;
};

// The position the player reports, read from its bar's time label would be indirect; the
// state and the server's log tell what matters.
} // namespace

class RealServersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void radioMountComesBackAfterItsFeederReturns_data();
    void radioMountComesBackAfterItsFeederReturns();
    void radioNamesWhatItPlays();
    void everyRadioFormatPlaysOnOneConnection();
    void hlsChannelSurvivesEncoderRestart();
    void hlsChannelPausesAndGoesBackToLive();
    void pausedThroughAnOutageComesBackAtLive_data();
    void pausedThroughAnOutageComesBackAtLive();
    void filmResumesThroughServerRestart_data();
    void filmResumesThroughServerRestart();
    void oggStartsAtOnceFromARangedFile_data();
    void oggStartsAtOnceFromARangedFile();

private:
    QTemporaryDir work;
    QString www;
    std::unique_ptr<QWidget> window;
    MediaPlayer *player = nullptr;
};

void RealServersTest::initTestCase() {
    QVERIFY(work.isValid());
    // Servers started as root serve as nobody: the tree must be readable by others.
    QFile::setPermissions(work.path(),
                          QFile::permissions(work.path()) | QFile::ReadOther | QFile::ExeOther);
    www = work.path() + "/www";
    QDir().mkpath(www + "/hls");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=320x240:rate=25:duration=20",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=48000:duration=20",
                            "-c:v",
                            "mpeg4",
                            "-b:v",
                            "250k",
                            "-c:a",
                            "aac",
                            "-b:a",
                            "64k",
                            "-movflags",
                            "+faststart",
                            www + "/film.mp4"});
    QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
    QVERIFY(encode({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=30", "-c:a",
                    "libopus", "-b:a", "32k", www + "/radio.opus"}));
    QVERIFY(encode({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:a",
                    "libopus", "-b:a", "32k", www + "/short.opus"}));
    QVERIFY(encode({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-f", "lavfi",
                    "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libtheora",
                    "-q:v", "3", "-c:a", "libvorbis", www + "/film.ogv"}));
}

void RealServersTest::init() {
    window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    player = new MediaPlayer;
    column->addWidget(player);
    window->resize(400, 320);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void RealServersTest::cleanup() {
    window.reset();
}

void RealServersTest::radioMountComesBackAfterItsFeederReturns_data() {
    QTest::addColumn<QStringList>("encoding");
    QTest::addColumn<QString>("mount");
    QTest::newRow("MP3") << QStringList{"-c:a",          "libmp3lame", "-b:a", "64k",
                                        "-content_type", "audio/mpeg", "-f",   "mp3"}
                         << "/radio.mp3";
    QTest::newRow("Ogg Vorbis") << QStringList{"-c:a",          "libvorbis", "-b:a", "64k",
                                               "-content_type", "audio/ogg", "-f",   "ogg"}
                                << "/radio.ogg";
    QTest::newRow("MPEG-TS") << tvEncoding << "/tv.ts";
}

// The feeder is gone for 13 s: Icecast drops the listeners and the mount, and answers 404
// until the feeder is back.
void RealServersTest::radioMountComesBackAfterItsFeederReturns() {
    QFETCH(QStringList, encoding);
    QFETCH(QString, mount);
    FedMount radio(mount, encoding);
    QVERIFY2(radio.start(), qPrintable(radio.output()));

    player->setURL(radio.address());
    QVERIFY2(reaches(*player, State::Playing, 20000),
             qPrintable(player->statusText() + radio.state()));
    radio.killFeeder();
    QVERIFY2(reaches(*player, State::Reconnecting, 20000), qPrintable(player->statusText()));
    QTest::qWait(13000);
    QVERIFY2(player->state() == State::Reconnecting, qPrintable(player->statusText()));
    QVERIFY2(radio.startFeeder(), qPrintable(radio.state()));
    QVERIFY2(reaches(*player, State::Playing, 20000),
             qPrintable(player->statusText() + radio.state()));
}

// A radio tells its listeners the song on the air; the status line shows it beside the state,
// and follows when the next one starts.
void RealServersTest::radioNamesWhatItPlays() {
    QTemporaryDir logs;
    QFile::setPermissions(logs.path(), QFile::Permissions(0x7777));
    Icecast icecast(logs.path());
    QVERIFY2(icecast.start(), qPrintable(icecast.output()));
    Encoder feeder(liveInput(false) + QStringList{"-c:a", "libmp3lame", "-b:a", "64k",
                                                  "-content_type", "audio/mpeg", "-f", "mp3"}
                   << icecast.sourceAddress("/radio.mp3"));
    QVERIFY(feeder.start());
    QVERIFY2(onAir(icecast, "/radio.mp3", feeder), qPrintable(icecast.errorLog()));
    QVERIFY(icecast.setSongTitle("/radio.mp3", QStringLiteral("Primo brano — Artista")));
    player->setURL(icecast.address("/radio.mp3"));
    QVERIFY2(reaches(*player, State::Playing, 20000), qPrintable(player->statusText()));
    QTRY_COMPARE_WITH_TIMEOUT(player->statusText(),
                              QStringLiteral("Playing — Primo brano — Artista"), 20000);
    QVERIFY(icecast.setSongTitle("/radio.mp3", QStringLiteral("Secondo brano")));
    QTRY_COMPARE_WITH_TIMEOUT(player->statusText(), QStringLiteral("Playing — Secondo brano"),
                              20000);
}

namespace {
struct Radio {
    QString mount;
    QStringList encoding;
    bool titledByServer; // ICY titles set through Icecast's admin; else the stream's own tags
};

QList<Radio> radioFormats() {
    const QStringList ogg{"-content_type", "audio/ogg",   "-metadata", "artist=Artista",
                          "-metadata",     "title=Brano", "-f",        "ogg"};
    return {
        {"/radio.mp3",
         {"-c:a", "libmp3lame", "-b:a", "64k", "-content_type", "audio/mpeg", "-f", "mp3"},
         true},
        {"/radio.aac",
         {"-c:a", "aac", "-b:a", "64k", "-content_type", "audio/aacp", "-f", "adts"},
         true},
        {"/radio.latm",
         {"-c:a", "aac", "-b:a", "64k", "-content_type", "audio/aacp", "-f", "latm"},
         true},
        {"/radio.vorbis.ogg", QStringList{"-c:a", "libvorbis", "-b:a", "64k"} + ogg, false},
        {"/radio.opus", QStringList{"-c:a", "libopus", "-b:a", "64k"} + ogg, false},
        {"/radio.flac.ogg", QStringList{"-c:a", "flac"} + ogg, false},
    };
}
} // namespace

// Each radio format as Icecast serves it, fed live by ffmpeg, played for a minute side by side:
// one connection each (a player that took a playing radio for a stalled one would ask again),
// Playing all the while, and the song named in the status line, following a change where the
// server names it.
void RealServersTest::everyRadioFormatPlaysOnOneConnection() {
    QTemporaryDir logs;
    QFile::setPermissions(logs.path(), QFile::Permissions(0x7777));
    Icecast icecast(logs.path());
    QVERIFY2(icecast.start(), qPrintable(icecast.output()));
    const QList<Radio> radios = radioFormats();
    std::vector<std::unique_ptr<Encoder>> feeders;
    for (const Radio &radio : radios) {
        feeders.push_back(std::make_unique<Encoder>(liveInput(false) + radio.encoding
                                                    << icecast.sourceAddress(radio.mount)));
        QVERIFY(feeders.back()->start());
    }
    // A radio on the air has long been fed when a listener comes: Icecast then starts them
    // with a burst of what it holds. An Ogg feeder sends pages a second long, and a mount
    // fed for less than that has too little to start with smoothly.
    QTest::qWait(5000);
    for (const Radio &radio : radios)
        if (radio.titledByServer)
            QVERIFY(icecast.setSongTitle(radio.mount, QStringLiteral("Primo brano")));

    QWidget shelf;
    auto *column = new QVBoxLayout(&shelf);
    std::vector<MediaPlayer *> players;
    QStringList leftPlaying;
    for (const Radio &radio : radios) {
        auto *radioPlayer = new MediaPlayer;
        column->addWidget(radioPlayer);
        players.push_back(radioPlayer);
        connect(radioPlayer, &MediaPlayer::stateChanged, this, [&, radioPlayer, radio](State s) {
            if (s != State::Playing && radioPlayer->property("played").toBool())
                leftPlaying << radio.mount + ": " + radioPlayer->statusText();
            if (s == State::Playing)
                radioPlayer->setProperty("played", true);
        });
    }
    shelf.resize(300, 600);
    shelf.show();
    for (size_t i = 0; i < players.size(); ++i)
        players[i]->setURL(icecast.address(radios[i].mount));
    for (size_t i = 0; i < players.size(); ++i) {
        const QString expected = radios[i].titledByServer
                                     ? QStringLiteral("Playing — Primo brano")
                                     : QStringLiteral("Playing — Artista — Brano");
        QTRY_VERIFY2_WITH_TIMEOUT(players[i]->statusText() == expected,
                                  qPrintable(radios[i].mount + ": " + players[i]->statusText()),
                                  20000);
    }
    QTest::qWait(30000);
    for (const Radio &radio : radios)
        if (radio.titledByServer)
            QVERIFY(icecast.setSongTitle(radio.mount, QStringLiteral("Secondo brano")));
    for (size_t i = 0; i < players.size(); ++i)
        if (radios[i].titledByServer)
            QTRY_COMPARE_WITH_TIMEOUT(players[i]->statusText(),
                                      QStringLiteral("Playing — Secondo brano"), 20000);
    QTest::qWait(20000);
    QVERIFY2(leftPlaying.isEmpty(), qPrintable(leftPlaying.join(" | ")));

    // Icecast logs a listener as it leaves: one line per connection.
    for (MediaPlayer *radioPlayer : players)
        radioPlayer->controls()->stop();
    const auto accessLog = [&] {
        QFile file(logs.path() + "/access.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(accessLog().count("GET /radio") >= radios.size(), 10000);
    const QString log = accessLog();
    for (const Radio &radio : radios)
        QVERIFY2(log.count(QStringLiteral("GET %1 ").arg(radio.mount)) == 1, qPrintable(log));
}

namespace {
QStringList hlsEncoder(const QString &playlist, int firstSegment) {
    return liveInput(true) + QStringList{"-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-g",
                                         "25",
                                         "-c:a",
                                         "aac",
                                         "-b:a",
                                         "64k",
                                         "-f",
                                         "hls",
                                         "-hls_time",
                                         "1",
                                         "-hls_list_size",
                                         "6",
                                         "-hls_flags",
                                         "delete_segments",
                                         "-start_number",
                                         QString::number(firstSegment),
                                         playlist};
}
} // namespace

// Killed and started again, the encoder numbers its segments from 0 once more, far below the
// numbers of its first run: a player that waits for the numbers to go on would stand still
// for good while saying it plays.
void RealServersTest::hlsChannelSurvivesEncoderRestart() {
    Nginx nginx(www, work.path() + "/nginx-hls", 0);
    QVERIFY2(nginx.start(), qPrintable(nginx.output()));
    const QString playlist = www + "/hls/live.m3u8";
    Encoder encoder(hlsEncoder(playlist, 1000));
    QVERIFY(encoder.start());
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(www + "/hls/live1003.ts"); }, 20000));

    player->setURL(nginx.address("/hls/live.m3u8"));
    QVERIFY2(reaches(*player, State::Playing, 20000), qPrintable(player->statusText()));
    QTest::qWait(3000);
    encoder.kill(); // its last playlist stays in place until the new one replaces it
    Encoder restarted(hlsEncoder(playlist, 0));
    QVERIFY(restarted.start());

    QVERIFY2(QTest::qWaitFor([&] { return player->state() != State::Playing; }, 20000),
             qPrintable(player->statusText()));
    QVERIFY2(reaches(*player, State::Playing, 30000), qPrintable(player->statusText()));
    QTest::qWait(3000);
    const int asked = nginx.accessLog().count("GET /hls/live");
    QTest::qWait(3000);
    QVERIFY2(nginx.accessLog().count("GET /hls/live") > asked, "no new segments asked for");
    QVERIFY2(player->state() == State::Playing || player->state() == State::Buffering,
             qPrintable(player->statusText()));
}

void RealServersTest::filmResumesThroughServerRestart_data() {
    QTest::addColumn<int>("outageMs");
    QTest::newRow("1.5 s") << 1500;
    QTest::newRow("6 s") << 6000;
}

// Fetched at a limited rate, the film is still being read when nginx goes; once it is back,
// the film carries on from where it was and plays to its end.
void RealServersTest::filmResumesThroughServerRestart() {
    QFETCH(int, outageMs);
    QStringList seen;
    connect(player, &MediaPlayer::statusChanged, this, [&](const QString &text) { seen << text; });
    Nginx nginx(www, work.path() + QStringLiteral("/nginx-film-%1").arg(outageMs), 60000);
    QVERIFY2(nginx.start(), qPrintable(nginx.output()));
    player->setURL(nginx.address("/film.mp4"));
    QVERIFY2(reaches(*player, State::Playing, 20000), qPrintable(player->statusText()));
    QTest::qWait(3000);
    nginx.stop();
    QTest::qWait(outageMs);
    QVERIFY2(nginx.start(), qPrintable(nginx.output()));
    // A 20 s film: generous time on a loaded machine, as this waits for the film's end.
    QVERIFY2(reaches(*player, State::Ended, 120000), qPrintable(seen.join(" | ")));
    QVERIFY2(nginx.accessLog().contains(" 206 "), qPrintable(nginx.accessLog()));
}

// An HLS channel keeps what it fetched while paused, whatever the playlist still lists: it
// resumes behind live, steps back within it, and End takes it back to live.
void RealServersTest::hlsChannelPausesAndGoesBackToLive() {
    Nginx nginx(www, work.path() + "/nginx-hls-shift", 0);
    QVERIFY2(nginx.start(), qPrintable(nginx.output()));
    QDir().mkpath(www + "/hls-shift");
    Encoder encoder(hlsEncoder(www + "/hls-shift/live.m3u8", 0));
    QVERIFY(encoder.start());
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(www + "/hls-shift/live.m3u8"); }, 20000));
    player->setURL(nginx.address("/hls-shift/live.m3u8"));
    QVERIFY2(reaches(*player, State::Playing, 20000), qPrintable(player->statusText()));
    QTest::qWait(4000);
    player->pause();
    QVERIFY2(reaches(*player, State::Paused, 5000), qPrintable(player->statusText()));
    QTest::qWait(8000); // more than the playlist's six seconds
    player->controls()->play();
    QTRY_VERIFY2_WITH_TIMEOUT(player->statusText().contains(QLatin1String(" behind live")),
                              qPrintable(player->statusText()), 5000);
    QTest::keyClick(window.get(), Qt::Key_Left);
    QTRY_VERIFY2_WITH_TIMEOUT(player->statusText().startsWith(QLatin1String("0:1")),
                              qPrintable(player->statusText()), 5000);
    QTest::keyClick(window.get(), Qt::Key_End);
    QTRY_COMPARE_WITH_TIMEOUT(player->statusText(), QStringLiteral("Playing"), 5000);
    QTest::qWait(3000);
    QCOMPARE(player->state(), State::Playing);
}

void RealServersTest::pausedThroughAnOutageComesBackAtLive_data() {
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QStringList>("encoding");
    for (const Radio &radio : radioFormats())
        if (radio.mount == "/radio.mp3" || radio.mount == "/radio.aac" ||
            radio.mount == "/radio.vorbis.ogg")
            QTest::newRow(qPrintable(radio.mount)) << radio.mount << radio.encoding;
    QTest::newRow("/tv.ts") << "/tv.ts" << tvEncoding;
}

// Paused, a live channel keeps what arrives; its server goes away meanwhile (Icecast drops
// every listener) and comes back. Resumed, the channel plays on from where it was paused,
// behind live, plays out what it held, and then opens the channel again at live, saying so.
void RealServersTest::pausedThroughAnOutageComesBackAtLive() {
    QFETCH(QString, mount);
    QFETCH(QStringList, encoding);
    FedMount channel(mount, encoding);
    QVERIFY2(channel.start(), qPrintable(channel.output()));
    player->setURL(channel.address());
    QVERIFY2(reaches(*player, State::Playing, 20000),
             qPrintable(player->statusText() + channel.state()));
    QTest::qWait(4000); // a window to go back within

    player->pause();
    QVERIFY2(reaches(*player, State::Paused, 5000), qPrintable(player->statusText()));
    QTest::qWait(6000); // well past what counts as live
    channel.stopAll();
    QTest::qWait(1000);
    QVERIFY2(channel.start(), qPrintable(channel.output()));
    QCOMPARE(player->state(), State::Paused);

    QStringList shown;
    connect(player, &MediaPlayer::statusChanged, this, [&](const QString &text) { shown << text; });
    player->controls()->play();
    QVERIFY2(reaches(*player, State::Playing, 5000), qPrintable(player->statusText()));
    QVERIFY2(player->statusText().contains(QLatin1String(" behind live")),
             qPrintable(player->statusText()));
    QTRY_VERIFY2_WITH_TIMEOUT(
        player->statusText().startsWith(QLatin1String("Back to live: the stream was lost")),
        qPrintable(shown.join(" | ") + channel.state()), 30000);
    QCOMPARE(player->state(), State::Playing);
}

void RealServersTest::oggStartsAtOnceFromARangedFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<bool>("film");
    // 32 kbit/s sent at twice its rate: the last 64 kB, read for the length, took 8 s.
    QTest::newRow("Opus sound sent at its rate") << "/radio.opus" << 8000 << false;
    QTest::newRow("Ogg video film") << "/film.ogv" << 0 << true;
    QTest::newRow("a short Opus, played to its end") << "/short.opus" << 0 << false;
}

// An Ogg sound file from a server that sends files at their own rate plays at once; an Ogg
// video is a film with its length and seeking, as any other.
void RealServersTest::oggStartsAtOnceFromARangedFile() {
    QFETCH(QString, path);
    QFETCH(int, bytesPerSecond);
    QFETCH(bool, film);
    Nginx nginx(www, work.path() + "/nginx-ogg-" + QString::number(bytesPerSecond), bytesPerSecond);
    QVERIFY2(nginx.start(), qPrintable(nginx.output()));
    QElapsedTimer clock;
    clock.start();
    player->setURL(nginx.address(path));
    QVERIFY2(reaches(*player, State::Playing, 20000), qPrintable(player->statusText()));
    const qint64 startedMs = clock.elapsed();
    qInfo("playing %lld ms after the address was put", startedMs);
    if (film) {
        QTRY_VERIFY_WITH_TIMEOUT(showsLength(*player), 10000);
        return;
    }
    // Generous for a loaded machine, and still well short of the read of the file's end.
    QVERIFY2(startedMs < 4000, qPrintable(QString::number(startedMs)));
    if (bytesPerSecond > 0)
        return;
    // Played without a length, it is a file all the same: it ends, and is not opened again
    // as a dropped broadcast would be.
    QVERIFY2(reaches(*player, State::Ended, 15000), qPrintable(player->statusText()));
    QTest::qWait(3000);
    QCOMPARE(player->state(), State::Ended);
    QCOMPARE(nginx.accessLog().count(QStringLiteral("GET %1 ").arg(path)), 1);
}

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv needs it, and QApplication has just changed it
    RealServersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realservers.moc"
