/*
 * Tests what the desktop sees of the players, the hold on the screen saver and the MPRIS controls,
 * over a session bus of the process's own. main() starts that bus before the application;
 * initTestCase() sets up the media server and a second bus connection that plays the desktop's
 * part. For each test init() builds a window with two player tabs, a fake screen saver and a
 * DesktopMedia, and cleanup() takes them down. The tests act on a player, the window or the bus
 * and then poll, because states, replies and signals come in through the event loop. Signals
 * gather in one shared listener, which has to be emptied before the action whose signal a test
 * looks for.
 */
#include "common/controlerror.h"
#include "desktop/desktopmedia.h"
#include "fakescreensaver.h"
#include "player/widget/mediaplayer.h"
#include "privatebus.h"
#include "tests/player/fixtures.h"
#include "tests/player/mediaserver.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTabWidget>
#include <QtTest>
#include <clocale>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using State = MediaPlayer::State;

namespace {
constexpr int openTimeoutMs = 30000;
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Runs the event loop while it waits and returns at once when the state already holds. It gives
// false on a timeout, so the result has to be checked.
bool reaches(const MediaPlayer &player, State state, int timeoutMs = openTimeoutMs) {
    return QTest::qWaitFor([&] { return player.state() == state; }, timeoutMs);
}

// A{sv} arrives still marshalled inside its variant.
QVariant unwrapped(const QVariant &value) {
    // Whatever is still marshalled is read as a map, which suits Metadata; strings, numbers and
    // booleans arrive as plain values and pass through. A property of another compound type would
    // need a case of its own.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value;
}
} // namespace

// What the desktop's media widget heard: every PropertiesChanged of the player interface.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    // Grows until a test or init() clears it; a stale entry would let heardThat() succeed for a
    // change that never came again.
    QList<QVariantMap> heard;
    // Looks through all signals since the last clear, not just the newest: a value that was
    // announced and then replaced still counts.
    bool heardThat(const QString &name, const QVariant &value) const {
        for (const QVariantMap &changed : heard)
            if (changed.contains(name) && unwrapped(changed.value(name)) == value)
                return true;
        return false;
    }

public slots:
    // The parameters must match the SLOT() text in initTestCase(), which is looked up at run time.
    // The third one, the names of properties announced without a value, is ignored, so such an
    // announcement is not found by heardThat().
    void record(const QString &interface, const QVariantMap &changed, const QStringList &) {
        if (interface == playerInterface)
            heard << changed;
    }
};

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row, and takes the rows from the slot of the same name ending in _data. The media
// server, the client connection and the listener last for the whole run; the window, the screen
// saver and the DesktopMedia last for one row.
class DesktopMediaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void screenSaverHeldWhileAPicturePlaysInView_data();
    void screenSaverHeldWhileAPicturePlaysInView();
    void screenSaverServiceStartingLateIsAsked();
    void mprisTransportActsOnThePlayerInView();
    void mprisOffersPauseOnlyWhereItPauses();
    void mprisVolumeBothWays_data();
    void mprisVolumeBothWays();
    void mprisFollowsThePlayerInView();
    void mprisShowsNamesFromOutsideBounded_data();
    void mprisShowsNamesFromOutsideBounded();
    void mprisSeeksWhereThePlayerSeeks();
    void mprisRaisesAndQuitsLikeTheUser();
    void mprisStepsTheLiveChannel();

private:
    void startDesktopMedia();
    void playLive();
    void playFilm();
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args);
    QVariant mprisProperty(const QString &interface, const QString &name);
    void setMprisProperty(const QString &name, const QVariant &value);

    std::unique_ptr<MediaServer> server;
    std::unique_ptr<QTabWidget> window;
    // Both players belong to the window through its tabs. These pointers dangle from cleanup()
    // until the next init().
    MediaPlayer *live = nullptr;
    MediaPlayer *film = nullptr;
    std::unique_ptr<FakeScreenSaver> screenSaver;
    std::unique_ptr<DesktopMedia> desktop;
    std::unique_ptr<QDBusConnection> client; // the desktop's side of the bus
    ChangeListener listener;
};

void DesktopMediaTest::initTestCase() {
    server = std::make_unique<MediaServer>();
    // The last part of the path matters: mprisFollowsThePlayerInView() expects it as the title.
    server->serve(QStringLiteral("/Channel One"), MediaServer::Kind::Live, Fixtures::liveTs(),
                  "video/mp2t", Fixtures::liveBytesPerSecond);
    server->serve(QStringLiteral("/films/A Film.mp4"), MediaServer::Kind::File, Fixtures::filmMp4(),
                  "video/mp4");
    // A named connection of its own, separate from the process's default one, so that the
    // desktop's part is played by another bus client.
    client = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client")));
    QVERIFY(client->isConnected());
    // The empty service name accepts signals from any sender, so this one subscription serves
    // every DesktopMedia that init() makes.
    QVERIFY(client->connect(QString(), mprisPath, propertiesInterface,
                            QStringLiteral("PropertiesChanged"), &listener,
                            SLOT(record(QString, QVariantMap, QStringList))));
}

// The window's shape: the live player on the first tab, the film player on the second.
void DesktopMediaTest::init() {
    window = std::make_unique<QTabWidget>();
    live = new MediaPlayer;
    film = new MediaPlayer;
    window->addTab(live, QStringLiteral("Live"));
    window->addTab(film, QStringLiteral("Films"));
    window->resize(480, 400);
    window->show();
    // The hold depends on the picture being in view, so the window has to be really on screen
    // before a test starts.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The service is there before DesktopMedia starts; screenSaverServiceStartingLateIsAsked()
    // covers the other order.
    screenSaver = std::make_unique<FakeScreenSaver>();
    QVERIFY(screenSaver->isRegistered());
    startDesktopMedia();
    // Drops what was heard during the start-up, so that a test does not take it for the result of
    // its own action.
    listener.heard.clear();
}

void DesktopMediaTest::startDesktopMedia() {
    desktop = std::make_unique<DesktopMedia>(window.get(), QList<MediaPlayer *>{live, film});
    // call() addresses this very name; under any other name the service would not get the calls.
    QCOMPARE(desktop->busName(), DesktopMedia::mprisName);
}

void DesktopMediaTest::cleanup() {
    // DesktopMedia goes first, as it was given pointers to the window and the players. The screen
    // saver goes last, so that it is still on the bus when the hold is let go.
    desktop.reset();
    window.reset();
    screenSaver.reset();
}

void DesktopMediaTest::playLive() {
    // The tab is shown before the channel starts, so that the picture is in view from its first
    // moment.
    window->setCurrentWidget(live);
    live->setURL(server->address(QStringLiteral("/Channel One")));
    QVERIFY(reaches(*live, State::Playing));
}

void DesktopMediaTest::playFilm() {
    // The film ends by itself after 3 s; a test that needs it for longer has to pause it.
    window->setCurrentWidget(film);
    film->setURL(server->address(QStringLiteral("/films/A Film.mp4")));
    QVERIFY(reaches(*film, State::Playing));
}

// Calls go out asynchronously: the service answers from this very thread.
QDBusMessage DesktopMediaTest::call(const QString &interface, const QString &method,
                                    const QVariantList &args) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(DesktopMedia::mprisName, mprisPath, interface, method);
    message.setArguments(args);
    QDBusPendingCall pending = client->asyncCall(message);
    // The wait runs the event loop in which the service answers. After 5 s without an answer the
    // caller gets an error message, so a check for ReplyMessage fails instead of hanging.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
        return QDBusMessage::createError(QStringLiteral("test.Timeout"), method);
    return pending.reply();
}

QVariant DesktopMediaTest::mprisProperty(const QString &interface, const QString &name) {
    const QDBusMessage reply = call(propertiesInterface, QStringLiteral("Get"), {interface, name});
    // An error gives an invalid variant, which differs from the values the tests expect, so a
    // QTRY_COMPARE on a property goes on polling until the service answers.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QVariant();
    // Get wraps its result in a D-Bus variant, which has to come off before the value can be
    // compared.
    return unwrapped(reply.arguments().value(0).value<QDBusVariant>().variant());
}

// Returns once the service has replied or the wait has run out. The reply itself is dropped: tests
// judge by what the player and the properties show afterwards.
void DesktopMediaTest::setMprisProperty(const QString &name, const QVariant &value) {
    // Set takes its value as a D-Bus variant; a bare double would go out with another signature
    // and not match the method.
    call(propertiesInterface, QStringLiteral("Set"),
         {playerInterface, name, QVariant::fromValue(QDBusVariant(value))});
}

// ---- screen saver --------------------------------------------------------------------------

struct ScreenSaverCase {
    bool film; // played on the film tab, else a live channel on the first
    // Takes away the reason for the hold. It gets the owning pointer by reference, so that a case
    // can destroy the DesktopMedia itself.
    std::function<void(QTabWidget &, MediaPlayer &, std::unique_ptr<DesktopMedia> &)> release;
    // Brings the picture back in view, when the case allows it.
    std::function<void(QTabWidget &, MediaPlayer &)> restore;
};

// One table for the data slot and the test. QTest carries just the name of a row and the test
// looks up the functions by it. The map sorts by name, so "film ended" runs first, whatever the
// order here.
const std::map<QString, ScreenSaverCase> &screenSaverCases() {
    static const std::map<QString, ScreenSaverCase> cases{
        {"paused",
         {false, [](auto &, MediaPlayer &player, auto &) { player.pause(); },
          [](auto &, MediaPlayer &player) { player.controls()->play(); }}},
        {"stopped",
         {false, [](auto &, MediaPlayer &player, auto &) { player.controls()->stop(); },
          [](auto &, MediaPlayer &player) { player.controls()->play(); }}},
        {"other tab shown",
         {false, [](QTabWidget &window, auto &, auto &) { window.setCurrentIndex(1); },
          [](QTabWidget &window, auto &) { window.setCurrentIndex(0); }}},
        {"window minimised",
         {false, [](QTabWidget &window, auto &, auto &) { window.showMinimized(); },
          [](QTabWidget &window, auto &) { window.showNormal(); }}},
        {"window closed",
         {false, [](QTabWidget &window, auto &, auto &) { window.close(); },
          [](QTabWidget &window, auto &) { window.show(); }}},
        {"stream failed",
         {false,
          [](auto &, MediaPlayer &player, auto &) {
              player.setURL(QStringLiteral("http://127.0.0.1:%1/gone").arg(refusingPort()));
          },
          {}}},
        {"film ended", {true, [](auto &, auto &, auto &) {}, {}}},
        {"program ends",
         {false,
          [](auto &, auto &, std::unique_ptr<DesktopMedia> &desktop) { desktop.reset(); },
          {}}},
    };
    return cases;
}

void DesktopMediaTest::screenSaverHeldWhileAPicturePlaysInView_data() {
    QTest::addColumn<QString>("name");
    for (const auto &[name, row] : screenSaverCases())
        QTest::newRow(qPrintable(name)) << name;
}

void DesktopMediaTest::screenSaverHeldWhileAPicturePlaysInView() {
    QFETCH(QString, name);
    const ScreenSaverCase &row = screenSaverCases().at(name);
    MediaPlayer &player = row.film ? *film : *live;
    row.film ? playFilm() : playLive();
    // The whole list is compared, so a second hold by the same application fails as well as a
    // missing one.
    const QStringList held{QGuiApplication::applicationDisplayName()};
    QTRY_COMPARE(screenSaver->holders(), held);

    row.release(*window, player, desktop);
    // For "film ended" the release does nothing and the film runs out by itself; the 10 s leave
    // room for its 3 s.
    QTRY_COMPARE_WITH_TIMEOUT(screenSaver->holders(), QStringList(), 10000);
    // A failed stream, an ended film and a destroyed DesktopMedia have no way back, so those cases
    // end here.
    if (!row.restore)
        return;
    row.restore(*window, player);
    QVERIFY(reaches(player, State::Playing));
    // The hold must be taken anew, and once: a release that was not recorded would leave the list
    // empty here.
    QTRY_COMPARE(screenSaver->holders(), held);
}

// A desktop without a screen saver service plays on; one that starts later is asked at once.
void DesktopMediaTest::screenSaverServiceStartingLateIsAsked() {
    // Undoes what init() set up, so that playback starts with no such service on the bus.
    screenSaver.reset();
    playLive();
    // True with nobody there to grant it: this tells that a hold is wanted, not that a service has
    // accepted it.
    QVERIFY(desktop->holdsScreenSaver());
    // Leaves time for an unanswered request to do harm; the channel has to be running still.
    QTest::qWait(200);
    QVERIFY(player::isRunning(live->state()));

    screenSaver = std::make_unique<FakeScreenSaver>();
    QTRY_COMPARE(screenSaver->holders().size(), 1);
    // Letting go takes the cookie that the late service handed out, so an empty list shows that
    // its answer was kept.
    live->pause();
    QTRY_COMPARE(screenSaver->holders(), QStringList());
}

// ---- MPRIS ---------------------------------------------------------------------------------

void DesktopMediaTest::mprisTransportActsOnThePlayerInView() {
    playLive();
    QTRY_COMPARE(mprisProperty(playerInterface, QStringLiteral("PlaybackStatus")),
                 QVariant(QStringLiteral("Playing")));
    // The steps form a chain, each starting from the state the one before it left. So PlayPause is
    // tried from Playing and from Paused, and Play from Paused and from Stopped; moving a row
    // changes what the others test.
    const struct {
        const char *method;
        State reached;
        const char *status;
    } steps[] = {
        {"PlayPause", State::Paused, "Paused"}, {"PlayPause", State::Playing, "Playing"},
        {"Pause", State::Paused, "Paused"},     {"Play", State::Playing, "Playing"},
        {"Stop", State::Stopped, "Stopped"},    {"Play", State::Playing, "Playing"},
        {"PlayPause", State::Paused, "Paused"},
    };
    for (const auto &step : steps) {
        // "Playing" and "Paused" come up several times in the chain, so an older signal would pass
        // for the new one.
        listener.heard.clear();
        const QDBusMessage reply = call(playerInterface, QString::fromLatin1(step.method), {});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, step.method);
        QVERIFY2(reaches(*live, step.reached), step.method);
        const QVariant status(QString::fromLatin1(step.status));
        QCOMPARE(mprisProperty(playerInterface, QStringLiteral("PlaybackStatus")), status);
        // The property is right as soon as the player's state is, but the signal travels over the
        // bus and may come later, so it is polled for.
        QTRY_VERIFY2(listener.heardThat(QStringLiteral("PlaybackStatus"), status), step.method);
        // The film player on the hidden tab must stay untouched by all of this.
        QCOMPARE(film->state(), State::Idle);
    }
}

// While a lost channel is being opened again there is nothing to pause: the desktop is not
// offered Pause, and asking for it all the same changes nothing. Once it plays, it can.
void DesktopMediaTest::mprisOffersPauseOnlyWhereItPauses() {
    playLive();
    QTRY_COMPARE(mprisProperty(playerInterface, QStringLiteral("CanPause")), QVariant(true));
    server->setDown(true);
    QVERIFY(reaches(*live, State::Reconnecting));
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("CanPause")), QVariant(false));
    QTRY_VERIFY(listener.heardThat(QStringLiteral("CanPause"), false));
    for (const char *method : {"Pause", "PlayPause"}) {
        // The request is ignored without an error: the reply is a normal one and the player goes
        // on reconnecting.
        QVERIFY(call(playerInterface, QString::fromLatin1(method), {}).type() ==
                QDBusMessage::ReplyMessage);
        QCOMPARE(live->state(), State::Reconnecting);
    }
    server->setDown(false);
    QVERIFY(reaches(*live, State::Playing));
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("CanPause")), QVariant(true));
    // The same call that did nothing during the outage now has to pause, so the refusal must not
    // outlast it.
    QVERIFY(call(playerInterface, QStringLiteral("PlayPause"), {}).type() ==
            QDBusMessage::ReplyMessage);
    QVERIFY(reaches(*live, State::Paused));
}

void DesktopMediaTest::mprisVolumeBothWays_data() {
    QTest::addColumn<double>("asked");
    QTest::addColumn<int>("playerVolume");
    // Must equal the volume that mprisVolumeBothWays() sets before asking.
    constexpr int Kept = 70; // what the player had
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("within") << 0.3 << 30;
    QTest::newRow("full") << 1.0 << 100;
    QTest::newRow("above full") << 1.5 << 100;
    QTest::newRow("below silence") << -0.5 << 0;
    // Finite, but times 100 it becomes infinity. It has to give full volume while an infinity
    // asked for is ignored, so the two must be told apart before the multiplication.
    QTest::newRow("huge: full") << 1e308 << 100;
    // Times 100 this is far beyond the largest int, so the value has to be bounded before it is
    // converted.
    QTest::newRow("beyond an int: full") << 2147483647.9 << 100;
    QTest::newRow("hugely negative: silence") << -1e308 << 0;
    QTest::newRow("NaN: kept") << std::numeric_limits<double>::quiet_NaN() << Kept;
    QTest::newRow("infinity: kept") << infinity << Kept;
    QTest::newRow("minus infinity: kept") << -infinity << Kept;
}

void DesktopMediaTest::mprisVolumeBothWays() {
    QFETCH(double, asked);
    QFETCH(int, playerVolume);
    playLive();
    // Not the 50 a player starts with, so that a volume kept can be told from one reset.
    live->setVolume(70);
    setMprisProperty(QStringLiteral("Volume"), asked);
    // One speed only, whatever is asked.
    setMprisProperty(QStringLiteral("Rate"), asked);
    // In the "kept" rows this holds from the start. It proves something because setMprisProperty()
    // has already waited for the service to deal with the request.
    QTRY_COMPARE(live->volume(), playerVolume);
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("Rate")), QVariant(1.0));
    // The desktop reads back the bounded volume, not the one it asked for: after 1.5 this is 1.0.
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("Volume")),
             QVariant(playerVolume / 100.0));

    listener.heard.clear();
    live->setVolume(45); // the user's own hand, on the player's bar or keys
    QTRY_VERIFY(listener.heardThat(QStringLiteral("Volume"), 0.45));
    // The film player still has its initial volume, so neither the desktop's request nor the
    // user's change reached it.
    QCOMPARE(film->volume(), 50);
}

void DesktopMediaTest::mprisFollowsThePlayerInView() {
    // Asks the service afresh on each call, so that the polling macros see the changes.
    const auto metadata = [this] {
        return mprisProperty(playerInterface, QStringLiteral("Metadata")).toMap();
    };
    const auto title = [&] { return metadata().value(QStringLiteral("xesam:title")).toString(); };
    playLive();
    QTRY_COMPARE(title(), QStringLiteral("Channel One"));
    // Kept to show further down that another medium gets another id.
    const QVariant liveTrack = metadata().value(QStringLiteral("mpris:trackid"));

    // The film tab shows an empty player: the channel still playing is the one meant.
    window->setCurrentWidget(film);
    // Once the live page is hidden the switch has taken effect, and a title read now is no
    // leftover from before it.
    QTRY_VERIFY(!live->isVisible());
    QCOMPARE(title(), QStringLiteral("Channel One"));

    playFilm();
    QTRY_VERIFY2(title().startsWith(QStringLiteral("A Film")),
                 qPrintable(title())); // extension or not
    // The ids have to differ, or a request about the old track could not be told from one about
    // the new.
    QVERIFY(metadata().value(QStringLiteral("mpris:trackid")) != liveTrack);
    // The map is fetched again at each try and compared whole, so the signal has to carry the same
    // metadata that Get returns.
    QTRY_VERIFY(listener.heardThat(QStringLiteral("Metadata"), metadata()));
    call(playerInterface, QStringLiteral("PlayPause"), {});
    QVERIFY(reaches(*film, State::Paused));
    QVERIFY(player::isRunning(live->state())); // the hidden channel plays on

    // The film is paused and the channel plays, so title and status must both come from the live
    // player again.
    window->setCurrentWidget(live);
    QTRY_COMPARE(title(), QStringLiteral("Channel One"));
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("PlaybackStatus")),
             QVariant(QStringLiteral("Playing")));
}

void DesktopMediaTest::mprisShowsNamesFromOutsideBounded_data() {
    QTest::addColumn<QString>("name"); // as a film list names it
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("hasUrl");
    // 1 << 20 is 1048576 letters. The title is cut to 200 characters, 199 letters and an ellipsis,
    // and no address is passed on.
    QTest::newRow("1 MB, refused")
        << QString(1 << 20, u'a') << QString(199, u'a') + u'\u2026' << false;
    // U+202E turns round the text after it, so "gpj.exe" would show as "exe.jpg" and the program
    // would look like a picture. The mark is dropped and the letters stay in their true order.
    QTest::newRow("right-to-left override") << QStringLiteral("Playing_31S\u202Egpj.exe")
                                            << QStringLiteral("Playing_31Sgpj.exe") << true;
    // U+200B and U+2060 take up no width and are removed; the ordinary space before "Uno" stays.
    QTest::newRow("zero-width spaces")
        << QStringLiteral("Fi\u200Blm\u2060 Uno") << QStringLiteral("Film Uno") << true;
}

// Whatever a film list names a film, the desktop gets a title a person can read, and nothing
// of a name the player refused beyond a title's length.
void DesktopMediaTest::mprisShowsNamesFromOutsideBounded() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(bool, hasUrl);
    // No channel has been started, so with the film tab in view the film player is the one the
    // desktop follows, whether or not its medium opens.
    window->setCurrentWidget(film);
    QTRY_VERIFY(!live->isVisible());
    try {
        film->setURL(server->address(QStringLiteral("/DERORUROTVONDEMAND/") + name));
    } catch (const ControlError &) {
        // refused at once; the desktop still hears of it
    }
    const auto metadata = [this] {
        return mprisProperty(playerInterface, QStringLiteral("Metadata")).toMap();
    };
    QTRY_COMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), title);
    QCOMPARE(metadata().contains(QStringLiteral("xesam:url")), hasUrl);
    // Adds up the text of all the metadata, so that the long name is caught in whichever entry it
    // might slip through.
    qsizetype size = 0;
    for (const QVariant &value : metadata())
        size += value.toString().size();
    QVERIFY2(size < 4096, qPrintable(QString::number(size)));
}

// A film seeks from the desktop's controls as from the bar; a request about a track no longer
// in play, or to before the start, is ignored. (A live channel's window: the same calls, the
// player's rules tested apart.)
void DesktopMediaTest::mprisSeeksWhereThePlayerSeeks() {
    playLive();
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("CanSeek")), QVariant(false));
    // A genuine id of a track that will be out of play once the film starts; it is used below for
    // the request to be ignored.
    const QVariant liveTrack = mprisProperty(playerInterface, QStringLiteral("Metadata"))
                                   .toMap()
                                   .value(QStringLiteral("mpris:trackid"));
    playFilm();
    QTRY_COMPARE(mprisProperty(playerInterface, QStringLiteral("CanSeek")), QVariant(true));
    QTRY_VERIFY(listener.heardThat(QStringLiteral("CanSeek"), true));
    const QVariant filmTrack = mprisProperty(playerInterface, QStringLiteral("Metadata"))
                                   .toMap()
                                   .value(QStringLiteral("mpris:trackid"));
    const auto position = [this] {
        // MPRIS counts positions in microseconds; the checks below work in seconds.
        return mprisProperty(playerInterface, QStringLiteral("Position")).toLongLong() / 1e6;
    };
    // The id goes back as the variant Metadata gave, which keeps its D-Bus type, and the position
    // is a 64-bit integer as the method expects.
    const auto setPosition = [&](const QVariant &track, qlonglong at) {
        call(playerInterface, QStringLiteral("SetPosition"), {track, at});
    };
    call(playerInterface, QStringLiteral("Pause"), {}); // the film is 3 s long
    // Paused, the film cannot run to its end, and its position stays put between a request and the
    // check.
    QVERIFY(reaches(*film, State::Paused));
    setPosition(filmTrack, 2'000'000);
    QTRY_VERIFY2(qAbs(position() - 2) < 0.3, qPrintable(QString::number(position())));
    // Seek is relative: from 2 s back by 1.5 s gives 0.5 s. The cast matters, as a plain int would
    // be sent as a 32-bit value and not match the method.
    call(playerInterface, QStringLiteral("Seek"), {qlonglong(-1'500'000)});
    QTRY_VERIFY2(qAbs(position() - 0.5) < 0.3, qPrintable(QString::number(position())));
    // Neither request may move the film. If obeyed, the first would lead to 2.5 s and the second
    // to the start, both more than 0.3 s away from 0.5.
    setPosition(liveTrack, 2'500'000);
    setPosition(filmTrack, -1'000'000);
    // There is no change to poll for when nothing should happen, so a fixed wait gives a wrong
    // seek time to show.
    QTest::qWait(500);
    QVERIFY2(qAbs(position() - 0.5) < 0.3, qPrintable(QString::number(position())));
}

void DesktopMediaTest::mprisRaisesAndQuitsLikeTheUser() {
    QCOMPARE(mprisProperty(rootInterface, QStringLiteral("Identity")),
             QVariant(QStringLiteral("ZERUD")));
    QCOMPARE(mprisProperty(rootInterface, QStringLiteral("DesktopEntry")),
             QVariant(QStringLiteral("org.zerud.Zerud")));
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    call(rootInterface, QStringLiteral("Raise"), {});
    QTRY_VERIFY(!window->isMinimized());

    playLive();
    live->setFullScreen(true);
    QTRY_VERIFY(live->isFullScreen());
    // Full screen counts as in view, and going there must not add a second hold.
    QTRY_COMPARE(screenSaver->holders().size(), 1);
    call(rootInterface, QStringLiteral("Quit"), {});
    // Quit closes the window while the test process goes on, so what it leaves behind can be
    // checked: the player is out of full screen and the hold is gone.
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(!live->fullScreen());
    QTRY_COMPARE(screenSaver->holders(), QStringList());
}

int main(int argc, char **argv) {
    // Declared first, so that the bus is there before QApplication or a test can ask for it and
    // goes after both of them.
    PrivateSessionBus bus;
    // Without the private bus no test runs, rather than have them meet the session around the
    // process.
    if (!bus.isRunning()) {
        qCritical("%s", qPrintable(bus.errorText()));
        return 1;
    }
    // Has to be set before the application object is made; later it has no effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv needs it, and QApplication has just changed it
    DesktopMediaTest test;
    return QTest::qExec(&test, argc, argv);
}

// Next and Previous step the live channel while its page is in view, and only then.
void DesktopMediaTest::mprisStepsTheLiveChannel() {
    // Records the steps asked for, in place of a real change of channel.
    QList<int> steps;
    // The first function tells whether stepping is on offer now, here while the live tab is the
    // current one; the second receives +1 for Next and -1 for Previous.
    desktop->setChannelSteps([this] { return window->currentWidget() == live; },
                             [&steps](int by) {
                                 steps << by;
                                 return true;
                             });
    QTRY_COMPARE(mprisProperty(playerInterface, QStringLiteral("CanGoNext")), QVariant(true));
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("CanGoPrevious")), QVariant(true));
    // Two steps forward and one back, so that the list shows both the direction and the order of
    // the calls.
    for (const char *method : {"Next", "Next", "Previous"})
        QVERIFY(call(playerInterface, QString::fromLatin1(method), {}).type() ==
                QDBusMessage::ReplyMessage);
    QCOMPARE(steps, (QList<int>{1, 1, -1}));

    listener.heard.clear();
    window->setCurrentWidget(film);
    // Changing the tab is enough to withdraw the offer, and the desktop has to be told without
    // asking.
    QTRY_VERIFY(listener.heardThat(QStringLiteral("CanGoNext"), false));
    QCOMPARE(mprisProperty(playerInterface, QStringLiteral("CanGoPrevious")), QVariant(false));
    // Out of view the call still gets a normal reply, but no fourth step may be recorded.
    QVERIFY(call(playerInterface, QStringLiteral("Next"), {}).type() == QDBusMessage::ReplyMessage);
    QCOMPARE(steps.size(), 3);
}

#include "tst_desktopmedia.moc"
