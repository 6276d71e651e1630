// Notices of a new song over a session bus of the test's own, to a stand-in of the desktop's
// notification service: only when asked for, never for the first title after a press, never
// while the window is in front, each replacing the last; the choice kept for the next run.

#include "desktop/songnotifier.h"
#include "player/widget/mediaplayer.h"
#include "player/widget/songnotices.h"
#include "privatebus.h"

#include <QDBusConnection>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {
// One recorded Notify call, holding the arguments the tests look at.
struct Notice {
    QString application;
    // Zero asks for a new notice; another value is the id of the notice to replace.
    uint replaces = 0;
    QString summary;
    QString body;
    QVariantMap hints;
};
} // namespace

// The notification service's side of the freedesktop interface, answering from a thread of
// its own as another process would.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Returns a copy taken under the lock, because the tests call this from their own thread while
    // Notify appends on the service's.
    QList<Notice> notices() const {
        QMutexLocker lock(&mutex);
        return received;
    }

public slots:
    // Exported as a D-Bus method, so the parameter types form the signature callers must match.
    // The unnamed ones (icon, actions, timeout) are accepted and dropped.
    uint Notify(const QString &application, uint replaces, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int) {
        QMutexLocker lock(&mutex);
        received.append({application, replaces, summary, body, hints});
        // A replacement keeps its id and a new notice takes the next one: the first call with
        // replaces 0 returns 41, and a later call with replaces 41 returns 41 again.
        return replaces ? replaces : ++last;
    }

private:
    mutable QMutex mutex;
    QList<Notice> received;
    uint last = 40;
};

class SongNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void noticeOnlyWhenItIsNews_data();
    void noticeOnlyWhenItIsNews();
    void eachNoticeReplacesTheLast();
    void choiceIsKeptForTheNextRun();

private:
    void putInFront(QWidget &widget);

    std::unique_ptr<PrivateSessionBus> bus;
    QThread thread;
    // Lives in the thread above and is deleted through deleteLater when that thread finishes,
    // hence no owning pointer.
    NotificationService *service = nullptr;
    // An unconnected placeholder until initTestCase assigns the real connection.
    QDBusConnection serviceBus{QString()};
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> other; // another program's window, in front
    // Owned by window, whose layout makes it a child widget.
    MediaPlayer *player = nullptr;
    std::unique_ptr<SongNotifier> notifier;
};

void SongNotifierTest::initTestCase() {
    bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(bus->isRunning(), qPrintable(bus->errorText()));
    service = new NotificationService;
    service->moveToThread(&thread);
    connect(&thread, &QThread::finished, service, &QObject::deleteLater);
    thread.start();
    // A named connection of its own, apart from the sessionBus() the notifier gets, so that
    // notices really cross the bus.
    serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notifications");
    // The object is registered before the service name, so whoever finds the name also finds the
    // object behind it.
    QVERIFY(serviceBus.registerObject("/org/freedesktop/Notifications", service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService("org.freedesktop.Notifications"));
}

void SongNotifierTest::cleanupTestCase() {
    // The name is given up while the thread still runs, before its event loop is told to quit.
    serviceBus.unregisterService("org.freedesktop.Notifications");
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus("notifications");
}

void SongNotifierTest::init() {
    window = std::make_unique<QWidget>();
    player = new MediaPlayer;
    (new QVBoxLayout(window.get()))->addWidget(player);
    window->resize(320, 240);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Shown second and kept for the whole test, so that putInFront has another window to take
    // activation from the player's.
    other = std::make_unique<QWidget>();
    other->resize(100, 100);
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other.get()));
    notifier = std::make_unique<SongNotifier>(window.get(), QList<MediaPlayer *>{player},
                                              QDBusConnection::sessionBus());
}

void SongNotifierTest::cleanup() {
    // The notifier was handed pointers to the window and the player, so it goes first; resetting
    // the window then deletes the player too.
    notifier.reset();
    window.reset();
    other.reset();
    player = nullptr;
    // The choice outlives the player in the settings file; without this the "off unless chosen"
    // check could meet a value left by an earlier test.
    SongNotices::setOn(false);
}

void SongNotifierTest::putInFront(QWidget &widget) {
    widget.activateWindow();
    widget.raise();
    QVERIFY(QTest::qWaitForWindowActive(&widget));
}

// "a new song" is the base case; the other rows each change one condition of it and expect no
// notice.
void SongNotifierTest::noticeOnlyWhenItIsNews_data() {
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("inFront");
    QTest::addColumn<int>("notices");
    QTest::newRow("not asked for") << false << false << false << 0;
    QTest::newRow("a new song") << true << false << false << 1;
    QTest::newRow("the first title after a press") << true << true << false << 0;
    QTest::newRow("the window in front") << true << false << true << 0;
}

void SongNotifierTest::noticeOnlyWhenItIsNews() {
    QFETCH(bool, asked);
    QFETCH(bool, first);
    QFETCH(bool, inFront);
    QFETCH(int, notices);
    if (!asked)
        QVERIFY(!player->songNotices()); // off unless chosen
    player->setSongNotices(asked);
    putInFront(inFront ? *window : *other);
    // The service keeps its list for the whole run, so tests compare against the count before the
    // signal, not against zero.
    const qsizetype before = service->notices().size();
    emit player->newSong(QStringLiteral("ZED <b>RADIO</b>"), QStringLiteral("Artista — Brano"),
                         first);
    if (notices) {
        QTRY_COMPARE(service->notices().size(), before + notices);
        const Notice notice = service->notices().last();
        QCOMPARE(notice.application, QStringLiteral("ZERUD"));
        QCOMPARE(notice.summary, QStringLiteral("Artista — Brano"));
        // The station name arrives escaped, since the service may read the body as markup: <b>
        // must come through as &lt;b&gt;.
        QCOMPARE(notice.body, QStringLiteral("ZED &lt;b&gt;RADIO&lt;/b&gt;"));
        QCOMPARE(notice.hints.value("desktop-entry").toString(), QStringLiteral("org.zerud.Zerud"));
    } else {
        // An absent notice cannot be polled for, so a late one gets 300 ms to show up.
        QTest::qWait(300);
        QCOMPARE(service->notices().size(), before);
    }
}

void SongNotifierTest::eachNoticeReplacesTheLast() {
    player->setSongNotices(true);
    putInFront(*other);
    const qsizetype before = service->notices().size();
    emit player->newSong(QStringLiteral("ZED RADIO"), QStringLiteral("One"), false);
    QTRY_COMPARE(service->notices().size(), before + 1);
    QTest::qWait(100); // the answer naming it
    emit player->newSong(QStringLiteral("ZED RADIO"), QStringLiteral("Two"), false);
    QTRY_COMPARE(service->notices().size(), before + 2);
    const QList<Notice> notices = service->notices();
    QCOMPARE(notices.last().summary, QStringLiteral("Two"));
    // Must be the id returned for "One"; zero would put a second notice beside the first.
    QVERIFY(notices.last().replaces != 0);
}

void SongNotifierTest::choiceIsKeptForTheNextRun() {
    player->setSongNotices(true);
    // Reads the file through a QSettings of its own, so the check does not rest on what the player
    // remembers.
    QCOMPARE(QSettings(SongNotices::settingsFile(), QSettings::IniFormat).value("notices"),
             QVariant(true));
    player->setSongNotices(false);
    QCOMPARE(QSettings(SongNotices::settingsFile(), QSettings::IniFormat).value("notices"),
             QVariant(false));
}

QTEST_MAIN(SongNotifierTest)
#include "tst_songnotifier.moc"
