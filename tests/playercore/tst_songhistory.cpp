// A radio's songs: which titles are new songs, the history kept across runs (and what happens
// to a file that cannot be read or written), and the songs of a player on the scripted engine
// through a reconnect and a channel switch.

#include "fakeengine.h"
#include "player/core/playercore.h"
#include "player/core/songhistory.h"
#include "player/core/songtitles.h"
#include "player/core/songwatch.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace player;

namespace {
// The history is kept by address, so these two stand for two separate channels whatever names they
// are given.
const QString radio = QStringLiteral("http://streams.test/RADIO");
const QString otherRadio = QStringLiteral("http://streams.test/OTHER");
// Short, to keep the tests quick. Those that need a title to have settled wait for twice this
// time, so both have to change together.
constexpr int settleMs = 30;
// Has seconds but no milliseconds, so the trip through the file is checked down to the second
// without depending on anything finer.
const QDateTime someTime = QDateTime(QDate(2027, 1, 4), QTime(21, 30, 5));

// QString's own constructor repeats a single character only; the over-long rows need a pattern of
// two. A count of zero or less gives an empty string.
QString repeated(const QString &text, int times) {
    QString all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// A station's songs last minutes: the position the fake never moves must not count as a stall.
Limits songLimits() {
    Limits limits = quickLimits();
    limits.stallMs = 600000;
    return limits;
}

// Keeps the order of the list, so comparing the result checks the order of the songs as well as
// their titles.
QStringList titlesOf(const QList<Song> &songs) {
    QStringList titles;
    for (const Song &song : songs)
        titles << song.title;
    return titles;
}
} // namespace

class SongHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void titlesAreCleaned_data();
    void titlesAreCleaned();
    void onlyRealChangesAreSongs_data();
    void onlyRealChangesAreSongs();

    void historyIsKeptAcrossRuns();
    void historyKeepsTheNewestOfEachChannel();
    void unreadableFileGivesAnEmptyHistory_data();
    void unreadableFileGivesAnEmptyHistory();
    void unwritableFolderKeepsTheHistoryForTheRun();

    void playerKeepsEachSongOnce();
    void artistAndTitleMakeOneSong();

private:
    // Each call opens the same folder anew, which is how these tests play the next run of the
    // program. The folder has to outlive the history returned.
    std::unique_ptr<SongHistory> historyIn(const QTemporaryDir &dir) {
        return std::make_unique<SongHistory>(dir.path());
    }
};

void SongHistoryTest::titlesAreCleaned_data() {
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("kept");
    QTest::newRow("plain") << "Artist - Song"
                           << "Artist - Song";
    QTest::newRow("white space around and within") << "  Artist \t-\n  Song  "
                                                   << "Artist - Song";
    // Only the control characters go. The printable rest of the terminal sequence, [31m, is
    // harmless text and stays. In the literal, \x01 ends before the t because t is no hexadecimal
    // digit; a letter from a to f there would become part of the escape.
    QTest::newRow("control characters") << "Ar\x01tist\x1b[31m"
                                        << "Artist[31m";
    // Marks vanish without leaving a space, unlike the separators two rows below. The one space in
    // the result is the one that was sent.
    QTest::newRow("direction marks and overrides")
        << QString::fromUtf8("\u202eSong\u202c \u2066x\u2069\u200f") << "Song x";
    // Only invisible marks are removed: letters that are themselves written from right to left
    // must come through unchanged.
    QTest::newRow("right-to-left letters stay")
        << QString::fromUtf8("שיר - Song") << QString::fromUtf8("שיר - Song");
    QTest::newRow("line and paragraph separators")
        << QString::fromUtf8("One\u2028Two\u2029Three") << "One Two Three";
    // What remains when a station sends its pattern with neither artist nor title. It has to come
    // out empty, since an empty title counts as no song.
    QTest::newRow("nothing but separators") << " - "
                                            << "";
    QTest::newRow("nothing but marks") << QString::fromUtf8("\u200f\u202e") << "";
    QTest::newRow("a year alone is a title") << "1999"
                                             << "1999";
    // 2000 characters are sent. What is kept is songTitleLimit long in all: one character fewer of
    // the text, then the ellipsis, U+2026. The row needs a limit below 2000 to cut anything.
    QTest::newRow("over-long")
        << repeated(QStringLiteral("ab"), 1000)
        << repeated(QStringLiteral("ab"), songTitleLimit / 2).left(songTitleLimit - 1) +
               QChar(0x2026);
}

void SongHistoryTest::titlesAreCleaned() {
    QFETCH(QString, sent);
    QFETCH(QString, kept);
    QCOMPARE(cleanSongTitle(sent), kept);
}

// Each title the stream names in turn, and the songs that makes ("*": first since tuning in).
void SongHistoryTest::onlyRealChangesAreSongs_data() {
    // The title the history held last for the channel when it was tuned to; empty for a channel
    // without songs.
    QTest::addColumn<QString>("lastKept");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QStringList>("songs");
    QTest::newRow("a new song") << "" << QStringList{"A", "B"} << QStringList{"*A", "B"};
    QTest::newRow("sent again and again")
        << "" << QStringList{"A", "A", "A", "B", "B"} << QStringList{"*A", "B"};
    // An empty title neither makes a song nor clears the one before it. Otherwise the second A,
    // after the gap, would count as new.
    QTest::newRow("empty titles are no songs")
        << "" << QStringList{"", "A", "", "A", " - ", "B"} << QStringList{"*A", "B"};
    QTest::newRow("the same after a reconnect's silence")
        << "" << QStringList{"A", "", "", "A"} << QStringList{"*A"};
    // Titles are compared after cleaning. All three differ as sent, but each becomes "A B".
    QTest::newRow("the same once cleaned")
        << "" << QStringList{"A  B", "A B\x01", QString::fromUtf8("A B\u200e")}
        << QStringList{"*A B"};
    // A title is compared with the one just before it, not with all that came earlier, so a song
    // played again later is kept again.
    QTest::newRow("an old song coming back is new")
        << "" << QStringList{"A", "B", "A"} << QStringList{"*A", "B", "A"};
    // A is known from last time and makes no song, yet it uses up the place of the first title. B
    // therefore comes without the star, unlike C in the next row.
    QTest::newRow("tuned in again to the song last kept")
        << "A" << QStringList{"A", "B"} << QStringList{"B"};
    QTest::newRow("tuned in to another song") << "A" << QStringList{"C"} << QStringList{"*C"};
    // Each text has 10000 characters, half of them marks, and the marks stand on different sides
    // of the x. Cleaned and cut, both are the same title, so the second adds nothing.
    QTest::newRow("hostile and over-long, sent twice")
        << ""
        << QStringList{repeated(QStringLiteral("\u202ex"), 5000),
                       repeated(QStringLiteral("x\u202e"), 5000)}
        << QStringList{QLatin1Char('*') + QString(songTitleLimit - 1, QLatin1Char('x')) +
                       QChar(0x2026)};
}

void SongHistoryTest::onlyRealChangesAreSongs() {
    QFETCH(QString, lastKept);
    QFETCH(QStringList, named);
    QFETCH(QStringList, songs);
    TitleChanges changes;
    // Has to come before the first title: it sets what that title is compared with and makes the
    // next one count as the first.
    changes.tuneTo(lastKept);
    QStringList made;
    for (const QString &title : named)
        if (const auto change = changes.take(title))
            made << (change->first ? QStringLiteral("*") : QString()) + change->title;
    QCOMPARE(made, songs);
}

void SongHistoryTest::historyIsKeptAcrossRuns() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        auto first = historyIn(dir);
        first->add(radio, QStringLiteral("ZED RADIO"), QStringLiteral("A"), someTime);
        first->add(radio, QStringLiteral("ZED RADIO"), QStringLiteral("B"), someTime.addSecs(200));
        first->add(otherRadio, QStringLiteral("OTHER"), QStringLiteral("C"), someTime);
        // The songs come oldest first, so first() is A.
        first->setStarred(radio, first->songs(radio).first(), true);
    }
    auto second = historyIn(dir);
    QCOMPARE(second->takeProblem(), QString());
    const QList<Song> songs = second->songs(radio);
    QCOMPARE(titlesOf(songs), (QStringList{"A", "B"}));
    QCOMPARE(songs[0].at, someTime);
    // Two QDateTime values are equal when they mean the same instant, so the comparison above
    // would also accept a time read back as UTC. A list showing it would then be hours off.
    QCOMPARE(songs[0].at.timeSpec(), Qt::LocalTime);
    QCOMPARE(songs[1].at, someTime.addSecs(200));
    QVERIFY(songs[0].starred);
    QVERIFY(!songs[1].starred);
    QCOMPARE(second->channelName(radio), QStringLiteral("ZED RADIO"));
    QCOMPARE(titlesOf(second->songs(otherRadio)), QStringList{"C"});
    QCOMPARE(second->lastTitle(radio), QStringLiteral("B"));
}

void SongHistoryTest::historyKeepsTheNewestOfEachChannel() {
    QTemporaryDir dir;
    {
        auto first = historyIn(dir);
        // Titles run from Song 0 to Song maxPerChannel + 4. The five oldest, 0 to 4, have to go,
        // which leaves Song 5 as the first.
        for (int i = 0; i < SongHistory::maxPerChannel + 5; ++i)
            first->add(radio, {}, QStringLiteral("Song %1").arg(i), someTime.addSecs(i));
        // Added after the radio's list is full: the limit counts for each channel by itself, so
        // this song must neither be refused nor push another out.
        first->add(otherRadio, {}, QStringLiteral("Other"), someTime);
        QCOMPARE(first->songs(radio).size(), SongHistory::maxPerChannel);
    }
    auto second = historyIn(dir);
    const QList<Song> songs = second->songs(radio);
    QCOMPARE(songs.size(), SongHistory::maxPerChannel);
    QCOMPARE(songs.first().title, QStringLiteral("Song 5"));
    QCOMPARE(songs.last().title, QStringLiteral("Song %1").arg(SongHistory::maxPerChannel + 4));
    QCOMPARE(second->songs(otherRadio).size(), 1);
}

void SongHistoryTest::unreadableFileGivesAnEmptyHistory_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // grown to this with zeros; 0 leaves it as written
    // The length is given because the content begins with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("not JSON") << QByteArray("\x00\xff{garbage", 10) << qint64(0);
    QTest::newRow("cut off") << QByteArray(R"({"version":1,"channels":[{"address":"h)")
                             << qint64(0);
    // Valid JSON, but with an array at the top where the history expects an object.
    QTest::newRow("a list, not the history") << QByteArray("[1,2,3]") << qint64(0);
    // Well formed, and even empty, yet refused: a layout of an unknown version is not guessed at,
    // and the file is kept aside like a damaged one.
    QTest::newRow("a version to come")
        << QByteArray(R"({"version":99,"channels":[]})") << qint64(0);
    // One byte over the limit. The file is grown by resizing, so the row itself need not carry
    // that much data.
    QTest::newRow("too large") << QByteArray("{") << SongHistory::maxFileBytes + 1;
}

// The damaged file stays as it was beside the new one: nothing of it is written over.
void SongHistoryTest::unreadableFileGivesAnEmptyHistory() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    // The name has to be the one the history uses in its folder; otherwise it would simply find no
    // file and report no problem.
    const QString path = dir.filePath(QStringLiteral("songs.json"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        if (size)
            QVERIFY(file.resize(size));
    }
    auto history = historyIn(dir);
    QVERIFY(history->songs(radio).isEmpty());
    const QString problem = history->takeProblem();
    QVERIFY(problem.contains(QLatin1String("could not be read")));
    QCOMPARE(history->takeProblem(), QString()); // said once
    // Watches for trouble with saving. What went wrong while reading was found in the constructor,
    // before a spy could be attached, and is fetched with takeProblem() instead. The spy keeps its
    // count after the history is destroyed.
    QSignalSpy problems(history.get(), &SongHistory::problemFound);
    history->add(radio, {}, QStringLiteral("A"), someTime);
    history.reset(); // the run ends
    QCOMPARE(problems.count(), 0);
    QFile aside(path + QStringLiteral(".unreadable"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    // Compares the start only: in the oversized row the zeros added by resizing follow.
    QCOMPARE(aside.read(content.size()), content);
    // The new file holds the one song added since and nothing of the damaged one.
    QCOMPARE(titlesOf(historyIn(dir)->songs(radio)), QStringList{"A"});
}

// A folder under a plain file cannot be made, whoever runs the test.
void SongHistoryTest::unwritableFolderKeepsTheHistoryForTheRun() {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SongHistory history(dir.filePath(QStringLiteral("file/zerud")));
    QSignalSpy problems(&history, &SongHistory::problemFound);
    history.add(radio, {}, QStringLiteral("A"), someTime);
    // Saving is put off by saveAfterMs, so the failure shows only once the event loop has run that
    // long. wait() runs it and returns at the first signal.
    QVERIFY(problems.wait(SongHistory::saveAfterMs * 3));
    history.add(radio, {}, QStringLiteral("B"), someTime.addSecs(1));
    // Long enough for a save of B to come due too. The viewer must not be told again for every
    // song, so the count stays at one.
    QTest::qWait(SongHistory::saveAfterMs * 3 / 2);
    QCOMPARE(problems.count(), 1);
    QVERIFY(problems[0][0].toString().contains(QLatin1String("cannot be saved")));
    QCOMPARE(titlesOf(history.songs(radio)), (QStringList{"A", "B"}));
}

// Titles named again and again, the same song after a reconnect and after the channel was
// left and chosen again: each song is kept once, and only the first title after a press is
// told as such.
void SongHistoryTest::playerKeepsEachSongOnce() {
    // The order of these locals matters: the watch uses the core and the history, and the core
    // uses the engine and lists. Being destroyed in reverse, each goes before what it uses.
    QTemporaryDir dir;
    SongHistory history(dir.path());
    FakeEngine engine;
    FakeStreamLists lists;
    auto core = coreOn(engine, lists, songLimits());
    // The name is the same whichever channel plays, which is why C, a song of the other address,
    // is also told under ZED RADIO below.
    SongWatch watch(*core, history, [] { return QStringLiteral("ZED RADIO"); });
    watch.setSettleMs(settleMs);
    QSignalSpy told(&watch, &SongWatch::newSong);
    // Waits twice the settling time with the event loop running, so one title is dealt with before
    // the next is named.
    const auto name = [&](const QString &title) {
        engine.report(Observed::StreamTitle, title);
        QTest::qWait(settleMs * 2);
    };
    const auto tuneTo = [&](const QString &address) {
        core->setAddress(address);
        core->play();
        engine.playLastLoadAs(engine.loads.size());
    };

    tuneTo(radio);
    name(QStringLiteral("A"));
    name(QStringLiteral("A"));
    QTRY_COMPARE(history.songs(radio).size(), 1);
    // Lost and reopened: the station names the same song again.
    engine.fileEnded(engine.loads.size(), EndReason::Error, Failure::LoadingFailed);
    // Nobody presses play here: the second load is the core's own attempt to reopen the lost
    // stream.
    QTRY_COMPARE_WITH_TIMEOUT(engine.countOf("load"), 2, 2000);
    engine.playLastLoadAs(engine.loads.size());
    name(QStringLiteral("A"));
    name(QStringLiteral("B"));
    // A, named again after the reopening, must not be among the new ones: only B brings the count
    // to two.
    QTRY_COMPARE(history.songs(radio).size(), 2);
    // Away and back while B still plays.
    tuneTo(otherRadio);
    name(QStringLiteral("C"));
    // B is still the last song the history holds for this address, so naming it again neither
    // keeps nor tells it. It does count as the first title after the press, so D is told without
    // that mark.
    tuneTo(radio);
    name(QStringLiteral("B"));
    name(QStringLiteral("D"));
    QTRY_COMPARE(history.songs(radio).size(), 3);

    QCOMPARE(titlesOf(history.songs(radio)), (QStringList{"A", "B", "D"}));
    QCOMPARE(titlesOf(history.songs(otherRadio)), QStringList{"C"});
    // One signal for each song kept: three of the radio and one of the other channel. The flag is
    // true for A and C only, each the first title after a press of play.
    QCOMPARE(told.count(), 4);
    QCOMPARE(told[0], (QVariantList{"ZED RADIO", "A", true}));
    QCOMPARE(told[1], (QVariantList{"ZED RADIO", "B", false}));
    QCOMPARE(told[2], (QVariantList{"ZED RADIO", "C", true}));
    QCOMPARE(told[3], (QVariantList{"ZED RADIO", "D", false}));
}

// An Ogg radio names artist and title as two tags, one after the other.
void SongHistoryTest::artistAndTitleMakeOneSong() {
    QTemporaryDir dir;
    SongHistory history(dir.path());
    FakeEngine engine;
    FakeStreamLists lists;
    auto core = coreOn(engine, lists, songLimits());
    SongWatch watch(*core, history, [] { return QStringLiteral("ZED RADIO"); });
    watch.setSettleMs(settleMs);
    core->setAddress(radio);
    core->play();
    engine.playLastLoadAs(1);
    // No event loop runs between the two reports, so both tags are there before the settling time
    // can end, and they make one song.
    engine.report(Observed::TagArtist, QStringLiteral("Artist"));
    engine.report(Observed::TagTitle, QStringLiteral("Song"));
    QTRY_COMPARE(history.songs(radio).size(), 1);
    // For a moment the new artist stands beside the old title. The settling time keeps a song
    // "Next — Song" from being made of the two.
    engine.report(Observed::TagArtist, QStringLiteral("Next"));
    engine.report(Observed::TagTitle, QStringLiteral("Tune"));
    QTRY_COMPARE(history.songs(radio).size(), 2);
    // The check above passes as soon as there are two songs. Waiting on lets a wrongly made third
    // one appear before the list is compared.
    QTest::qWait(settleMs * 2);
    QCOMPARE(titlesOf(history.songs(radio)),
             (QStringList{QStringLiteral("Artist — Song"), QStringLiteral("Next — Tune")}));
}

QTEST_GUILESS_MAIN(SongHistoryTest)
#include "tst_songhistory.moc"
