// HLS variants by what the line carries: the master playlist as the player reads it, the
// chooser's rule on rates and waits, and an open through the scripted engine, which is only
// ever given the variant chosen.

#include "fakeengine.h"
#include "player/core/hlsmaster.h"
#include "player/core/playercore.h"
#include "player/core/streamlist.h"
#include "player/core/variantchooser.h"

#include <QtTest>
#include <memory>

using namespace player;

namespace {
const QList<qint64> threeVariants{400000, 1500000, 4000000};
constexpr qint64 kB = 1000; // rates are bytes a second; 1.5 Mbit/s is 187.5 kB/s

QByteArray masterOf(int variants, const QString &extra = {}) {
    QByteArray body = "#EXTM3U\n" + extra.toUtf8();
    for (int i = 0; i < variants; ++i)
        body += QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=%1,RESOLUTION=%2x%3,"
                               "CODECS=\"avc1.4d401f,mp4a.40.2\"\nv%4/index.m3u8\n")
                    .arg(100000 * (i + 1))
                    .arg(16 * (i + 1))
                    .arg(9 * (i + 1))
                    .arg(i)
                    .toUtf8();
    return body;
}

streamlist::Reference variant(const QString &url, qint64 bandwidth, int height) {
    streamlist::Reference reference{.url = QUrl(url)};
    reference.isVariant = true;
    reference.bandwidth = bandwidth;
    reference.height = height;
    return reference;
}

// A master's three variants as the player reads them: "http://<host>/<prefix>lo.m3u8", …
QList<streamlist::Reference> threeOn(const QString &host, const QString &prefix = {}) {
    const QString base = QStringLiteral("http://%1/%2").arg(host, prefix);
    return {variant(base + "lo.m3u8", 400000, 360), variant(base + "mid.m3u8", 1500000, 720),
            variant(base + "hi.m3u8", 4000000, 1080)};
}

// The first load fails as a format the engine does not read (a list, or HLS it refused).
void refuseFirstLoad(FakeEngine &engine) {
    QTRY_COMPARE(engine.loads.size(), 1);
    engine.reply(engine.loads.last().tag, 1);
    engine.fileEnded(1, EndReason::Error, Failure::UnknownFormat);
}

// A player whose first open the engine cannot read, and which the player then reads itself
// and opens again.
struct OpenAfterRefusal {
    void open(const QString &address) {
        core.setCanOpen(true);
        core.setAddress(address);
        refuseFirstLoad(engine);
        QTRY_COMPARE(engine.loads.size(), 2);
    }
    FakeEngine engine;
    FakeStreamLists lists;
    PlayerCore core{engine, lists};
};

// A channel of three variants on its own host, asked to play, with steps allowed soon.
struct ThreeVariantChannel {
    explicit ThreeVariantChannel(const QString &host) {
        const QString master = QStringLiteral("http://%1/master.m3u8").arg(host);
        lists.entries.insert(master, threeOn(host));
        core.setCanOpen(true);
        core.setAddress(master);
    }
    static Limits quickSteps() {
        Limits limits;
        limits.variantStepMs = 100;
        limits.variantStableMs = 100;
        limits.variantOpeningMs = 30;
        return limits;
    }
    // Past the variant's first moments, its downloads show a line that carries the best.
    void showAFastLine() {
        QTest::qWait(limits.variantOpeningMs + 20);
        engine.report(Observed::InputRate, 900 * kB);
        engine.report(Observed::InputRate, 900 * kB);
    }

    const Limits limits = quickSteps();
    FakeEngine engine;
    FakeStreamLists lists;
    PlayerCore core{engine, lists, limits};
};
} // namespace

class HlsVariantsTest : public QObject {
    Q_OBJECT

private slots:
    void masterIsReadWithinBounds_data();
    void masterIsReadWithinBounds();
    void variantsAreNamedForTheStatusLine_data();
    void variantsAreNamedForTheStatusLine();
    void chooserFollowsTheLine_data();
    void chooserFollowsTheLine();

    void engineGetsOnlyTheChosenVariant_data();
    void engineGetsOnlyTheChosenVariant();
    void addressFoundToBeHlsIsReadFirstAfterwards();
    void droppedListLeavesTheNextReadAlone();
    void brokenVariantGivesWayToAnother();
    void climbsAndLeavesAClimbTheLineDoesNotCarry();
    void stepThatStallsGoesBackWithoutReconnecting();
    void noStepWhilePaused();
    void variantsNewFileKeepsItsWindow();
    void hostsLineIsRememberedForTheRun();
};

void HlsVariantsTest::masterIsReadWithinBounds_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("references"); // what the player takes as variants
    QTest::addColumn<QString>("lowest"); // the first of them, lowest bandwidth first
    const QString base = QStringLiteral("http://tv.test/live/master.m3u8");
    // A playlist for the engine is named as itself, the one reference.
    const int forEngine = -1;
    const int refused = -2; // the one reference, which the engine must not read
    QTest::newRow("three, relative") << masterOf(3) << 3 << "http://tv.test/live/v0/index.m3u8";
    QTest::newRow("listed highest first")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=4000000\nhi.m3u8\n"
                      "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=9,BANDWIDTH=400000\nlo.m3u8\n")
        << 2 << "http://tv.test/live/lo.m3u8";
    QTest::newRow("ten thousand: the first ones only")
        << masterOf(10000) << hls::maxVariants << "http://tv.test/live/v0/index.m3u8";
    QTest::newRow("local files and other schemes dropped")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/passwd\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=2\ndata:,x\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=3\nhttps://cdn.test/a.m3u8\n")
        << 1 << "https://cdn.test/a.m3u8";
    // Sound in renditions of its own: the engine needs the master, which is small enough.
    QTest::newRow("renditions within bounds go to the engine")
        << masterOf(3, "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"it\",URI=\"it.m3u8\"\n")
        << forEngine << base;
    QTest::newRow("renditions beyond bounds: the variants alone")
        << masterOf(100, "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"it\",URI=\"it.m3u8\"\n")
        << hls::maxVariants << "http://tv.test/live/v0/index.m3u8";
    QTest::newRow("a media playlist is the engine's")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns0.ts\n") << forEngine << base;
    QByteArray longMedia = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n";
    QByteArray longFilm = "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:2\n";
    while (longMedia.size() <= streamlist::maxSize) {
        longMedia += "#EXTINF:2,\nsegment-with-a-long-name.ts\n";
        longFilm += "#EXTINF:2,\nsegment-with-a-long-name.ts\n";
    }
    // Read again every target duration, a live one that long would cost megabytes a second.
    QTest::newRow("a live media playlist beyond a list's size: refused")
        << longMedia << refused << base;
    QTest::newRow("a film's media playlist beyond a list's size: the engine's")
        << longFilm << forEngine << base;
    QTest::newRow("no playable variant: nothing")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/passwd\n") << 0 << "";
    QTest::newRow("windows line ends, byte order mark")
        << QByteArray("\xef\xbb\xbf#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=5\r\nv.m3u8\r\n") << 1
        << "http://tv.test/live/v.m3u8";
}

void HlsVariantsTest::masterIsReadWithinBounds() {
    QFETCH(QByteArray, body);
    QFETCH(int, references);
    QFETCH(QString, lowest);
    const QList<streamlist::Reference> read =
        streamlist::references(body, QUrl(QStringLiteral("http://tv.test/live/master.m3u8")));
    if (references == -2) {
        QCOMPARE(read.size(), 1);
        QVERIFY(read.first().isRefused && !read.first().isHls);
    } else if (references < 0) {
        QCOMPARE(read.size(), 1);
        QVERIFY(read.first().isHls && !read.first().isVariant);
    } else {
        QCOMPARE(read.size(), references);
        for (const streamlist::Reference &reference : read)
            QVERIFY(reference.isVariant && !reference.isHls);
    }
    if (references != 0)
        QCOMPARE(read.first().url.toString(), lowest);
    for (qsizetype i = 1; i < read.size(); ++i)
        QVERIFY(read[i - 1].bandwidth <= read[i].bandwidth);
}

void HlsVariantsTest::variantsAreNamedForTheStatusLine_data() {
    QTest::addColumn<qint64>("bandwidth");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("name");
    QTest::newRow("by its picture") << qint64(1500000) << 720 << "720p";
    QTest::newRow("sound only, megabits") << qint64(1500000) << 0 << "1.5 Mbit/s";
    QTest::newRow("sound only, kilobits") << qint64(96000) << 0 << "96 kbit/s";
}

void HlsVariantsTest::variantsAreNamedForTheStatusLine() {
    QFETCH(qint64, bandwidth);
    QFETCH(int, height);
    QFETCH(QString, name);
    QCOMPARE(hls::nameOf({QUrl(), bandwidth, height}), name);
}

// A script of what the engine reports, in time: "<ms> rate <kB/s>", "<ms> wait" and
// "<ms> calm" (the wait for the cache starts and ends), and "<ms> due <variant>" (-1: stay).
void HlsVariantsTest::chooserFollowsTheLine_data() {
    QTest::addColumn<QList<qint64>>("bandwidths");
    QTest::addColumn<int>("picture");  // the lowest variant with a picture
    QTest::addColumn<double>("known"); // bytes a second the host's line carried before
    QTest::addColumn<int>("first");
    QTest::addColumn<QStringList>("script");
    const double middle = 312.0 * kB; // 2.5 Mbit/s: the middle with room, not the best
    QTest::newRow("nothing known: the lowest") << threeVariants << 0 << 0.0 << 0 << QStringList{};
    QTest::newRow("nothing known: the lowest with a picture")
        << QList<qint64>{64000, 400000, 1500000} << 1 << 0.0 << 1 << QStringList{};
    QTest::newRow("one variant") << QList<qint64>{1} << 0 << 0.0 << 0
                                 << QStringList{"20000 due -1"};
    QTest::newRow("known fast line: the best")
        << threeVariants << 0 << 1000.0 * kB << 2 << QStringList{};
    QTest::newRow("known 2.5 Mbit/s: the middle, with room")
        << threeVariants << 0 << middle << 1 << QStringList{};
    QTest::newRow("known 1.6 Mbit/s: too little room for the middle")
        << threeVariants << 0 << 200.0 * kB << 0 << QStringList{};
    QTest::newRow("known slow line: still a picture")
        << QList<qint64>{64000, 400000, 1500000} << 1 << 20.0 * kB << 1 << QStringList{};
    QTest::newRow("first segments show a fast line: up as the variant opened, to the best")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"1000 rate 900", "2000 rate 900", "2999 due -1", "3000 due 2"};
    QTest::newRow("a line carrying the middle: up to it, no further")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"1000 rate 300", "2000 rate 300", "3000 due 1",
                       "4000 rate 300", "5000 rate 300", "9000 due -1"};
    QTest::newRow("one rate alone is no climb")
        << threeVariants << 0 << 0.0 << 0 << QStringList{"1000 rate 900", "5000 due -1"};
    QTest::newRow("a drop of the line lowers the estimate at once")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"1000 rate 900", "1500 rate 900", "2000 rate 900", "2500 rate 900",
                       "2600 rate 100", "3000 rate 100", "3000 due 1"};
    QTest::newRow("a wait puts off the climb until the buffer is calm again")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"1000 rate 900", "2000 wait",   "2500 calm",
                       "3000 rate 900", "5499 due -1", "5500 due 2"};
    QTest::newRow("a line remembered too fast is left at once, to what it carries")
        << threeVariants << 0 << middle << 1
        << QStringList{"1000 rate 100", "2000 rate 100", "3999 due -1",
                       "4000 wait",     "4000 due 0",    "5000 due -1"};
    QTest::newRow("slow line after a step down: down again once the step is allowed")
        << threeVariants << 0 << 1000.0 * kB << 2
        << QStringList{"1000 rate 300", "2000 rate 300", "3500 wait",   "3500 due 1",
                       "4000 calm",     "5000 rate 100", "7000 wait",   "7000 due -1",
                       "13499 due -1",  "13500 due 0",   "13501 due -1"};
    QTest::newRow("a wait as the variant opens is not judged until it lasts")
        << threeVariants << 0 << middle << 1
        << QStringList{"1000 rate 100",  "1500 wait",      "2000 rate 300",
                       "2500 calm",      "12000 due -1",   "13000 wait",
                       "13500 rate 100", "14000 rate 100", "14000 due 0"};
    QTest::newRow("a wait while nothing arrives is no slow line")
        << threeVariants << 0 << middle << 1
        << QStringList{"1000 wait", "12000 due -1", "13000 calm", "22000 due -1"};
    QTest::newRow("down, then up again a step's while later when the line comes back")
        << threeVariants << 0 << middle << 1
        << QStringList{"1000 rate 100",   "3500 rate 100", "4000 wait",
                       "4000 due 0",      "5000 calm",     "11000 rate 2000",
                       "13000 rate 2000", "13999 due -1",  "14000 due 2"};
    QTest::newRow("a climb the line does not carry is left at once, and tried later")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"1000 rate 300", "2000 rate 300", "3000 due 1",   "4000 rate 100",
                       "6500 wait",     "6500 rate 100", "6500 due 0",   "7000 calm",
                       "8000 rate 600", "9000 rate 600", "26499 due -1", "26500 due 1"};
    // A live stream is read as fast as it is made: the rate shows the variant, not the line,
    // which stands idle between segments.
    QTest::newRow("live at the variant's rate: tried one up after a long calm")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"5000 rate 40",  "15000 rate 40", "20000 due -1", "25000 rate 0",
                       "29000 rate 40", "29999 due -1",  "30000 due 1"};
    QTest::newRow("a line busy all the while is known: no try up")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"5000 rate 60", "15000 rate 60", "29000 rate 60", "30000 due -1",
                       "60000 due -1"};
    QTest::newRow("a failed try up is left at once, the next waits twice as long")
        << threeVariants << 0 << 0.0 << 0
        << QStringList{"29000 rate 40", "29500 rate 0", "30000 due 1",  "31000 rate 150",
                       "33500 wait",    "33500 due 0",  "34000 calm",   "41000 rate 40",
                       "93000 rate 40", "93500 rate 0", "93999 due -1", "94000 due 1"};
}

void HlsVariantsTest::chooserFollowsTheLine() {
    QFETCH(QList<qint64>, bandwidths);
    QFETCH(int, picture);
    QFETCH(double, known);
    QFETCH(int, first);
    QFETCH(QStringList, script);
    VariantChooser chooser(bandwidths, {10000, 10000, 3000}, picture);
    QCOMPARE(chooser.start(known, 0), first);
    for (const QString &line : script) {
        const QStringList words = line.split(u' ');
        const qint64 at = words[0].toLongLong();
        if (words[1] == QLatin1String("rate"))
            chooser.rateMeasured(words[2].toLongLong() * kB, at);
        else if (words[1] == QLatin1String("wait") || words[1] == QLatin1String("calm"))
            chooser.bufferingChanged(words[1] == QLatin1String("wait"), at);
        else
            QVERIFY2(chooser.due(at) == words[2].toInt(), qPrintable(line));
    }
}

void HlsVariantsTest::engineGetsOnlyTheChosenVariant_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("refused"); // the engine cannot read the address: a list, HLS
    QTest::addColumn<QList<streamlist::Reference>>("read");
    QTest::addColumn<QStringList>("reads"); // what the player fetched itself
    QTest::addColumn<QString>("loaded");    // what the engine was given
    QTest::addColumn<bool>("asHls");        // and read as HLS
    const QList<streamlist::Reference> three = threeOn(QStringLiteral("tv.test"));
    QTest::newRow("master: the lowest variant")
        << "http://tv.test/master.m3u8" << false << three
        << QStringList{"http://tv.test/master.m3u8"} << "http://tv.test/lo.m3u8" << true;
    QTest::newRow("media playlist: the address itself")
        << "http://tv.test/media.m3u8" << false << QList<streamlist::Reference>{}
        << QStringList{"http://tv.test/media.m3u8"} << "http://tv.test/media.m3u8" << true;
    QTest::newRow("a list naming a master: the master read too")
        << "http://tv.test/channel.pls" << true
        << QList<streamlist::Reference>{{.url = QUrl("http://tv.test/master.m3u8")}}
        << QStringList{"http://tv.test/channel.pls", "http://tv.test/master.m3u8"}
        << "http://tv.test/lo.m3u8" << true;
    QTest::newRow("no playlist by its address: nothing read first")
        << "http://tv.test/live.ts" << false << three << QStringList{} << "http://tv.test/live.ts"
        << false;
    QTest::newRow("a master by its content alone: refused, then read")
        << "http://tv.test/live?id=3" << true << three << QStringList{"http://tv.test/live?id=3"}
        << "http://tv.test/lo.m3u8" << true;
    streamlist::Reference media{.url = QUrl("http://tv.test/news")};
    media.isHls = true;
    QTest::newRow("a media playlist by its content alone: refused, then the engine's")
        << "http://tv.test/news" << true << QList<streamlist::Reference>{media}
        << QStringList{"http://tv.test/news"} << "http://tv.test/news" << true;
}

void HlsVariantsTest::engineGetsOnlyTheChosenVariant() {
    QFETCH(QString, address);
    QFETCH(bool, refused);
    QFETCH(QList<streamlist::Reference>, read);
    QFETCH(QStringList, reads);
    QFETCH(QString, loaded);
    QFETCH(bool, asHls);
    FakeEngine engine;
    FakeStreamLists lists;
    lists.entries.insert(address, read);
    lists.entries.insert(QStringLiteral("http://tv.test/master.m3u8"), threeOn("tv.test"));
    PlayerCore core(engine, lists);
    core.setCanOpen(true);
    core.setAddress(address);
    if (refused) {
        refuseFirstLoad(engine);
        QVERIFY(!engine.loads.first().request.hls);
        engine.loads.clear();
    }
    QTRY_COMPARE(engine.loads.size(), 1);
    QCOMPARE(QString::fromLatin1(engine.loads.first().address), loaded);
    QCOMPARE(engine.loads.first().request.hls, asHls);
    QCOMPARE(lists.reads, reads);
}

// An address found to be HLS is read by the player first the next time, as a ".m3u8" is: the
// engine is not asked to refuse it again.
void HlsVariantsTest::addressFoundToBeHlsIsReadFirstAfterwards() {
    OpenAfterRefusal player;
    const QString channel = QStringLiteral("http://found.test/channel");
    player.lists.entries.insert(channel, threeOn(QStringLiteral("found.test")));
    player.open(channel);
    player.core.setAddress(channel);
    QTRY_COMPARE(player.engine.loads.size(), 3);
    QCOMPARE(player.engine.loads.last().address, QByteArray("http://found.test/lo.m3u8"));
    QCOMPARE(player.lists.reads, (QStringList{channel, channel}));
    QVERIFY(player.engine.loads.last().request.hls);
}

// The list reader is shared: an attempt that read a list, dropped for the next channel, must
// not cut off the read the next one has begun (its master, here) as it goes.
void HlsVariantsTest::droppedListLeavesTheNextReadAlone() {
    OpenAfterRefusal player;
    player.lists.lists.insert(QStringLiteral("http://tv.test/radio.pls"),
                              {QUrl(QStringLiteral("http://tv.test/radio.mp3"))});
    player.lists.entries.insert(QStringLiteral("http://tv.test/master.m3u8"), threeOn("tv.test"));
    player.open(QStringLiteral("http://tv.test/radio.pls"));
    player.lists.answerAfterMs = 20;
    player.core.setAddress(QStringLiteral("http://tv.test/master.m3u8"));
    QTRY_COMPARE(player.engine.loads.size(), 3);
    QCOMPARE(player.engine.loads.last().address, QByteArray("http://tv.test/lo.m3u8"));
}

// Each variant once, nearest first, and then the open has failed; one that played is not left.
void HlsVariantsTest::brokenVariantGivesWayToAnother() {
    FakeEngine engine;
    FakeStreamLists lists;
    const QString master = QStringLiteral("http://broken.test/master.m3u8");
    lists.entries.insert(master, threeOn(QStringLiteral("broken.test")));
    PlayerCore core(engine, lists);
    core.setCanOpen(true);
    core.setAddress(master);
    QTRY_COMPARE(engine.loads.size(), 1);
    for (int entry = 1; entry <= 3; ++entry) {
        engine.reply(engine.loads.last().tag, entry);
        engine.fileEnded(entry, EndReason::Error, Failure::LoadingFailed);
    }
    QStringList loaded;
    for (const FakeEngine::Load &load : engine.loads)
        loaded << QString::fromLatin1(load.address);
    QCOMPARE(loaded, (QStringList{"http://broken.test/lo.m3u8", "http://broken.test/mid.m3u8",
                                  "http://broken.test/hi.m3u8"}));
    QCOMPARE(core.shown().state, State::Error);
    QCOMPARE(lists.reads.size(), 1);
}

// The lowest plays first; the first rates past its opening carry the middle, which is
// opened; it then waits for its cache while the line brings less than it plays, and is left
// at once for the variant that played, with no reconnection on the way.
void HlsVariantsTest::climbsAndLeavesAClimbTheLineDoesNotCarry() {
    ThreeVariantChannel channel(QStringLiteral("slow.test"));
    auto &[limits, engine, lists, core] = channel;
    QTRY_COMPARE(engine.loads.size(), 1);
    QCOMPARE(QString::fromLatin1(engine.loads.last().address), "http://slow.test/lo.m3u8");
    engine.playLastLoadAs(1);
    QCOMPARE(core.shown().text, QStringLiteral("Playing · 360p"));
    engine.report(Observed::InputRate, 300 * kB); // a rate alone says something new
    QCOMPARE(core.shown().text, QStringLiteral("Playing · 360p, line too slow for 1080p"));
    engine.report(Observed::InputRate, 300 * kB);
    QCOMPARE(engine.loads.size(), 1); // not in the variant's first moments
    QTest::qWait(limits.variantOpeningMs + 20);
    engine.report(Observed::InputRate, 300 * kB);
    QCOMPARE(engine.loads.size(), 2);
    QCOMPARE(QString::fromLatin1(engine.loads.last().address), "http://slow.test/mid.m3u8");
    QCOMPARE(engine.loads.last().request.startAt, 0.0); // live: at its edge
    engine.playLastLoadAs(2);
    QCOMPARE(core.shown().text, QStringLiteral("Playing · 720p, line too slow for 1080p"));

    QTest::qWait(limits.variantOpeningMs + 20);
    const int tunedBefore = engine.countOf(QStringLiteral("tune live"));
    engine.report(Observed::InputRate, 100 * kB);
    engine.report(Observed::WaitingForCache, true);
    QCOMPARE(engine.loads.size(), 3);
    QCOMPARE(QString::fromLatin1(engine.loads.last().address), "http://slow.test/lo.m3u8");
    engine.report(Observed::WaitingForCache, false);
    engine.playLastLoadAs(3);
    QCOMPARE(engine.countOf(QStringLiteral("tune live")), tunedBefore + 1);
    QCOMPARE(core.shown().state, State::Playing);
    QCOMPARE(core.shown().text, QStringLiteral("Playing · 360p, line too slow for 1080p"));
}

// A variant stepped to that does not play before the stall watch gives up is the line's
// limit: the one that played is opened again, and the viewer is never shown a reconnection.
void HlsVariantsTest::stepThatStallsGoesBackWithoutReconnecting() {
    Limits limits = ThreeVariantChannel::quickSteps();
    limits.stallMs = 200;
    FakeEngine engine;
    FakeStreamLists lists;
    lists.entries.insert(QStringLiteral("http://stall.test/master.m3u8"),
                         threeOn(QStringLiteral("stall.test")));
    PlayerCore core(engine, lists, limits);
    core.setCanOpen(true);
    core.setAddress(QStringLiteral("http://stall.test/master.m3u8"));
    QTRY_COMPARE(engine.loads.size(), 1);
    engine.playLastLoadAs(1);
    QTest::qWait(limits.variantOpeningMs + 20);
    engine.report(Observed::InputRate, 900 * kB);
    engine.report(Observed::InputRate, 900 * kB);
    QCOMPARE(engine.loads.size(), 2);
    QCOMPARE(QString::fromLatin1(engine.loads.last().address), "http://stall.test/hi.m3u8");
    QList<State> seen;
    QObject::connect(&core, &PlayerCore::shownChanged, [&] { seen << core.shown().state; });
    QTRY_COMPARE_WITH_TIMEOUT(engine.loads.size(), 3, limits.stallMs * 10);
    QCOMPARE(QString::fromLatin1(engine.loads.last().address), "http://stall.test/lo.m3u8");
    engine.playLastLoadAs(3);
    QCOMPARE(core.shown().state, State::Playing);
    QVERIFY(!seen.contains(State::Reconnecting));
    QVERIFY(!seen.contains(State::Error));
}

// A step opens the other variant at live: a paused channel keeps what it holds.
void HlsVariantsTest::noStepWhilePaused() {
    ThreeVariantChannel channel(QStringLiteral("paused.test"));
    auto &[limits, engine, lists, core] = channel;
    QTRY_COMPARE(engine.loads.size(), 1);
    engine.playLastLoadAs(1);
    engine.report(Observed::Paused, true);
    channel.showAFastLine();
    QCOMPARE(engine.loads.size(), 1);
    engine.report(Observed::Paused, false); // playing at live again: a fast line steps up
    engine.report(Observed::InputRate, 900 * kB);
    QCOMPARE(engine.loads.size(), 2);
}

// The new variant's file is tuned for live at its first picture, which sets what the engine
// keeps of what was played back to its own figure: the window's is told again after it, even
// when the file reported what it held before.
void HlsVariantsTest::variantsNewFileKeepsItsWindow() {
    ThreeVariantChannel channel(QStringLiteral("window.test"));
    auto &[limits, engine, lists, core] = channel;
    QTRY_COMPARE(engine.loads.size(), 1);
    engine.playLastLoadAs(1);
    channel.showAFastLine();
    QCOMPARE(engine.loads.size(), 2);
    engine.report(Observed::WaitingForCache, false);
    engine.reply(engine.loads.last().tag, 2);
    engine.fileStarted(2);
    const auto hold = [&](double end) {
        engine.report(Observed::Position, end - 0.5);
        engine.report(Observed::Held, QVariant::fromValue(Held{0, end, qint64(end * 1e5), 0}));
    };
    hold(2);
    engine.playbackRestarted();
    const qsizetype tuned = engine.requests.lastIndexOf(QStringLiteral("tune live"));
    QVERIFY(tuned >= 0);
    hold(2.2);
    QVERIFY2(engine.requests.indexOf(QRegularExpression("keep .*"), tuned) > tuned,
             qPrintable(engine.requests.mid(tuned).join(", ")));
}

void HlsVariantsTest::hostsLineIsRememberedForTheRun() {
    FakeEngine engine;
    FakeStreamLists lists;
    const QString first = QStringLiteral("http://fast.test/one.m3u8");
    const QString second = QStringLiteral("http://fast.test/two.m3u8");
    lists.entries.insert(first, threeOn(QStringLiteral("fast.test"), QStringLiteral("1")));
    lists.entries.insert(second, threeOn(QStringLiteral("fast.test"), QStringLiteral("2")));
    PlayerCore core(engine, lists);
    core.setCanOpen(true);
    core.setAddress(first);
    QTRY_COMPARE(engine.loads.size(), 1);
    engine.playLastLoadAs(1);
    engine.report(Observed::InputRate, 2000 * kB);
    core.setAddress(second);
    QTRY_COMPARE(engine.loads.size(), 2);
    QCOMPARE(QString::fromLatin1(engine.loads.last().address), "http://fast.test/2hi.m3u8");
}

QTEST_GUILESS_MAIN(HlsVariantsTest)
#include "tst_hlsvariants.moc"
