// The conventions every player follows, apart from any engine: which keys reach which player
// wherever the focus is, which player may sound, how the bar and pointer rest in full screen,
// and how the player names what it plays. Plain widgets stand for the players.

#include "player/core/medianame.h"
#include "player/widget/fullscreenidle.h"
#include "player/widget/playerinput.h"
#include "player/widget/soundfocus.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace player;

namespace {
// A window with the live player and a channel button on one tab, the film player and a
// text field on the other: the shape of the real one.
struct TwoTabWindow {
    // Only the tab widget is held by value. The others are bare pointers that the layouts and
    // addTab() hand over to it, so destroying it deletes them all. A test declares the window
    // before the objects that watch it, so that those go first.
    QTabWidget tabs;
    QWidget *live = new QWidget;
    QWidget *liveVideo = new QWidget(live);
    QPushButton *channel = new QPushButton(QStringLiteral("ZED VIDEO"));
    QWidget *film = new QWidget;
    QLineEdit *field = new QLineEdit;

    // Builds the live tab at index 0 and the film tab at index 1; the tests switch by these
    // numbers. The first tab added becomes the current one, so a fresh window has the live player
    // in view and the film player hidden.
    TwoTabWindow() {
        auto *first = new QWidget;
        auto *column = new QVBoxLayout(first);
        column->addWidget(live);
        column->addWidget(channel);
        auto *second = new QWidget;
        auto *other = new QVBoxLayout(second);
        other->addWidget(film);
        other->addWidget(field);
        tabs.addTab(first, QStringLiteral("ZERUD"));
        tabs.addTab(second, QStringLiteral("FILM"));
        tabs.show();
    }
};

// Stands for a web page's view: it takes typed input only while one of its fields is being
// edited, as the web engine's view answers, and notes the keys that reach it.
class PageStandIn : public QWidget {
public:
    bool editing = false;
    QList<int> keys;

    PageStandIn() { setFocusPolicy(Qt::StrongFocus); }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        // The flag is read at each query, so setting it takes effect at once. Queries other than
        // Qt::ImEnabled keep QWidget's own answers.
        return query == Qt::ImEnabled ? QVariant(editing) : QWidget::inputMethodQuery(query);
    }

protected:
    // The base class is left out on purpose: QWidget's handler ignores the event, which would send
    // it on to the parent. Here a key that arrives stays, and the list holds presses only, not
    // releases.
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

// Every action the keys can ask for, written down as "<player>.<action>".
PlayerInput::Actions journalled(const QString &player, QStringList &journal) {
    PlayerInput::Actions a;
    // The name is copied but the journal is held by reference, and each action below carries a
    // copy of this lambda. The caller's journal must therefore outlive the player input that holds
    // the actions.
    auto note = [player, &journal](const QString &what) { journal << player + '.' + what; };
    a.togglePause = [=] { note("pause"); };
    a.stop = [=] { note("stop"); };
    a.toggleMute = [=] { note("mute"); };
    a.toggleFullScreen = [=] { note("fullscreen"); };
    a.leaveFullScreen = [=] { note("leave"); };
    // The amount becomes part of the entry, so the direction and size of a step are checked along
    // with the action: a step of -5 on the live player reads "live.volume-5".
    a.changeVolume = [=](int step) { note(QStringLiteral("volume%1").arg(step)); };
    // A double is written in its shortest form, so 5.0 gives "seek5" and -30.0 gives "seek-30", as
    // the expected rows spell them.
    a.seekBy = [=](double s) { note(QStringLiteral("seek%1").arg(s)); };
    // The three state questions have fixed answers and leave no entry: full screen, sound on, able
    // to pause. Escape is expected to give "leave" against this state.
    a.isFullScreen = [] { return true; };
    a.isMuted = [] { return false; };
    a.canPause = [] { return true; };
    return a;
}
} // namespace

// Qt Test runs the private slots as tests, and a slot with a "_data" partner once for each row of
// it. The class has no fields, so nothing carries over from one test or row to the next.
class PlayerConventionsTest : public QObject {
    Q_OBJECT

private slots:
    void namesMediaFromItsAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        // The name is the last part of the path; scheme, host, port and the directory before it
        // are dropped.
        QTest::newRow("film") << "http://h:8711/DERORUROTVONDEMAND/Aurora"
                              << "Aurora";
        QTest::newRow("percent-encoded") << "http://h/DERORUROTVONDEMAND/Sale%20%26%20Pepe"
                                         << "Sale & Pepe";
        // The escapes are UTF-8 bytes, so %C3 and %A0 together make the one letter "à". Decoding
        // each byte as a character of its own would give two wrong ones.
        QTest::newRow("non-ASCII") << "http://h/f/Citt%C3%A0%20aperta"
                                   << "Città aperta";
        QTest::newRow("spaces as typed") << "http://h:8711/VARUDIVIRODAD MUSICA ITALIANA"
                                         << "VARUDIVIRODAD MUSICA ITALIANA";
        QTest::newRow("query and fragment left out") << "http://h/films/A?x=1#t"
                                                     << "A";
        // The empty part after the last slash does not count, so the name comes from the part
        // before it. When the path has no part at all, as in the next row, the host stands in,
        // without its port.
        QTest::newRow("trailing slash") << "http://h/radio/"
                                        << "radio";
        QTest::newRow("bare host") << "http://radio.example:8000/"
                                   << "radio.example";
        QTest::newRow("nothing") << ""
                                 << "";
    }

    void namesMediaFromItsAddress() {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(readableName(address), name);
    }

    void statusLineNamesWhatPlays_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("channel") << "ZED VIDEO"
                                 << "Playing"
                                 << "ZED VIDEO: Playing";
        QTest::newRow("radio title") << "ZED MUSICA ITALIANA"
                                     << "Playing — Song"
                                     << "ZED MUSICA ITALIANA: Playing — Song";
        QTest::newRow("failure") << "Aurora"
                                 << "Not found on the server"
                                 << "Aurora: Not found on the server";
        // Without a name the separator goes too: the line is the status alone, not ": Opening…".
        // The next row is the opposite case, where an empty status empties the whole line even
        // though there is a name.
        QTest::newRow("no name") << ""
                                 << "Opening…"
                                 << "Opening…";
        QTest::newRow("idle") << "ZED VIDEO"
                              << ""
                              << "";
        // A name from a page or a stream never reverses, breaks or cuts the line around it.
        const QString fsi = QStringLiteral("\u2068"), pdi = QStringLiteral("\u2069");
        // U+202E makes the text after it run backwards, so "gpj.exe" would be drawn as "exe.jpg"
        // and the status after it would be turned round as well. With the character gone the name
        // is plain left-to-right text and needs no isolates.
        QTest::newRow("right-to-left override removed") << "Playing_31S\u202Egpj.exe"
                                                        << "Playing"
                                                        << "Playing_31Sgpj.exe: Playing";
        QTest::newRow("marks, isolates and zero-width spaces removed")
            << "A\u200BB\u200FC\u2066D\u2069E\uFEFF\u00ADF"
            << "Playing"
            << "ABCDEF: Playing";
        // Only the override goes. The two Hebrew letters left make the name right-to-left, so it
        // is wrapped in U+2068 and U+2069.
        QTest::newRow("an override inside right-to-left text removed")
            << "\u05E9\u202D\u05DC"
            << "Playing" << fsi + "\u05E9\u05DC" + pdi + ": Playing";
        // U+200D and U+200C are invisible too, but they change how their neighbours are drawn: the
        // first fuses the two emoji into one picture. Removing them along with the zero-width
        // space would alter the name itself.
        QTest::newRow("joiners kept") << "\U0001F469\u200D\U0001F4BB a\u200Cb"
                                      << "Playing"
                                      << "\U0001F469\u200D\U0001F4BB a\u200Cb: Playing";
        // Without the isolates the digit, the colon and the space beside the Hebrew letters could
        // be laid out as part of the right-to-left run. The isolates keep ": Playing" after the
        // name.
        QTest::newRow("Hebrew name isolated")
            << "\u05E9\u05DC\u05D5\u05DD 2"
            << "Playing" << fsi + "\u05E9\u05DC\u05D5\u05DD 2" + pdi + ": Playing";
        QTest::newRow("CR/LF removed") << "One\r\nTwo\nThree"
                                       << "Playing"
                                       << "OneTwoThree: Playing";
        // The length is given because the text would otherwise end at the NUL: A, NUL, B, 0x7F,
        // 0x85, C, U+2028 and D make 8 units. The literal is split because a \x escape takes every
        // hex digit that follows, and would read "\x85C" as one number.
        QTest::newRow("NUL, DEL, C1 and line separator removed") << QStringView(u"A\0B\x7F\x85"
                                                                                u"C\u2028D",
                                                                                8)
                                                                        .toString()
                                                                 << "Playing"
                                                                 << "ABCD: Playing";
        // Cleaning comes before the test for an empty name, so a name made only of controls is
        // treated as no name and leaves no stray colon.
        QTest::newRow("only controls: no name") << "\r\n\t"
                                                << "Playing"
                                                << "Playing";
        QTest::newRow("status loses its controls too") << "Radio"
                                                       << "Playing — A\nB"
                                                       << "Radio: Playing — AB";
        // The ellipsis counts towards the limit: shownTextLimit - 1 letters and one "…" make
        // exactly shownTextLimit characters. The limit applies to the name alone, and the status
        // follows in full. The row relies on the limit being below 1000.
        QTest::newRow("long name cut")
            << QString(1000, u'x') << "Playing"
            << QString(player::shownTextLimit - 1, u'x') + QStringLiteral("\u2026: Playing");
    }

    void statusLineNamesWhatPlays() {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, line);
        QCOMPARE(statusLine(name, status), line);
    }

    // Where the focus is and which key: what the player in view is asked to do. The film
    // player, on the hidden tab, is never asked.
    void keysReachThePlayerInView_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("action");
        // An empty action means that no player is asked. Up and 0 are the same step, as are Down
        // and 9; Shift turns a seek of 5 into 30. Ctrl+Space shows that a modifier can take a key
        // away from the player, though Space alone is his.
        const struct {
            const char *focus;
            int key;
            int modifiers;
            const char *action;
        } rows[] = {
            {"channel", Qt::Key_Space, 0, "live.pause"},
            {"channel", Qt::Key_F, 0, "live.fullscreen"},
            {"channel", Qt::Key_Escape, 0, "live.leave"},
            {"channel", Qt::Key_M, 0, "live.mute"},
            {"channel", Qt::Key_Up, 0, "live.volume5"},
            {"channel", Qt::Key_0, 0, "live.volume5"},
            {"channel", Qt::Key_Down, 0, "live.volume-5"},
            {"channel", Qt::Key_9, 0, "live.volume-5"},
            {"channel", Qt::Key_Right, 0, "live.seek5"},
            {"channel", Qt::Key_Left, 0, "live.seek-5"},
            {"channel", Qt::Key_Right, Qt::ShiftModifier, "live.seek30"},
            {"channel", Qt::Key_Left, Qt::ShiftModifier, "live.seek-30"},
            {"channel", Qt::Key_Space, Qt::ControlModifier, ""},
            {"channel", Qt::Key_Q, Qt::ControlModifier, ""},
            {"channel", Qt::Key_Return, 0, ""},
            {"channel", Qt::Key_Tab, 0, ""},
            {"video", Qt::Key_Space, 0, "live.pause"},
            {"tabs", Qt::Key_M, 0, "live.mute"},
        };
        for (const auto &r : rows)
            QTest::addRow("%s %s", r.focus,
                          qPrintable(QKeySequence(r.key | r.modifiers).toString()))
                << r.focus << r.key << r.modifiers << r.action;
    }

    void keysReachThePlayerInView() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, action);
        TwoTabWindow window;
        QStringList journal;
        PlayerInput live(window.live, window.liveVideo, journalled("live", journal));
        // The film player's picture is a child of the film widget, so it is deleted with the
        // window.
        PlayerInput film(window.film, new QWidget(window.film), journalled("film", journal));
        QWidget *target = focus == "channel" ? window.channel
                          : focus == "video" ? window.liveVideo
                                             : static_cast<QWidget *>(&window.tabs);
        int clicks = 0;
        connect(window.channel, &QPushButton::clicked, this, [&] { ++clicks; });
        // The key goes straight to the target widget whatever has the focus, so this test need not
        // wait for an active window.
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The whole journal is compared, so an entry from the film player or an action done twice
        // fails as well as a missing one.
        QCOMPARE(journal, action.isEmpty() ? QStringList() : QStringList{action});
        if (!action.isEmpty())
            QCOMPARE(clicks, 0); // a player's key never presses the button with the focus
    }

    // A button reached by the keyboard is pressed by Space; one clicked leaves Space to the
    // player, and the player's other keys work either way.
    void spacePressesAButtonTabbedTo_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("Tab, Space")
            << int(Qt::TabFocusReason) << int(Qt::Key_Space) << 1 << QStringList();
        QTest::newRow("Shift+Tab, Space")
            << int(Qt::BacktabFocusReason) << int(Qt::Key_Space) << 1 << QStringList();
        QTest::newRow("Tab, M") << int(Qt::TabFocusReason) << int(Qt::Key_M) << 0
                                << QStringList{"live.mute"};
        QTest::newRow("click, Space")
            << int(Qt::MouseFocusReason) << int(Qt::Key_Space) << 0 << QStringList{"live.pause"};
    }

    void spacePressesAButtonTabbedTo() {
        QFETCH(int, reason);
        QFETCH(int, key);
        QFETCH(int, clicks);
        QFETCH(QStringList, actions);
        TwoTabWindow window;
        QStringList journal;
        PlayerInput live(window.live, window.liveVideo, journalled("live", journal));
        int clicked = 0;
        connect(window.channel, &QPushButton::clicked, this, [&] { ++clicked; });
        // The reason for a focus change travels in the focus event, which a widget gets only in an
        // active window. Without this wait the button might never learn whether it was reached by
        // Tab or by the mouse.
        window.tabs.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.tabs));
        window.channel->setFocus(Qt::FocusReason(reason));
        QTRY_VERIFY(window.channel->hasFocus());
        // A push button clicks when Space is released, so the full press and release is needed for
        // the rows that expect one click.
        QTest::keyClick(window.channel, Qt::Key(key));
        QCOMPARE(clicked, clicks);
        QCOMPARE(journal, actions);
    }

    // Where the user types, or when the other tab is in view, the live player hears nothing.
    void keysStayWithTextAndHiddenPlayers() {
        TwoTabWindow window;
        QStringList journal;
        PlayerInput live(window.live, window.liveVideo, journalled("live", journal));
        PlayerInput film(window.film, new QWidget(window.film), journalled("film", journal));
        window.tabs.setCurrentIndex(1);
        // The film player is in view here, yet M must end up as text. The journal compared below
        // has no "film.mute", which proves that the field comes before the player in view.
        QTest::keyClick(window.field, Qt::Key_M);
        QCOMPARE(window.field->text(), QStringLiteral("m"));
        QTest::keyClick(&window.tabs, Qt::Key_Space);
        QCOMPARE(journal, QStringList{"film.pause"});
        QVERIFY(!live.keyIsForPlayer(window.channel));
    }

    // A page in focus keeps the keys that are not the player's (it scrolls, follows a link),
    // and every key while one of its fields is edited; the player's keys are the player's.
    void focusedPageKeepsItsOwnKeys_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("pageHasIt");
        // Each row gives the key to exactly one side, the player or the page. Space and M change
        // sides with the editing flag alone.
        QTest::newRow("Space") << false << int(Qt::Key_Space) << "live.pause" << false;
        QTest::newRow("F") << false << int(Qt::Key_F) << "live.fullscreen" << false;
        QTest::newRow("Up") << false << int(Qt::Key_Up) << "live.volume5" << false;
        QTest::newRow("Page Down") << false << int(Qt::Key_PageDown) << "" << true;
        QTest::newRow("Home") << false << int(Qt::Key_Home) << "" << true;
        QTest::newRow("Return") << false << int(Qt::Key_Return) << "" << true;
        QTest::newRow("Space in a field") << true << int(Qt::Key_Space) << "" << true;
        QTest::newRow("M in a field") << true << int(Qt::Key_M) << "" << true;
        QTest::newRow("0 in a field") << true << int(Qt::Key_0) << "" << true;
    }

    void focusedPageKeepsItsOwnKeys() {
        QFETCH(bool, editing);
        QFETCH(int, key);
        QFETCH(QString, action);
        QFETCH(bool, pageHasIt);
        TwoTabWindow window;
        auto *page = new PageStandIn;
        // Qt shows a widget added to a visible parent through a queued call, so the page appears
        // only once events are handled. The waits below see to that before the key is sent.
        window.tabs.widget(0)->layout()->addWidget(page);
        page->editing = editing;
        QStringList journal;
        PlayerInput live(window.live, window.liveVideo, journalled("live", journal));
        window.tabs.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.tabs));
        page->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(page->hasFocus());
        QTest::keyClick(page, Qt::Key(key));
        QCOMPARE(journal, action.isEmpty() ? QStringList() : QStringList{action});
        QCOMPARE(page->keys, pageHasIt ? QList<int>{key} : QList<int>());
    }

    void heldToggleKeysActOnce() {
        TwoTabWindow window;
        QStringList journal;
        PlayerInput live(window.live, window.liveVideo, journalled("live", journal));
        // The event is built by hand because keyClick() cannot mark a press as a repeat. No
        // release is sent, as with a key held down.
        auto press = [&](Qt::Key key, bool repeat) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
            QApplication::sendEvent(window.channel, &event);
        };
        for (bool repeat : {false, true, true})
            press(Qt::Key_Space, repeat);
        for (bool repeat : {false, true})
            press(Qt::Key_Up, repeat);
        // Three presses of Space, two of them repeats, pause once; otherwise holding the key would
        // flip the pause on and off. Two of Up, one a repeat, step twice, so holding it keeps
        // changing the volume.
        QCOMPARE(journal, (QStringList{"live.pause", "live.volume5", "live.volume5"}));
    }

    // Which player may sound, for each tab in view and what each player holds.
    void soundFollowsTheTabInView_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("liveHolds");
        QTest::addColumn<bool>("filmHolds");
        QTest::addColumn<bool>("liveDucked");
        QTest::addColumn<bool>("filmDucked");
        // In these rows a player is ducked only when it is out of view and the one in view holds
        // the sound. A hidden player plays on while the tab in view has nothing, as the third row
        // shows.
        QTest::newRow("film plays over the live tab") << 1 << true << true << true << false;
        QTest::newRow("live tab back in view") << 0 << true << true << false << true;
        QTest::newRow("film tab with nothing") << 1 << true << false << false << false;
        QTest::newRow("live tab with nothing") << 0 << false << true << false << false;
        QTest::newRow("both idle") << 1 << false << false << false << false;
    }

    void soundFollowsTheTabInView() {
        QFETCH(int, tab);
        QFETCH(bool, liveHolds);
        QFETCH(bool, filmHolds);
        QFETCH(bool, liveDucked);
        QFETCH(bool, filmDucked);
        TwoTabWindow window;
        bool liveIsDucked = false, filmIsDucked = false;
        SoundFocus live(
            window.live, [&] { return liveHolds; }, [&](bool on) { liveIsDucked = on; });
        SoundFocus film(
            window.film, [&] { return filmHolds; }, [&](bool on) { filmIsDucked = on; });
        // Start from the other tab, so that the switch itself is what decides.
        window.tabs.setCurrentIndex(1 - tab);
        // When tab is 1 the window already shows tab 0, so the switch above changes nothing and
        // announces nothing. This call asks for a first decision all the same.
        live.reconsider();
        QTest::qWait(10);
        window.tabs.setCurrentIndex(tab);
        // Gives the event loop time to act before the compare. Retrying until the values match
        // would prove little where no ducking is expected, as both flags start out false.
        QTest::qWait(10);
        QCOMPARE(liveIsDucked, liveDucked);
        QCOMPARE(filmIsDucked, filmDucked);
        QCOMPARE(live.isDucked(), liveDucked);
    }

    // The film on the other tab stopping gives the hidden live channel its sound back.
    void soundReturnsWhenTheOtherStops() {
        TwoTabWindow window;
        bool filmHolds = true, liveIsDucked = false;
        SoundFocus live(
            window.live, [] { return true; }, [&](bool on) { liveIsDucked = on; });
        SoundFocus film(
            window.film, [&] { return filmHolds; }, [](bool) {});
        window.tabs.setCurrentIndex(1);
        QTRY_VERIFY(liveIsDucked);
        filmHolds = false;
        // Changing the flag tells nobody, so the film's object has to be asked to look again. The
        // result is checked on the live one: a change in one player must reach the other without a
        // tab switch.
        film.reconsider();
        QTRY_VERIFY(!liveIsDucked);
    }

    // After a rest the bar and the pointer go; a move or Tab brings both back; leaving full
    // screen always shows them.
    void fullScreenRestHidesBarAndPointer() {
        QWidget player;
        auto *picture = new QWidget(&player);
        // There is no layout, so the picture is sized by hand to fill the player; the point (50,
        // 50) used below has to lie inside it.
        picture->resize(200, 100);
        player.resize(200, 100);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        QList<bool> shown;
        bool mayRest = true;
        FullScreenIdle idle(
            &player, [&](bool resting) { shown << resting; }, [&] { return mayRest; });
        idle.setActive(true);
        // The factor of five is only an upper bound for a slow machine; the wait ends as soon as
        // the rest begins.
        QTRY_VERIFY_WITH_TIMEOUT(idle.isResting(), 5 * FullScreenIdle::restMs);
        QCOMPARE(player.cursor().shape(), Qt::BlankCursor);
        // The move goes to the picture, a child, and not to the player itself, so activity over
        // children must count. The check follows at once, without a wait: waking may not be left
        // for later.
        QTest::mouseMove(picture, QPoint(50, 50));
        QVERIFY(!idle.isResting());
        QCOMPARE(player.cursor().shape(), Qt::ArrowCursor);
        mayRest = false; // the pointer rests on the bar
        // Longer than one full rest, so the moment when the bar would have gone passes while the
        // callback says no.
        QTest::qWait(FullScreenIdle::restMs + 500);
        QVERIFY(!idle.isResting());
        mayRest = true;
        // No key or move comes between the permission and this rest, so a refused rest must be
        // tried again without new input.
        QTRY_VERIFY_WITH_TIMEOUT(idle.isResting(), 5 * FullScreenIdle::restMs);
        QTest::keyClick(picture, Qt::Key_Space); // the player's own key: the picture stays clear
        QVERIFY(idle.isResting());
        QTest::keyClick(picture, Qt::Key_Tab); // on its way to the bar
        QVERIFY(!idle.isResting());
        QTRY_VERIFY_WITH_TIMEOUT(idle.isResting(), 5 * FullScreenIdle::restMs);
        idle.setActive(false);
        QVERIFY(!idle.isResting());
        // Six changes in order: rest, the move, rest, Tab, rest, leaving full screen. Switching
        // on, the refused rest and Space add no entry, so the callback hears of changes only.
        QCOMPARE(shown, (QList<bool>{true, false, true, false, true, false}));
    }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(PlayerConventionsTest)
#include "tst_playerconventions.moc"
