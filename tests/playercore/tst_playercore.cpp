// The player's own rules against a scripted engine: which engine event belongs to which open,
// when a live stream is rescued or reopened, how far lists naming streams may lead, and
// what the player shows meanwhile. No libmpv, no display; each case runs in milliseconds.

#include "common/retry.h"
#include "fakeengine.h"
#include "player/core/playbackstate.h"
#include "player/core/playercore.h"
#include "player/core/sleeptimer.h"
#include "player/core/streamlane.h"
#include "player/core/volumecurve.h"

#include <QtTest>
#include <cmath>
#include <memory>

using namespace player;

Q_DECLARE_METATYPE(QList<streamlist::Reference>)
Q_DECLARE_METATYPE(QList<bool>)

namespace {

const QString channel = QStringLiteral("http://streams.test/VEZI");
const QString film = QStringLiteral("http://streams.test/DERORUROTVONDEMAND/Film%20Uno");
} // namespace

class PlayerCoreTest : public QObject {
    Q_OBJECT

private slots:
    // The sleep timer: full loudness until the fade, then evenly down to silence, one end,
    // and back to full once off; a new choice starts it afresh, "off" ends it without a stop.
    void sleepTimerFadesThenEndsOnce() {
        using namespace std::chrono_literals;
        SleepTimer sleep(nullptr, 300ms);
        QSignalSpy ended(&sleep, &SleepTimer::ended);
        QList<double> heard;
        connect(&sleep, &SleepTimer::loudnessChanged, this, [&](double l) { heard << l; });
        QCOMPARE(sleep.loudness(), 1.0);
        QVERIFY(sleep.leftText().isEmpty());

        sleep.start(90min);
        QCOMPARE(sleep.leftText(), "in 90 min");
        QCOMPARE(sleep.loudness(), 1.0);
        sleep.start(45s); // a new choice replaces the old
        QCOMPARE(sleep.leftText(), "in 0:45");
        sleep.cancel();
        QVERIFY(!sleep.isOn());
        QVERIFY(sleep.leftText().isEmpty());
        QTest::qWait(50);
        QCOMPARE(ended.size(), 0);
        QVERIFY(heard.isEmpty());

        sleep.start(600ms);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QVERIFY(!sleep.isOn());
        QCOMPARE(sleep.loudness(), 1.0);
        QVERIFY(heard.size() >= 2);
        QCOMPARE(heard.last(), 0.0);
        for (qsizetype i = 1; i < heard.size(); ++i)
            QVERIFY(heard[i] < heard[i - 1]); // only ever quieter
        QVERIFY(heard.first() < 1.0);
        QTest::qWait(400);
        QCOMPARE(ended.size(), 1);
    }

    void init();
    void cleanup();

    void describesWhatTheEngineReports_data();
    void describesWhatTheEngineReports();
    void wordsFailuresForListeners_data();
    void wordsFailuresForListeners();
    void retryPausesGrowWithinBounds_data();
    void retryPausesGrowWithinBounds();

    void urlPutAndPlayInOneTurnLoadOnce();
    void refusedAddressNeverReachesEngine_data();
    void refusedAddressNeverReachesEngine();
    void addressBeyondTheLengthLimitIsRefused_data();
    void addressBeyondTheLengthLimitIsRefused();
    void supersededReplyBelongsToNobody();
    void previousEntryEndingLateIsIgnored();
    void replyWithoutEntryTakesNextStart();
    void stopDuringOpenOutlivesLateEvents();
    void openWatchdogGivesUp();
    void waitsForVideoBeforeOpening();
    void liveStreamStuckBufferingIsRescued_data();
    void liveStreamStuckBufferingIsRescued();
    void cacheIsWaitedForOnceLiveStreamSettled_data();
    void cacheIsWaitedForOnceLiveStreamSettled();
    void laneKeepsTheChannelOffThisMachine_data();
    void laneKeepsTheChannelOffThisMachine();
    void referenceOutOfTheLaneIsSkipped();
    void slowOpenOfAWindowsMediaServerGoesToItsProtocol();
    void listChainIsFollowedWithinDepth_data();
    void listChainIsFollowedWithinDepth();
    void listOfAnEarlierOpenIsForgotten_data();
    void listOfAnEarlierOpenIsForgotten();
    void playlistStateFollowsThePlayingEntry_data();
    void playlistStateFollowsThePlayingEntry();
    void listTheEngineTakesUpIsNotFollowed();
    void broadcastReferencesRollOver_data();
    void broadcastReferencesRollOver();
    void windowsMediaServerIsRememberedForTheRun();
    void lostLiveChannelIsReopened_data();
    void lostLiveChannelIsReopened();
    void streamOfKnownSizeEndsAtItsEnd_data();
    void streamOfKnownSizeEndsAtItsEnd();
    void unplayableStreamIsNotReopened_data();
    void unplayableStreamIsNotReopened();
    void reconnectPausesGrowAndStopEndsThem();
    void filmResumesAtItsPosition();
    void largePictureGetsDecodingThreads_data();
    void largePictureGetsDecodingThreads();
    void filmEndingAtItsEndIsNotReopened_data();
    void filmEndingAtItsEndIsNotReopened();
    void filmIsKnownWhenItsLengthComesAfterItsPicture_data();
    void filmIsKnownWhenItsLengthComesAfterItsPicture();
    void broadcastWhoseLengthGrowsIsLive();
    void interlacedPicturesAloneAreDeinterlaced_data();
    void interlacedPicturesAloneAreDeinterlaced();
    void volumeIsHeardInEvenSteps_data();
    void volumeIsHeardInEvenSteps();
    void tracksAreNamedAsTheirLanguage_data();
    void tracksAreNamedAsTheirLanguage();
    void trackChoiceHoldsForTheChannel();
    void levellingMovesSlowlyWithinLimits_data();
    void levellingMovesSlowlyWithinLimits();
    void levellingDropsAtOnceForALouderSample();
    void levellingIsRememberedPerChannel();
    void streamThatNeverPlayedIsNotRetried();
    void stalledPlaybackCountsAsLost();
    void progressIsWhatTheStreamCanShow_data();
    void progressIsWhatTheStreamCanShow();
    void seekingIsForFilmsOnly();
    void progressSignalCarriesTheNewPosition();
    void oversizedPictureIsRefused_data();
    void oversizedPictureIsRefused();
    void streamIsAnalysedUntilItNamesItsStreams_data();
    void streamIsAnalysedUntilItNamesItsStreams();
    void hardwareDecodingIsTheViewersSwitch();

private:
    void playChannel(const QString &address = channel, bool film = false);

    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<FakeStreamLists> streamLists;
    std::unique_ptr<PlayerCore> core;
};

void PlayerCoreTest::init() {
    engine = std::make_unique<FakeEngine>();
    streamLists = std::make_unique<FakeStreamLists>();
    core = coreOn(*engine, *streamLists, quickLimits());
}

void PlayerCoreTest::cleanup() {
    core.reset();
    streamLists.reset();
    engine.reset();
}

void PlayerCoreTest::playChannel(const QString &address, bool isFilm) {
    core->setAddress(address);
    core->play();
    engine->playLastLoadAs(engine->loads.size(), isFilm);
}

void PlayerCoreTest::describesWhatTheEngineReports_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("waitingForCache");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    const auto row = [](const char *name, Stage stage, bool paused, bool cache, QString title,
                        State state, QString text) {
        QTest::newRow(name) << int(stage) << paused << cache << title << int(state) << text;
    };
    row("nothing chosen", Stage::Idle, false, false, {}, State::Idle, {});
    row("stopped", Stage::Stopped, false, false, {}, State::Stopped, "Stopped");
    row("opening", Stage::Opening, false, false, {}, State::Opening, "Opening…");
    row("paused before the first picture", Stage::Opening, true, false, {}, State::Paused,
        "Paused");
    row("playing", Stage::Started, false, false, {}, State::Playing, "Playing");
    row("playing a radio's title", Stage::Started, false, false, "Song", State::Playing,
        "Playing — Song");
    row("a radio's title reversing what follows", Stage::Started, false, false, "Song\u202E 1",
        State::Playing, "Playing — Song 1");
    row("a radio's title in Hebrew", Stage::Started, false, false, "\u05E9\u05D9\u05E8 1",
        State::Playing, "Playing — \u2068\u05E9\u05D9\u05E8 1\u2069");
    row("a radio's title of three lines", Stage::Started, false, false, "A\r\nB\nC", State::Playing,
        "Playing — ABC");
    row("waiting for the cache", Stage::Started, false, true, {}, State::Buffering,
        "Buffering 40 %");
    row("paused while waiting", Stage::Started, true, true, {}, State::Paused, "Paused");
    row("ended", Stage::Ended, false, false, {}, State::Ended, "Ended");
    row("failed", Stage::Failed, false, false, {}, State::Error, "Not found on the server");
    row("reconnecting", Stage::Reconnecting, false, false, {}, State::Reconnecting,
        "Reconnecting… (Not found on the server)");
}

void PlayerCoreTest::describesWhatTheEngineReports() {
    QFETCH(int, stage);
    QFETCH(bool, paused);
    QFETCH(bool, waitingForCache);
    QFETCH(QString, title);
    QFETCH(int, state);
    QFETCH(QString, text);
    Report report;
    report.stage = Stage(stage);
    report.paused = paused;
    report.pausedForCache = waitingForCache;
    report.cachePercent = 40;
    report.reason = QStringLiteral("Not found on the server");
    report.title = title;
    const Shown shown = describe(report);
    QCOMPARE(int(shown.state), state);
    QCOMPARE(shown.text, text);
}

void PlayerCoreTest::wordsFailuresForListeners_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("words");
    const int loading = int(Failure::LoadingFailed);
    QTest::newRow("refused connection")
        << loading << QStringList{"ffmpeg: tcp: Connection to tcp://h:1 failed: Connection refused"}
        << "Cannot connect to the server";
    QTest::newRow("unknown host") << loading
                                  << QStringList{"ffmpeg: tcp: Failed to resolve hostname x"}
                                  << "Cannot connect to the server";
    QTest::newRow("404") << loading << QStringList{"ffmpeg: http: HTTP error 404 Not Found"}
                         << "Not found on the server";
    QTest::newRow("403") << loading << QStringList{"ffmpeg: http: HTTP error 403 Forbidden"}
                         << "Access refused by the server";
    QTest::newRow("503") << loading
                         << QStringList{"ffmpeg: http: HTTP error 503 Service Unavailable"}
                         << "The server refused the stream (HTTP 503)";
    QTest::newRow("silent server")
        << loading << QStringList{"stream: Connection timed out"} << "The server stopped answering";
    QTest::newRow("garbage") << int(Failure::UnknownFormat) << QStringList{}
                             << "Not a playable stream";
    QTest::newRow("RTSP server not reached: an unknown format to the engine")
        << int(Failure::UnknownFormat)
        << QStringList{"lavf: Found 'rtsp' at score=100 size=0 (forced).",
                       "ffmpeg: tcp: Connection to tcp://h:554?timeout=0 failed: Connection "
                       "refused",
                       "lavf: avformat_open_input() failed"}
        << "Cannot connect to the server";
    QTest::newRow("404 among other lines")
        << loading
        << QStringList{"ffmpeg: Opening http://h/x", "ffmpeg: http: HTTP error 404 Not Found",
                       "stream: Failed to open http://h/x.", "cplayer: Opening failed"}
        << "Not found on the server";
    QTest::newRow("nothing said") << loading << QStringList{} << "Cannot open the stream";
    QTest::newRow("picture too large")
        << int(Failure::NothingToPlay)
        << QStringList{"ffmpeg: IMGUTILS: Picture size 8192x8192 exceeds specified max pixel "
                       "count 33177600, see the documentation if you wish to increase it"}
        << "The picture is too large to show";
}

void PlayerCoreTest::wordsFailuresForListeners() {
    QFETCH(int, failure);
    QFETCH(QStringList, log);
    QFETCH(QString, words);
    QCOMPARE(failureReason(Failure(failure), log), words);
}

void PlayerCoreTest::retryPausesGrowWithinBounds_data() {
    QTest::addColumn<int>("attempt");
    QTest::addColumn<double>("random");
    QTest::addColumn<int>("expected");
    QTest::newRow("first, least") << 0 << 0.0 << 200;
    QTest::newRow("first, most") << 0 << 0.999999 << 299;
    QTest::newRow("second") << 1 << 0.5 << 500;
    QTest::newRow("fourth") << 3 << 0.5 << 2000;
    QTest::newRow("capped") << 4 << 0.5 << 4000;
    QTest::newRow("capped for good") << 1000 << 0.5 << 4000;
    QTest::newRow("capped, most") << 50 << 0.999999 << 4799;
}

void PlayerCoreTest::retryPausesGrowWithinBounds() {
    QFETCH(int, attempt);
    QFETCH(double, random);
    QFETCH(int, expected);
    QCOMPARE(retry::delayMs(attempt, random, 250, 4000), expected);
}

void PlayerCoreTest::urlPutAndPlayInOneTurnLoadOnce() {
    core->setAddress(channel);
    core->play();
    QTest::qWait(20);
    QCOMPARE(engine->countOf("load"), 1);
    QCOMPARE(core->shown().state, State::Opening);

    core->setAddress(film); // started automatically, on the next turn
    QCOMPARE(engine->countOf("load"), 1);
    QTRY_COMPARE(engine->countOf("load"), 2);
    QCOMPARE(engine->loads.last().address, film.toLatin1());
}

void PlayerCoreTest::refusedAddressNeverReachesEngine_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("other scheme") << "rtmp://h/x";
    QTest::newRow("no host") << "http:///x";
    QTest::newRow("words") << "not an address";
}

void PlayerCoreTest::refusedAddressNeverReachesEngine() {
    QFETCH(QString, address);
    QVERIFY(!core->setAddress(address).ok);
    QCOMPARE(core->shown().state, State::Error);
    QVERIFY(!core->play().ok);
    QTest::qWait(10);
    QCOMPARE(engine->countOf("load"), 0);
    QCOMPARE(core->address(), address);
}

// Switching while the first open is under way: the first load's reply, start and failure
// belong to nobody, and must not show as the new channel's state.
void PlayerCoreTest::addressBeyondTheLengthLimitIsRefused_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("opened");
    QTest::newRow("at the limit") << player::maxAddressLength << true;
    QTest::newRow("one more") << player::maxAddressLength + 1 << false;
    QTest::newRow("a megabyte") << (1 << 20) << false;
}

// A film name of kilobytes makes an address no server should be sent: the status line says
// why, in a few words, and nothing is loaded.
void PlayerCoreTest::addressBeyondTheLengthLimitIsRefused() {
    QFETCH(int, length);
    QFETCH(bool, opened);
    const QString start = "http://127.0.0.1:8711/DERORUROTVONDEMAND/";
    const QString address = start + QString(length - start.size(), u'a');
    QCOMPARE(core->setAddress(address).ok, opened);
    QTest::qWait(10);
    QCOMPARE(engine->countOf("load"), opened ? 1 : 0);
    if (!opened) {
        QCOMPARE(core->shown().state, State::Error);
        QCOMPARE(core->shown().text,
                 QString("The address is too long (%L1 characters)").arg(length));
    }
}

void PlayerCoreTest::supersededReplyBelongsToNobody() {
    core->setAddress(channel);
    core->play();
    const quint64 first = engine->loads.last().tag;
    core->setAddress(film);
    core->play();
    const quint64 second = engine->loads.last().tag;
    QVERIFY(first != second);

    engine->reply(first, 1);
    engine->fileStarted(1);
    engine->fileEnded(1, EndReason::Error, Failure::LoadingFailed);
    QCOMPARE(core->shown().state, State::Opening);
    engine->playbackRestarted(); // of entry 1, before its end; not ours either
    QCOMPARE(core->shown().state, State::Opening);

    engine->reply(second, 2);
    engine->fileStarted(2);
    engine->playbackRestarted();
    QCOMPARE(core->shown().state, State::Playing);
}

// The engine reports the end of the entry a new load replaced after the new one is queued.
void PlayerCoreTest::previousEntryEndingLateIsIgnored() {
    playChannel();
    QCOMPARE(core->shown().state, State::Playing);
    core->setAddress(film);
    core->play();
    engine->reply(engine->loads.last().tag, 2);
    engine->fileEnded(1, EndReason::Stop);
    engine->fileEnded(1, EndReason::Eof);
    QCOMPARE(core->shown().state, State::Opening);
    engine->fileStarted(2);
    engine->playbackRestarted();
    QCOMPARE(core->shown().state, State::Playing);
    engine->fileEnded(1, EndReason::Error, Failure::LoadingFailed);
    QCOMPARE(core->shown().state, State::Playing);
}

void PlayerCoreTest::replyWithoutEntryTakesNextStart() {
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, -1);
    engine->fileStarted(7);
    engine->playbackRestarted();
    QCOMPARE(core->shown().state, State::Playing);
    engine->fileEnded(7, EndReason::Error, Failure::LoadingFailed);
    QVERIFY(core->shown().state != State::Playing);
}

void PlayerCoreTest::stopDuringOpenOutlivesLateEvents() {
    core->setAddress(channel);
    core->play();
    const quint64 tag = engine->loads.last().tag;
    QVERIFY(core->stop().ok);
    QCOMPARE(core->shown().state, State::Stopped);
    engine->reply(tag, 1);
    engine->fileStarted(1);
    engine->playbackRestarted();
    engine->fileEnded(1, EndReason::Error, Failure::LoadingFailed);
    QTest::qWait(quickLimits().openMs + 50); // the watchdog of the stopped open stays quiet
    QCOMPARE(core->shown().state, State::Stopped);
    QCOMPARE(engine->countOf("load"), 1);
    QCOMPARE(engine->requests.last(), QStringLiteral("stop"));
}

void PlayerCoreTest::openWatchdogGivesUp() {
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    QTRY_COMPARE_WITH_TIMEOUT(core->shown().state, State::Error, 2000);
    QCOMPARE(core->shown().text, QStringLiteral("The server stopped answering"));
    QCOMPARE(engine->requests.last(), QStringLiteral("stop"));
}

void PlayerCoreTest::waitsForVideoBeforeOpening() {
    PlayerCore fresh(*engine, *streamLists, quickLimits());
    fresh.setAddress(channel);
    QTest::qWait(20);
    QCOMPARE(fresh.shown().state, State::Opening);
    QCOMPARE(engine->countOf("load"), 0);
    fresh.setCanOpen(true);
    QCOMPARE(engine->countOf("load"), 1);
    fresh.play(); // already opening: no second connection
    QCOMPARE(engine->countOf("load"), 1);
}

void PlayerCoreTest::liveStreamStuckBufferingIsRescued_data() {
    QTest::addColumn<bool>("film");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("rescued");
    QTest::newRow("live, stuck") << false << 150 << true;
    QTest::newRow("live, a short wait") << false << 20 << false;
    QTest::newRow("film, stuck") << true << 150 << false;
}

void PlayerCoreTest::liveStreamStuckBufferingIsRescued() {
    QFETCH(bool, film);
    QFETCH(int, waitMs);
    QFETCH(bool, rescued);
    playChannel(channel, film);
    engine->report(Observed::WaitingForCache, true);
    QCOMPARE(core->shown().state, State::Buffering);
    QTest::qWait(waitMs);
    engine->report(Observed::WaitingForCache, false);
    QTest::qWait(100);
    QCOMPARE(engine->countOf("play without waiting for cache"), rescued ? 1 : 0);
}

// A live stream's first moments play through a dry cache; a film waits for its cache from
// its first picture on, and an attempt that has ended asks nothing more of the engine.
void PlayerCoreTest::cacheIsWaitedForOnceLiveStreamSettled_data() {
    QTest::addColumn<bool>("film");
    QTest::addColumn<bool>("stopped"); // stopped just after its first picture
    QTest::addColumn<int>("atFirstPicture");
    QTest::addColumn<int>("settled");
    QTest::newRow("live") << false << false << 0 << 1;
    QTest::newRow("live, stopped at once") << false << true << 0 << 0;
    QTest::newRow("film") << true << false << 1 << 1;
}

void PlayerCoreTest::cacheIsWaitedForOnceLiveStreamSettled() {
    QFETCH(bool, film);
    QFETCH(bool, stopped);
    QFETCH(int, atFirstPicture);
    QFETCH(int, settled);
    playChannel(channel, film);
    QCOMPARE(engine->countOf("wait for cache when dry"), atFirstPicture);
    if (stopped)
        core->stop();
    QTest::qWait(quickLimits().liveSettlingMs + 50);
    QCOMPARE(engine->countOf("wait for cache when dry"), settled);
}

void PlayerCoreTest::listChainIsFollowedWithinDepth_data() {
    QTest::addColumn<QStringList>("chain"); // what each metafile names, in turn
    QTest::addColumn<bool>("plays");
    QTest::addColumn<int>("loads");
    QTest::newRow("one metafile") << QStringList{"http://s/live"} << true << 2;
    QTest::newRow("local file skipped")
        << QStringList{"file:///etc/passwd http://s/live"} << true << 2;
    QTest::newRow("three deep") << QStringList{"http://s/b", "http://s/c", "http://s/live"} << true
                                << 4;
    QTest::newRow("four deep") << QStringList{"http://s/b", "http://s/c", "http://s/d",
                                              "http://s/live"}
                               << false << 4;
    QTest::newRow("names itself") << QStringList{"http://streams.test/VEZI"} << false << 4;
    QTest::newRow("names nothing it may open") << QStringList{"rtmp://s/x"} << false << 1;
}

// Every load answers "unknown format" (a metafile) until the one named .../live.
void PlayerCoreTest::laneKeepsTheChannelOffThisMachine_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");
    const QString pub = QStringLiteral("http://streams.test/VEZI");
    const QString local = QStringLiteral("http://127.0.0.1:8711/VEZI");
    QTest::newRow("public to public") << pub << "http://cdn.test/live" << true;
    QTest::newRow("public to loopback") << pub << "http://127.0.0.1:631/" << false;
    QTest::newRow("public to another loopback address") << pub << "mms://127.9.9.9/x" << false;
    QTest::newRow("public to IPv6 loopback") << pub << "rtsp://[::1]:554/x" << false;
    QTest::newRow("public to IPv4 as IPv6") << pub << "http://[::ffff:127.0.0.1]/" << false;
    QTest::newRow("public to localhost") << pub << "http://LocalHost:8080/" << false;
    QTest::newRow("public to a name on loopback") << pub << "http://loopback.test/" << false;
    QTest::newRow("public to a name also private") << pub << "http://router.test/" << false;
    QTest::newRow("public to the home network") << pub << "http://192.168.1.1/" << false;
    QTest::newRow("public to link-local") << pub << "http://169.254.169.254/" << false;
    QTest::newRow("public to IPv6 link-local") << pub << "http://[fe80::1]/" << false;
    QTest::newRow("public to unspecified") << pub << "http://0.0.0.0:8711/" << false;
    QTest::newRow("loopback to itself, another port") << local << "mms://127.0.0.1:1755/x" << true;
    QTest::newRow("loopback to a name on it") << local << "http://loopback.test/x" << true;
    QTest::newRow("loopback to public") << local << "http://cdn.test/live" << true;
    QTest::newRow("loopback to another loopback address") << local << "http://127.0.0.2/" << false;
    QTest::newRow("loopback to IPv6 loopback") << local << "http://[::1]:8711/" << false;
    QTest::newRow("loopback to the home network") << local << "http://10.0.0.1/" << false;
    QTest::newRow("a name on loopback to itself") << "http://loopback.test/VEZI"
                                                  << "http://127.0.0.1:9/" << true;
}

void PlayerCoreTest::laneKeepsTheChannelOffThisMachine() {
    QFETCH(QString, channel);
    QFETCH(QString, target);
    QFETCH(bool, allowed);
    const player::StreamLane lane(QUrl(channel), fakeResolver);
    QCOMPARE(lane.refusal(QUrl(target)).isEmpty(), allowed);
}

// A list naming a service of this machine has that entry passed over as a dead one, and the
// debug log says why; a redirect the list reader meets is held to the same lane.
void PlayerCoreTest::referenceOutOfTheLaneIsSkipped() {
    streamLists->lists[channel] = {QUrl("http://127.0.0.1:631/admin"), QUrl("http://s/live")};
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileEnded(1, EndReason::Error, Failure::UnknownFormat);
    QTRY_COMPARE(engine->loads.size(), 2);
    QCOMPARE(engine->loads.last().address, QByteArray("http://s/live"));
    QCOMPARE(engine->notes.size(), 1);
    QVERIFY2(engine->notes.first().contains("http://127.0.0.1:631/admin"),
             qPrintable(engine->notes.first()));
}

// A Windows Media server streaming its framed packets to a plain request keeps the engine
// looking for a format; the player looks at the answer itself and opens it through MMSH.
void PlayerCoreTest::slowOpenOfAWindowsMediaServerGoesToItsProtocol() {
    const QString wms = QStringLiteral("http://wms.streams.test/VEZI");
    streamlist::Reference stream{.url = QUrl("mmsh://wms.streams.test:80/VEZI")};
    stream.isSameStream = true;
    streamLists->entries[wms] = {stream};
    core->setAddress(wms);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1); // and nothing more: the engine is still looking
    QTRY_COMPARE(engine->loads.size(), 2);
    QCOMPARE(engine->loads.last().address, QByteArray("mmsh://wms.streams.test:80/VEZI"));
    QCOMPARE(streamLists->reads, QStringList{wms});
    QCOMPARE(core->shown().state, State::Opening);
}

void PlayerCoreTest::listChainIsFollowedWithinDepth() {
    QFETCH(QStringList, chain);
    QFETCH(bool, plays);
    QFETCH(int, loads);
    QString from = channel;
    for (const QString &names : chain) {
        QList<QUrl> references;
        for (const QString &reference : names.split(' '))
            references << QUrl(reference);
        if (!streamLists->lists.contains(from))
            streamLists->lists[from] = references;
        from = references.last().toString();
    }
    core->setAddress(channel);
    core->play();
    for (int round = 0; round < 10 && engine->loads.size() > round; ++round) {
        const FakeEngine::Load load = engine->loads[round];
        engine->reply(load.tag, round + 1);
        engine->fileStarted(round + 1);
        if (load.address == "http://s/live") {
            engine->playbackRestarted();
            break;
        }
        engine->fileEnded(round + 1, EndReason::Error, Failure::UnknownFormat);
        QTest::qWait(5); // the metafile is read on the next turn
    }
    QCOMPARE(core->shown().state, plays ? State::Playing : State::Error);
    QCOMPARE(engine->loads.size(), loads);
    if (!plays)
        QCOMPARE(core->shown().text, QStringLiteral("Not a playable stream"));
}

void PlayerCoreTest::listOfAnEarlierOpenIsForgotten_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("another address") << "switch";
    QTest::newRow("stop") << "stop";
    QTest::newRow("a refused address") << "refused";
    QTest::newRow("an address waiting for its turn") << "deferred";
}

// A metafile still being read when the user moves on must never lead anywhere: its answer
// belongs to an open that is over.
void PlayerCoreTest::listOfAnEarlierOpenIsForgotten() {
    QFETCH(QString, then);
    streamLists->lists[channel] = {QUrl("http://s/from-the-old-list")};
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    engine->fileEnded(1, EndReason::Error, Failure::UnknownFormat);
    QCOMPARE(streamLists->reads.size(), 1); // the read is under way
    if (then == "switch") {
        core->setAddress(film);
        core->play();
    } else if (then == "stop") {
        core->stop();
    } else if (then == "refused") {
        QVERIFY(!core->setAddress("file:///etc/passwd").ok);
    } else {
        core->setCanOpen(false);
        core->setAddress(film);
    }
    QTest::qWait(20);
    for (const FakeEngine::Load &load : engine->loads)
        QVERIFY(load.address != "http://s/from-the-old-list");
}

void PlayerCoreTest::playlistStateFollowsThePlayingEntry_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("state");
    QTest::newRow("last of three plays") << 3 << 2 << int(State::Playing);
    QTest::newRow("none of three plays") << 3 << 3 << int(State::Error);
    QTest::newRow("a thousand dead entries") << 1000 << 1000 << int(State::Error);
}

// A list whose first entries fail and whose last plays shows what plays, never the errors
// of the entries before; a list of nothing but failures is given up within bounds.
void PlayerCoreTest::playlistStateFollowsThePlayingEntry() {
    QFETCH(int, entries);
    QFETCH(int, failing);
    QFETCH(int, state);
    QList<QUrl> list;
    for (int i = 0; i < entries; ++i)
        list << QUrl(QStringLiteral("http://s/entry%1").arg(i));
    streamLists->lists[channel] = list;
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    engine->fileEnded(1, EndReason::Error, Failure::UnknownFormat);
    QTest::qWait(5); // the list is read on the next turn
    int tried = 0;
    for (qint64 entry = 2; core->shown().state != State::Error && tried <= entries; ++entry) {
        QCOMPARE(engine->loads.last().address, list[tried].toEncoded());
        engine->reply(engine->loads.last().tag, entry);
        engine->fileStarted(entry);
        if (tried++ < failing) {
            engine->fileEnded(entry, EndReason::Error, Failure::LoadingFailed);
            QVERIFY(core->shown().state == State::Opening || core->shown().state == State::Error);
        } else {
            engine->playbackRestarted();
            break;
        }
    }
    QCOMPARE(int(core->shown().state), state);
    QVERIFY2(tried <= quickLimits().listEntries, qPrintable(QString::number(tried)));
}

// Lists are the player's to read; one the engine turned an entry into by itself would be
// followed with no bound on its size or its entries.
void PlayerCoreTest::listTheEngineTakesUpIsNotFollowed() {
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    engine->redirected(1);
    QCOMPARE(core->shown().state, State::Error);
    QCOMPARE(engine->requests.last(), QStringLiteral("stop"));
    engine->fileStarted(2);
    engine->playbackRestarted();
    QCOMPARE(core->shown().state, State::Error);
    QCOMPARE(engine->loads.size(), 1);
}

namespace {
streamlist::Reference stream(const char *address, const char *title = "", bool isList = false) {
    return {QUrl(QString::fromLatin1(address)), QString::fromUtf8(title), {}, isList};
}
} // namespace

void PlayerCoreTest::broadcastReferencesRollOver_data() {
    QTest::addColumn<QList<streamlist::Reference>>("list"); // what the channel's metafile names
    QTest::addColumn<QList<streamlist::Reference>>("more"); // what http://s/more.asx names
    QTest::addColumn<QString>("answers");                   // the one address that plays
    QTest::addColumn<QStringList>("loads");                 // after the channel's own
    QTest::addColumn<QString>("shown");
    const QList<streamlist::Reference> none;
    const QList<streamlist::Reference> mms{stream("mms://h/VEZI", "ZED TV")};
    QTest::newRow("mms: MMSH answers") << mms << none << "mmsh://h:80/VEZI"
                                       << QStringList{"mmsh://h:80/VEZI"} << "Playing — ZED TV";
    QTest::newRow("mms: RTSP answers")
        << mms << none << "rtsp://h:554/VEZI"
        << QStringList{"mmsh://h:80/VEZI", "rtsp://h:554/VEZI"} << "Playing — ZED TV";
    QTest::newRow("mms: nothing answers")
        << mms << none << ""
        << QStringList{"mmsh://h:80/VEZI", "rtsp://h:554/VEZI", "mmst://h:1755/VEZI"}
        << "Cannot open the stream";
    QTest::newRow("mms with a port: nothing answers")
        << QList<streamlist::Reference>{stream("mms://h:8080/VEZI")} << none << ""
        << QStringList{"mmsh://h:8080/VEZI", "rtsp://h:8080/VEZI"} << "Cannot open the stream";
    QTest::newRow("a dead first reference rolls over to the next")
        << QList<streamlist::Reference>{stream("http://h/dead", "ZED"),
                                        stream("rtsp://h/live", "ZED")}
        << none << "rtsp://h/live" << QStringList{"http://h/dead", "rtsp://h/live"}
        << "Playing — ZED";
    QTest::newRow("an entry reference is read, not loaded, and names by its title")
        << QList<streamlist::Reference>{stream("http://s/more.asx", "Radio Zed", true)}
        << QList<streamlist::Reference>{stream("mmsh://h/radio")} << "mmsh://h/radio"
        << QStringList{"mmsh://h/radio"} << "Playing — Radio Zed";
}

// The channel's address answers as a metafile; every other load fails to connect but the
// one that answers. A broadcast protocol's failure is never read as a list over HTTP.
void PlayerCoreTest::broadcastReferencesRollOver() {
    QFETCH(QList<streamlist::Reference>, list);
    QFETCH(QList<streamlist::Reference>, more);
    QFETCH(QString, answers);
    QFETCH(QStringList, loads);
    QFETCH(QString, shown);
    streamLists->entries[channel] = list;
    streamLists->entries["http://s/more.asx"] = more;
    core->setAddress(channel);
    core->play();
    for (qint64 entry = 1; entry <= 10 && engine->loads.size() == entry; ++entry) {
        const FakeEngine::Load load = engine->loads.last();
        engine->reply(load.tag, entry);
        engine->fileStarted(entry);
        if (load.address == answers.toLatin1()) {
            engine->playbackRestarted();
            break;
        }
        engine->fileEnded(entry, EndReason::Error,
                          entry == 1 ? Failure::UnknownFormat : Failure::LoadingFailed);
        QTest::qWait(5); // a list is read on the next turn
    }
    QStringList loaded;
    for (const FakeEngine::Load &load : engine->loads.mid(1))
        loaded << QString::fromLatin1(load.address);
    QCOMPARE(loaded, loads);
    QCOMPARE(streamLists->reads.size(), more.isEmpty() ? 1 : 2);
    QCOMPARE(core->shown().text, shown);
}

// A server that answered as a Windows Media server is asked through its protocol from then
// on: the next press, and the reopen after the stream was lost, go there straight.
void PlayerCoreTest::windowsMediaServerIsRememberedForTheRun() {
    const QString address = QStringLiteral("http://wms.test:8080/VEZI");
    streamlist::Reference same = stream("mmsh://wms.test:8080/VEZI");
    same.isSameStream = true;
    streamLists->entries[address] = {same};
    core->setAddress(address);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    engine->fileEnded(1, EndReason::Error, Failure::UnknownFormat);
    QTest::qWait(5);
    QCOMPARE(engine->loads.size(), 2);
    QCOMPARE(engine->loads.last().address, QByteArray("mmsh://wms.test:8080/VEZI"));
    engine->playLastLoadAs(2);
    QCOMPARE(core->shown().state, State::Playing);

    engine->fileEnded(2, EndReason::Error, Failure::LoadingFailed); // the server went away
    QTRY_COMPARE(engine->loads.size(), 3);
    QCOMPARE(engine->loads.last().address, QByteArray("mmsh://wms.test:8080/VEZI"));
    core->setAddress(channel);
    core->play();
    core->setAddress(address);
    core->play();
    QCOMPARE(engine->loads.last().address, QByteArray("mmsh://wms.test:8080/VEZI"));
    QCOMPARE(streamLists->reads, QStringList{address});
}

void PlayerCoreTest::lostLiveChannelIsReopened_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("failure");
    QTest::newRow("server closed the stream") << int(EndReason::Eof) << int(Failure::None);
    QTest::newRow("network error") << int(EndReason::Error) << int(Failure::LoadingFailed);
}

void PlayerCoreTest::lostLiveChannelIsReopened() {
    QFETCH(int, reason);
    QFETCH(int, failure);
    playChannel();
    engine->log(QStringLiteral("ffmpeg: tcp: Connection to tcp://h:1 failed: Connection refused"));
    engine->fileEnded(1, EndReason(reason), Failure(failure));
    QCOMPARE(core->shown().state, State::Reconnecting);
    QVERIFY2(core->shown().text.startsWith(QStringLiteral("Reconnecting…")),
             qPrintable(core->shown().text));
    QTRY_COMPARE_WITH_TIMEOUT(engine->countOf("load"), 2, 1000);
    QCOMPARE(engine->loads.last().address, channel.toLatin1());
    QCOMPARE(core->shown().state, State::Reconnecting);
    engine->playLastLoadAs(2);
    QCOMPARE(core->shown().state, State::Playing);
}

// Played without a length (its server would not let it be sought in), a file that told its
// size has simply ended when it ends; a broadcast that ends was dropped (above). So has one
// whose length, measured as it was read, grew while it played (read slower than it plays).
void PlayerCoreTest::streamOfKnownSizeEndsAtItsEnd_data() {
    QTest::addColumn<QList<double>>("lengths"); // as the engine tells them while it plays
    QTest::newRow("no length") << QList<double>{};
    QTest::newRow("a length that grows as it is read") << QList<double>{1.0, 2.0, 3.0};
}

void PlayerCoreTest::streamOfKnownSizeEndsAtItsEnd() {
    QFETCH(QList<double>, lengths);
    playChannel();
    engine->report(Observed::SourceSize, 123456);
    for (double seconds : lengths) {
        engine->report(Observed::Duration, seconds);
        engine->report(Observed::Position, seconds - 0.5);
    }
    engine->fileEnded(1, EndReason::Eof);
    QCOMPARE(core->shown().state, State::Ended);
    QTest::qWait(300);
    QCOMPARE(engine->countOf("load"), 1);
}

void PlayerCoreTest::unplayableStreamIsNotReopened_data() {
    QTest::addColumn<int>("failure"); // -1: the stream announces a picture beyond the limit
    QTest::addColumn<bool>("whileReconnecting");
    QTest::addColumn<int>("state");
    const int error = int(State::Error);
    const int reconnecting = int(State::Reconnecting);
    QTest::newRow("nothing playable") << int(Failure::NothingToPlay) << false << error;
    QTest::newRow("not for this engine") << int(Failure::Unsupported) << false << error;
    QTest::newRow("picture too large") << -1 << false << error;
    QTest::newRow("nothing playable on return") << int(Failure::NothingToPlay) << true << error;
    // A server on its way back may answer anything for a moment.
    QTest::newRow("unreadable answer") << int(Failure::UnknownFormat) << false << reconnecting;
}

void PlayerCoreTest::unplayableStreamIsNotReopened() {
    QFETCH(int, failure);
    QFETCH(bool, whileReconnecting);
    QFETCH(int, state);
    playChannel();
    qint64 entry = 1;
    if (whileReconnecting) {
        engine->fileEnded(entry, EndReason::Eof);
        QTRY_COMPARE_WITH_TIMEOUT(engine->countOf("load"), 2, 1000);
        engine->reply(engine->loads.last().tag, ++entry);
        engine->fileStarted(entry);
    }
    if (failure < 0) {
        engine->report(Observed::PictureWidth, 8192);
        engine->report(Observed::PictureHeight, 8192);
    } else {
        engine->fileEnded(entry, EndReason::Error, Failure(failure));
    }
    QCOMPARE(int(core->shown().state), state);
    if (state == int(State::Error)) {
        const int loads = engine->countOf("load");
        QTest::qWait(200);
        QCOMPARE(engine->countOf("load"), loads);
    }
}

void PlayerCoreTest::reconnectPausesGrowAndStopEndsThem() {
    playChannel();
    engine->fileEnded(1, EndReason::Eof);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> at;
    for (int attempt = 2; attempt <= 6; ++attempt) {
        QTRY_COMPARE_WITH_TIMEOUT(engine->countOf("load"), attempt, 2000);
        at << clock.elapsed();
        engine->replyFailed(engine->loads.last().tag, Failure::LoadingFailed);
        QCOMPARE(core->shown().state, State::Reconnecting);
    }
    // 10, 20, 40, 80, 80 ms: the pauses grow, then stay at the longest.
    QVERIFY2(at[4] - at[3] >= 60 && at[2] - at[1] >= 30, qPrintable(QString::number(at[4])));
    core->stop();
    QCOMPARE(core->shown().state, State::Stopped);
    QTest::qWait(200);
    QCOMPARE(engine->countOf("load"), 6);
}

namespace {
bool decodesOnOneThread(const FakeEngine::Load &load) {
    return load.request.decoding == Decoding::OneThread;
}
} // namespace

void PlayerCoreTest::largePictureGetsDecodingThreads_data() {
    QTest::addColumn<bool>("isFilm");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("announcedOnceItPlays");
    QTest::addColumn<QString>("start"); // where a second open starts; none when there is none
    QTest::newRow("Full HD channel") << false << QSize(1920, 1080) << false << QString();
    QTest::newRow("4K channel") << false << QSize(3840, 2160) << false << "";
    QTest::newRow("4K channel, size known once it plays")
        << false << QSize(3840, 2160) << true << "";
    QTest::newRow("4K film, size known as it opens") << true << QSize(3840, 2160) << false << "";
    QTest::newRow("4K film, size known at 12 s") << true << QSize(3840, 2160) << true << "12.000";
}

// One decoding thread shows a channel's first picture soonest and keeps up with Full HD; a
// larger picture is opened again with the engine's threads, once, and its address keeps them
// for the rest of the run. Another address still starts on one thread.
void PlayerCoreTest::largePictureGetsDecodingThreads() {
    QFETCH(bool, isFilm);
    QFETCH(QSize, picture);
    QFETCH(bool, announcedOnceItPlays);
    QFETCH(QString, start);
    const QString address = isFilm ? film : channel;
    core->setAddress(address);
    core->play();
    QVERIFY(decodesOnOneThread(engine->loads.last()));
    const auto announce = [&] {
        engine->report(Observed::PictureWidth, picture.width());
        engine->report(Observed::PictureHeight, picture.height());
    };
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    if (announcedOnceItPlays) {
        engine->report(Observed::Seekable, isFilm);
        engine->report(Observed::Duration, isFilm ? QVariant(60.0) : QVariant());
        engine->playbackRestarted();
        engine->report(Observed::Position, 12.0);
    }
    announce();
    if (start.isNull()) {
        QCOMPARE(engine->loads.size(), 1);
        return;
    }
    QCOMPARE(engine->loads.size(), 2);
    const FakeEngine::Load again = engine->loads.last();
    QVERIFY(!decodesOnOneThread(again));
    QCOMPARE(again.address, QUrl(address).toEncoded());
    QCOMPARE(again.request.startAt > 0 ? QString::number(again.request.startAt, 'f', 3)
                                       : QString(""),
             start);

    engine->playLastLoadAs(2, isFilm);
    announce();
    QCOMPARE(engine->loads.size(), 2); // threads were all there is to give
    QCOMPARE(core->shown().state, State::Playing);

    core->setAddress(isFilm ? channel : film);
    core->play();
    QVERIFY(decodesOnOneThread(engine->loads.last()));
    core->setAddress(address);
    core->play();
    QVERIFY(!decodesOnOneThread(engine->loads.last()));
}

void PlayerCoreTest::filmResumesAtItsPosition() {
    playChannel(film, true);
    engine->report(Observed::Position, 20.5);
    engine->report(Observed::Position, QVariant()); // unloaded before the error reached us
    engine->fileEnded(1, EndReason::Error, Failure::LoadingFailed);
    QCOMPARE(core->shown().state, State::Reconnecting);
    QTRY_COMPARE_WITH_TIMEOUT(engine->countOf("load"), 2, 1000);
    QCOMPARE(engine->loads.last().request.startAt, 20.5);
    // Cut off early without an error is lost too.
    engine->playLastLoadAs(2, true);
    engine->report(Observed::Position, 30.0);
    engine->fileEnded(2, EndReason::Eof);
    QCOMPARE(core->shown().state, State::Reconnecting);
}

void PlayerCoreTest::filmEndingAtItsEndIsNotReopened_data() {
    QTest::addColumn<QList<Observed>>("goneFirst");
    QTest::newRow("end reported while all holds") << QList<Observed>{};
    // The engine unloads the file before its end reaches a client that was slow to ask.
    QTest::newRow("position gone before the end") << QList<Observed>{Observed::Position};
    QTest::newRow("position and duration gone")
        << QList<Observed>{Observed::Position, Observed::Duration};
}

void PlayerCoreTest::filmEndingAtItsEndIsNotReopened() {
    QFETCH(QList<Observed>, goneFirst);
    playChannel(film, true);
    engine->report(Observed::Position, 59.5);
    for (Observed what : goneFirst)
        engine->report(what, QVariant());
    engine->fileEnded(1, EndReason::Eof);
    QCOMPARE(core->shown().state, State::Ended);
    QTest::qWait(100);
    QCOMPARE(engine->countOf("load"), 1);
}

void PlayerCoreTest::filmIsKnownWhenItsLengthComesAfterItsPicture_data() {
    QTest::addColumn<QVariant>("seekable");
    QTest::addColumn<QVariant>("duration");
    QTest::addColumn<bool>("lengthFirst");
    QTest::addColumn<bool>("isFilm");
    QTest::newRow("seekable, with a length") << QVariant(true) << QVariant(60.0) << false << true;
    QTest::newRow("the same, known before its picture")
        << QVariant(true) << QVariant(60.0) << true << true;
    QTest::newRow("not seekable") << QVariant(false) << QVariant(1.9) << false << false;
    QTest::newRow("no length") << QVariant(true) << QVariant() << false << false;
    QTest::newRow("no length, known before its picture")
        << QVariant(true) << QVariant() << true << false;
}

// The engine may report a file's length just after its first picture. Every address opens
// with its first picture timed as live; a film goes back to its own frame timing once known.
void PlayerCoreTest::filmIsKnownWhenItsLengthComesAfterItsPicture() {
    QFETCH(QVariant, seekable);
    QFETCH(QVariant, duration);
    QFETCH(bool, lengthFirst);
    QFETCH(bool, isFilm);
    core->setAddress(film);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    const auto reportLength = [&] {
        engine->report(Observed::Seekable, seekable);
        engine->report(Observed::Duration, duration);
    };
    if (lengthFirst)
        reportLength();
    engine->playbackRestarted();
    if (!lengthFirst)
        reportLength();
    QCOMPARE(core->isSeekable(), isFilm);
    QCOMPARE(engine->countOf("tune film"), isFilm ? 1 : 0);
    // Taken for live at its first picture unless known to be a film by then.
    QCOMPARE(engine->countOf("tune live"), isFilm && lengthFirst ? 0 : 1);
    // At its end a film ends; a live stream comes back.
    engine->report(Observed::Position, 59.5);
    engine->fileEnded(1, EndReason::Eof);
    QCOMPARE(core->shown().state, isFilm ? State::Ended : State::Reconnecting);
}

// A Windows Media broadcast through MMSH is seekable within what arrived and tells a length
// that grows with it: live, so that losing it brings it back rather than ending a "film".
void PlayerCoreTest::broadcastWhoseLengthGrowsIsLive() {
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    engine->report(Observed::Seekable, true);
    engine->report(Observed::Duration, 0.9);
    engine->playbackRestarted();
    QVERIFY(core->isSeekable()); // taken for a film at first
    for (double seconds : {1.5, 2.2, 3.0}) {
        engine->report(Observed::Duration, seconds);
        engine->report(Observed::Position, seconds - 0.5);
    }
    QVERIFY(!core->isSeekable());
    QCOMPARE(engine->requests.last(), QStringLiteral("tune live"));
    engine->report(Observed::Duration, 3.5);
    engine->report(Observed::Position, 3.5);
    engine->fileEnded(1, EndReason::Eof);
    QCOMPARE(core->shown().state, State::Reconnecting);
}

void PlayerCoreTest::interlacedPicturesAloneAreDeinterlaced_data() {
    QTest::addColumn<QList<bool>>("frames"); // what the frames on screen say, in turn
    QTest::addColumn<int>("filters");
    QTest::newRow("progressive") << QList<bool>{false, false} << 0;
    QTest::newRow("interlaced, asked once") << QList<bool>{true, true, false, true} << 1;
    QTest::newRow("a progressive start, then interlaced") << QList<bool>{false, true} << 1;
}

// The filter belongs to the file: the next channel starts without it and earns it anew.
void PlayerCoreTest::interlacedPicturesAloneAreDeinterlaced() {
    QFETCH(QList<bool>, frames);
    QFETCH(int, filters);
    for (const QString &address : {channel, film}) {
        playChannel(address);
        for (bool interlaced : frames)
            engine->report(Observed::Interlaced, interlaced);
    }
    QCOMPARE(engine->countOf("deinterlace"), 2 * filters);
}

void PlayerCoreTest::volumeIsHeardInEvenSteps_data() {
    QTest::addColumn<double>("percent");
    QTest::addColumn<double>("decibels");
    QTest::newRow("full") << 100.0 << 0.0;
    QTest::newRow("half as loud") << 50.0 << -10.0;
    QTest::newRow("a quarter") << 25.0 << -20.1;
    QTest::newRow("a tenth") << 10.0 << -33.3;
    QTest::newRow("beyond full") << 150.0 << 0.0;
}

// Loudness, as the 0.6th power of the amplitude, follows the scale itself.
void PlayerCoreTest::volumeIsHeardInEvenSteps() {
    QFETCH(double, percent);
    QFETCH(double, decibels);
    const double amplitude = amplitudeFor(percent);
    QVERIFY2(std::abs(20 * std::log10(amplitude) - decibels) < 0.1,
             qPrintable(QString::number(amplitude)));
    QVERIFY(std::abs(std::pow(amplitude, 0.6) - qMin(percent, 100.0) / 100) < 0.01);
    QCOMPARE(amplitudeFor(0), 0.0);
}

void PlayerCoreTest::tracksAreNamedAsTheirLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::newRow("three letters") << "ita"
                                   << "Italiano";
    QTest::newRow("two letters") << "it"
                                 << "Italiano";
    QTest::newRow("English, plainly") << "eng"
                                      << "English";
    QTest::newRow("the bibliographic code") << "ger"
                                            << "Deutsch";
    QTest::newRow("upper case") << "FRA"
                                << "Français";
    QTest::newRow("untagged") << ""
                              << "Track 3";
    QTest::newRow("no language a locale knows") << "qaa"
                                                << "Track 3";
}

void PlayerCoreTest::tracksAreNamedAsTheirLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, name);
    Track track;
    track.language = language;
    QCOMPARE(trackName(track, 3), name);
}

namespace {
Track track(Track::Kind kind, qint64 id, const char *language, bool selected) {
    Track t;
    t.kind = kind;
    t.id = id;
    t.language = QString::fromLatin1(language);
    t.isSelected = selected;
    return t;
}
} // namespace

// Keys step through the tracks and say what they chose; the choice is the channel's for the
// run: a reconnect and a later press open with it, another channel starts with its own.
void PlayerCoreTest::trackChoiceHoldsForTheChannel() {
    using Kind = Track::Kind;
    QSignalSpy words(core.get(), &PlayerCore::trackChosen);
    playChannel();
    const QList<Track> tracks{track(Kind::Audio, 1, "ita", true),
                              track(Kind::Audio, 2, "eng", false),
                              track(Kind::Subtitle, 1, "ita", true)};
    engine->report(Observed::Tracks, QVariant::fromValue(tracks));
    QCOMPARE(engine->requests.last(), QStringLiteral("subtitles=0")); // a default, not forced
    engine->report(Observed::Tracks,
                   QVariant::fromValue(
                       QList<Track>{tracks[0], tracks[1], track(Kind::Subtitle, 1, "ita", false)}));
    QCOMPARE(core->tracks(Kind::Audio).size(), 2);
    core->nextTrack(Kind::Audio);
    core->nextTrack(Kind::Subtitle);
    core->nextTrack(Kind::Subtitle);
    core->toggleSubtitles();
    QCOMPARE(engine->requests.mid(engine->requests.size() - 4),
             (QStringList{"audio=2", "subtitles=1", "subtitles=0", "subtitles=1"}));
    QStringList said;
    for (const QList<QVariant> &signal : words)
        said << signal.first().toString();
    QCOMPARE(said, (QStringList{"Audio: English", "Subtitles: Italiano", "Subtitles off",
                                "Subtitles: Italiano"}));

    engine->fileEnded(engine->loads.size(), EndReason::Error, Failure::LoadingFailed);
    QTRY_COMPARE(engine->loads.size(), 2); // the reconnect
    QCOMPARE(engine->loads.last().request.audioTrack, 2);
    QCOMPARE(engine->loads.last().request.subtitleTrack, 1);
    playChannel(film);
    QCOMPARE(engine->loads.last().request.audioTrack, OpenRequest::EngineChooses);
    QVERIFY(core->tracks(Kind::Audio).isEmpty()); // until the film tells its own
    playChannel(channel);
    QCOMPARE(engine->loads.last().request.audioTrack, 2);

    // What was chosen, as a later run gets it back: the first open of the address asks for it.
    QCOMPARE(core->chosenTracks(channel), (std::pair<qint64, qint64>{2, 1}));
    const QString other = channel + QStringLiteral("2");
    QCOMPARE(core->chosenTracks(other),
             (std::pair<qint64, qint64>{OpenRequest::EngineChooses, OpenRequest::EngineChooses}));
    core->restoreTracks(other, 3, OpenRequest::None);
    playChannel(other);
    QCOMPARE(engine->loads.last().request.audioTrack, 3);
    QCOMPARE(engine->loads.last().request.subtitleTrack, OpenRequest::None);
}

void PlayerCoreTest::levellingMovesSlowlyWithinLimits_data() {
    QTest::addColumn<double>("integrated"); // LUFS, as the meter reads the channel
    QTest::addColumn<double>("peak");       // dBFS
    QTest::addColumn<double>("afterOne");   // the gain half a second into the readings
    QTest::addColumn<double>("inTheEnd");
    QTest::newRow("nothing measured yet") << -70.0 << -90.0 << 0.0 << 0.0;
    QTest::newRow("a loud web radio, lowered") << -8.0 << -0.3 << -1.0 << -8.0;
    QTest::newRow("broadcast level, raised") << -23.0 << -9.0 << 1.0 << 7.0;
    QTest::newRow("raised no closer than 1 dB to full scale") << -26.0 << -4.0 << 1.0 << 3.0;
    QTest::newRow("never more than 12 dB") << -40.0 << -30.0 << 1.0 << 12.0;
    QTest::newRow("peaks beyond full scale lower at once") << -12.0 << 3.0 << -4.0 << -4.0;
    QTest::newRow("a peak near full scale is not raised") << -30.0 << -1.0 << 0.0 << 0.0;
}

// 2 dB a second towards -16 LUFS, within ±12 dB; down to 1 dB below full scale at the peak
// at once.
void PlayerCoreTest::levellingMovesSlowlyWithinLimits() {
    QFETCH(double, integrated);
    QFETCH(double, peak);
    QFETCH(double, afterOne);
    QFETCH(double, inTheEnd);
    Levelling levelling;
    levelling.setAddress(channel);
    QCOMPARE(levelling.take({integrated, peak}, 0.5), afterOne);
    for (int i = 0; i < 40; ++i)
        levelling.take({integrated, peak}, 0.5);
    QCOMPARE(levelling.gain(), inTheEnd);
    levelling.setOn(false);
    QCOMPARE(levelling.gain(), 0.0); // off: the stream as it is
}

// A quiet channel raised all the way that turns to full scale is brought under the ceiling by
// the first reading of its loudest sample, not seconds later.
void PlayerCoreTest::levellingDropsAtOnceForALouderSample() {
    Levelling levelling;
    levelling.setAddress(channel);
    for (int i = 0; i < 60; ++i)
        levelling.take({-40, -30}, 0.5);
    QCOMPARE(levelling.gain(), Levelling::mostGainDb);
    QCOMPARE(levelling.take({-38, 0}, 0.1), -Levelling::headroomDb);
    QCOMPARE(levelling.take({-30, 0}, 0.5), -Levelling::headroomDb); // and stays under it
}

// A channel pressed again starts from the gain it had; one never heard starts at unity. The
// viewer's volume is not touched: the gain goes beneath it.
void PlayerCoreTest::levellingIsRememberedPerChannel() {
    playChannel(channel);
    for (int i = 0; i < 30; ++i) {
        engine->report(Observed::Loudness, QVariant::fromValue(Loudness{-8, -1}));
        QTest::qWait(20);
    }
    const QString lowered = engine->requests.filter("levelling=").last();
    QVERIFY2(lowered.startsWith("levelling=-"), qPrintable(engine->requests.join(", ")));
    playChannel(film);
    QCOMPARE(engine->requests.filter("levelling=").last(), QStringLiteral("levelling=0.0"));
    playChannel(channel);
    const auto decibels = [](const QString &request) { return request.section('=', 1).toDouble(); };
    QVERIFY(std::abs(decibels(engine->requests.filter("levelling=").last()) - decibels(lowered)) <
            0.15);
    QCOMPARE(engine->countOf("volume"), 0);
}

void PlayerCoreTest::streamThatNeverPlayedIsNotRetried() {
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileEnded(1, EndReason::Error, Failure::LoadingFailed);
    // The engine's log explaining the failure comes just after it.
    engine->log(QStringLiteral("ffmpeg: http: HTTP error 404 Not Found"));
    QTRY_COMPARE(core->shown().state, State::Error);
    QCOMPARE(core->shown().text, QStringLiteral("Not found on the server"));
    QVERIFY(streamLists->reads.isEmpty()); // no redirect to follow
    QTest::qWait(100);
    QCOMPARE(engine->countOf("load"), 1);
}

void PlayerCoreTest::stalledPlaybackCountsAsLost() {
    playChannel();
    engine->report(Observed::Position, 1.0);
    QTest::qWait(100);
    engine->report(Observed::Position, 1.5); // moving: fine
    QTest::qWait(100);
    QCOMPARE(core->shown().state, State::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(core->shown().state, State::Reconnecting, 1000);
    QVERIFY(engine->requests.contains(QStringLiteral("stop")));
    QTRY_COMPARE_WITH_TIMEOUT(engine->countOf("load"), 2, 1000);

    // Paused by the user or waiting for the cache is not a stall.
    engine->playLastLoadAs(2);
    engine->report(Observed::Paused, true);
    QTest::qWait(300);
    QCOMPARE(core->shown().state, State::Paused);
}

void PlayerCoreTest::progressIsWhatTheStreamCanShow_data() {
    QTest::addColumn<QList<double>>("positions"); // reported one after another, then none
    QTest::addColumn<bool>("bytesArrive");        // all the while
    QTest::addColumn<bool>("stalls");
    // A raw AAC radio whose packets carry no time: the position stays at its start.
    QTest::newRow("sound without time, bytes arriving") << QList<double>{0.0} << true << false;
    QTest::newRow("sound without time, nothing arriving") << QList<double>{0.0} << false << true;
    QTest::newRow("nothing reported at all") << QList<double>{} << false << true;
    // Once the position has moved, it alone tells: a picture frozen while bytes come is lost.
    QTest::newRow("moved, then froze while bytes arrive")
        << QList<double>{0.0, 0.5, 1.0} << true << true;
}

void PlayerCoreTest::progressIsWhatTheStreamCanShow() {
    QFETCH(QList<double>, positions);
    QFETCH(bool, bytesArrive);
    QFETCH(bool, stalls);
    playChannel();
    for (double position : positions)
        engine->report(Observed::Position, position);
    const qint64 receiving = 8000; // bytes a second
    // Three times the stall limit, the cache reporting as the engine does, several times a
    // second.
    for (int step = 0; step < 9; ++step) {
        engine->report(Observed::InputRate, bytesArrive ? receiving : 0);
        QTest::qWait(50);
    }
    QCOMPARE(core->shown().state, stalls ? State::Reconnecting : State::Playing);
    QCOMPARE(engine->countOf("load") > 1, stalls);
}

void PlayerCoreTest::seekingIsForFilmsOnly() {
    playChannel();
    engine->report(Observed::Seekable, true); // a live stream's cache may say so
    core->seek(5, true);
    QCOMPARE(engine->countOf("seek"), 0);
    playChannel(film, true);
    core->seek(-5, true);
    QCOMPARE(engine->countOf("seek"), 1);
}

// The bar reads the position when told it moved: a seek while paused moves it only once.
void PlayerCoreTest::progressSignalCarriesTheNewPosition() {
    playChannel(film, true);
    QList<double> seen;
    connect(core.get(), &PlayerCore::progressChanged, this, [&] { seen.append(core->position()); });
    engine->report(Observed::Position, 12.0);
    engine->report(Observed::Position, 3.0);
    QCOMPARE(seen, (QList<double>{12.0, 3.0}));
}

void PlayerCoreTest::oversizedPictureIsRefused_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("refused");
    QTest::newRow("720p") << 1280 << 720 << false;
    QTest::newRow("8K UHD") << 7680 << 4320 << false;
    QTest::newRow("8192 × 8192") << 8192 << 8192 << true;
    QTest::newRow("a thin giant") << 100000 << 400 << true;
}

// Refused by the size the stream announces, before a picture of it is decoded.
void PlayerCoreTest::oversizedPictureIsRefused() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, refused);
    core->setAddress(channel);
    core->play();
    engine->reply(engine->loads.last().tag, 1);
    engine->fileStarted(1);
    engine->report(Observed::PictureWidth, width);
    engine->report(Observed::PictureHeight, height);
    QCOMPARE(core->shown().state, refused ? State::Error : State::Opening);
    if (refused) {
        QVERIFY2(core->shown().text.contains("too large"), qPrintable(core->shown().text));
        QCOMPARE(engine->requests.last(), QStringLiteral("stop"));
    }
}

void PlayerCoreTest::streamIsAnalysedUntilItNamesItsStreams_data() {
    QTest::addColumn<QStringList>("found"); // the format the engine found at each open
    QTest::addColumn<QList<bool>>("analysed");
    QTest::newRow("MPEG-TS: analysed once")
        << QStringList{"mpegts", "mpegts", "mpegts"} << QList<bool>{true, false, false};
    QTest::newRow("raw AAC radio: always") << QStringList{"aac", "aac"} << QList<bool>{true, true};
    QTest::newRow("LATM radio: always") << QStringList{"loas", "loas"} << QList<bool>{true, true};
    QTest::newRow("a channel that changed its format: analysed again")
        << QStringList{"mpegts", "aac", "aac"} << QList<bool>{true, false, true};
    QTest::newRow("told nothing: analysed") << QStringList{"", ""} << QList<bool>{true, true};
}

// Each row on an address of its own: what is found is kept for the rest of the run.
void PlayerCoreTest::streamIsAnalysedUntilItNamesItsStreams() {
    QFETCH(QStringList, found);
    QFETCH(QList<bool>, analysed);
    const QString address = QStringLiteral("http://tv.test/analysis/") + QTest::currentDataTag();
    QList<bool> seen;
    for (const QString &container : found) {
        playChannel(address);
        seen << engine->loads.last().request.analyse;
        engine->report(Observed::Container, container);
        core->stop();
    }
    QCOMPARE(seen, analysed);
    playChannel(QStringLiteral("http://tv.test/analysis/another"));
    QVERIFY(engine->loads.last().request.analyse);
}

// On as the engine starts, so nothing is asked until the viewer turns it off; the file in
// play keeps playing either way.
void PlayerCoreTest::hardwareDecodingIsTheViewersSwitch() {
    playChannel();
    QVERIFY(core->isHardwareDecodingOn());
    QCOMPARE(engine->countOf(QStringLiteral("hardware decoding=true")), 0);
    core->setHardwareDecodingOn(false);
    core->setHardwareDecodingOn(false);
    QCOMPARE(engine->countOf(QStringLiteral("hardware decoding=false")), 1);
    core->setHardwareDecodingOn(true);
    QCOMPARE(engine->countOf(QStringLiteral("hardware decoding=true")), 1);
    QCOMPARE(core->shown().state, State::Playing);
    QCOMPARE(engine->loads.size(), 1);
}

QTEST_GUILESS_MAIN(PlayerCoreTest)
#include "tst_playercore.moc"
