#include "common/networkaddress.h"
#include "fixtures.h"
#include "mediaserver.h"
#include "player/core/hlsmaster.h"
#include "player/core/streamlist.h"
#include "player/mpv/mpvengine.h"
#include "player/widget/fullscreenidle.h"
#include "player/widget/mediaplayer.h"
#include "player/widget/playerbar.h"
#include "tests/common/initialsettings.h"

#include "player/widget/playervideo.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <memory>

using State = MediaPlayer::State;

namespace {
constexpr int openTimeoutMs = 30000;

bool reaches(const MediaPlayer &player, State state, int timeoutMs = openTimeoutMs) {
    return QTest::qWaitFor([&] { return player.state() == state; }, timeoutMs);
}

// The test picture is bright and colourful; an empty player is black.
bool showsPicture(MediaPlayer &player) {
    auto *video = player.findChild<PlayerVideo *>();
    if (!video)
        return false;
    return QTest::qWaitFor(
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

// What the middle of the picture shows: one of the test channels' colours, dark, or other.
QString centreOf(const PlayerVideo &video) {
    const QImage frame = video.grabFrame();
    if (frame.isNull())
        return QStringLiteral("nothing");
    const QColor c = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    if (c.red() < 40 && c.green() < 40 && c.blue() < 40)
        return QStringLiteral("dark");
    if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
        return QStringLiteral("red");
    if (c.blue() > 150 && c.red() < 90 && c.green() < 90)
        return QStringLiteral("blue");
    return QStringLiteral("other");
}

// The share of a frame that is not black: the picture, less the bars around it.
double litShare(const QImage &frame) {
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    qint64 lit = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            lit += line[x] > 24 ? 1 : 0;
    }
    return grey.isNull() ? 0 : double(lit) / (qint64(grey.width()) * grey.height());
}

// How much neighbouring lines differ against lines two apart: a woven interlaced frame whose
// fields moved apart has every other line out of place, well above 1; a whole picture about 1.
double combing(const QImage &frame) {
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    double adjacent = 0, apart = 0;
    for (int y = 0; y + 2 < grey.height(); ++y) {
        const uchar *a = grey.constScanLine(y), *b = grey.constScanLine(y + 1),
                    *c = grey.constScanLine(y + 2);
        for (int x = 0; x < grey.width(); ++x) {
            adjacent += std::abs(a[x] - b[x]) + std::abs(b[x] - c[x]);
            apart += 2 * std::abs(a[x] - c[x]);
        }
    }
    return apart > 0 ? adjacent / apart : 0;
}

// Counts the GUI thread's timer ticks and remembers the longest pause between two of them.
class Heartbeat {
public:
    Heartbeat() {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { longestGapMs = qMax(longestGapMs, clock.restart()); });
        timer.start(50);
    }
    qint64 longestGapMs = 0;

private:
    QTimer timer;
    QElapsedTimer clock;
};
} // namespace

class MediaPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithTheWindowsInitialSettings();
    void playsLiveStreamFromUpperCaseAddressWithSpaces();
    void idleHintShowsUntilSomethingOpens();
    void noticeShowsForAMomentInFullScreenToo();
    void sleepTimerStopsThePlayerAndOnlyThat();
    void drawsPictureHoweverItWasShown_data();
    void drawsPictureHoweverItWasShown();
    void channelSwitchOpensStreamOnce_data();
    void channelSwitchOpensStreamOnce();
    void coresAreMadeByTheirFirstOpen();
    void pictureStaysUntilTheNextOneOrTheEnd_data();
    void pictureStaysUntilTheNextOneOrTheEnd();
    void radioPlaysWithoutSoundCard();
    void radioShowsWhatPlays();
    void audioOutputIsFoundOnce();
    void hardwareDecodingFallsBackAndIsLogged();
    void liveStreamRunningDryAsItsTimestampsJumpBackPlaysOn();
    void filmPlaysToItsEnd();
    void badServerEndsInError_data();
    void badServerEndsInError();
    void pictureLargerThanFullHdGetsDecodingThreads();
    void interlacedChannelShowsNoCombs();
    void soundAndSubtitlesAreTheViewersChoice();
    void channelsMasteredApartSoundAlike();
    void fullScaleAfterQuietIsCutAtOnce();
    void liveChannelComesBackAfterOutage_data();
    void liveChannelComesBackAfterOutage();
    void listLeadsToItsStream_data();
    void listLeadsToItsStream();
    void hlsPlaysTheVariantTheLineCarries();
    void hlsLadderOnASlowLineDoesNotStall();
    void hlsStepsDownOnASlowLine();
    void hlsMasterByItsContentAloneIsReadByThePlayer();
    void hlsMasterOfTenThousandVariantsStaysBounded_data();
    void hlsMasterOfTenThousandVariantsStaysBounded();
    void refusedOperationsRaiseControlError();
    void fullScreenAndBackKeepsPlaceAndPlayback();
    void fullScreenWithoutVisibleParentDoesNotCrash();
    void fullScreenBarStaysWhileTheKeyboardIsInIt();
    void fullScreenPictureLiesUnderTheBar();
    void destroyingWhileOpeningDoesNotHang();

private:
    std::unique_ptr<MediaServer> server;
    std::unique_ptr<QWidget> window;
    MediaPlayer *player = nullptr;
};

void MediaPlayerTest::initTestCase() {
    server = std::make_unique<MediaServer>();
    const QByteArray live = Fixtures::liveTs();
    for (const QString &path : {QStringLiteral("/Channel One"), QStringLiteral("/channel-a"),
                                QStringLiteral("/channel-b")})
        server->serve(path, MediaServer::Kind::Live, live, "video/mp2t",
                      Fixtures::liveBytesPerSecond);
    for (const QString &colour : {QStringLiteral("red"), QStringLiteral("blue")})
        server->serve("/" + colour, MediaServer::Kind::Live, Fixtures::liveColourTs(colour),
                      "video/mp2t", Fixtures::liveBytesPerSecond);
    server->serve("/looping", MediaServer::Kind::LiveStallingBeforeWrap, live, "video/mp2t",
                  Fixtures::liveBytesPerSecond);
    // Metafiles as channel servers give them out; the first names the second.
    server->serve("/channel.asx", MediaServer::Kind::File,
                  "<ASX VERSION=\"3.0\"><TITLE>News & more</TITLE><ENTRY>"
                  "<REF HREF=\"file:///etc/passwd\"/><REF HREF=\"/nowhere\"/>"
                  "<REF HREF=\"/channel-a\"/></ENTRY></ASX>",
                  "video/x-ms-asf");
    server->serve("/outer.asx", MediaServer::Kind::File,
                  "<?xml version=\"1.0\"?>\n<asx version=\"3.0\"><entry>"
                  "<ref href=\"channel.asx\"/></entry></asx>",
                  "video/x-ms-asf");
    server->serve("/empty.asx", MediaServer::Kind::File,
                  "<asx version=\"3.0\"><entry><ref href=\"file:///etc/passwd\"/></entry></asx>",
                  "video/x-ms-asf");
    server->serve("/loop.asx", MediaServer::Kind::File,
                  "<asx version=\"3.0\"><entry><ref href=\"/loop.asx\"/></entry></asx>",
                  "video/x-ms-asf");
    // Playlists as radio servers give them out, and two no player should follow.
    server->serve("/channel.m3u", MediaServer::Kind::File,
                  "#EXTM3U\n#EXTINF:-1,News\n/nowhere\nfile:///etc/passwd\nchannel-a\n",
                  "audio/x-mpegurl");
    server->serve("/channel.pls", MediaServer::Kind::File,
                  "[playlist]\nNumberOfEntries=1\nFile1=/channel-a\nTitle1=News\nLength1=-1\n",
                  "audio/x-scpls");
    server->serve("/loop.pls", MediaServer::Kind::File, "[playlist]\nFile1=/loop.pls\n",
                  "audio/x-scpls");
    server->serve("/huge.m3u", MediaServer::Kind::File,
                  "#EXTM3U\n" + QByteArray(streamlist::maxSize, '#') + "\n/channel-a\n",
                  "audio/x-mpegurl");
    server->serve("/radio", MediaServer::Kind::Live, Fixtures::radioMp2(), "audio/mpeg", 16 * 1000);
    server->serve("/DERORUROTVONDEMAND/film.mp4", MediaServer::Kind::File, Fixtures::filmMp4(),
                  "video/mp4");
    server->serve("/silent", MediaServer::Kind::Silent);
    server->serve("/huge", MediaServer::Kind::File, Fixtures::hugePictureTs(), "video/mp2t");
    server->serve("/quad-hd", MediaServer::Kind::Live,
                  Fixtures::liveTs(2560, 1440, 2 * Fixtures::liveBytesPerSecond), "video/mp2t",
                  2 * Fixtures::liveBytesPerSecond);
    server->serve("/garbage", MediaServer::Kind::Garbage, {}, "video/mp2t");
    server->serve("/not-http", MediaServer::Kind::NotHttp);
}

void MediaPlayerTest::init() {
    window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    column->addWidget(new QLabel(QStringLiteral("above")));
    player = new MediaPlayer;
    column->addWidget(player, 1);
    column->addWidget(new QLabel(QStringLiteral("below")));
    window->resize(480, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void MediaPlayerTest::cleanup() {
    server->setLineRate(0);
    window.reset();
    player = nullptr;
}

// A player built by hand holds the same settings the window definition gives both players.
void MediaPlayerTest::startsWithTheWindowsInitialSettings() {
    QVERIFY2(initialsettings::differences(*player).isEmpty(),
             qPrintable(initialsettings::differences(*player).join("; ")));
    QCOMPARE(player->state(), State::Idle);
    QCOMPARE(player->statusText(), QString());
}

void MediaPlayerTest::playsLiveStreamFromUpperCaseAddressWithSpaces() {
    const QString typed = QStringLiteral("HTTP://127.0.0.1:%1/Channel One").arg(server->port());
    player->setURL(typed);
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QCOMPARE(player->statusText(), QStringLiteral("Playing"));
    QCOMPARE(player->URL(), typed);
    QCOMPARE(server->requestCount("/Channel One"), 1);
}

namespace {
// The words shown in a player's picture place, if any are in view.
QString wordsInView(MediaPlayer &player) {
    for (QLabel *label : player.findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QStringLiteral("Choose")))
            return label->text();
    return {};
}
} // namespace

// An idle player says what to do first; its picture takes the place once a stream opens, and
// the words do not come back for a player stopped.
void MediaPlayerTest::idleHintShowsUntilSomethingOpens() {
    player->setIdleHint(QStringLiteral("Choose a channel"));
    QTRY_VERIFY(wordsInView(*player).contains("Choose a channel"));
    player->setURL(server->address(QStringLiteral("/Channel One")));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QCOMPARE(wordsInView(*player), QString());
    QVERIFY(showsPicture(*player));
    player->controls()->stop();
    QVERIFY(reaches(*player, State::Stopped));
    QCOMPARE(wordsInView(*player), QString());
}

// A notice lies over the picture for a moment, in full screen too, in a window of its own
// that takes neither the focus nor the keys.
void MediaPlayerTest::noticeShowsForAMomentInFullScreenToo() {
    player->setURL(server->address(QStringLiteral("/Channel One")));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    for (bool fullScreen : {false, true}) {
        player->setFullScreen(fullScreen);
        QTRY_COMPARE(bool(player->windowState() & Qt::WindowFullScreen), fullScreen);
        QWidget *focus = QApplication::focusWidget();
        player->showNotice(QStringLiteral("3 · DUZIDAZOD WEBTV"));
        QCOMPARE(player->notice(), QStringLiteral("3 · DUZIDAZOD WEBTV"));
        QWidget *shown = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *label = qobject_cast<QLabel *>(top);
                label && label->isVisible() && label->text().startsWith("3 · "))
                shown = label;
        QVERIFY(shown);
        const QRect over = player->isWindow()
                               ? player->geometry()
                               : QRect(player->mapToGlobal(QPoint()), player->size());
        QVERIFY(over.contains(shown->geometry()));
        QCOMPARE(QApplication::focusWidget(), focus);
        QTRY_COMPARE_WITH_TIMEOUT(player->notice(), QString(), 4000);
    }
    player->setFullScreen(false);
}

// The sleep timer runs through a channel switch, says in the status line what is left, and
// stops the player at the end; playing again is at the viewer's volume, with no timer.
void MediaPlayerTest::sleepTimerStopsThePlayerAndOnlyThat() {
    player->setURL(server->address(QStringLiteral("/Channel One")));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    player->sleepAfter(std::chrono::milliseconds(4000));
    QVERIFY(player->sleeps());
    auto *status = [&]() -> QLabel * {
        for (QLabel *label : player->findChildren<QLabel *>())
            if (label->accessibleName() == QLatin1String("Status") ||
                label->text().contains(QLatin1String("Sleep")))
                return label;
        return nullptr;
    }();
    QVERIFY(status);
    QTRY_VERIFY2(status->text().contains(QLatin1String("Sleep in 0:0")),
                 qPrintable(status->text()));
    player->controls()->stop(); // a channel pressed: stop, address, play
    player->setURL(server->address(QStringLiteral("/Channel One")));
    player->controls()->play();
    QVERIFY(player->sleeps());
    QVERIFY2(reaches(*player, State::Stopped, 15000), qPrintable(player->statusText()));
    QVERIFY(!player->sleeps());
    QCOMPARE(player->volume(), 50);
    QVERIFY(!status->text().contains(QLatin1String("Sleep")));
    player->controls()->play();
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
}

void MediaPlayerTest::drawsPictureHoweverItWasShown_data() {
    QTest::addColumn<bool>("shownBeforeStart");
    QTest::newRow("shown, then started") << true;
    QTest::newRow("started while hidden, then shown") << false;
}

// The engine drops the video track when it has nowhere to draw: a player given its address
// before it was ever shown (as a window building itself does) must still show the picture.
void MediaPlayerTest::drawsPictureHoweverItWasShown() {
    QFETCH(bool, shownBeforeStart);
    window->hide();
    auto *fresh = new MediaPlayer;
    window->layout()->addWidget(fresh);
    if (shownBeforeStart) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    fresh->setURL(server->address("/channel-a"));
    QTest::qWait(300);
    window->show();
    QVERIFY2(reaches(*fresh, State::Playing), qPrintable(fresh->statusText()));
    QVERIFY(showsPicture(*fresh));
}

void MediaPlayerTest::channelSwitchOpensStreamOnce_data() {
    QTest::addColumn<bool>("withPlay");
    QTest::newRow("stop, URL, play") << true;
    QTest::newRow("stop, URL with automatic start") << false;
}

void MediaPlayerTest::channelSwitchOpensStreamOnce() {
    QFETCH(bool, withPlay);
    const QStringList channels{"/channel-a", "/channel-b", "/channel-a"};
    QMap<QString, int> expected;
    for (const QString &channel : channels) {
        for (const QString &path : {QStringLiteral("/channel-a"), QStringLiteral("/channel-b")})
            expected[path] = server->requestCount(path);
        expected[channel] += 1;
        player->controls()->stop();
        player->setURL(server->address(channel));
        if (withPlay)
            player->controls()->play();
        QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
        QTest::qWait(500); // time for a second, unwanted connection to show up
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(server->requestCount(it.key()), it.value());
    }
}

// A player never used holds no engine core, nor the render context its pictures would be
// drawn with: the first address makes one core, and the second is made once that plays,
// ready for the switch; both get the settings given before they existed, and both show
// their pictures. The loudness meter is read only while a file plays: an idle or paused
// player leaves the GUI thread asleep.
void MediaPlayerTest::coresAreMadeByTheirFirstOpen() {
    auto *engine = player->findChild<MpvEngine *>();
    QVERIFY(engine);
    auto *video = player->findChild<PlayerVideo *>();
    const QTimer *loudness = engine->findChild<QTimer *>(QStringLiteral("loudness"));
    QVERIFY(loudness);
    const auto mutedCores = [engine] {
        QStringList muted;
        for (int core = 0; core < MpvEngine::CoreCount; ++core) {
            if (!engine->handle(core))
                continue;
            char *mute = mpv_get_property_string(engine->handle(core), "mute");
            muted << QString::fromUtf8(mute ? mute : "?");
            mpv_free(mute);
        }
        return muted;
    };
    player->setMute(true);
    QTest::qWait(300);
    QVERIFY(!engine->holdsCore());
    QVERIFY(!loudness->isActive());

    for (const QString &channel : {QStringLiteral("red"), QStringLiteral("blue")}) {
        player->controls()->stop();
        player->setURL(server->address("/" + channel));
        player->controls()->play();
        QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
        QTRY_COMPARE_WITH_TIMEOUT(centreOf(*video), channel, 10000);
        QVERIFY(loudness->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(mutedCores(), QStringList({"yes", "yes"}), 5000);
    }
    player->pause();
    QVERIFY(reaches(*player, State::Paused));
    QVERIFY(!loudness->isActive());
    player->controls()->play();
    QVERIFY(reaches(*player, State::Playing));
    QVERIFY(loudness->isActive());
    player->controls()->stop();
    QVERIFY(reaches(*player, State::Stopped));
    QTRY_VERIFY_WITH_TIMEOUT(!loudness->isActive(), 5000); // once the core has let go
}

void MediaPlayerTest::pictureStaysUntilTheNextOneOrTheEnd_data() {
    QTest::addColumn<QStringList>("via"); // channels switched through on the way, in one go
    QTest::addColumn<QString>("next");    // empty: stop only
    QTest::addColumn<QString>("finally");
    QTest::newRow("another channel") << QStringList{} << "/blue"
                                     << "blue";
    QTest::newRow("through others in one go") << QStringList{"/blue", "/red", "/nowhere"} << "/blue"
                                              << "blue";
    QTest::newRow("an address that fails") << QStringList{} << "/nowhere"
                                           << "dark";
    QTest::newRow("stop") << QStringList{} << ""
                          << "dark";
}

// Switching channels as the window does (stop, URL, play), the last picture of the channel
// left stays on screen until the next channel's first: never a black picture in between, nor
// one of a channel only passed through. When nothing comes next, the picture does not pretend
// that the old channel still plays.
void MediaPlayerTest::pictureStaysUntilTheNextOneOrTheEnd() {
    QFETCH(QStringList, via);
    QFETCH(QString, next);
    QFETCH(QString, finally);
    auto *video = player->findChild<PlayerVideo *>();
    QVERIFY(video);
    player->setURL(server->address("/red"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QVERIFY(QTest::qWaitFor([&] { return centreOf(*video) == QLatin1String("red"); }, 5000));

    for (const QString &channel : via + QStringList{next}) {
        player->controls()->stop();
        if (!channel.isEmpty()) {
            player->setURL(server->address(channel));
            player->controls()->play();
        }
    }
    QStringList seen{QStringLiteral("red")};
    QElapsedTimer clock;
    clock.start();
    while (seen.last() != finally && clock.elapsed() < 10000) {
        const QString now = centreOf(*video);
        if (now != seen.last())
            seen << now;
        QTest::qWait(5);
    }
    const QStringList expected =
        finally == QLatin1String("dark") ? QStringList{"red", "dark"} : QStringList{"red", finally};
    QVERIFY2(seen == expected, qPrintable(seen.join(QStringLiteral(" → "))));
}

void MediaPlayerTest::radioPlaysWithoutSoundCard() {
    player->setURL(server->address("/radio"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    // Without an audio output it would end at once; running dry for a moment is no fault.
    QTest::qWait(1500);
    QVERIFY2(player->state() == State::Playing || player->state() == State::Buffering,
             qPrintable(player->statusText()));
}

// A radio's place shows its name, not a black hole; the next TV channel shows its picture.
void MediaPlayerTest::radioShowsWhatPlays() {
    player->setURL(server->address("/radio"));
    player->setCaption(QStringLiteral("Radio Zed")); // as the window names its channels
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    const auto shownText = [this]() -> QString {
        for (const QLabel *label : player->findChild<PlayerVideo *>()->findChildren<QLabel *>())
            if (label->isVisible())
                return label->text();
        return {};
    };
    QTRY_VERIFY2(shownText().contains("Radio Zed"), qPrintable(shownText()));
    player->setURL(server->address("/channel-a"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QVERIFY(shownText().isEmpty());
    QVERIFY(showsPicture(*player));
}

// Each open finds its audio output by trying one kind after another, and on a machine without
// sound all but the null output fail, slowly. What worked at the first open is what the next
// one uses, without trying the others again.
void MediaPlayerTest::audioOutputIsFoundOnce() {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("engine.log"));
    qputenv("ZERUD_LOG", logPath.toLocal8Bit());
    MediaPlayer logged;
    qunsetenv("ZERUD_LOG");
    logged.resize(320, 240);
    logged.show(); // the player opens nothing before it has somewhere to show it
    QVERIFY(QTest::qWaitForWindowExposed(&logged));
    logged.setURL(server->address("/radio"));
    QVERIFY2(reaches(logged, State::Playing), qPrintable(logged.statusText()));
    logged.controls()->stop();
    logged.controls()->play();
    QVERIFY2(reaches(logged, State::Playing), qPrintable(logged.statusText()));

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QList<QStringList> triedPerOpen; // the kinds of audio output each open tried, in order
    const QRegularExpression tried(QStringLiteral("ao: Trying audio driver '(\\w+)'"));
    for (const QString &line : QString::fromUtf8(log.readAll()).split('\n')) {
        if (line.contains(QLatin1String("] load tag=")))
            triedPerOpen.append(QStringList());
        else if (const auto match = tried.match(line); match.hasMatch() && !triedPerOpen.isEmpty())
            triedPerOpen.last().append(match.captured(1));
    }
    QCOMPARE(triedPerOpen.size(), 2);
    QVERIFY(!triedPerOpen[0].isEmpty());
    QCOMPARE(triedPerOpen[1], QStringList{triedPerOpen[0].last()});
}

// With hardware decoding on, as it starts, a machine without a video decoder (as here) plays
// in software unasked; turned off and on again in play, the picture stays. The log names the
// decoder in use each time.
void MediaPlayerTest::hardwareDecodingFallsBackAndIsLogged() {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("engine.log"));
    qputenv("ZERUD_LOG", logPath.toLocal8Bit());
    MediaPlayer logged;
    qunsetenv("ZERUD_LOG");
    logged.resize(320, 240);
    logged.show();
    QVERIFY(QTest::qWaitForWindowExposed(&logged));
    QVERIFY(logged.hardwareDecoding());
    const auto decodersLogged = [&] {
        QFile log(logPath);
        log.open(QIODevice::ReadOnly);
        return QString::fromUtf8(log.readAll()).count(QStringLiteral("property hwdec-current="));
    };
    logged.setURL(server->address("/channel-a"));
    QVERIFY2(reaches(logged, State::Playing), qPrintable(logged.statusText()));
    QVERIFY(showsPicture(logged));
    QTRY_VERIFY(decodersLogged() >= 1);
    for (const bool on : {false, true}) {
        logged.setHardwareDecoding(on);
        QCOMPARE(logged.hardwareDecoding(), on);
        QVERIFY(showsPicture(logged));
        QCOMPARE(logged.state(), State::Playing);
    }
    const int before = decodersLogged();
    logged.setURL(server->address("/channel-b")); // each file's decoder is logged
    QVERIFY2(reaches(logged, State::Playing), qPrintable(logged.statusText()));
    QTRY_VERIFY(decodersLogged() > before);
}

// A server looping a recording as it is: every loop its timestamps start again from zero,
// and the connection stalls just before, so playback waits for the cache right at the jump
// (the first stall comes after the stream's first moments, which play through a dry cache).
// Such a wait may last a moment, never for good.
void MediaPlayerTest::liveStreamRunningDryAsItsTimestampsJumpBackPlaysOn() {
    QElapsedTimer buffering;
    qint64 longestBufferingMs = 0;
    int waits = 0;
    const auto measure = [&] {
        if (buffering.isValid())
            longestBufferingMs = qMax(longestBufferingMs, buffering.elapsed());
    };
    connect(player, &MediaPlayer::stateChanged, this, [&](State state) {
        measure();
        if (state == State::Buffering) {
            buffering.start();
            ++waits;
        } else {
            buffering.invalidate();
        }
    });
    player->setURL(server->address("/looping"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QTest::qWait(20000); // about three loops
    measure();
    QVERIFY2(waits > 0, "a settled live stream did not wait for its cache");
    QVERIFY2(longestBufferingMs < 6000, qPrintable(player->statusText()));

    QVERIFY2(reaches(*player, State::Playing, 10000), qPrintable(player->statusText()));
    auto *video = player->findChild<PlayerVideo *>();
    const QImage before = video->grabFrame();
    QVERIFY2(QTest::qWaitFor([&] { return video->grabFrame() != before; }, 5000),
             "the picture stands still");
    QCOMPARE(server->requestCount("/looping"), 1);
}

void MediaPlayerTest::filmPlaysToItsEnd() {
    player->setURL(server->address("/DERORUROTVONDEMAND/film.mp4"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QVERIFY2(reaches(*player, State::Ended), qPrintable(player->statusText()));
    QCOMPARE(player->statusText(), QStringLiteral("Ended"));
    player->controls()->play(); // plays it again from the start
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
}

void MediaPlayerTest::badServerEndsInError_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("words");
    QTest::newRow("connection refused")
        << QStringLiteral("http://127.0.0.1:%1/x").arg(refusingPort())
        << "Cannot connect to the server";
    QTest::newRow("404") << server->address("/nowhere") << "Not found on the server";
    QTest::newRow("never answers") << server->address("/silent") << "The server stopped answering";
    QTest::newRow("garbage body") << server->address("/garbage") << "Not a playable stream";
    QTest::newRow("not HTTP at all") << server->address("/not-http") << "";
    QTest::newRow("picture beyond 8K")
        << server->address("/huge") << "The picture is too large to show";
}

void MediaPlayerTest::badServerEndsInError() {
    QFETCH(QString, address);
    QFETCH(QString, words);
    Heartbeat heartbeat;
    player->setURL(address);
    QVERIFY2(reaches(*player, State::Error), qPrintable(player->statusText()));
    QVERIFY(!player->statusText().isEmpty());
    // The engine's explanation may follow its failure by a moment; the picture's size may
    // follow the words.
    if (!words.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(player->statusText().startsWith(words),
                                  qPrintable(player->statusText()), 2000);
    // A hang check, not a speed check: the GUI thread kept running its timers.
    QVERIFY2(heartbeat.longestGapMs < 2000, qPrintable(QString::number(heartbeat.longestGapMs)));
}

// A channel starts on one decoding thread, which shows its picture soonest; one larger than
// Full HD is opened once more, with the engine's threads, as soon as its size is known, and
// then plays on.
void MediaPlayerTest::pictureLargerThanFullHdGetsDecodingThreads() {
    for (const QString &path : {QStringLiteral("/channel-a"), QStringLiteral("/quad-hd")}) {
        const int before = server->requestCount(path);
        player->setURL(server->address(path));
        QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
        QTest::qWait(1000);
        QVERIFY2(reaches(*player, State::Playing), qPrintable(path + player->statusText()));
        QCOMPARE(server->requestCount(path) - before, path == "/quad-hd" ? 2 : 1);
    }
}

void MediaPlayerTest::liveChannelComesBackAfterOutage_data() {
    QTest::addColumn<int>("outageMs");
    QTest::newRow("2 s") << 2000;
    QTest::newRow("12 s") << 12000;
}

// A channel that was playing when its server went away plays again soon after the server is
// back, however long it was gone, and says what happens meanwhile.
void MediaPlayerTest::liveChannelComesBackAfterOutage() {
    QFETCH(int, outageMs);
    QStringList shown;
    connect(player, &MediaPlayer::statusChanged, this, [&](const QString &text) { shown << text; });
    // The status line changes within a state ("Buffering 40 %" → "50 %"); the state does not.
    QList<State> states;
    connect(player, &MediaPlayer::stateChanged, this, [&](State state) { states << state; });
    player->setURL(server->address("/channel-b"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    server->setDown(true);
    QVERIFY2(reaches(*player, State::Reconnecting, 20000), qPrintable(shown.join(" | ")));
    QTest::qWait(outageMs);
    const int before = server->requestCount("/channel-b");
    server->setDown(false);
    QVERIFY2(reaches(*player, State::Playing, 15000), qPrintable(shown.join(" | ")));
    QVERIFY(server->requestCount("/channel-b") > before);
    // While it was gone, requests were spaced: a few per second at most.
    QVERIFY2(before <= 2 + outageMs / 200, qPrintable(QString::number(before)));
    for (qsizetype i = 1; i < states.size(); ++i)
        QVERIFY2(states[i] != states[i - 1], qPrintable(shown.join(" | ")));
}

// A channel address may answer with a list naming the stream: the player follows it,
// skipping references it may not open or that fail, and ends in an error when none is left.
void MediaPlayerTest::listLeadsToItsStream_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("plays");
    QTest::newRow("metafile") << "/channel.asx" << true;
    QTest::newRow("metafile naming a metafile") << "/outer.asx" << true;
    QTest::newRow("nothing it may open") << "/empty.asx" << false;
    QTest::newRow("naming itself") << "/loop.asx" << false;
    QTest::newRow("m3u") << "/channel.m3u" << true;
    QTest::newRow("pls") << "/channel.pls" << true;
    QTest::newRow("pls naming itself") << "/loop.pls" << false;
    QTest::newRow("list beyond its size") << "/huge.m3u" << false;
}

void MediaPlayerTest::listLeadsToItsStream() {
    QFETCH(QString, path);
    QFETCH(bool, plays);
    const int before = server->requestCount("/channel-a");
    player->setURL(server->address(path));
    QVERIFY2(reaches(*player, plays ? State::Playing : State::Error),
             qPrintable(player->statusText()));
    QCOMPARE(server->requestCount("/channel-a"), before + (plays ? 1 : 0));
    if (!plays)
        QCOMPARE(player->statusText(), QStringLiteral("Not a playable stream"));
}

namespace {
void serveHls(MediaServer &server, const QString &folder, const QMap<QString, QByteArray> &files) {
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        server.serve(folder + file.key(), MediaServer::Kind::File, file.value(),
                     file.key().endsWith(QLatin1String(".ts")) ? "video/mp2t"
                                                               : "application/vnd.apple.mpegurl");
}

// The HLS programme below /hls/.
void serveHls(MediaServer &server) {
    serveHls(server, QStringLiteral("/hls/"), Fixtures::hlsProgramme());
}

// A longer programme below /ladder/ on a broadcaster's ladder: 0.8, 2.5 and 5 Mbit/s.
void serveLadder(MediaServer &server) {
    constexpr Fixtures::HlsVariant ladder[] = {{240, 800}, {360, 2500}, {540, 5000}};
    serveHls(server, QStringLiteral("/ladder/"),
             Fixtures::hlsProgramme(QStringLiteral("ladder"), ladder, 100));
}

// How long the player was seen not playing, once it had first played, and whether it ever
// said it reconnected.
struct StallLog {
    explicit StallLog(MediaPlayer &player) {
        QObject::connect(&player, &MediaPlayer::stateChanged, &anchor, [this](State state) {
            if (state == State::Reconnecting || state == State::Error)
                lost = true;
            if (state == State::Playing && stalled.isValid()) {
                stalledMs += stalled.elapsed();
                stalled.invalidate();
            } else if (state != State::Playing && !stalled.isValid()) {
                stalled.start();
            }
        });
    }
    qint64 totalMs() const { return stalledMs + (stalled.isValid() ? stalled.elapsed() : 0); }
    QObject anchor;
    QElapsedTimer stalled;
    qint64 stalledMs = 0;
    bool lost = false;
};

int requestsUnder(const MediaServer &server, const QString &prefix) {
    int count = 0;
    for (const QString &path : server.requests())
        count += path.startsWith(prefix) ? 1 : 0;
    return count;
}
} // namespace

// A 3 Mbit/s line carries the 1.5 Mbit/s variant with room, not the 4 Mbit/s one; with
// nothing known of the line the player starts on the lowest, climbs to the middle one as its
// first segments come in, stays there without a wait, and steps up once the line is fast.
void MediaPlayerTest::hlsPlaysTheVariantTheLineCarries() {
    serveHls(*server);
    server->setLineRate(3000000 / 8);
    const int before = requestsUnder(*server, QStringLiteral("/hls/"));
    player->setURL(server->address(QStringLiteral("/hls/master.m3u8")));
    QVERIFY2(reaches(*player, State::Playing),
             qPrintable(player->statusText() + server->requests().join(u' ')));
    StallLog stalls(*player);
    QVERIFY2(QTest::qWaitFor(
                 [&] { return player->statusText().startsWith(QStringLiteral("Playing · 360p")); },
                 15000),
             qPrintable(player->statusText()));
    const int lowest = requestsUnder(*server, QStringLiteral("/hls/180p/"));
    // The climb opens the other variant, whose first segments come in while the picture
    // stands: a moment's wait, no more.
    QVERIFY(!QTest::qWaitFor([&] { return stalls.lost; }, 6000));
    qInfo("limited to 3 Mbit/s: %lld ms without playing, the climb to 360p with it",
          stalls.totalMs());
    QVERIFY2(stalls.totalMs() <= 2000, qPrintable(player->statusText()));
    QVERIFY2(player->state() == State::Playing, qPrintable(player->statusText()));
    QCOMPARE(requestsUnder(*server, QStringLiteral("/hls/720p/")), 0);
    // The variant left may have one request under way as the step completes (its core reads
    // no more once the new one opens, and is let go once that one sounds); any more would be a
    // core that kept reading, or a step back.
    QVERIFY(requestsUnder(*server, QStringLiteral("/hls/180p/")) <= lowest + 1);
    QCOMPARE(server->requestCount(QStringLiteral("/hls/master.m3u8")), 1);
    QCOMPARE(player->statusText(), QStringLiteral("Playing · 360p, line too slow for 720p"));
    const int heard = requestsUnder(*server, QStringLiteral("/hls/")) - before;
    qInfo("limited to 3 Mbit/s: %d requests in 6 s, all of the 360p variant", heard);

    // The step opens the other variant while the last picture stays on screen: watched on
    // the screen, the picture never goes black in between.
    auto *video = player->findChild<PlayerVideo *>();
    QVERIFY(video);
    const double before360p = litShare(video->grabFrame());
    double darkest = before360p;
    int looks = 0;
    const auto watch = [&] {
        darkest = qMin(darkest, litShare(video->grabFrame()));
        ++looks;
    };
    server->setLineRate(0);
    QElapsedTimer lifted;
    lifted.start();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     watch();
                     return requestsUnder(*server, QStringLiteral("/hls/720p/")) > 0;
                 },
                 20000),
             qPrintable(player->statusText()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     watch();
                     return player->state() == State::Playing &&
                            player->statusText() == QStringLiteral("Playing");
                 },
                 10000),
             qPrintable(player->statusText()));
    qInfo("line lifted: 720p after %lld ms", lifted.elapsed());
    QElapsedTimer settled;
    settled.start();
    while (settled.elapsed() < 1000) {
        watch();
        QTest::qWait(20);
    }
    qInfo("picture lit: %.2f before the step, %.2f at its darkest in %d looks over %lld ms",
          before360p, darkest, looks, lifted.elapsed());
    QVERIFY2(before360p > 0.3 && darkest > before360p / 2,
             qPrintable(QStringLiteral("%1 → %2").arg(before360p).arg(darkest)));
}

// A 0.8/2.5/5 Mbit/s ladder behind a 1.2 Mbit/s line: the player starts on the lowest, which
// the line carries, plays it without a stall worth the name and never shows a reconnection;
// once the line is fast it is on the best within seconds.
void MediaPlayerTest::hlsLadderOnASlowLineDoesNotStall() {
    serveLadder(*server);
    server->setLineRate(1200000 / 8);
    QElapsedTimer clock;
    clock.start();
    // A host of its own: what the line carried for the tests before is remembered for theirs.
    player->setURL(server->address(QStringLiteral("/ladder/master.m3u8"))
                       .replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    const qint64 firstPicture = clock.elapsed();
    StallLog stalls(*player);
    QElapsedTimer capped;
    capped.start();
    QStringList said{player->statusText()};
    QObject::connect(player, &MediaPlayer::statusChanged, &stalls.anchor,
                     [&](const QString &text) { said << text; });
    QVERIFY(!QTest::qWaitFor([&] { return stalls.lost; }, 60000));
    qInfo("1.2 Mbit/s: first picture after %lld ms, then %lld ms without playing in 60 s; "
          "requests of 360p %d, of 540p %d",
          firstPicture, stalls.totalMs(), requestsUnder(*server, QStringLiteral("/ladder/360p/")),
          requestsUnder(*server, QStringLiteral("/ladder/540p/")));
    QVERIFY2(stalls.totalMs() <= 2000, qPrintable(said.join(QStringLiteral(" | "))));
    QVERIFY2(!stalls.lost, qPrintable(said.join(QStringLiteral(" | "))));
    QVERIFY2(player->statusText().startsWith(QStringLiteral("Playing · 240p")),
             qPrintable(player->statusText()));

    server->setLineRate(0);
    QElapsedTimer lifted;
    lifted.start();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return requestsUnder(*server, QStringLiteral("/ladder/540p/")) > 0 &&
                            player->state() == State::Playing &&
                            player->statusText() == QStringLiteral("Playing");
                 },
                 15000),
             qPrintable(said.join(QStringLiteral(" | "))));
    qInfo("line lifted: the best after %lld ms", lifted.elapsed());
    QVERIFY(!stalls.lost);
}

// A 1 Mbit/s line carries only the 400 kbit/s variant: whichever the player is on, it
// waits for the line, and steps down to that one.
void MediaPlayerTest::hlsStepsDownOnASlowLine() {
    serveHls(*server);
    server->setLineRate(1000000 / 8);
    const int before = requestsUnder(*server, QStringLiteral("/hls/180p/"));
    QElapsedTimer clock;
    clock.start();
    player->setURL(server->address(QStringLiteral("/hls/master.m3u8")));
    QStringList seen;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     if (seen.isEmpty() || seen.last() != player->statusText())
                         seen << player->statusText();
                     return requestsUnder(*server, QStringLiteral("/hls/180p/")) > before;
                 },
                 40000),
             qPrintable(seen.join(QStringLiteral(" | "))));
    qInfo("stepped down after %lld ms: %s", clock.elapsed(),
          qPrintable(seen.join(QStringLiteral(" | "))));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return player->statusText() ==
                            QStringLiteral("Playing · 180p, line too slow for 720p");
                 },
                 10000),
             qPrintable(player->statusText()));
}

// A channel's address names no format: a master served there is known by its content alone.
// The engine refuses it, the player reads it and the engine gets one variant, as for a
// ".m3u8"; the next open of the channel reads it first.
void MediaPlayerTest::hlsMasterByItsContentAloneIsReadByThePlayer() {
    serveHls(*server);
    server->serve(QStringLiteral("/hls/channel"), MediaServer::Kind::File,
                  Fixtures::hlsProgramme().value(QStringLiteral("master.m3u8")),
                  "application/octet-stream");
    server->setLineRate(3000000 / 8);
    const QStringList variants{"/hls/180p/", "/hls/360p/", "/hls/720p/"};
    QList<int> before;
    for (const QString &variant : variants)
        before << requestsUnder(*server, variant);
    // The engine reads the start twice before it refuses (its probe, then its HLS reader's
    // own open), the player once; the second time only the player reads it.
    for (const int expected : {3, 4}) { // as a channel button opens it: stop, address, play
        player->controls()->stop();
        player->setURL(server->address(QStringLiteral("/hls/channel")));
        player->controls()->play();
        QVERIFY2(reaches(*player, State::Playing),
                 qPrintable(player->statusText() + server->requests().join(u' ')));
        QTest::qWait(2000);
        QCOMPARE(server->requestCount(QStringLiteral("/hls/channel")), expected);
    }
    int fetched = 0;
    for (int i = 0; i < variants.size(); ++i)
        fetched += requestsUnder(*server, variants[i]) > before[i] ? 1 : 0;
    QVERIFY2(fetched == 1, qPrintable(server->requests().join(u' ')));
}

// The engine, given a master, reads every variant it names; the player reads the master
// itself and tries its first variants, each once, when none of them opens. Wherever it is.
void MediaPlayerTest::hlsMasterOfTenThousandVariantsStaysBounded_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("named a playlist")
        << "/hostile/master.m3u8" << QByteArray("application/vnd.apple.mpegurl");
    QTest::newRow("at a channel's address")
        << "/hostile/channel" << QByteArray("application/octet-stream");
}

void MediaPlayerTest::hlsMasterOfTenThousandVariantsStaysBounded() {
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QByteArray master = "#EXTM3U\n";
    for (int i = 0; i < 10000; ++i)
        master += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(100000 + i) + "\n/hostile/v" +
                  QByteArray::number(i) + ".m3u8\n";
    server->serve(path, MediaServer::Kind::File, master, type);
    const int before = requestsUnder(*server, QStringLiteral("/hostile/"));
    player->setURL(server->address(path));
    QVERIFY2(reaches(*player, State::Error), qPrintable(player->statusText()));
    QTest::qWait(500); // anything still on its way
    const int requests = requestsUnder(*server, QStringLiteral("/hostile/")) - before;
    qInfo("10,000 variants: %d requests, then \"%s\"", requests, qPrintable(player->statusText()));
    // the master read by the engine up to its refusal and by the player, then each variant
    QVERIFY2(requests <= 3 + hls::maxVariants, qPrintable(server->requests().join(u' ')));
}

// The picture is shown at its own size so that no scaling blurs the lines; the same channel
// sent progressive is the measure of what a clean picture scores.
void MediaPlayerTest::interlacedChannelShowsNoCombs() {
    window->resize(760, 700);
    auto *video = player->findChild<PlayerVideo *>();
    QVERIFY(video);
    double score[2] = {0, 0};
    for (const bool interlaced : {false, true}) {
        const QString path = interlaced ? "/sd-576i" : "/sd-576p";
        server->serve(path, MediaServer::Kind::Live, Fixtures::sdTs(interlaced), "video/mp2t",
                      600 * 1000);
        player->setURL(server->address(path));
        QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
        QTest::qWait(1500);
        double worst = 0;
        for (int i = 0; i < 5; ++i, QTest::qWait(200))
            worst = qMax(worst, combing(video->grabFrame()));
        score[interlaced] = worst;
    }
    // Measured: 0.56 against 0.59 deinterlaced, 0.70 against 0.59 as sent.
    QVERIFY2(score[1] < score[0] * 1.08,
             qPrintable(QStringLiteral("576i %1 against 576p %2").arg(score[1]).arg(score[0])));
}

// Under an Italian locale a channel starts with its Italian sound; "#" goes on to the next
// (English), "j" through the subtitles, which start off although the film marks one default.
void MediaPlayerTest::soundAndSubtitlesAreTheViewersChoice() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    window.reset();
    init(); // a player whose engine knows the program's language
    QLocale::setDefault(before);
    server->serve("/two-languages", MediaServer::Kind::Live, Fixtures::twoLanguagesTs(),
                  "video/mp2t", Fixtures::liveBytesPerSecond * 2);
    server->serve("/film.mkv", MediaServer::Kind::File, Fixtures::filmWithSubtitlesMkv(),
                  "video/x-matroska");
    QSignalSpy said(player, &MediaPlayer::statusChanged);
    const auto press = [&](char key) {
        said.clear();
        QTest::keyClick(window.get(), key);
        return said.isEmpty() ? QString() : said.last().first().toString();
    };
    player->setURL(server->address("/two-languages"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QCOMPARE(press('#'), QStringLiteral("Audio: English"));
    QCOMPARE(press('#'), QStringLiteral("Audio: Italiano"));

    player->setURL(server->address("/film.mkv"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QCOMPARE(press('j'), QStringLiteral("Subtitles: Italiano"));
    QCOMPARE(press('j'), QStringLiteral("Subtitles: English"));
    QCOMPARE(press('v'), QStringLiteral("Subtitles off"));
    QCOMPARE(player->state(), State::Playing);
}

namespace {
// The integrated loudness of the file's sound, as ffmpeg's meter reads it.
double loudnessOf(const QByteArray &media) {
    QTemporaryFile file;
    file.open();
    file.write(media);
    file.flush();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-nostats", "-i", file.fileName(), "-vn", "-af",
                            "ebur128", "-f", "null", "-"});
    ffmpeg.waitForFinished(60000);
    const QString summary = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    QRegularExpressionMatchIterator all = integrated.globalMatch(summary);
    double last = 0;
    while (all.hasNext())
        last = all.next().captured(1).toDouble();
    return last;
}

// The gain beneath the viewer's volume, as the engine was last told it (its log).
double levellingIn(const QString &logPath, int volumePercent) {
    QFile log(logPath);
    log.open(QIODevice::ReadOnly);
    const QRegularExpression set(QStringLiteral("Set property: volume=([0-9.]+)"));
    double volume = 0;
    for (const QString &line : QString::fromUtf8(log.readAll()).split('\n'))
        if (const auto match = set.match(line); match.hasMatch())
            volume = match.captured(1).toDouble();
    const double amplitude = std::pow(volume / 100, 3);
    return 20 * std::log10(amplitude / std::pow(volumePercent / 100.0, 5.0 / 3.0));
}
} // namespace

// Two channels 20 LU apart come out within 2 LU of each other after a few seconds each.
void MediaPlayerTest::channelsMasteredApartSoundAlike() {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("engine.log"));
    qputenv("ZERUD_LOG", logPath.toLocal8Bit());
    window.reset();
    init();
    qunsetenv("ZERUD_LOG");
    QList<double> heard;
    for (const int decibels : {15, -5}) {
        const QByteArray media = Fixtures::loudnessTs(decibels);
        const QString path = QStringLiteral("/loudness%1").arg(decibels);
        server->serve(path, MediaServer::Kind::Live, media, "video/mp2t",
                      Fixtures::liveBytesPerSecond * 4);
        player->setURL(server->address(path));
        QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
        QTest::qWait(9000);
        heard << loudnessOf(media) + levellingIn(logPath, player->volume());
    }
    qInfo("heard at %.1f and %.1f LUFS", heard[0], heard[1]);
    QVERIFY2(std::abs(heard[0] - heard[1]) <= 2,
             qPrintable(QStringLiteral("%1 and %2 LUFS").arg(heard[0]).arg(heard[1])));
}

// A quiet channel raised as far as the levelling goes turns to full scale: within a moment the
// gain the engine was told keeps the loudest sample 1 dB below full scale.
void MediaPlayerTest::fullScaleAfterQuietIsCutAtOnce() {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("engine.log"));
    qputenv("ZERUD_LOG", logPath.toLocal8Bit());
    window.reset();
    init();
    qunsetenv("ZERUD_LOG");
    server->serve("/quiet-then-loud", MediaServer::Kind::File, Fixtures::quietThenFullScaleTs(),
                  "video/mp2t");
    player->setURL(server->address("/quiet-then-loud"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QVERIFY(QTest::qWaitFor([&] { return player->position() >= 9.5; }, 20000));
    const double raised = levellingIn(logPath, player->volume());
    QVERIFY(QTest::qWaitFor([&] { return player->position() >= 11; }, 5000));
    const double loud = levellingIn(logPath, player->volume());
    qInfo("gain %.1f dB over the quiet tone, %.1f dB a second into full scale", raised, loud);
    QVERIFY2(raised > 6, qPrintable(QString::number(raised)));
    QVERIFY2(loud <= -0.9, qPrintable(QString::number(loud)));
}

void MediaPlayerTest::refusedOperationsRaiseControlError() {
    const QString local = QStringLiteral("file:///etc/passwd");
    QVERIFY_THROWS_EXCEPTION(ControlError, player->setURL(local));
    QCOMPARE(player->URL(), local);
    QCOMPARE(player->state(), State::Error);
    QVERIFY(!player->statusText().isEmpty());
    QVERIFY_THROWS_EXCEPTION(ControlError, player->controls()->play());

    std::unique_ptr<PlayerControls> orphan = player->controls();
    window.reset();
    QVERIFY_THROWS_EXCEPTION(ControlError, orphan->play());
}

void MediaPlayerTest::fullScreenAndBackKeepsPlaceAndPlayback() {
    player->setURL(server->address("/channel-a"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QWidget *parent = player->parentWidget();
    auto *column = static_cast<QVBoxLayout *>(parent->layout());
    const int index = column->indexOf(player);

    const int requests = server->requestCount("/channel-a");

    player->setFullScreen(true);
    QVERIFY(player->fullScreen());
    QVERIFY(player->isWindow());
    QTRY_VERIFY(player->isFullScreen());
    QTest::qWait(500);
    // A live stream played from its live edge may run dry for a moment while the window
    // changes; it must carry on, not end or reopen.
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));

    player->setFocus();
    QTest::keyClick(player, Qt::Key_Escape);
    QVERIFY(!player->fullScreen());
    QCOMPARE(player->parentWidget(), parent);
    QCOMPARE(column->indexOf(player), index);
    QCOMPARE(column->stretch(index), 1);
    QTRY_VERIFY(player->isVisible());
    QTest::qWait(500);
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    QCOMPARE(server->requestCount("/channel-a"), requests);

    // Closing the window while the player is out in full screen takes the player along.
    QPointer<MediaPlayer> outside = player;
    player->setFullScreen(true);
    window.reset();
    QVERIFY(outside.isNull());
}

void MediaPlayerTest::fullScreenWithoutVisibleParentDoesNotCrash() {
    window->hide();
    try {
        player->setFullScreen(true);
    } catch (const ControlError &) {
    }
    QVERIFY(!player->fullScreen());

    MediaPlayer loose;
    loose.show();
    QVERIFY(QTest::qWaitForWindowExposed(&loose));
    loose.setFullScreen(true);
    QTRY_VERIFY(loose.isFullScreen());
    loose.setFullScreen(false);
    QTRY_VERIFY(!loose.isFullScreen());
    QVERIFY(loose.isWindow());
}

// A keyboard user reaches the bar in full screen with Tab, also once it has gone to rest, and
// it stays while the focus is in it: hidden, it would take the focus away.
void MediaPlayerTest::fullScreenBarStaysWhileTheKeyboardIsInIt() {
    auto *bar = player->findChild<PlayerBar *>();
    QVERIFY(bar);
    const auto focusInBar = [this, bar] {
        const QWidget *focused = player->window()->focusWidget();
        return focused && bar->isAncestorOf(focused);
    };
    player->setFullScreen(true);
    QTRY_VERIFY(player->isFullScreen());
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 3 * FullScreenIdle::restMs);
    QTest::keyClick(player, Qt::Key_Tab);
    QVERIFY(bar->isVisible());
    QVERIFY(focusInBar());
    QTest::qWait(FullScreenIdle::restMs + 500);
    QVERIFY(bar->isVisible());
    QVERIFY(focusInBar());
    // Back on the picture, the bar rests again.
    player->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 3 * FullScreenIdle::restMs);
    player->setFullScreen(false);
    QVERIFY(bar->isVisible());
}

// In full screen the picture takes the whole screen at once and the bar is drawn over its
// foot: the screen there shows the bar as the bar itself paints, with its state as it changes.
void MediaPlayerTest::fullScreenPictureLiesUnderTheBar() {
    player->setURL(server->address("/channel-a"));
    QVERIFY2(reaches(*player, State::Playing), qPrintable(player->statusText()));
    auto *bar = player->findChild<PlayerBar *>();
    auto *video = player->findChild<PlayerVideo *>();
    const auto barOnScreen = [&] {
        const QImage painted = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage frame = video->grabFrame().convertToFormat(QImage::Format_RGB32);
        const QRect place(video->mapFrom(player, bar->pos()), bar->size());
        const QImage shown = frame.copy(place.intersected(frame.rect()));
        if (shown.size() != painted.size())
            return false;
        qint64 same = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = painted.pixel(x, y);
                same += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) +
                            qAbs(qBlue(a) - qBlue(b)) <
                        24;
            }
        return same > 0.998 * shown.width() * shown.height(); // a changed icon is 0.7 %
    };
    player->setFullScreen(true);
    QTRY_VERIFY(player->isFullScreen());
    QTRY_COMPARE(video->geometry(), player->rect());
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->geometry().bottom(), player->rect().bottom());
    QVERIFY2(QTest::qWaitFor(barOnScreen, 5000), "the bar is not drawn over the picture");
    player->setMute(true); // a new state of the bar shows over the picture too
    QVERIFY2(QTest::qWaitFor(barOnScreen, 5000), "the bar's new state is not drawn");
    player->setFullScreen(false);
    QTRY_VERIFY(!player->isFullScreen());
    // Back in the window, the bar is below the picture again.
    QTRY_COMPARE(video->geometry().bottom() + 1, bar->geometry().top());
}

void MediaPlayerTest::destroyingWhileOpeningDoesNotHang() {
    player->setURL(server->address("/silent"));
    QVERIFY(reaches(*player, State::Opening));
    QTest::qWait(500);
    QElapsedTimer clock;
    clock.start();
    window.reset();
    // A hang check, not a speed check: the network timeout alone is 10 s.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
}

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv needs it, and QApplication has just changed it
    MediaPlayerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediaplayer.moc"
