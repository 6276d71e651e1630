// Pausing live TV against a scripted engine: how much of a live stream the player keeps, where
// each step lands at the window's edges, what the status says, what a channel press drops,
// and what happens when the stream is lost while it plays behind live.

#include "fakeengine.h"
#include "player/core/playbackstate.h"
#include "player/core/playercore.h"
#include "player/core/timeshift.h"

#include <QtTest>
#include <memory>

using namespace player;

namespace {
constexpr qint64 MiB = qint64(1) << 20;

Limits testLimits() {
    Limits limits = quickLimits();
    limits.shift = {600, 100 * MiB}; // ten minutes or 100 MiB
    return limits;
}

const QString channel = QStringLiteral("http://streams.test/VEZI");

// A stream of 100 kB a second held from start to end, of which ahead is not played yet.
Held held(double start, double end, double ahead = 0) {
    const double rate = 100e3;
    return {start, end, qint64((end - start) * rate), qint64(ahead * rate)};
}

// The seconds of the last seek the engine was asked for, or -1.
double lastSeek(const FakeEngine &engine) {
    for (qsizetype i = engine.requests.size() - 1; i >= 0; --i)
        if (engine.requests[i].startsWith(QLatin1String("seek ")))
            return engine.requests[i].section(QLatin1Char(' '), 1, 1).toDouble();
    return -1;
}

QString lastKeep(const FakeEngine &engine) {
    for (qsizetype i = engine.requests.size() - 1; i >= 0; --i)
        if (engine.requests[i].startsWith(QLatin1String("keep ")))
            return engine.requests[i];
    return {};
}
} // namespace

class TimeShiftTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowStaysWithinItsLimits_data();
    void windowStaysWithinItsLimits();
    void pausedPastTheWindowDropsTheOldest_data();
    void pausedPastTheWindowDropsTheOldest();
    void stepsLandWithinTheWindow_data();
    void stepsLandWithinTheWindow();
    void statusSaysHowFarBehindLive();
    void pausedTooLongResumesFromTheOldestKept();
    void burstOnJoiningIsLive();
    void stepOnAtLiveDoesNothing();
    void timestampJumpLeavesNoWindow();
    void channelPressDropsTheWindow();
    void lossBehindLiveComesBackAtLive_data();
    void lossBehindLiveComesBackAtLive();
    void filmsSeekAsBefore();
    void limitsForARun_data();
    void limitsForARun();
    void clockTextAsAClockShowsIt_data();
    void clockTextAsAClockShowsIt();

private:
    // A live channel that has played for `seconds`, at its live edge.
    void playLiveFor(double seconds);
    void hold(const Held &what, double position);

    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<FakeStreamLists> streamLists;
    std::unique_ptr<PlayerCore> core;
};

void TimeShiftTest::init() {
    engine = std::make_unique<FakeEngine>();
    streamLists = std::make_unique<FakeStreamLists>();
    core = coreOn(*engine, *streamLists, testLimits());
}

void TimeShiftTest::cleanup() {
    core.reset();
    streamLists.reset();
    engine.reset();
}

void TimeShiftTest::hold(const Held &what, double position) {
    engine->report(Observed::Position, position);
    engine->report(Observed::Held, QVariant::fromValue(what));
}

void TimeShiftTest::playLiveFor(double seconds) {
    core->setAddress(channel);
    core->play();
    engine->playLastLoadAs(engine->loads.size());
    hold(held(0, seconds), seconds - 0.5);
}

// What the engine may keep of what was played, as the window grows, fills and is paused.
void TimeShiftTest::windowStaysWithinItsLimits_data() {
    QTest::addColumn<Held>("what");
    QTest::addColumn<double>("position");
    QTest::addColumn<qint64>("behindBytes");
    // 100 MiB less what is ahead; by time, once the rate is known: 100 kB/s × (600 s − ahead).
    QTest::newRow("first seconds: the bytes limit") << held(0, 5) << 5.0 << 100 * MiB;
    QTest::newRow("filling at live: the time limit")
        << held(0, 300) << 299.5 << qint64(100e3 * 599.5);
    QTest::newRow("paused two minutes")
        << held(0, 300, 120) << 180.0 << qint64(100e3 * (600 - 120));
    QTest::newRow("a fast stream: the bytes limit")
        << Held{0, 300, 300 * MiB / 2, 0} << 299.5 << 100 * MiB;
    QTest::newRow("all ahead: the least kept for a radio's titles")
        << held(0, 700, 700) << 0.0 << TimeShift::leastBehindBytes;
}

void TimeShiftTest::windowStaysWithinItsLimits() {
    QFETCH(Held, what);
    QFETCH(double, position);
    QFETCH(qint64, behindBytes);
    TimeShift shift(testLimits().shift);
    shift.take(what);
    QCOMPARE(shift.behindBytesAllowed(position), behindBytes);
    QCOMPARE(shift.aheadBytesAllowed(), 100 * MiB);
}

void TimeShiftTest::pausedPastTheWindowDropsTheOldest_data() {
    QTest::addColumn<Held>("what");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("movesTo"); // -1: stays
    QTest::newRow("room left") << held(0, 500, 400) << 100.0 << -1.0;
    QTest::newRow("longer than the window") << held(0, 700, 650) << 50.0 << 700 - 540.0;
    // 100 kB/s: the 100 MiB limit is 1048.6 s ahead; made room for 80 MiB.
    QTest::newRow("larger than the window")
        << Held{0, 500, 98 * MiB, 98 * MiB} << 0.0 << 500 - 80 * MiB / (98 * MiB / 500.0);
}

void TimeShiftTest::pausedPastTheWindowDropsTheOldest() {
    QFETCH(Held, what);
    QFETCH(double, position);
    QFETCH(double, movesTo);
    TimeShift shift(testLimits().shift);
    shift.take(what);
    const std::optional<double> moved = shift.keepPausedWithin(position);
    QCOMPARE(moved.has_value(), movesTo >= 0);
    if (moved)
        QVERIFY2(qAbs(*moved - movesTo) < 0.01, qPrintable(QString::number(*moved)));
}

// The keys and the bar on a live channel with two minutes held, played 30 s behind live.
void TimeShiftTest::stepsLandWithinTheWindow_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("landsAt");
    QTest::addColumn<QString>("status");
    QTest::newRow("back 5 s") << "relative" << -5.0 << 84.0 << "0:35 behind live";
    QTest::newRow("on 5 s") << "relative" << 5.0 << 94.0 << "0:25 behind live";
    QTest::newRow("back past the oldest") << "relative" << -300.0 << 0.0 << "1:59 behind live";
    QTest::newRow("on past live") << "relative" << 30.0 << 119.0 << "Playing";
    QTest::newRow("the bar, within") << "absolute" << 60.0 << 60.0 << "0:59 behind live";
    QTest::newRow("the bar, at its end") << "absolute" << 120.0 << 119.0 << "Playing";
    QTest::newRow("back to live") << "live" << 0.0 << 119.0 << "Playing";
}

void TimeShiftTest::stepsLandWithinTheWindow() {
    QFETCH(QString, step);
    QFETCH(double, seconds);
    QFETCH(double, landsAt);
    QFETCH(QString, status);
    playLiveFor(120);
    QVERIFY(core->hasLiveWindow());
    QVERIFY(core->isSeekable());
    core->seek(-30.5, true);
    QCOMPARE(lastSeek(*engine), 89.0);
    hold(held(0, 120, 31), 89); // live plays 1 s behind the newest moment
    QCOMPARE(core->shown().text, QStringLiteral("0:30 behind live"));
    QCOMPARE(core->position(), 89.0);
    QCOMPARE(core->duration(), 120.0);
    if (step == QLatin1String("live"))
        core->goLive();
    else
        core->seek(seconds, step == QLatin1String("relative"));
    QCOMPARE(lastSeek(*engine), landsAt);
    QVERIFY(engine->requests.last().endsWith(QLatin1String(" absolute")));
    QCOMPARE(core->shown().text, status);
}

// Told at once after a step; otherwise only a change worth telling: a screen reader speaks
// every new line.
void TimeShiftTest::statusSaysHowFarBehindLive() {
    playLiveFor(60);
    QCOMPARE(core->shown().text, QStringLiteral("Playing"));
    QCOMPARE(core->behindLive(), 0.0);
    core->togglePause();
    engine->report(Observed::Paused, true);
    hold(held(0, 80, 20.5), 59.5);
    QCOMPARE(core->shown().state, State::Paused);
    QCOMPARE(core->shown().text, QStringLiteral("Paused"));
    QCOMPARE(core->behindLive(), 19.5); // and live 1 s behind the newest moment
    hold(held(0, 81.2, 21.7), 59.5);    // 0.2 s more while paused: not worth telling yet
    core->togglePause();
    engine->report(Observed::Paused, false); // resumed: told as it is
    QCOMPARE(core->shown().text, QStringLiteral("0:21 behind live"));
    hold(held(0, 81.7, 21.7), 60);
    QSignalSpy told(core.get(), &PlayerCore::shownChanged);
    for (double t = 61; t < 80; t += 0.25) // packets arriving in bursts as it plays on
        hold(held(0, t + 20.5 + (int(t * 4) % 3) * 0.3, 20.5), t);
    QCOMPARE(told.size(), 0);
    // Connection lost: nothing arrives, playback catches up with what is held.
    for (double t = 80; t < 95; t += 0.5)
        hold(held(0, 100.5, 100.5 - t), t);
    QVERIFY2(told.size() <= 8, qPrintable(QString::number(told.size()))); // of 30 reports
    QCOMPARE(core->shown().text, QStringLiteral("0:07 behind live"));     // 5 s: within 2 s
    hold(held(0, 100.5, 0.5), 100);
    QCOMPARE(core->shown().text, QStringLiteral("Playing"));
}

void TimeShiftTest::pausedTooLongResumesFromTheOldestKept() {
    playLiveFor(60);
    core->togglePause();
    engine->report(Observed::Paused, true);
    hold(held(0, 600, 540.5), 59.5);
    QCOMPARE(lastSeek(*engine), -1.0);
    hold(held(0, 700, 640.5), 59.5); // ten minutes and more ahead
    const double oldestKept = lastSeek(*engine);
    QVERIFY2(oldestKept > 59.5 && oldestKept <= 700 - 500, qPrintable(QString::number(oldestKept)));
    QCOMPARE(
        lastKeep(*engine),
        QStringLiteral("keep behind=%1 ahead=%2").arg(TimeShift::leastBehindBytes).arg(100 * MiB));
    core->togglePause();
    engine->report(Observed::Paused, false);
    QCOMPARE(core->shown().text, QStringLiteral("Playing from the oldest moment kept"));
    core->seek(5, true);
    QCOMPARE(core->shown().text.endsWith(QLatin1String("behind live")), true);
}

// A server that sends a burst of what it holds to a listener joining leaves playback seconds
// behind the newest moment for good: that is live. Only a pause or a step leaves it.
void TimeShiftTest::burstOnJoiningIsLive() {
    core->setAddress(channel);
    core->play();
    engine->playLastLoadAs(engine->loads.size());
    for (double t = 0; t <= 60; t += 0.5)
        hold(held(0, t + 8.5), t);
    QCOMPARE(core->shown().text, QStringLiteral("Playing"));
    QCOMPARE(core->behindLive(), 0.0);
    core->seek(5, true);
    QCOMPARE(lastSeek(*engine), -1.0);
    core->togglePause();
    engine->report(Observed::Paused, true);
    hold(held(0, 78.5, 18.5), 60);
    core->togglePause();
    engine->report(Observed::Paused, false);
    hold(held(0, 79, 18.5), 60.5);
    QCOMPARE(core->shown().text, QStringLiteral("0:10 behind live"));
    core->goLive();
    QCOMPARE(lastSeek(*engine), 79 - 8.5);
}

// At live nothing lies ahead, and live is where it is; a step back works as anywhere.
void TimeShiftTest::stepOnAtLiveDoesNothing() {
    playLiveFor(120); // played 0.5 s behind the newest moment
    core->seek(5, true);
    core->goLive();
    QCOMPARE(lastSeek(*engine), -1.0);
    core->seek(-5, true);
    QCOMPARE(lastSeek(*engine), 114.5);
}

// Timestamps that jumped (an encoder restarted) leave nothing to go by: no window, no
// "behind live", and nothing moved while paused.
void TimeShiftTest::timestampJumpLeavesNoWindow() {
    playLiveFor(120);
    hold(held(0, 121), 4000);
    QVERIFY(!core->hasLiveWindow());
    QCOMPARE(core->shown().text, QStringLiteral("Playing"));
    core->togglePause();
    engine->report(Observed::Paused, true);
    hold(held(0, 900, 900), 4000);
    QCOMPARE(lastSeek(*engine), -1.0);
    core->seek(-5, true);
    QCOMPARE(lastSeek(*engine), -1.0);
}

// The window goes with the attempt: a channel pressed again plays from live with nothing held.
void TimeShiftTest::channelPressDropsTheWindow() {
    playLiveFor(120);
    core->seek(-60, true);
    QVERIFY(core->hasLiveWindow());
    core->stop();
    QVERIFY(!core->hasLiveWindow());
    core->setAddress(channel);
    core->play();
    QVERIFY(!core->hasLiveWindow());
    QCOMPARE(engine->loads.last().request.startAt, 0.0);
    engine->playLastLoadAs(engine->loads.size());
    hold(held(0, 1), 0.5);
    QVERIFY(!core->hasLiveWindow());
    QCOMPARE(core->shown().text, QStringLiteral("Playing"));
}

// A stream lost while it played behind live plays what was held to its end, and then comes
// back at live, saying so; one lost at live just comes back.
void TimeShiftTest::lossBehindLiveComesBackAtLive_data() {
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("saysOnReturn");
    QTest::newRow("behind live") << QStringList{"back"} << "Back to live: the stream was lost";
    QTest::newRow("at live") << QStringList{} << "Playing";
    QTest::newRow("back, then dragged to the live end")
        << QStringList{"back", "to the end"} << "Playing";
}

void TimeShiftTest::lossBehindLiveComesBackAtLive() {
    QFETCH(QStringList, moves);
    QFETCH(QString, saysOnReturn);
    playLiveFor(120);
    if (moves.contains("back")) {
        core->seek(-60, true);
        hold(held(0, 120, 60), 60);
    }
    if (moves.contains("to the end"))
        core->seek(120, false);
    hold(held(0, 120, 0.5), 119.5); // played out what was held
    engine->fileEnded(engine->loads.size(), EndReason::Eof);
    QCOMPARE(core->shown().state, State::Reconnecting);
    QTRY_COMPARE(engine->loads.size(), 2);
    QCOMPARE(engine->loads.last().request.startAt, 0.0);
    engine->playLastLoadAs(engine->loads.size());
    QCOMPARE(core->shown().text, saysOnReturn);
    QVERIFY(!core->hasLiveWindow());
}

void TimeShiftTest::filmsSeekAsBefore() {
    core->setAddress(QStringLiteral("http://streams.test/DERORUROTVONDEMAND/Film"));
    core->play();
    engine->playLastLoadAs(engine->loads.size(), true);
    hold(held(0, 60), 10);
    QVERIFY(!core->hasLiveWindow());
    core->seek(5, true);
    QCOMPARE(engine->requests.last(), QStringLiteral("seek 5 relative"));
    QCOMPARE(core->position(), 10.0);
    QCOMPARE(engine->countOf("keep "), 0);
}

void TimeShiftTest::limitsForARun_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds"); // -1: refused
    QTest::addColumn<qint64>("bytes");
    const qint64 usual = ShiftLimits{}.bytes;
    QTest::newRow("minutes") << "10" << 600.0 << usual;
    QTest::newRow("minutes and MiB") << "5:64" << 300.0 << 64 * MiB;
    QTest::newRow("unset") << "" << -1.0 << usual;
    QTest::newRow("less than a minute") << "0.5" << -1.0 << usual;
    QTest::newRow("no bytes") << "10:0" << -1.0 << usual;
    QTest::newRow("not a number") << "ten" << -1.0 << usual;
    QTest::newRow("three parts") << "1:2:3" << -1.0 << usual;
    QTest::newRow("not finite") << "inf" << -1.0 << usual;
}

void TimeShiftTest::limitsForARun() {
    QFETCH(QString, text);
    QFETCH(double, seconds);
    QFETCH(qint64, bytes);
    const std::optional<ShiftLimits> limits = shiftLimitsFrom(text);
    QCOMPARE(limits.has_value(), seconds >= 0);
    if (limits) {
        QCOMPARE(limits->seconds, seconds);
        QCOMPARE(limits->bytes, bytes);
    }
}

void TimeShiftTest::clockTextAsAClockShowsIt_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << 7.2 << "0:07";
    QTest::newRow("rounded") << 82.6 << "1:23";
    QTest::newRow("minutes") << 754.0 << "12:34";
    QTest::newRow("hours") << 3723.0 << "1:02:03";
    QTest::newRow("never negative") << -3.0 << "0:00";
}

void TimeShiftTest::clockTextAsAClockShowsIt() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(clockText(seconds), text);
}

QTEST_GUILESS_MAIN(TimeShiftTest)
#include "tst_timeshift.moc"
