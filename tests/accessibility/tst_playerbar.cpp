// The player bar and the player's context menu as assistive technology reads and works them,
// in process over Qt's own accessibility interfaces: each control's role, name, value, actions
// and states in each state of the player, what its actions ask of the player, and which status
// changes are announced.
#include "player/widget/baraccessibility.h"
#include "player/widget/playerbar.h"
#include "player/widget/playerinput.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace {

// The player's actions, each recording its name in `asked` when taken; the player reads as
// idle, not muted, in a window, at live, until a test says otherwise.
PlayerInput::Actions recordingActions(QStringList &asked) {
    // The lambdas hold a reference to the caller's list, not a copy, so that list must live as
    // long as the returned actions can be called. A test may replace single members afterwards,
    // before it hands the set to a PlayerInput.
    PlayerInput::Actions act;
    act.togglePause = [&] { asked << QStringLiteral("pause"); };
    act.stop = [&] { asked << QStringLiteral("stop"); };
    act.toggleMute = [&] { asked << QStringLiteral("mute"); };
    act.toggleFullScreen = [&] { asked << QStringLiteral("full screen"); };
    act.leaveFullScreen = [&] { asked << QStringLiteral("leave full screen"); };
    act.changeVolume = [&](int step) { asked << QStringLiteral("volume %1").arg(step); };
    // The distance is dropped: a test can tell that a seek was asked for, not how far.
    act.seekBy = [&](double) { asked << QStringLiteral("seek"); };
    act.toggleLevelling = [&] { asked << QStringLiteral("levelling"); };
    act.toggleHardwareDecoding = [&] { asked << QStringLiteral("hardware decoding"); };
    act.goLive = [&] { asked << QStringLiteral("live"); };
    act.isFullScreen = [] { return false; };
    act.isMuted = [] { return false; };
    act.canPause = [] { return false; };
    act.isLevelling = [] { return false; };
    // The one state that starts out true, which is why contextMenu_data() expects "Hardware
    // decoding" checked even in its idle row.
    act.isHardwareDecoding = [] { return true; };
    act.isBehindLive = [] { return false; };
    act.tracks = [](player::Track::Kind) { return QList<player::Track>{}; };
    return act;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // The counter is a child of the widget it watches, yet it is made as a local variable. It must
    // be declared after the window that owns the widget, so that it goes first and takes itself
    // off the parent's list; otherwise the parent would delete an object on the stack. The member
    // count refers to the caller's own number, which the caller may set back to 0 between
    // measurements.
    PaintCounter(QWidget *widget, int &count) : QObject(widget), count(count) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        // False lets the event go on to the widget, so counting does not keep it from being drawn.
        return false;
    }

private:
    int &count;
};

// Any other role comes out as its number. describe() lets just the three named ones through, so a
// role added there needs its word here.
QString roleName(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
        return QStringLiteral("button");
    case QAccessible::Slider:
        return QStringLiteral("slider");
    case QAccessible::StatusBar:
        return QStringLiteral("status bar");
    default:
        return QString::number(role);
    }
}

// One line per control the user works or reads: role, name, value text, actions, and
// "hidden" for a control out of view. Labels with figures that repeat a control are left out.
QStringList describe(QAccessibleInterface *parent) {
    // Walks the tree depth first and gives the lines of a child's own children before the line of
    // the child itself. The parent passed in gets no line. The result is in the order of the
    // accessibility tree, so a test that compares it whole also fixes the order of the controls.
    QStringList lines;
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface *child = parent->child(i);
        // The descent comes before the role is looked at, so that a container which gets no line
        // of its own still yields the controls inside it.
        lines += describe(child);
        const QAccessible::Role role = child->role();
        if (role != QAccessible::Button && role != QAccessible::Slider &&
            role != QAccessible::StatusBar)
            continue;
        QString line = roleName(role) + QStringLiteral(" \"") + child->text(QAccessible::Name) +
                       QLatin1Char('"');
        // An empty value leaves the part out altogether: a button reads button "Stop"
        // [Press,SetFocus], with no equals sign.
        if (const QString value = child->text(QAccessible::Value); !value.isEmpty())
            line += QStringLiteral(" = \"") + value + QLatin1Char('"');
        // Out of view wins over disabled: a control that is both is told as hidden alone.
        if (child->state().invisible)
            line += QStringLiteral(" hidden");
        else if (child->state().disabled)
            line += QStringLiteral(" disabled");
        // A control may have no action interface, or one with an empty list, as a disabled button
        // does. Both give a line without brackets.
        if (QAccessibleActionInterface *actions = child->actionInterface();
            actions && !actions->actionNames().isEmpty())
            line += QStringLiteral(" [") + actions->actionNames().join(QLatin1Char(',')) +
                    QLatin1Char(']');
        lines << line;
    }
    return lines;
}

// Returns the first match, a child being tried before its descendants and before its later
// siblings; the parent itself is not compared. The name must match exactly, and nullptr means
// there is none, which callers have to check where the name may be absent.
QAccessibleInterface *byName(QAccessibleInterface *parent, const QString &name) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface *child = parent->child(i);
        if (child->text(QAccessible::Name) == name)
            return child;
        if (QAccessibleInterface *found = byName(child, name))
            return found;
    }
    return nullptr;
}

using Setup = std::function<void(PlayerBar &)>;

// The player's state as the context menu asks for it.
struct MenuState {
    bool playing = false;
    bool muted = false;
    bool fullScreen = false;
};
using Lines = QList<QPair<QString, bool>>; // shown, and whether announced

} // namespace

// Each test builds its own window, brings the bar or the player into a state, and reads or works
// it from outside. A slot ending in _data fills the table for the slot of the same name, which Qt
// Test then runs once for each row, so the column names there and the QFETCH names in the test
// must agree. Tests that need real focus or painting wait for the window before they measure.
class TestPlayerBarAccessibility : public QObject {
    Q_OBJECT

private slots:
    void controlsInEachState_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("expected");
        // Tab reaches the buttons, so assistive technology may put the focus on them.
        const QString press = QStringLiteral(" [Press,SetFocus]");
        // The sliders are expected without SetFocus, unlike the buttons.
        const QString slide = QStringLiteral(" [Increase,Decrease]");
        // Builds the eight expected lines in the order describe() finds them, so that a row spells
        // out just what varies. The position and live arguments are appended as they stand: "
        // hidden", " disabled", a value such as = "Live", or nothing for a control in view and
        // enabled. The word "Status" stands for a status bar with nothing to say, which keeps that
        // name and has no value.
        const auto bar = [&](const QString &play, const QString &mute, const QString &full,
                             const QString &position, const QString &volume, const QString &status,
                             const QString &live = " hidden") {
            // The Live button loses its actions when disabled but keeps them when hidden, so the
            // action text hangs on the word " disabled" alone.
            return QStringList{
                QStringLiteral("slider \"Position\"") + position + slide,
                QStringLiteral("button \"Live\"") + live +
                    (live == QLatin1String(" disabled") ? QString() : press),
                QStringLiteral("button \"") + play + QLatin1Char('"') + press,
                QStringLiteral("button \"Stop\"") + press,
                QStringLiteral("button \"") + mute + QLatin1Char('"') + press,
                QStringLiteral("slider \"Volume\" = \"") + volume + QLatin1Char('"') + slide,
                QStringLiteral("status bar \"") + status + QLatin1Char('"') +
                    (status == QLatin1String("Status")
                         ? QString()
                         : QStringLiteral(" = \"") + status + QLatin1Char('"')),
                QStringLiteral("button \"") + full + QLatin1Char('"') + press,
            };
        };
        QTest::newRow("idle") << Setup([](PlayerBar &b) { b.showVolume(50); })
                              << bar("Play", "Mute", "Full screen", " hidden", "50 %", "Status");
        // A position of 12 s with a length of 0 that cannot be sought leaves the slider hidden,
        // although the stream plays.
        QTest::newRow("live stream playing") << Setup([](PlayerBar &b) {
            b.showVolume(50);
            b.showPlaying(true);
            b.showStatus(QStringLiteral("ZED VIDEO: Playing"), true);
            b.showPosition(12, 0, false);
        }) << bar("Pause", "Mute", "Full screen", " hidden", "50 %", "ZED VIDEO: Playing");
        // Half a second short of the window's end, but 0 s behind by the third argument: the
        // slider says "Live" and the button, with nothing left to do, is disabled.
        QTest::newRow("live stream at its live edge") << Setup([](PlayerBar &b) {
            b.showVolume(50);
            b.showPlaying(true);
            b.showLiveWindow(119.5, 120, 0, -1);
        }) << bar("Pause", "Mute", "Full screen", " = \"Live\"", "50 %", "Status", " disabled");
        // 120 - 37 = 83 s behind, told as 1:23. The empty last argument means that Live is in view
        // and can be pressed.
        QTest::newRow("live stream behind live") << Setup([](PlayerBar &b) {
            b.showVolume(50);
            b.showPlaying(false);
            b.showLiveWindow(37, 120, 83, 83);
        }) << bar("Play", "Mute", "Full screen", " = \"1:23 behind live\"", "50 %", "Status", "");
        // The bar says what the status line says, not a second, slightly other number.
        QTest::newRow("live stream behind live, as the status tells it") << Setup([](PlayerBar &b) {
            b.showVolume(50);
            b.showPlaying(false);
            b.showLiveWindow(37, 120, 83.4, 81);
        }) << bar("Play", "Mute", "Full screen", " = \"1:21 behind live\"", "50 %", "Status", "");
        // 7.4 s is cut down to 00:07. Muting changes the button's word but not the volume's value,
        // which stays at 100 %.
        QTest::newRow("film paused, muted, loud")
            << Setup([](PlayerBar &b) {
                   b.showVolume(100);
                   b.showMuted(true);
                   b.showPlaying(false);
                   b.showStatus(QStringLiteral("film: Paused"), true);
                   b.showPosition(7.4, 45, true);
               })
            << bar("Play", "Unmute", "Full screen", " = \"00:07 of 00:45\"", "100 %",
                   "film: Paused");
        // Past an hour the figures gain a part: 3725 s is 3600 + 2 x 60 + 5, so 1:02:05, and 5400
        // s is 1:30:00. Muting and unmuting in a row shows that the button's name goes back to
        // "Mute".
        QTest::newRow("long film in full screen, unmuted again")
            << Setup([](PlayerBar &b) {
                   b.showVolume(0);
                   b.showMuted(true);
                   b.showMuted(false);
                   b.showPlaying(true);
                   b.showFullScreen(true);
                   b.showStatus(QStringLiteral("film: Playing"), true);
                   b.showPosition(3725, 5400, true);
               })
            << bar("Pause", "Mute", "Leave full screen", " = \"1:02:05 of 1:30:00\"", "0 %",
                   "film: Playing");
        // Full screen is entered and left again, so a name that changed one way only would fail
        // here.
        QTest::newRow("full screen left") << Setup([](PlayerBar &b) {
            b.showVolume(5);
            b.showFullScreen(true);
            b.showFullScreen(false);
        }) << bar("Play", "Mute", "Full screen", " hidden", "5 %", "Status");
    }

    void controlsInEachState() {
        QFETCH(Setup, setup);
        QFETCH(QStringList, expected);
        // The window owns the bar and lives on the stack, so both are gone at the end of each row
        // and no state carries over to the next.
        QWidget window;
        auto *bar = new PlayerBar(&window);
        setup(*bar);
        // The window has to be on screen before the tree is read, because children of an unshown
        // window would count as invisible and be described as hidden.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents(); // the announcement, which names the status bar
        QCOMPARE(describe(QAccessible::queryAccessibleInterface(bar)), expected);
    }

    // Each action asks the player for what its name says, whatever presses it.
    void actionsReachThePlayer_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        // The signal is kept as the text that SIGNAL() makes, so that signals with different
        // arguments fit in one column; QSignalSpy accepts that form.
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariant>("argument");
        const auto press = QAccessibleActionInterface::pressAction();
        // The empty QVariant marks a signal without an argument, and the test then checks only
        // that it was sent.
        QTest::newRow("play") << "Play" << press << QByteArray(SIGNAL(playPauseClicked()))
                              << QVariant();
        QTest::newRow("stop") << "Stop" << press << QByteArray(SIGNAL(stopClicked())) << QVariant();
        QTest::newRow("mute") << "Mute" << press << QByteArray(SIGNAL(muteClicked())) << QVariant();
        QTest::newRow("full screen")
            << "Full screen" << press << QByteArray(SIGNAL(fullScreenClicked())) << QVariant();
        // One step of the volume is 5: from the 50 set in the test, up gives 55 and down gives 45.
        QTest::newRow("louder") << "Volume" << QAccessibleActionInterface::increaseAction()
                                << QByteArray(SIGNAL(volumeChosen(int))) << QVariant(55);
        QTest::newRow("quieter") << "Volume" << QAccessibleActionInterface::decreaseAction()
                                 << QByteArray(SIGNAL(volumeChosen(int))) << QVariant(45);
        // One step of the position is 5 s: from 10 s, on gives 15 and back gives 5.
        QTest::newRow("seek on") << "Position" << QAccessibleActionInterface::increaseAction()
                                 << QByteArray(SIGNAL(seekChosen(double))) << QVariant(15.0);
        QTest::newRow("seek back") << "Position" << QAccessibleActionInterface::decreaseAction()
                                   << QByteArray(SIGNAL(seekChosen(double))) << QVariant(5.0);
        QTest::newRow("back to live")
            << "Live" << press << QByteArray(SIGNAL(liveClicked())) << QVariant();
    }

    void actionsReachThePlayer() {
        QFETCH(QString, control);
        QFETCH(QString, action);
        QFETCH(QByteArray, signal);
        QFETCH(QVariant, argument);
        QWidget window;
        auto *bar = new PlayerBar(&window);
        bar->showVolume(50);
        // Live can only be pressed while playback is behind, so its row gets a live window at 10 s
        // of 60, 50 s behind. The other rows get a film of 60 s that can be sought, which the
        // Position steps need.
        if (control == QLatin1String("Live"))
            bar->showLiveWindow(10, 60, 50, 50);
        else
            bar->showPosition(10, 60, true);
        window.show();
        // The spy starts after the state was set, so that it counts what the action sends and
        // nothing from the setup.
        QSignalSpy asked(bar, signal.constData());
        QAccessibleInterface *target = byName(QAccessible::queryAccessibleInterface(bar), control);
        QVERIFY(target);
        target->actionInterface()->doAction(action);
        // Exactly one: an action that reached the player twice would, for a toggle such as mute,
        // undo itself.
        QCOMPARE(asked.size(), 1);
        if (argument.isValid())
            QCOMPARE(asked.first().first(), argument);
    }

    // Setting the value, as a screen reader's slider commands do, is a choice of the user's.
    void sliderValueSetByAssistiveTechnology() {
        QWidget window;
        auto *bar = new PlayerBar(&window);
        bar->showVolume(50);
        bar->showPosition(10, 60, true);
        window.show();
        QSignalSpy volume(bar, &PlayerBar::volumeChosen);
        QSignalSpy seek(bar, &PlayerBar::seekChosen);
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(bar);
        // The volume slider counts in percent, so 80 goes in and comes out as 80.
        byName(root, QStringLiteral("Volume"))->valueInterface()->setCurrentValue(80);
        // The position slider counts in tenths of a second, so 300 has to reach the player as 30.0
        // s.
        byName(root, QStringLiteral("Position"))->valueInterface()->setCurrentValue(300);
        // value(0) gives an empty entry when no signal came, so a missing signal fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(volume.value(0).value(0), QVariant(80));
        QCOMPARE(seek.value(0).value(0), QVariant(30.0));
        QCOMPARE(byName(root, QStringLiteral("Volume"))->valueInterface()->maximumValue(),
                 QVariant(100));
    }

    // What a screen reader speaks: each announced line once, the last of those shown in one
    // pass, and nothing for lines shown without announcement (each new buffering percent).
    void statusAnnouncements_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<bool>("onePass"); // else the event loop runs after each line
        QTest::newRow("one line") << Lines{{"ZED: Playing", true}} << QStringList{"ZED: Playing"}
                                  << false;
        // All three lines are set before the event loop runs, so the two "Stopped" lines are
        // replaced before they can be spoken.
        QTest::newRow("a channel switch in one pass")
            << Lines{{"ZED: Stopped", true},
                     {"VEZI: Stopped", true},
                     {"ZED FILM TV: Opening…", true}}
            << QStringList{"ZED FILM TV: Opening…"} << true;
        // The first percent is announced and tells that buffering began; the 20 and 30 that follow
        // change the text silently.
        QTest::newRow("buffering percents are not spoken")
            << Lines{{"ZED: Buffering 10 %", true},
                     {"ZED: Buffering 20 %", false},
                     {"ZED: Buffering 30 %", false},
                     {"ZED: Playing", true}}
            << QStringList{"ZED: Buffering 10 %", "ZED: Playing"} << false;
        QTest::newRow("the same line again is not spoken again")
            << Lines{{"ZED: Playing", true}, {"ZED: Playing", true}} << QStringList{"ZED: Playing"}
            << false;
        // "ZED: Playing" is expected twice: a line is held back only when it repeats the one
        // spoken just before, not when another came between.
        QTest::newRow("failure words and a new title")
            << Lines{{"ZED: Playing", true},
                     {"ZED: Reconnecting… (The server stopped answering)", true},
                     {"ZED: Playing", true},
                     {"ZED: Song of the hour", true}}
            << QStringList{"ZED: Playing", "ZED: Reconnecting… (The server stopped answering)",
                           "ZED: Playing", "ZED: Song of the hour"}
            << false;
    }

    // The description, from the tip, names the key; the name stays the bare word.
    void descriptionsNameTheKeys() {
        QWidget window;
        auto *bar = new PlayerBar(&window);
        // Three switches are turned on so that the changed words are checked too: each description
        // has to follow its button's present name, as "Unmute (M)" does, and not the one it
        // started with.
        bar->showPlaying(true);
        bar->showMuted(true);
        bar->showFullScreen(true);
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(bar);
        // Stop has no key in its description, so there the name and the description are the same.
        const QList<QPair<QString, QString>> expected{
            {"Pause", "Pause (Space)"},
            {"Stop", "Stop"},
            {"Unmute", "Unmute (M)"},
            {"Leave full screen", "Leave full screen (Esc, F)"}};
        for (const auto &[name, description] : expected) {
            QAccessibleInterface *button = byName(root, name);
            // Checked before use, with the name in the message, since byName() gives nullptr for a
            // button whose word is wrong.
            QVERIFY2(button, qPrintable(name));
            QCOMPARE(button->text(QAccessible::Description), description);
        }
    }

    // The position row has the word "Live" once: on its button at live, beside the lag behind.
    void liveRowSaysLiveOnce_data() {
        QTest::addColumn<double>("behind");
        QTest::addColumn<double>("told");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("at live") << 0.0 << -1.0 << QStringList{"Live"};
        // 62.4 s is the measured lag and 61 the one told, so the label must read 1:01 and not
        // 1:02. The sign in front is the typographic minus, not a hyphen, and the comparison is
        // exact.
        QTest::newRow("behind live") << 62.4 << 61.0 << QStringList{"−1:01", "Live"};
    }

    void liveRowSaysLiveOnce() {
        QFETCH(double, behind);
        QFETCH(double, told);
        QFETCH(QStringList, words);
        QWidget window;
        auto *bar = new PlayerBar(&window);
        // Shown before the words are gathered, because isVisible() is false for everything inside
        // a window that is not on screen.
        window.show();
        // The position follows from the lag: 120 - 62.4 = 57.6 s in the second row, and 120, the
        // very end, in the first.
        bar->showLiveWindow(120 - behind, 120, behind, told);
        // The row has no name to look for, so it is taken as the parent of the slider called
        // "Position". Other sliders leave the variable as it was.
        QWidget *row = nullptr;
        for (QSlider *slider : bar->findChildren<QSlider *>())
            row = slider->accessibleName() == "Position" ? slider->parentWidget() : row;
        QVERIFY(row);
        QStringList shown;
        // Gathers the texts on view in the order the widgets are found in the row, labels and
        // buttons alike. Hidden widgets are passed over, since a label may keep its old text while
        // out of view; empty texts are not words either.
        for (QWidget *w : row->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty())
                shown << label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(w);
                button && !button->text().isEmpty())
                shown << button->text();
        }
        // Comparing the whole list catches both a second "Live" and any other word that turns up
        // in the row.
        QCOMPARE(shown, words);
    }

    void contextMenu_data();
    void contextMenu();

    // "Sleep": off or so many minutes, the choice running checked; "Off" cancels it.
    void sleepChoicesInTheContextMenu() {
        QWidget player;
        auto *video = new QWidget(&player);
        QStringList asked;
        // Plays the part of the player's timer: sleepAfter writes it and sleepMinutes reads it
        // back, so the menu opened next has to show the choice made in the one before. 0 means
        // off.
        int chosen = 0;
        PlayerInput::Actions act = recordingActions(asked);
        act.sleepAfter = [&](int minutes) {
            asked << QStringLiteral("sleep %1").arg(minutes);
            chosen = minutes;
        };
        act.sleepMinutes = [&] { return chosen; };
        PlayerInput input(&player, video, act);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        // Opens the player's menu as the keyboard's menu key would and returns the submenu under
        // "Sleep", or nullptr when the menu or the entry is absent. It takes the first menu found
        // below the player, so a menu from an earlier call has to be gone by then.
        const auto sleepMenu = [&]() -> QMenu * {
            QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                   player.mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(&player, &open);
            QMenu *menu = player.findChild<QMenu *>();
            for (QAction *entry : menu ? menu->actions() : QList<QAction *>())
                if (entry->text() == QLatin1String("Sleep"))
                    return entry->menu();
            return nullptr;
        };
        const auto shown = [](QMenu *menu) {
            QStringList words;
            for (QAction *choice : menu->actions())
                words << choice->text() + (choice->isChecked() ? QStringLiteral(" checked") : "");
            return words;
        };
        // The order matters. In the first pass nothing is chosen, so "Off" is checked and "30 min"
        // is picked, which asks for "sleep 30". In the second "30 min" is checked and "Off" is
        // picked, which asks for "sleep 0".
        for (const auto &[choose, minutes] : {std::pair{"30 min", 30}, std::pair{"Off", 0}}) {
            QMenu *menu = sleepMenu();
            QVERIFY(menu);
            const QStringList words = shown(menu);
            QCOMPARE(words.size(), 5);
            // The filter keeps the entries that contain "checked", so this also proves that no
            // second choice is marked.
            QCOMPARE(words.filter("checked"),
                     QStringList{chosen ? "30 min checked" : "Off checked"});
            asked.clear();
            for (QAction *choice : menu->actions())
                if (choice->text() == QLatin1String(choose))
                    choice->trigger();
            QCOMPARE(asked, QStringList{QStringLiteral("sleep %1").arg(minutes)});
            // Deleted here and not left to close by itself, so that the next pass finds the newly
            // opened menu and not this one.
            delete player.findChild<QMenu *>();
        }
    }
    void tabWalksTheBar_data();
    void tabWalksTheBar();
    void knobFollowsThePlayerOnceASecond();
    void sliderReachedByTabIsFramed();
    void iconsStandOutInEveryPalette_data();
    void iconsStandOutInEveryPalette();
    void openMenuKeepsItsKeys();
    void liveReachedGivesTheKeysToThePosition();

    void statusAnnouncements() {
        QFETCH(Lines, lines);
        QFETCH(QStringList, spoken);
        QFETCH(bool, onePass);
        QWidget window;
        auto *bar = new PlayerBar(&window);
        window.show();
        // Lets whatever showing the window set off run its course before the listener is
        // connected, so that only the lines of the table are counted.
        QCoreApplication::processEvents();
        auto *line = bar->findChild<StatusLine *>();
        QStringList names; // the status bar's, as each announcement comes
        connect(line, &StatusLine::announcedLine, this, [&] {
            // The name is read at the moment of the announcement, because that is what a screen
            // reader would get when told of it; read at the end, it would be the last name each
            // time.
            names << QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name);
        });
        for (const auto &[text, announce] : lines) {
            bar->showStatus(text, announce);
            // Running the loop after each line gives each announcement its own turn. Without it
            // the lines pile up, and only the last is left to speak.
            if (!onePass)
                QCoreApplication::processEvents();
        }
        // Needed for the rows in one pass, whose announcement is still waiting here; for the
        // others it changes nothing.
        QCoreApplication::processEvents();
        QCOMPARE(names, spoken);
        // The text is always what the line shows, percent and all.
        QAccessibleInterface *status =
            byName(QAccessible::queryAccessibleInterface(bar), spoken.last());
        QVERIFY(status);
        QCOMPARE(status->textInterface()->text(0, status->textInterface()->characterCount()),
                 lines.last().first);
    }
};

// Shown as a menu item with Press, checked for what is on; pressing asks the player.
void TestPlayerBarAccessibility::contextMenu_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("behindLive");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("actions"); // what pressing each entry asks for
    // Stands in the same order as the entries of the full rows: the test presses the entry at an
    // index and expects the word at that same index.
    const QStringList usual{"pause",       "stop",      "mute",
                            "full screen", "levelling", "hardware decoding"};
    QTest::newRow("idle") << false << false << false << false
                          << QStringList{"Play [Press]",
                                         "Stop [Press]",
                                         "Mute [Press]",
                                         "Full screen [Press]",
                                         "Even loudness [Press]",
                                         "Hardware decoding [Press] checked"}
                          << usual;
    // The playing column also drives the levelling state in the test, so "Even loudness" is
    // checked here and not in the idle row.
    QTest::newRow("playing, muted, full screen") << true << true << true << false
                                                 << QStringList{"Pause [Press]",
                                                                "Stop [Press]",
                                                                "Mute [Press] checked",
                                                                "Full screen [Press] checked",
                                                                "Even loudness [Press] checked",
                                                                "Hardware decoding [Press] checked"}
                                                 << usual;
    // Only the first four entries are listed. "Back to live" comes third and moves "Mute" to
    // fourth place, and the list of actions shifts with it.
    QTest::newRow("live, paused behind live")
        << false << false << false << true
        << QStringList{"Play [Press]", "Stop [Press]", "Back to live [Press]", "Mute [Press]"}
        << QStringList{"pause", "stop", "live", "mute"};
}

void TestPlayerBarAccessibility::contextMenu() {
    QFETCH(bool, playing);
    QFETCH(bool, muted);
    QFETCH(bool, fullScreen);
    QFETCH(bool, behindLive);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, actions);
    QWidget player;
    auto *video = new QWidget(&player);
    QStringList asked;
    PlayerInput::Actions act = recordingActions(asked);
    // These replace the fixed answers of recordingActions() with the row's values, before the set
    // is given to the PlayerInput.
    act.isFullScreen = [&] { return fullScreen; };
    act.isMuted = [&] { return muted; };
    act.canPause = [&] { return playing; };
    act.isLevelling = [&] { return playing; };
    act.isBehindLive = [&] { return behindLive; };
    PlayerInput input(&player, video, act);
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    // Each pass opens a menu of its own, checks all its entries and presses one of them, so that
    // one press cannot affect the check of another.
    for (int entry = 0; entry < entries.size(); ++entry) {
        QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(5, 5),
                               player.mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(&player, &open);
        QMenu *menu = nullptr;
        // The menu is looked up again until it is there and in view; reading it at once would
        // depend on how soon it opens.
        QTRY_VERIFY((menu = player.findChild<QMenu *>()) && menu->isVisible());
        QAccessibleInterface *items = QAccessible::queryAccessibleInterface(menu);
        QStringList shown;
        for (int i = 0; i < items->childCount(); ++i) {
            QAccessibleInterface *item = items->child(i);
            // Checked for each child and not only for those listed, so an added entry has to read
            // as a menu item too.
            QCOMPARE(item->role(), QAccessible::MenuItem);
            shown << item->text(QAccessible::Name) + QStringLiteral(" [") +
                         item->actionInterface()->actionNames().join(QLatin1Char(',')) +
                         QLatin1Char(']') +
                         (item->state().checked ? QStringLiteral(" checked") : QString());
        }
        // Entries may be added; these stay, in this order.
        QCOMPARE(shown.mid(0, entries.size()), entries);
        asked.clear();
        // Pressing by index is sound only because the comparison above has just proved that the
        // first entries stand in the expected order.
        items->child(entry)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(asked, QStringList{actions[entry]});
        menu->close();
        // Waits until the closed menu is really deleted. Otherwise the next pass could find this
        // one and read its entries.
        QTRY_VERIFY(!player.findChild<QMenu *>());
    }
}

// The class declaration above is all that the main function and the included moc output need, so
// the remaining test bodies can follow them.
QTEST_MAIN(TestPlayerBarAccessibility)
#include "tst_playerbar.moc"

void TestPlayerBarAccessibility::tabWalksTheBar_data() {
    QTest::addColumn<bool>("seekable");
    QTest::addColumn<QStringList>("order");
    // "Position" is missing from the live row: the slider is hidden when the stream cannot be
    // sought, and Tab passes it by.
    QTest::newRow("live") << false << QStringList{"before", "Play",        "Stop", "Mute",
                                                  "Volume", "Full screen", "after"};
    QTest::newRow("film") << true << QStringList{"before", "Position", "Play",        "Stop",
                                                 "Mute",   "Volume",   "Full screen", "after"};
}

// Tab and Shift+Tab walk the bar's controls in the order they are laid out, right after the
// player that holds the bar, though the window placed the player after the bar was made.
void TestPlayerBarAccessibility::tabWalksTheBar() {
    QFETCH(bool, seekable);
    QFETCH(QStringList, order);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *player = new QWidget(&window);
    // The player takes the focus by a click but not by Tab, so it is itself absent from both
    // expected orders.
    player->setFocusPolicy(Qt::ClickFocus);
    auto *bar = new PlayerBar(player);
    (new QVBoxLayout(player))->addWidget(bar);
    auto *before = new QPushButton("before", &window);
    auto *after = new QPushButton("after", &window);
    column->addWidget(before);
    column->addWidget(player);
    column->addWidget(after);
    QWidget::setTabOrder(before, player); // as the window definition does
    QWidget::setTabOrder(player, after);
    bar->showPosition(7, 45, seekable);
    window.show();
    // Key presses go to the widget with the focus, and there is none for certain until the window
    // is the active one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The bar's controls are known by their accessible names. The two outer buttons have none, so
    // they answer with the object names given below.
    const auto name = [](QWidget *w) {
        return w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
    };
    before->setObjectName("before");
    after->setObjectName("after");
    before->setAccessibleName({});
    before->setFocus();
    QStringList forward{name(QApplication::focusWidget())};
    // The starting button is already in the list, so one press fewer than there are names is made:
    // seven for the film's eight.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << name(QApplication::focusWidget());
    }
    QCOMPARE(forward, order);
    // Starts where the walk forward ended, on "after". Each name goes in at the front, so the
    // finished list reads forward and can be held against the same expected order.
    QStringList backward{name(QApplication::focusWidget())};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(name(QApplication::focusWidget()));
    }
    QCOMPARE(backward, order);
}

// The style's own mark of a focused slider is a slightly darker groove: reached by Tab, a
// slider is framed in the highlight colour, as a focused button is; clicked, it is not.
void TestPlayerBarAccessibility::sliderReachedByTabIsFramed() {
    QWidget window;
    auto *bar = new PlayerBar(&window);
    // Gives the focus a place outside the slider, so that it can leave and come back by Tab.
    auto *before = new QPushButton("before", &window);
    auto *column = new QVBoxLayout(&window);
    column->addWidget(before);
    column->addWidget(bar);
    bar->showVolume(50);
    window.resize(800, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSlider *volume = nullptr;
    for (QSlider *slider : bar->findChildren<QSlider *>())
        if (slider->accessibleName() == QStringLiteral("Volume"))
            volume = slider;
    QVERIFY(volume);
    const QRgb mark = volume->palette().color(QPalette::Highlight).rgb();
    // Counts the pixels that have exactly the highlight colour in a fresh picture of the slider,
    // so each call shows the state at that moment.
    const auto marked = [&] {
        const QImage image = volume->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == mark ? 1 : 0;
        return count;
    };
    // The slider may use the highlight colour even without the focus, so the checks compare with
    // this count and not with 0. By Tab the count has to grow by twice the width plus the height:
    // for a slider of 100 by 20 pixels, by at least 240.
    const int unfocused = marked();
    volume->setFocus(Qt::MouseFocusReason);
    QCOMPARE(marked(), unfocused);
    // The focus must leave first: the slider has it already from the click, and the loop below
    // would otherwise end before a single Tab.
    before->setFocus(Qt::MouseFocusReason);
    // The limit of eight presses ends the loop when Tab does not reach the slider, and the check
    // after it then fails instead of the test hanging.
    for (int tabs = 0; tabs < 8 && !volume->hasFocus(); ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(volume->hasFocus());
    // at least the frame's width all round
    QVERIFY2(marked() >= unfocused + 2 * (volume->width() + volume->height()),
             qPrintable(QStringLiteral("%1 → %2").arg(unfocused).arg(marked())));
}

void TestPlayerBarAccessibility::iconsStandOutInEveryPalette_data() {
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(0xef, 0xef, 0xef) << QColor(Qt::black);
    QTest::newRow("dark") << QColor(0x2b, 0x2b, 0x2b) << QColor(0xee, 0xee, 0xee);
    QTest::newRow("high contrast, white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("high contrast, black") << QColor(Qt::black) << QColor(Qt::white);
}

// Every icon of the bar stands out from the bar as its words do, whatever the desktop's colours.
void TestPlayerBarAccessibility::iconsStandOutInEveryPalette() {
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    const QPalette before = QApplication::palette();
    QPalette desktop(text, background); // button text and button, window text and window
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase})
        desktop.setColor(role, background);
    desktop.setColor(QPalette::Text, text);
    QApplication::setPalette(desktop);
    // The palette belongs to the whole application. The guard puts it back even when a failed
    // check returns early, so the tests that follow do not run in these colours.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    PlayerBar bar(nullptr);
    bar.showPlaying(true);
    bar.resize(800, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The distance in grey between words and bar sets the scale. In the light row it is 239 - 0 =
    // 239, so a pixel must differ by more than 143.4; in the dark row it is 238 - 43 = 195, so by
    // more than 117.
    const int contrast = qAbs(qGray(text.rgb()) - qGray(background.rgb()));
    for (QToolButton *button : bar.findChildren<QToolButton *>()) {
        if (button->icon().isNull())
            continue;
        const QImage image = button->grab().toImage();
        // The top left corner is taken as the colour under the icon, and the pixels are measured
        // against what was really drawn there.
        const int under = qGray(image.pixel(0, 0));
        int standingOut = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                standingOut += qAbs(qGray(image.pixel(x, y)) - under) > 0.6 * contrast;
        // Asks for at least 20 such pixels, so that a faint icon with a few strong points at its
        // edges does not pass.
        QVERIFY2(standingOut >= 20, qPrintable(QStringLiteral("%1: %2 pixels stand out")
                                                   .arg(button->accessibleName())
                                                   .arg(standingOut)));
    }
}

// The position comes with every frame; each repaint costs the whole window's composition, so a
// knob the player moves is drawn once a second, at its latest place. One the user works
// follows at once.
void TestPlayerBarAccessibility::knobFollowsThePlayerOnceASecond() {
    QWidget window;
    auto *bar = new PlayerBar(&window);
    (new QVBoxLayout(&window))->addWidget(bar);
    window.resize(800, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ValueSlider *slider = nullptr;
    for (ValueSlider *s : bar->findChildren<ValueSlider *>())
        if (s->accessibleName() == "Position")
            slider = s;
    QVERIFY(slider);
    int paints = 0;
    PaintCounter counter(slider, paints);
    double seconds = 10;
    // Plays the given number of frames 0.04 s of stream apart, running the event loop after each
    // so that a repaint asked for at once would also be carried out and counted.
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            seconds += 0.04;
            bar->showLiveWindow(seconds - 1, seconds, 0, -1); // a window growing at live
            QCoreApplication::processEvents();
        }
    };
    // A first frame and a wait of more than a second let the drawing that is due take place, so
    // that the count starts from rest.
    frames(1);
    QTest::qWait(1100);
    paints = 0;
    // The 20 frames are sent one after the other without waiting, well within a second of real
    // time, so one repaint at the most may fall among them.
    frames(20); // 0.8 s of frames
    QVERIFY2(paints <= 1, qPrintable(QString::number(paints)));
    // More than a second passes without a new frame, so the repaint held back has to come now by
    // itself; the last check of this group asks for it.
    QTest::qWait(1100);
    // 21 frames have brought the time to 10 + 21 x 0.04 = 10.84 s, the position to 9.84 s and the
    // slider, in tenths, to 98.
    QCOMPARE(slider->value(), int((seconds - 1) * 10)); // its value was exact all along
    QVERIFY(paints >= 1);
    slider->setFocus(Qt::TabFocusReason);
    // Taking the focus causes painting of its own. The pause lets that finish before the count is
    // noted, so that it is not taken for the answer to the key.
    QTest::qWait(50);
    const int drawn = paints;
    QTest::keyClick(slider, Qt::Key_Left);
    QCoreApplication::processEvents(); // the update it asks for, and no timer
    // No time is waited after the key press, so a repaint here cannot be the one that comes once a
    // second.
    QVERIFY(paints > drawn);
}

// While the player's menu is open, its keys move through the menu: Down is not the volume,
// Space not pause, Escape closes the menu, and the player's keys work again once it is shut.
void TestPlayerBarAccessibility::openMenuKeepsItsKeys() {
    QWidget player;
    auto *video = new QWidget(&player);
    QStringList asked;
    PlayerInput::Actions act = recordingActions(asked);
    // Makes the player one that can be paused, so a key that slipped through to it would have
    // something to ask for.
    act.canPause = [] { return true; };
    PlayerInput input(&player, video, act);
    player.show();
    QVERIFY(QTest::qWaitForWindowActive(&player));
    QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(5, 5),
                           player.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&player, &open);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = player.findChild<QMenu *>()) && menu->isVisible());
    // The keys go to the menu, which is where the keyboard is while it is open. Had the player
    // acted on one as well, its word would stand in the list.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left})
        QTest::keyClick(menu, key);
    QCOMPARE(asked, QStringList{});
    QTest::keyClick(menu, Qt::Key_Escape);
    // Escape has to close the menu and do no more: the empty list after it shows that the player
    // was not asked to leave full screen.
    QTRY_VERIFY(!player.findChild<QMenu *>());
    QCOMPARE(asked, QStringList{});
    // The same key that did nothing to the volume a moment ago now asks for a step of -5, which
    // proves that the player listens again.
    QTest::keyClick(&player, Qt::Key_Down);
    QCOMPARE(asked, QStringList{QStringLiteral("volume -5")});
}

// Live pressed from the keyboard goes grey once playback is at live; the focus moves to the
// position in the bar, not on to another control of the window.
void TestPlayerBarAccessibility::liveReachedGivesTheKeysToThePosition() {
    QWidget window;
    auto *bar = new PlayerBar(&window);
    (new QVBoxLayout(&window))->addWidget(bar);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // 10 s behind live, so that the button is enabled and can take the focus at all.
    bar->showLiveWindow(50, 60, 10, 10);
    QToolButton *live = nullptr;
    for (QToolButton *button : bar->findChildren<QToolButton *>())
        if (button->accessibleName() == "Live")
            live = button;
    QVERIFY(live && live->isEnabled());
    live->setFocus(Qt::TabFocusReason);
    // Now 0 s behind: the button is disabled while it holds the focus. Qt by itself would pass the
    // focus on to the next widget in the tab order, so reaching the position takes a step of the
    // bar's own.
    bar->showLiveWindow(59, 60, 0, -1);
    QVERIFY(!live->isEnabled());
    // Checked first because the next line reads the widget's name, and there is no widget to read
    // when the focus was lost altogether.
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->accessibleName(), QStringLiteral("Position"));
}
