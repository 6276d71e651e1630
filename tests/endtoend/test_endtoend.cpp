#include "catalogue/catalogue.h"
#include "tests/common/taborder.h"
#include "ui/DUVIDE.h"
#include "ui/channelkeys.h"
#include "ui/filmpacer.h"

#include "player/mpv/mpvengine.h"
#include "player/widget/playerbar.h"
#include "player/widget/playervideo.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <clocale>
#include <memory>
#include <optional>

namespace {

// The demo server's request log, one line per request:
//   <time> <stream|web>:<port> "<request line>" <status>
class ServerLog {
public:
    ServerLog() : file(qEnvironmentVariable("ZERUD_DEMO_LOG")) {}

    bool usable() { return file.exists(); }
    void mark() { start = QFileInfo(file).size(); }

    QStringList linesSinceMark() {
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(start);
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        return text.split('\n', Qt::SkipEmptyParts);
    }

    // Requests for path since the mark, on the stream or the web host ("stream"/"web").
    int requests(const QString &role, const QString &path) {
        const QString needle = QStringLiteral(" \"GET %1 ").arg(path);
        int count = 0;
        for (const QString &line : linesSinceMark())
            count += line.contains(role + ':') && line.contains(needle);
        return count;
    }

    int requestsHolding(const QString &role, const QString &text) {
        int count = 0;
        for (const QString &line : linesSinceMark())
            count += line.contains(role + ':') && line.contains(text);
        return count;
    }

private:
    QFile file;
    qint64 start = 0;
};

// Still open and playing: a live stream may run dry for a moment on a busy machine.
bool stillPlaying(const MediaPlayer &player) {
    using State = MediaPlayer::State;
    if (player.state() != State::Playing && player.state() != State::Buffering)
        return false;
    return QTest::qWaitFor([&] { return player.state() == State::Playing; }, 10000);
}

QString wirePath(const QString &name) {
    return '/' + QString::fromLatin1(QUrl::toPercentEncoding(name, "/"));
}

// A null QVariant when the page does not answer within 10 s; an answer after that is dropped.
QVariant runScript(QWebEnginePage *page, const QString &script) {
    const auto answer = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [answer](const QVariant &value) { *answer = value; });
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, 10000);
    return answer->value_or(QVariant());
}

// The centre of an element in view coordinates; frame names the iframe holding it, if any.
QPoint elementCentre(QWebEnginePage *page, const QString &id, const QString &frame = {}) {
    const QString doc =
        frame.isEmpty()
            ? QStringLiteral("document")
            : QStringLiteral("document.getElementById('%1').contentDocument").arg(frame);
    const QString offset =
        frame.isEmpty()
            ? QStringLiteral("{left:0,top:0}")
            : QStringLiteral("document.getElementById('%1').getBoundingClientRect()").arg(frame);
    const QVariantList xy =
        runScript(page,
                  QStringLiteral("(function(){var e=%1.getElementById('%2');"
                                 "e.scrollIntoView({block:'center'});"
                                 "var o=%3, r=e.getBoundingClientRect();"
                                 "return [o.left+r.left+r.width/2, o.top+r.top+r.height/2];})()")
                      .arg(doc, id, offset))
            .toList();
    if (xy.size() != 2)
        return {};
    const qreal zoom = page->zoomFactor();
    return QPoint(int(xy[0].toDouble() * zoom), int(xy[1].toDouble() * zoom));
}

// What the keys can change on a player, seen from outside.
struct Snapshot {
    MediaPlayer::State state;
    bool mute;
    int volume;
    bool fullScreen;
    double position; // seconds, from the film's seek bar; -1 when it shows none
};

QSlider *positionSlider(MediaPlayer *player) {
    // The volume slider runs 0-100; the position slider covers the film's duration.
    for (QSlider *slider : player->findChildren<QSlider *>())
        if (slider->isVisible() && slider->maximum() > 100)
            return slider;
    return nullptr;
}

Snapshot snapshot(MediaPlayer *player) {
    const QSlider *slider = positionSlider(player);
    return {player->state(), player->mute(), player->volume(), player->fullScreen(),
            slider ? slider->value() / 10.0 : -1};
}

QString statusLine(MediaPlayer *player) {
    for (const QLabel *label : player->findChildren<QLabel *>())
        if (label->accessibleName() == "Status")
            return label->text();
    return {};
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFMQORTV> form;
    ServerLog log;

    QStringList tabOrderAtStart;

    // The named controls in the order Tab visits them.
    QStringList tabOrder() {
        QStringList names;
        QWidget *w = form->PageControl1;
        do {
            if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
                names << w->objectName();
            w = w->nextInFocusChain();
        } while (w != form->PageControl1);
        return names;
    }

    QSlider *filmPositionSlider() { return positionSlider(form->WM2); }

    QWebEngineView *filmListView() { return form->WBL->findChild<QWebEngineView *>(); }

    void clickFilmLink(const QString &id, const QString &frame = {}) {
        QWebEngineView *view = filmListView();
        const QPoint at = elementCentre(view->page(), id, frame);
        QVERIFY2(!at.isNull(), qPrintable("no link " + id));
        QWidget *input = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(input, Qt::LeftButton, {}, at);
    }

    void openFilmList() {
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        if (form->WBL->LocationURL().contains("vedoTUTTIFQORTV"))
            return;
        QSignalSpy loaded(form->WBL, &WebBrowser::DocumentComplete);
        QTest::mouseClick(form->BTLISTAFILM, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);
        QVERIFY(loaded.last().at(1).toBool());
    }

    // Keeps the film in play when it is the one asked for.
    void haveFilm(const QString &link, const QString &path) {
        if (form->WM2->URL().endsWith(path.section('/', -1)) &&
            form->WM2->state() == MediaPlayer::State::Playing && filmPositionSlider())
            return form->PageControl1->setCurrentWidget(form->TabSheet2);
        playFilm(link, path);
    }

    void playFilm(const QString &link, const QString &path) {
        openFilmList();
        log.mark();
        clickFilmLink(link);
        // The click reaches the handler through the web engine: wait for the film's request
        // before looking at the player, which may still be playing the previous film.
        QTRY_VERIFY_WITH_TIMEOUT(log.requests("stream", path) >= 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM2->state(), MediaPlayer::State::Playing, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(filmPositionSlider() != nullptr,
                                  qPrintable(statusLine(form->WM2)), 20000);
    }

    // Where the keyboard focus is when the user presses a key, as each situation leaves it.
    QWidget *focusFor(const QString &situation) {
        if (situation == "after a channel click") {
            playChannel(form->BTQORVIDEO);
            return form->BTQORVIDEO;
        }
        if (situation == "after a film click") {
            haveFilm("film1", "/DERORUROTVONDEMAND/Aurora");
            QSignalSpy loaded(form->WBL, &WebBrowser::DocumentComplete);
            QTest::mouseClick(form->BTLISTAFILM, Qt::LeftButton); // the list again
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000); }();
            return form->BTLISTAFILM;
        }
        if (situation == "in the film list") {
            haveFilm("film1", "/DERORUROTVONDEMAND/Aurora");
            filmListView()->setFocus();
            return form->focusWidget();
        }
        if (situation == "in a film list field")
            return typingInTheFilmList();
        if (situation == "in the banner") {
            playChannel(form->BTQORVIDEO);
            auto *banner = form->WB->findChild<QWebEngineView *>();
            banner->setFocus();
            return form->focusWidget();
        }
        // in full screen
        playChannel(form->BTQORVIDEO);
        QTest::mouseClick(form->bttuttoschermo, Qt::LeftButton);
        return form->WM;
    }

    // A field put into the film list and being edited: the page's view then takes typed input.
    QWidget *typingInTheFilmList() {
        haveFilm("film1", "/DERORUROTVONDEMAND/Aurora");
        QWebEngineView *view = filmListView();
        view->setFocus();
        runScript(view->page(), "(function(){var f=document.getElementById('typed');"
                                "if(!f){f=document.createElement('input');f.id='typed';"
                                "document.body.prepend(f);}f.focus();})()");
        QWidget *input = view->focusProxy();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(input->inputMethodQuery(Qt::ImEnabled).toBool(), 5000); }();
        return input;
    }

    void seekFilmTo(double seconds) {
        QSlider *position = filmPositionSlider();
        QVERIFY(position);
        position->setSliderPosition(int(seconds * 10) - 1);
        position->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(snapshot(form->WM2).position - seconds) < 3, 10000);
    }

    void checkEffect(MediaPlayer *player, const Snapshot &before, const QString &effect) {
        const int step = effect.section(' ', -1).toInt();
        if (effect == "pause")
            QTRY_COMPARE_WITH_TIMEOUT(player->state(), MediaPlayer::State::Paused, 5000);
        else if (effect == "mute")
            QCOMPARE(player->mute(), !before.mute);
        else if (effect.startsWith("volume"))
            QCOMPARE(player->volume(), before.volume + step);
        else if (effect == "full screen")
            QTRY_COMPARE_WITH_TIMEOUT(player->fullScreen(), !before.fullScreen, 5000);
        else if (effect.startsWith("seek")) // the film plays on meanwhile
            QTRY_VERIFY2_WITH_TIMEOUT(
                qAbs(snapshot(player).position - (before.position + step) - 1) < 2.5,
                qPrintable(QString::number(snapshot(player).position)), 10000);
        if (!effect.isEmpty())
            return;
        QTest::qWait(1500);
        const Snapshot after = snapshot(player);
        QVERIFY2(stillPlaying(*player), qPrintable(player->statusText()));
        QCOMPARE(after.mute, before.mute);
        QCOMPARE(after.volume, before.volume);
        QCOMPARE(after.fullScreen, before.fullScreen);
        QVERIFY(after.position < 0 || after.position >= before.position);
    }

    // A live channel that has played a few seconds has a window to go back within: its bar
    // shows the position within it, a Tab stop like the rest.
    void waitForLiveWindow() {
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                for (QSlider *slider : form->WM->findChildren<QSlider *>())
                    if (slider->accessibleName() == "Position" && slider->isVisible())
                        return true;
                return false;
            }(),
            20000);
    }

    void playChannel(QPushButton *button) {
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->state(), MediaPlayer::State::Playing, 20000);
    }

    // A Tab stop as the walk names it: the page of a browser however many links it has, a
    // bar control by its player and its word (whatever the player's state), else the control.
    QString stopName(QWidget *w) {
        for (WebBrowser *browser : {form->WB, form->WBL})
            if (browser->isAncestorOf(w))
                return browser->objectName() + " page";
        for (MediaPlayer *player : {form->WM, form->WM2})
            if (w && player->isAncestorOf(w)) {
                static const QHash<QString, QString> sameButton{
                    {"Pause", "Play"}, {"Unmute", "Mute"}, {"Leave full screen", "Full screen"}};
                const QString word = w->accessibleName();
                return player->objectName() + ' ' + sameButton.value(word, word);
            }
        for (; w; w = w->parentWidget())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
                return w->objectName();
        return "nowhere";
    }

    // Presses Tab (Shift+Tab) from the control named first until the focus comes back to it;
    // the stops on the way, one per page however many links it has.
    QStringList walk(QWidget *start, bool backwards) {
        start->setFocus();
        if (!QApplication::focusWidget())
            return {"no focus in the window"};
        QStringList stops{stopName(QApplication::focusWidget())};
        for (int press = 0; press < 80; ++press) {
            if (!QApplication::focusWidget())
                return stops << "focus lost";
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            // A page moves its focus, and passes it on, a moment later.
            QTest::qWait(stopName(QApplication::focusWidget()).endsWith(" page") ? 350 : 30);
            const QString at = stopName(QApplication::focusWidget());
            if (at != stops.last())
                stops << at;
            if (at == stops.first() && stops.size() > 1)
                return stops;
        }
        return stops << "still walking after 80 presses";
    }

    // A window manager activates the window again after full screen; there is none here, and
    // the X server ignores an activation older than the last change of its focus.
    void activate() {
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get(), 2000) || !QApplication::activeWindow())
            QApplication::setActiveWindow(form.get());
    }

    static void checkWalk(const QStringList &walked, const QStringList &expected) {
        QVERIFY2(walked == expected, qPrintable("walked: " + walked.join(", ")));
    }

    static QStringList reversed(QStringList list) {
        std::reverse(list.begin(), list.end());
        return list;
    }

private slots:
    void initTestCase() {
        if (!log.usable())
            QFAIL(
                "needs the demo server and its log (ZERUD_DEMO_LOG): run through scripts/test.sh");
        // The test command's demo server listens on ports of its own choosing.
        const QString streamHost =
            qEnvironmentVariable("ZERUD_STREAM_HOST", catalogue::defaultStreamHost());
        const QString webHost = qEnvironmentVariable("ZERUD_WEB_HOST", catalogue::defaultWebHost());
        QVERIFY2(catalogue::configureHosts(streamHost, webHost),
                 qPrintable("not hosts: " + streamHost + ", " + webHost));
        std::setlocale(LC_NUMERIC, "C");
        log.mark();
        form = std::make_unique<TFMQORTV>();
        QSignalSpy banner(form->WB, &WebBrowser::DocumentComplete);
        form->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->GURL, catalogue::streamBaseAddress());
        tabOrderAtStart = tabOrder();
        QTRY_VERIFY_WITH_TIMEOUT(!banner.isEmpty(), 20000);
        QCOMPARE(log.requests("web", "/PUBBLICITABANNER.asp"), 1);
        // The banner loaded leaves the keyboard on the first channel.
        QTest::qWait(500);
        QCOMPARE(form->focusWidget(), form->ZERUD);
    }

    void cleanupTestCase() { form.reset(); }

    // The film page's player and list come to life when the page is first shown, and each
    // player's engine only once something opens in it. Runs first, before any other test
    // shows the page. (A channel plays before the film, as the tests after it expect: the
    // engine's network messages go to the player whose engine was made first.)
    void filmPageComesToLifeWhenFirstShown() {
        const auto holdsEngine = [](MediaPlayer *player) {
            return player->findChild<MpvEngine *>()->holdsCore();
        };
        QVERIFY(!filmListView());
        QVERIFY(!holdsEngine(form->WM2));
        QVERIFY(!holdsEngine(form->WM));
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QTRY_VERIFY_WITH_TIMEOUT(filmListView(), 10000);
        QTest::qWait(300);
        QVERIFY(!holdsEngine(form->WM2));
        playChannel(form->ZERUD);
        QVERIFY(holdsEngine(form->WM));
        QVERIFY(!holdsEngine(form->WM2));
        playFilm("film1", "/DERORUROTVONDEMAND/Aurora");
        QVERIFY(holdsEngine(form->WM2));
    }

    void everyChannelButtonPlaysItsStream_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("stream");
        for (const catalogue::Channel &c : catalogue::channels())
            QTest::newRow(qPrintable(c.button)) << c.button << c.streamName;
    }

    void everyChannelButtonPlaysItsStream() {
        QFETCH(QString, button);
        QFETCH(QString, stream);
        log.mark();
        playChannel(form->findChild<QPushButton *>(button));
        QCOMPARE(log.requests("stream", wirePath(stream)), 1);
        QCOMPARE(form->WM->URL(), catalogue::streamBaseAddress() + stream);
    }

    void sameChannelAgainRestartsIt() {
        playChannel(form->ZED);
        log.mark();
        QTest::mouseClick(form->ZED, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(log.requests("stream", "/VARUDIVIRODAD"), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->state(), MediaPlayer::State::Playing, 20000);
    }

    // A user running through the buttons faster than any stream can open ends up watching
    // the last channel pressed.
    void rapidSwitchingSettlesOnTheLastChannel() {
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        for (int round = 0; round < 3; ++round)
            for (const catalogue::Channel &c : catalogue::channels())
                QTest::mouseClick(form->findChild<QPushButton *>(c.button), Qt::LeftButton);
        QTest::mouseClick(form->LSWEBTV, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->state(), MediaPlayer::State::Playing, 20000);
        QCOMPARE(form->WM->URL(), catalogue::streamBaseAddress() + "RA ZURUDORA WEBTV");
    }

    // "TUTTO SCHERMO" puts the playing channel over the whole screen; the player's own keys
    // and double-click bring it back into the window, still playing.
    void fullScreenAndBack_data() {
        QTest::addColumn<bool>("byDoubleClick");
        QTest::newRow("Esc") << false;
        QTest::newRow("double-click") << true;
    }

    void fullScreenAndBack() {
        QFETCH(bool, byDoubleClick);
        playChannel(form->BTQORVIDEO);
        QTest::mouseClick(form->bttuttoschermo, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form->WM->fullScreen(), 5000);
        QVERIFY(form->WM->isWindow());
        QTRY_VERIFY_WITH_TIMEOUT(form->WM->windowState() & Qt::WindowFullScreen, 5000);
        if (byDoubleClick)
            QTest::mouseDClick(form->WM->findChild<PlayerVideo *>(), Qt::LeftButton);
        else
            QTest::keyClick(form->WM, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!form->WM->fullScreen(), 5000);
        QCOMPARE(form->WM->parentWidget(), form->Panel1);
        QVERIFY2(stillPlaying(*form->WM), qPrintable(form->WM->statusText()));
        QCOMPARE(tabOrder(), tabOrderAtStart); // the player is back in its place in the tab order
    }

    // A film chosen in the list plays in the film player, from the stream host, while the list
    // stays in view and the live channel keeps playing.
    void filmLinksPlayWhileTheChannelKeepsPlaying_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("frame");
        QTest::newRow("link in the page") << "film1"
                                          << "";
        QTest::newRow("link in a frame") << "framefilm"
                                         << "filmframe";
        QTest::newRow("link to a new window") << "blankfilm"
                                              << "";
    }

    void filmLinksPlayWhileTheChannelKeepsPlaying() {
        QFETCH(QString, link);
        QFETCH(QString, frame);
        playChannel(form->DERORURO);
        openFilmList();
        const QString listAddress = form->WBL->LocationURL();
        log.mark();

        clickFilmLink(link, frame);
        QTRY_VERIFY_WITH_TIMEOUT(log.requestsHolding("stream", "/DERORUROTVONDEMAND/") >= 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM2->state(), MediaPlayer::State::Playing, 20000);
        QVERIFY(form->WM2->URL().startsWith(catalogue::onDemandBase()));
        QCOMPARE(log.requestsHolding("web", "DERORUROTVONDEMAND"), 0);
        QCOMPARE(form->WBL->LocationURL(), listAddress);
        QVERIFY2(stillPlaying(*form->WM), qPrintable(form->WM->statusText()));
        QCOMPARE(log.requestsHolding("stream", "/DERORUROTV "), 0); // the channel was not restarted
    }

    // A film is a file: the film player's bar shows its position and duration and seeks in it.
    void filmSeeksFromTheBar() {
        openFilmList();
        log.mark();
        clickFilmLink("film1");
        // The click reaches the handler through the web engine: wait for the film's request
        // before looking at the player, which may still be playing the previous film.
        QTRY_VERIFY_WITH_TIMEOUT(log.requests("stream", "/DERORUROTVONDEMAND/Aurora") >= 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM2->state(), MediaPlayer::State::Playing, 20000);
        QSlider *position = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((position = filmPositionSlider()) != nullptr, 10000);
        QLabel *time = nullptr;
        for (QLabel *label : position->parentWidget()->findChildren<QLabel *>())
            time = label->text().contains(" / ") ? label : time;
        QVERIFY(time);
        QVERIFY2(time->text().endsWith("/ 01:00"), qPrintable(time->text()));

        position->setSliderPosition(position->maximum() * 3 / 4);
        position->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QTRY_VERIFY_WITH_TIMEOUT(time->text().startsWith("00:4") || time->text().startsWith("00:5"),
                                 10000);
        QVERIFY2(stillPlaying(*form->WM2), qPrintable(form->WM2->statusText()));
    }

    // The player's keys, for each place the focus may be. effect: what changes on the player
    // ("" for nothing); the key lands on the widget that has the focus in that situation.
    void playerKeysWhereverTheFocusIs_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("effect");
        const struct {
            const char *situation;
            int key;
            int modifiers;
            const char *effect;
        } rows[] = {
            {"after a channel click", Qt::Key_Space, 0, "pause"},
            {"after a channel click", Qt::Key_M, 0, "mute"},
            {"after a channel click", Qt::Key_Up, 0, "volume +5"},
            {"after a channel click", Qt::Key_9, 0, "volume -5"},
            {"after a channel click", Qt::Key_Right, 0, ""}, // at live nothing lies ahead
            {"after a channel click", Qt::Key_F, 0, "full screen"},
            {"after a film click", Qt::Key_Space, 0, "pause"},
            {"after a film click", Qt::Key_0, 0, "volume +5"},
            {"after a film click", Qt::Key_Down, 0, "volume -5"},
            {"after a film click", Qt::Key_Right, 0, "seek +5"},
            {"after a film click", Qt::Key_Right, Qt::ShiftModifier, "seek +30"},
            {"after a film click", Qt::Key_Left, 0, "seek -5"},
            {"in the film list", Qt::Key_Space, 0, "pause"},
            {"in the film list", Qt::Key_M, 0, "mute"},
            {"in the film list", Qt::Key_Up, 0, "volume +5"},
            {"in a film list field", Qt::Key_Space, 0, ""},
            {"in a film list field", Qt::Key_M, 0, ""},
            {"in a film list field", Qt::Key_0, 0, ""},
            {"in the banner", Qt::Key_Space, 0, "pause"},
            {"in the banner", Qt::Key_M, 0, "mute"},
            {"in the banner", Qt::Key_F, 0, "full screen"},
            {"in full screen", Qt::Key_M, 0, "mute"},
            {"in full screen", Qt::Key_Space, 0, "pause"},
            {"in full screen", Qt::Key_Escape, 0, "full screen"},
        };
        for (const auto &r : rows)
            QTest::addRow("%s: %s", r.situation,
                          qPrintable(QKeySequence(r.key | r.modifiers).toString()))
                << r.situation << r.key << r.modifiers << r.effect;
    }

    void playerKeysWhereverTheFocusIs() {
        QFETCH(QString, situation);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, effect);
        QWidget *focus = focusFor(situation);
        if (QTest::currentTestFailed())
            return;
        MediaPlayer *player =
            form->TabSheet1->isVisible() || form->WM->fullScreen() ? form->WM : form->WM2;
        QTRY_VERIFY_WITH_TIMEOUT(player->fullScreen() == (situation == "in full screen"), 5000);
        if (effect.startsWith("seek"))
            seekFilmTo(20); // both ways free
        QTest::qWait(500);
        const Snapshot before = snapshot(player);
        log.mark();
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        checkEffect(player, before, effect);
        // No button pressed again: the channel was not reopened, the list not reloaded.
        QCOMPARE(log.requests("stream", wirePath(catalogue::channels().back().streamName)), 0);
        QCOMPARE(log.requests("web", "/vedoTUTTIFQORTV.asp"), 0);
        player->setFullScreen(false);
        player->setMute(false);
        player->setVolume(50);
        if (player->state() == MediaPlayer::State::Paused)
            player->controls()->play();
    }

    // The channel keys with the focus in the banner, or in full screen: each runs its
    // channel's button, one request for its stream, and shows the channel over the picture.
    void channelKeysFromTheBannerAndFullScreen_data() {
        QTest::addColumn<QStringList>("byHand");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("notice");
        QTest::newRow("3") << QStringList{"ZED"} << false << int(Qt::Key_3) << "DUZIDAZOD WEBTV"
                           << "3 · DUZIDAZOD WEBTV";
        QTest::newRow("Page Down")
            << QStringList{"ZED"} << false << int(Qt::Key_PageDown) << "DERORUROTV"
            << "5 · DERORURO";
        QTest::newRow("Page Up") << QStringList{"ZED"} << false << int(Qt::Key_PageUp)
                                 << "DUZIDAZOD WEBTV"
                                 << "3 · DUZIDAZOD WEBTV";
        QTest::newRow("Backspace")
            << QStringList{"ZED", "btmusita"} << false << int(Qt::Key_Backspace) << "VARUDIVIRODAD"
            << "4 · VARUDIVIRODAD";
        QTest::newRow("full screen: Page Down")
            << QStringList{"ZED"} << true << int(Qt::Key_PageDown) << "DERORUROTV"
            << "5 · DERORURO";
        QTest::newRow("full screen: 8")
            << QStringList{"ZED"} << true << int(Qt::Key_8) << "ZIZUVADUVODEWEBTV"
            << "8 · ZIZUVA DUVODE WEB TV";
    }

    void channelKeysFromTheBannerAndFullScreen() {
        QFETCH(QStringList, byHand);
        QFETCH(bool, fullScreen);
        QFETCH(int, key);
        QFETCH(QString, stream);
        QFETCH(QString, notice);
        for (const QString &name : byHand)
            playChannel(form->findChild<QPushButton *>(name));
        QWidget *focus = nullptr;
        if (fullScreen) {
            QTest::mouseClick(form->bttuttoschermo, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(form->WM->windowState() & Qt::WindowFullScreen, 5000);
            focus = form->WM;
        } else {
            form->WB->findChild<QWebEngineView *>()->setFocus();
            focus = form->focusWidget();
            QVERIFY(form->WB->isAncestorOf(focus));
        }
        QTest::qWait(ChannelKeys::settleMs * 2); // the hand's clicks are not the keys'
        log.mark();
        QTest::keyClick(focus, Qt::Key(key));
        QCOMPARE(form->WM->notice(), notice);
        QTRY_COMPARE_WITH_TIMEOUT(log.requests("stream", wirePath(stream)), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->state(), MediaPlayer::State::Playing, 20000);
        QCOMPARE(form->WM->URL(), catalogue::streamBaseAddress() + stream);
        QCOMPARE(form->WM->fullScreen(), fullScreen);
        QTest::qWait(ChannelKeys::settleMs * 2);
        QCOMPARE(log.requests("stream", wirePath(stream)), 1);
        QTRY_VERIFY_WITH_TIMEOUT(form->WM->notice().isEmpty(), 5000);
        form->WM->setFullScreen(false);
        activate();
    }

    // Ten presses of Page Down within two seconds: the first switches at once, the last
    // once the presses settle, and nothing opens in between.
    void channelKeyStormEndsOnTheLastPressed() {
        playChannel(form->ZERUD);
        form->ZERUD->setFocus();
        QTest::qWait(ChannelKeys::settleMs * 2);
        log.mark();
        for (int press = 0; press < 10; ++press) {
            QTest::keyClick(form->focusWidget(), Qt::Key_PageDown);
            QTest::qWait(150);
        }
        // Ten steps from the first channel: the third.
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->URL(),
                                  catalogue::streamBaseAddress() + "DUZIDAZOD WEBTV", 5000);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->state(), MediaPlayer::State::Playing, 20000);
        QTest::qWait(1000);
        const QStringList streams = log.linesSinceMark().filter("stream:");
        QVERIFY2(streams.size() == 2, qPrintable(streams.join('\n')));
        QCOMPARE(log.requests("stream", wirePath("RA ZURUDORA WEBTV")), 1);
        QCOMPARE(log.requests("stream", wirePath("DUZIDAZOD WEBTV")), 1);
    }

    // A click on the seek bar sends the film to the point clicked; a drag shows the target
    // time while the film plays on under the hand, and goes there on release.
    void seekBarFollowsTheHand() {
        playFilm("film1", "/DERORUROTVONDEMAND/Aurora");
        QSlider *bar = filmPositionSlider();
        QVERIFY(bar);
        auto at = [&](double fraction) {
            return QPoint(int(bar->width() * fraction), bar->height() / 2);
        };
        QTest::mouseClick(bar, Qt::LeftButton, {}, at(0.75));
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(snapshot(form->WM2).position - 45) < 4,
                                  qPrintable(QString::number(snapshot(form->WM2).position)), 10000);

        QTest::mousePress(bar, Qt::LeftButton, {}, at(0.25));
        QVERIFY(bar->isSliderDown());
        QMouseEvent move(QEvent::MouseMove, at(0.5), bar->mapToGlobal(at(0.5)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QLabel *time = nullptr;
        for (QLabel *label : bar->parentWidget()->findChildren<QLabel *>())
            time = label->text().contains(" / ") ? label : time;
        QVERIFY(time);
        const QString target = time->text();
        QVERIFY2(target.startsWith("00:2") || target.startsWith("00:3"), qPrintable(target));
        QTest::qWait(1500); // the film's position reports keep coming meanwhile
        QCOMPARE(time->text(), target);
        QCOMPARE(bar->sliderPosition(), bar->maximum() / 2);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at(0.5));
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(snapshot(form->WM2).position - 30) < 4,
                                  qPrintable(QString::number(snapshot(form->WM2).position)), 10000);
        QVERIFY2(stillPlaying(*form->WM2), qPrintable(form->WM2->statusText()));
    }

    // Pausing live TV: Space holds the channel while what arrives is kept; resumed, it plays
    // on behind live; Left steps back within what was kept, End goes back to live; the channel
    // is never asked for again meanwhile.
    void pauseLiveTvAndComeBack() {
        playChannel(form->BTQORVIDEO);
        QWidget *focus = form->BTQORVIDEO;
        const auto behind = [this] {
            static const QRegularExpression said(QStringLiteral("(\\d+):(\\d\\d) behind live"));
            const QRegularExpressionMatch match = said.match(statusLine(form->WM));
            return match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt()
                                    : -1;
        };
        QToolButton *live = nullptr;
        for (QToolButton *button : form->WM->findChildren<QToolButton *>())
            live = button->accessibleName() == "Live" ? button : live;
        QVERIFY(live);
        QTest::qWait(5000); // something to go back within
        log.mark();
        QTest::keyClick(focus, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->state(), MediaPlayer::State::Paused, 5000);
        QTest::qWait(6000);
        QTest::keyClick(focus, Qt::Key_Space);
        QTRY_VERIFY2_WITH_TIMEOUT(behind() >= 5, qPrintable(statusLine(form->WM)), 5000);
        const int paused = behind();
        QVERIFY2(paused <= 9, qPrintable(statusLine(form->WM)));
        QVERIFY(live->isVisible() && live->isEnabled());
        QVERIFY(positionSlider(form->WM));
        QTest::keyClick(focus, Qt::Key_Left);
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(behind() - (paused + 5)) <= 1,
                                  qPrintable(statusLine(form->WM)), 5000);
        QVERIFY2(stillPlaying(*form->WM), qPrintable(statusLine(form->WM)));
        QTest::keyClick(focus, Qt::Key_End);
        QTRY_VERIFY2_WITH_TIMEOUT(statusLine(form->WM).endsWith(": Playing"),
                                  qPrintable(statusLine(form->WM)), 5000);
        QVERIFY(!live->isEnabled());
        QCOMPARE(log.requestsHolding("stream", "\"GET /"), 0);
    }

    // The status line names what plays: the pressed channel's caption, the film's name.
    void statusNamesWhatPlays() {
        playChannel(form->btmusita);
        QVERIFY(form->btmusita->isChecked());
        QTRY_VERIFY2_WITH_TIMEOUT(statusLine(form->WM).startsWith("ZED MUSICA ITALIANA: Playing"),
                                  qPrintable(statusLine(form->WM)), 10000);
        QCOMPARE(form->WM->caption(), "ZED MUSICA ITALIANA");
        playFilm("film1", "/DERORUROTVONDEMAND/Aurora");
        QCOMPARE(statusLine(form->WM2), "Aurora: Playing");
    }

    // The player on the hidden tab keeps its picture but not its sound while the other tab's
    // player plays; the user's own mute stays as the user left it.
    void soundFollowsTheTabInView() {
        playChannel(form->ZED);
        playFilm("film1", "/DERORUROTVONDEMAND/Aurora"); // shows the film tab
        QTRY_VERIFY_WITH_TIMEOUT(form->WM->isDucked(), 5000);
        QVERIFY(!form->WM2->isDucked());
        QVERIFY(!form->WM->mute());
        QVERIFY2(stillPlaying(*form->WM), qPrintable(form->WM->statusText()));
        form->WM2->setMute(true); // the user's own
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        QTRY_VERIFY_WITH_TIMEOUT(form->WM2->isDucked(), 5000);
        QVERIFY(!form->WM->isDucked());
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QTRY_VERIFY_WITH_TIMEOUT(!form->WM2->isDucked(), 5000);
        QVERIFY(form->WM2->mute());
        form->WM2->setMute(false);
    }

    // In full screen the bar and the pointer go after a rest and come back with the mouse.
    void fullScreenBarRestsAndComesBack() {
        playChannel(form->BTQORVIDEO);
        QTest::mouseClick(form->bttuttoschermo, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form->WM->fullScreen(), 5000);
        auto *bar = form->WM->findChild<PlayerBar *>();
        auto *video = form->WM->findChild<PlayerVideo *>();
        QTest::mouseMove(video, video->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);
        QCOMPARE(form->WM->cursor().shape(), Qt::BlankCursor);
        QTest::mouseMove(video, video->rect().center() + QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 5000);
        QCOMPARE(form->WM->cursor().shape(), Qt::ArrowCursor);
        form->WM->setFullScreen(false);
        QVERIFY(bar->isVisible());
    }

    // Names a hostile film list can give: the film player neither sends them above the
    // on-demand folder or at any length, nor shows them so that they break its status line.
    void hostileFilmNames_data() {
        QTest::addColumn<QString>("name");   // as the link carries it after "?N="
        QTest::addColumn<QString>("sent");   // the film's request line holds this; "" for none
        QTest::addColumn<QString>("status"); // the film player's status line ends in this
        const QString up = "%252E%252E/";
        const QString longName(3000, u'a');
        const int longAddress = int(catalogue::onDemandBase().size()) + longName.size();
        QTest::newRow("3 KB: refused, nothing sent")
            << longName << ""
            << QString("Film name too long: The address is too long (%L1 characters)")
                   .arg(longAddress);
        QTest::newRow("../ kept below the on-demand folder")
            << "../../../../etc/passwd"
            << "GET /DERORUROTVONDEMAND/" + up + up + up + up + "etc/passwd "
            << "passwd: Cannot open the stream";
        QTest::newRow("right-to-left override removed")
            << "Playing_31S%E2%80%AEgpj.exe"
            << "GET /DERORUROTVONDEMAND/Playing_31S%E2%80%AEgpj.exe "
            << "Playing_31Sgpj.exe: Cannot open the stream";
        QTest::newRow("CR/LF removed") << "One%0D%0ATwo"
                                       << "GET /DERORUROTVONDEMAND/One%0D%0ATwo "
                                       << "OneTwo: Cannot open the stream";
    }

    void hostileFilmNames() {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        QFETCH(QString, status);
        openFilmList();
        const QString link =
            catalogue::filmListPage().section('/', 0, 2) + "/DERORUROTVONDEMAND/film.asp?N=" + name;
        runScript(filmListView()->page(),
                  "(function(){var old=document.getElementById('hostile'); if (old) old.remove();"
                  "var a=document.createElement('a'); a.id='hostile'; a.textContent='film';"
                  "a.style='display:block;position:fixed;left:0;top:0;width:200px;height:40px;"
                  "background:#f00;z-index:99'; a.href='" +
                      link + "'; document.body.appendChild(a);})()");
        log.mark();
        clickFilmLink("hostile");
        QTRY_COMPARE_WITH_TIMEOUT(form->WM2->state(), MediaPlayer::State::Error, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(statusLine(form->WM2).endsWith(status),
                                  qPrintable(statusLine(form->WM2)), 10000);
        QVERIFY(!statusLine(form->WM2).contains('\n'));
        const QString lines = log.linesSinceMark().join('\n');
        if (sent.isEmpty())
            QVERIFY2(log.requestsHolding("stream", "DERORUROTVONDEMAND") == 0, qPrintable(lines));
        else
            // The player asks once more to see whether its failure was a redirect.
            QVERIFY2(log.requestsHolding("stream", sent) >= 1 &&
                         log.requestsHolding("stream", sent) <= 2,
                     qPrintable(lines));
        QVERIFY2(log.requestsHolding("stream", "/../") == 0, qPrintable(lines));
        // The list stays where it was: the browser sent nothing of the name on.
        QVERIFY2(log.requestsHolding("web", "film.asp") == 0, qPrintable(lines));
        QVERIFY(form->WBL->LocationURL().contains("vedoTUTTIFQORTV"));
    }

    // A list page that opens films by itself as fast as it can, by its own location or by an
    // iframe's: the film player opens two a second at most, the last one asked in the end,
    // and a person's click still plays at once.
    void scriptFilmStormIsPaced_data() {
        QTest::addColumn<QString>("open");
        QTest::newRow("location.href") << "location.href = link;";
        QTest::newRow("iframe src") << "frame.src = link;";
    }

    void scriptFilmStormIsPaced() {
        QFETCH(QString, open);
        constexpr int StormMs = 3000;
        openFilmList();
        const QString base =
            catalogue::filmListPage().section('/', 0, 2) + "/DERORUROTVONDEMAND/film.asp?N=Storm";
        QSignalSpy opened(form->WM2, &MediaPlayer::captionChanged);
        // Every 60 ms: below the engine's own limit (200 navigations of a frame in 10 s, after
        // which it lets none through, a person's click included), so that only the pacing
        // holds the storm back.
        QString lastAsked;
        QElapsedTimer storm;
        qint64 stormMs = 0; // to the last film the page asked for
        int asks = 0;
        const QMetaObject::Connection asked = connect(
            form->WBL, &WebBrowser::BeforeNavigate2, this,
            [&](QObject *, QObject *, const QVariant &url, const QVariant &, const QVariant &,
                const QVariant &, const QVariant &, WordBool &) {
                if (!url.toString().contains("Storm"))
                    return;
                lastAsked = url.toString();
                stormMs = storm.elapsed();
                ++asks;
            },
            Qt::DirectConnection);
        storm.start();

        log.mark();
        runScript(filmListView()->page(), "(function(){var frame=document.createElement('iframe');"
                                          "document.body.appendChild(frame); var i=0;"
                                          "var t=setInterval(function(){var link='" +
                                              base + "'+i; " + open +
                                              " i++;}, 60);"
                                              "setTimeout(function(){clearInterval(t);}, " +
                                              QString::number(StormMs) + ");})()");
        // The storm is over once the page has asked for nothing new for a while.
        QTest::qWait(StormMs);
        for (int seen = -1; seen != asks && storm.elapsed() < 60000;) {
            seen = asks;
            QTest::qWait(2000);
        }
        disconnect(asked);
        QVERIFY2(asks > 30, qPrintable(QString::number(asks))); // a storm it was
        const QString lastName = lastAsked.section("?N=", 1);
        QVERIFY(!lastName.isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(form->WM2->URL().endsWith('/' + lastName),
                                  qPrintable(form->WM2->URL() + " " + lastName), 5000);
        // Two a second over the storm, at its start and at its end, and the last one held.
        const int most = int(stormMs / FilmPacer::Gap.count()) + 3;
        qInfo("%d films asked for in %lld ms, %d opened", asks, stormMs, int(opened.size()));
        QVERIFY2(opened.size() <= most, qPrintable(QString::number(opened.size())));
        // Never an older film after a newer one.
        int previous = -1;
        for (const QList<QVariant> &caption : opened) {
            const int number = caption.at(0).toString().remove("Storm").toInt();
            QVERIFY2(number > previous, qPrintable(caption.at(0).toString()));
            previous = number;
        }
        QVERIFY2(log.requestsHolding("stream", "/DERORUROTVONDEMAND/Storm") <= 2 * most,
                 qPrintable(log.linesSinceMark().join('\n')));
        QVERIFY(form->WBL->LocationURL().contains("vedoTUTTIFQORTV"));

        playFilm("film1", "/DERORUROTVONDEMAND/Aurora");
    }

    // The films' names hold spaces, "&" and non-ASCII letters; each reaches the server intact.
    void everyFilmInTheListReachesTheServer() {
        openFilmList();
        const QVariantList films =
            runScript(filmListView()->page(), "Array.from(document.querySelectorAll('a[id^=film]'))"
                                              ".map(function(a){return a.id;})")
                .toList();
        QVERIFY(films.size() >= 3);
        for (const QVariant &id : films) {
            log.mark();
            clickFilmLink(id.toString());
            QTRY_VERIFY_WITH_TIMEOUT(log.requestsHolding("stream", "/DERORUROTVONDEMAND/") >= 1,
                                     20000);
            QTRY_COMPARE_WITH_TIMEOUT(form->WM2->state(), MediaPlayer::State::Playing, 20000);
            QVERIFY2(log.requestsHolding("stream", "\" 404") == 0,
                     qPrintable(log.linesSinceMark().join('\n')));
        }
    }
    // Tab and Shift+Tab reach every control of each page in order, go into each web page and
    // out again, and come round; full screen left with the keyboard gives the focus back to the
    // button that entered it and leaves the order as it was.
    void keyboardWalksTheWholeWindow() {
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        if (form->WM->state() != MediaPlayer::State::Playing)
            playChannel(form->BTQORVIDEO);
        waitForLiveWindow();
        activate();
        const QStringList live =
            taborder::liveButtons + QStringList{"WM Position", "WM Play",      "WM Stop",
                                                "WM Mute",     "WM Volume",    "WM Full screen",
                                                "WB page",     "PageControl1", "ZERUD"};
        checkWalk(walk(form->ZERUD, false), live);
        checkWalk(walk(form->ZERUD, true), reversed(live));

        playChannel(form->BTQORVIDEO);
        QWidget *fullScreen = form->WM->findChild<PlayerBar *>()->tabStops().last();
        QCOMPARE(stopName(fullScreen), "WM Full screen");
        fullScreen->setFocus(Qt::TabFocusReason);
        QTest::keyClick(fullScreen, Qt::Key_Space); // reached with Tab, Space presses it
        QTRY_VERIFY_WITH_TIMEOUT(form->WM->fullScreen(), 5000);
        QVERIFY(QTest::qWaitForWindowActive(form->WM));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!form->WM->fullScreen(), 5000);
        QTRY_COMPARE(form->focusWidget(), fullScreen);
        activate();
        QTRY_COMPARE(QApplication::focusWidget(), fullScreen);
        waitForLiveWindow();
        checkWalk(walk(form->ZERUD, false), live);

        openFilmList();
        QStringList film{"PageControl1", "BTTUTTOSCHERMO2", "BTLISTAFILM"};
        if (filmPositionSlider())
            film << "WM2 Position";
        film << "WM2 Play"
             << "WM2 Stop"
             << "WM2 Mute"
             << "WM2 Volume"
             << "WM2 Full screen"
             << "WBL page"
             << "PageControl1";
        QWidget *tabs = form->PageControl1->focusProxy();
        activate();
        checkWalk(walk(tabs, false), film);
        checkWalk(walk(tabs, true), reversed(film));
    }
};

int main(int argc, char *argv[]) {
    // The engine starts as the program starts it: its pages go through the pages' gate.
    WebBrowser::prepareEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    EndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_endtoend.moc"
