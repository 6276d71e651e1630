// Recording a channel: what its file is called, where in the held stream a recording starts,
// and what ends it, against the scripted engine.

#include "fakeengine.h"
#include "player/core/playercore.h"
#include "player/core/recordingname.h"
#include "player/core/timeshift.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace player;
using RecordFrom = PlayerCore::RecordFrom;

namespace {
const QString channel = QStringLiteral("http://streams.test/VEZI");
// No test here creates this file: the path is only compared as text in the engine's requests. Its
// spaces show that a request carries the path whole.
const QString path = QStringLiteral("/videos/ZED FILM TV.ts");

// Searches from the newest request back, so an earlier recording's request cannot be taken for the
// latest one. The index is signed: an empty list starts at -1 and skips the loop, and the empty
// string returned then fails the caller's comparison.
QString lastRequest(const FakeEngine &engine, const QString &prefix) {
    for (qsizetype i = engine.requests.size() - 1; i >= 0; --i)
        if (engine.requests[i].startsWith(prefix))
            return engine.requests[i];
    return {};
}
} // namespace

class RecordingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs each function with the one of the same name ending in _data and runs it once
    // per row, with init() and cleanup() around every row. No row sees the engine or core of
    // another.
    void fileIsNamedByChannelAndTime_data();
    void fileIsNamedByChannelAndTime();
    void takenNameGetsANumber();
    void startsWhereAsked_data();
    void startsWhereAsked();
    void endsWithTheChannel_data();
    void endsWithTheChannel();
    void filmIsNotRecorded();

private:
    // Played at 150 s of the stream, held from heldFrom to heldTo: a window by default.
    void playLive(double heldFrom = 100, double heldTo = 160);

    // The core is built on the two fakes, so it is declared last: members are destroyed in reverse
    // order, which matches the order cleanup() uses.
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<FakeStreamLists> lists;
    std::unique_ptr<PlayerCore> core;
};

void RecordingTest::init() {
    engine = std::make_unique<FakeEngine>();
    lists = std::make_unique<FakeStreamLists>();
    Limits limits = quickLimits();
    // The tests report a position once and never move it. Ten minutes without progress keeps the
    // core from taking that for a stalled stream in the middle of a test.
    limits.stallMs = 600000;
    core = coreOn(*engine, *lists, limits);
}

// The core goes first, while the engine and lists it was built on still exist.
void RecordingTest::cleanup() {
    core.reset();
    lists.reset();
    engine.reset();
}

void RecordingTest::playLive(double heldFrom, double heldTo) {
    core->setAddress(channel);
    core->play();
    // Loads are numbered from 1, so the size of the list is the number of the latest load, the one
    // play() has just caused.
    engine->playLastLoadAs(engine->loads.size());
    engine->report(Observed::Position, 150.0);
    // With the defaults, 60 s are held and the position, 150, lies 10 s before their end. A caller
    // that passes its own bounds has to keep 150 between them.
    engine->report(Observed::Held, QVariant::fromValue(Held{heldFrom, heldTo, 6000000, 1000000}));
}

void RecordingTest::fileIsNamedByChannelAndTime_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("soundOnly");
    QTest::addColumn<QString>("file");
    // The time is written with a dot and without seconds: 21:30:59 in the test below becomes
    // 21.30, neither rounded up nor followed by the 59. The last dot here is the one before the
    // extension.
    const QString at = QStringLiteral(" 2027-01-04 21.30.");
    QTest::newRow("TV") << "ZED FILM TV"
                        << "mpegts" << false << "ZED FILM TV" + at + "ts";
    QTest::newRow("HLS TV") << "ZED"
                            << "hls" << false << "ZED" + at + "ts";
    QTest::newRow("MP3 radio") << "ZED RADIO"
                               << "mp3" << true << "ZED RADIO" + at + "mp3";
    QTest::newRow("AAC radio") << "R"
                               << "aac" << true << "R" + at + "aac";
    QTest::newRow("Ogg radio") << "R"
                               << "ogg" << true << "R" + at + "ogg";
    // A format without an extension of its own falls back to a Matroska one, and soundOnly chooses
    // which: mka for sound, mkv for anything else, even when the format is empty as in the next
    // row.
    QTest::newRow("another radio") << "R"
                                   << "wav" << true << "R" + at + "mka";
    QTest::newRow("other TV") << "T"
                              << "" << false << "T" + at + "mkv";
    // Nothing of the name may lead to another folder: the leading dots and slashes fall away, and
    // each separator within, the backslash and colon included, becomes a space.
    QTest::newRow("path separators") << "../../etc/x\\y:z"
                                     << "mpegts" << false << "etc x y z" + at + "ts";
    // The control character and line break between A and B leave a single space, while the
    // direction marks before C vanish without one.
    QTest::newRow("controls and marks")
        << QString::fromUtf8("A\x01\nB\u202e\u2066C") << "mpegts" << false << "A BC" + at + "ts";
    QTest::newRow("hidden file") << "...rc"
                                 << "mpegts" << false << "rc" + at + "ts";
    QTest::newRow("nothing left") << "/ / ."
                                  << "mpegts" << false << "Recording" + at + "ts";
    // The limit covers the channel's name only. The time and extension are added after the cut, so
    // they are never lost to a long name.
    QTest::newRow("over-long") << QString(500, QLatin1Char('x')) << "mp3" << true
                               << QString(recordingNameLimit, QLatin1Char('x')) + at + "mp3";
}

void RecordingTest::fileIsNamedByChannelAndTime() {
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(bool, soundOnly);
    QFETCH(QString, file);
    const QDateTime at(QDate(2027, 1, 4), QTime(21, 30, 59));
    QCOMPARE(recordingFileName(name, at, format, soundOnly), file);
}

void RecordingTest::takenNameGetsANumber() {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("ZED 2027-01-04 21.30.ts"));
    QCOMPARE(freePath(first), first);
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. Only its existence matters to freePath.
    QFile(first).open(QIODevice::WriteOnly);
    const QString second = dir.filePath(QStringLiteral("ZED 2027-01-04 21.30 (2).ts"));
    // The number goes before the extension, which starts at the last dot: the one inside 21.30
    // must not be taken for it.
    QCOMPARE(freePath(first), second);
    QFile(second).open(QIODevice::WriteOnly);
    // Asked for the first name again, it has to pass over both taken names and count on to 3.
    QCOMPARE(freePath(first), dir.filePath(QStringLiteral("ZED 2027-01-04 21.30 (3).ts")));
}

void RecordingTest::startsWhereAsked_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<double>("heldFrom");
    QTest::addColumn<double>("heldTo");
    QTest::addColumn<QString>("request");
    // What the recording already contains when it starts: the end of what is held minus the second
    // asked for, so 160 - 100 = 60, 160 - 150 = 10 and 150.5 - 148 = 2.5.
    QTest::addColumn<double>("heldAtStart");
    QTest::newRow("the window's start") << int(RecordFrom::WindowStart) << 100.0 << 160.0
                                        << QStringLiteral("record 100 ") + path << 60.0;
    QTest::newRow("now") << int(RecordFrom::Now) << 100.0 << 160.0
                         << QStringLiteral("record 150 ") + path << 10.0;
    // Just after the start of the channel: too little held yet to step within, but from the
    // position the file would start between key pictures.
    QTest::newRow("what is held, short of a window")
        << int(RecordFrom::WindowStart) << 148.0 << 150.5 << QStringLiteral("record 148 ") + path
        << 2.5;
}

void RecordingTest::startsWhereAsked() {
    QFETCH(int, from);
    QFETCH(double, heldFrom);
    QFETCH(double, heldTo);
    QFETCH(QString, request);
    QFETCH(double, heldAtStart);
    playLive(heldFrom, heldTo);
    // Worked out from the constant instead of being a column, so the rows stay right if the
    // tolerance changes.
    QCOMPARE(core->hasLiveWindow(), heldTo - heldFrom >= TimeShift::liveToleranceSeconds);
    QVERIFY(core->holdsWhatPlays()); // the viewer is offered a recording from its start
    QVERIFY(core->startRecording(path, RecordFrom(from)).ok);
    QCOMPARE(lastRequest(*engine, QStringLiteral("record")), request);
    QVERIFY(core->isRecording());
    QVERIFY(core->recordedSeconds() >= heldAtStart);
    // The length may grow between the start and this check, so a span of five seconds is accepted
    // instead of an exact figure.
    QVERIFY(core->recordedSeconds() < heldAtStart + 5);
}

// What ends a recording, and what it says: nothing when the viewer moved on.
void RecordingTest::endsWithTheChannel_data() {
    // This text selects the branch in the test. A text that matches none of them ends in the last
    // one, the lost stream, so a new row needs a branch of its own.
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("said");
    QTest::newRow("the viewer stops it") << "stop recording"
                                         << "";
    QTest::newRow("another channel") << "switch"
                                     << "";
    QTest::newRow("stop") << "stop"
                          << "";
    QTest::newRow("the file cannot be written") << "write failure"
                                                << "could not be written";
    QTest::newRow("the stream is lost") << "loss"
                                        << "the stream was lost";
}

void RecordingTest::endsWithTheChannel() {
    QFETCH(QString, end);
    QFETCH(QString, said);
    playLive();
    // Set up before the recording starts, so that an end signalled too early would be counted as
    // well.
    QSignalSpy ended(core.get(), &PlayerCore::recordingEnded);
    QVERIFY(core->startRecording(path, RecordFrom::WindowStart).ok);
    // The count is taken once the recording runs, so that only a request caused by its end makes
    // the difference below.
    const int stopsBefore = engine->countOf(QStringLiteral("stop recording"));
    if (end == QLatin1String("stop recording"))
        core->stopRecording();
    else if (end == QLatin1String("switch"))
        core->setAddress(QStringLiteral("http://streams.test/OTHER"));
    else if (end == QLatin1String("stop"))
        core->stop();
    else if (end == QLatin1String("write failure"))
        engine->replyFailed(engine->recordingTag, Failure::Other);
    else
        engine->fileEnded(engine->loads.size(), EndReason::Error, Failure::LoadingFailed);
    QCOMPARE(ended.count(), 1);
    const QString why = ended[0][0].toString();
    // Every string contains the empty one, so a row that expects silence has to check for an empty
    // reason separately; contains() alone would let any message pass.
    QVERIFY2(said.isEmpty() ? why.isEmpty() : why.contains(said), qPrintable(why));
    QVERIFY(!core->isRecording());
    // In the other four cases the core must tell the engine, exactly once, to stop writing. Here
    // the engine itself has reported the failure.
    if (end != QLatin1String("write failure"))
        QCOMPARE(engine->countOf(QStringLiteral("stop recording")), stopsBefore + 1);
    // A late reply of the recording that ended belongs to nothing.
    engine->reply(engine->recordingTag, -1);
    QCOMPARE(ended.count(), 1);
}

void RecordingTest::filmIsNotRecorded() {
    core->setAddress(QStringLiteral("http://streams.test/film.mp4"));
    core->play();
    engine->playLastLoadAs(1, true);
    QVERIFY(!core->startRecording(path, RecordFrom::Now).ok);
    // The refusal has to come from the core: the engine must not have been asked at all.
    QCOMPARE(engine->countOf(QStringLiteral("record")), 0);
}

QTEST_GUILESS_MAIN(RecordingTest)
#include "tst_recording.moc"
