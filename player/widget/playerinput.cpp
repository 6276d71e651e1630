#include "playerinput.h"

#include "player/core/trackchoice.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWheelEvent>
#include <QWidget>

namespace {
// Where the user types, the keys are the text's: a text field of the window, or one of a web
// page being edited, which the page's view tells by taking typed input just then.
bool isTextField(const QWidget &widget) {
    for (const char *typing :
         {"QLineEdit", "QTextEdit", "QPlainTextEdit", "QAbstractSpinBox", "QKeySequenceEdit"})
        if (widget.inherits(typing))
            return true;
    return widget.inputMethodQuery(Qt::ImEnabled).toBool();
}

bool isToggle(int key) {
    return key == Qt::Key_Space || key == Qt::Key_F || key == Qt::Key_M;
}

// Ctrl, Alt and Meta combinations stay the window's and the desktop's.
bool isPlainOrShifted(const QKeyEvent &key) {
    return !(key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}
} // namespace

// A web page has keys of its own (scrolling, forms, its players), wherever inside the view
// the focus sits.
bool isInWebPage(const QWidget &widget) {
    for (const QWidget *w = &widget; w; w = w->parentWidget())
        if (w->inherits("QWebEngineView"))
            return true;
    return false;
}

PlayerInput::PlayerInput(QWidget *player, QWidget *video, Actions actions)
    : QObject(player), player(player), video(video), act(std::move(actions)) {
    // The player's keys work wherever the focus is in its window (a channel button just
    // clicked, the tab bar), not only once the video was clicked.
    qApp->installEventFilter(this);
}

PlayerInput::~PlayerInput() {
    qApp->removeEventFilter(this);
}

// The focus decides, not the receiver: the web engine hands a key the page did not want to
// the view's parent, outside the page. A page in focus has the keys that are not the
// player's (it scrolls, follows a link), and all of them while one of its fields is edited.
bool PlayerInput::keyIsForPlayer(const QObject *receiver) const {
    // Every object's keys pass here, some sent to objects being destroyed: the receiver is only
    // compared with the widgets of the player's window, never called.
    if (!receiver || !player->isVisible())
        return false;
    const QWidget *target = nullptr;
    for (const QWidget *widget : player->window()->findChildren<QWidget *>())
        if (widget == receiver) {
            target = widget;
            break;
        }
    if (!target && receiver == player->window())
        target = player->window();
    // A popup or a dialog of the window (the player's own menu) keeps its keys.
    if (!target || target->window() != player->window())
        return false;
    const QWidget *focus = target->window()->focusWidget();
    for (const QWidget *w : {target, focus})
        if (w && isTextField(*w))
            return false;
    return true;
}

bool PlayerInput::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn)
        noteFocus(watched, static_cast<QFocusEvent *>(event)->reason());
    if (event->type() == QEvent::KeyPress) {
        const auto &key = *static_cast<QKeyEvent *>(event);
        return keyIsForPlayer(watched) && !keyIsForFocusedControl(key) && handleKey(key);
    }
    return handleMouse(watched, event);
}

void PlayerInput::noteFocus(const QObject *watched, Qt::FocusReason reason) {
    // Items inside the web page get focus events too, and some of their classes carry no type
    // information: the receiver is only compared with the focus widget, never called.
    QWidget *widget = QApplication::focusWidget();
    if (!widget || widget != watched || widget->window() != player->window())
        return;
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        tabbedTo = widget;
    else if (reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason)
        tabbedTo = nullptr;
    // Otherwise the focus comes back (a window activated again, full screen left, a menu
    // closed): a control reached with Tab still takes its keys.
}

// A control reached with Tab takes its own keys, as everywhere on the desktop: Space presses a
// button, the arrows move a slider. A keyboard user has no other way to press a button. After
// a click, the keys stay the player's.
bool PlayerInput::keyIsForFocusedControl(const QKeyEvent &key) const {
    if (!tabbedTo || !tabbedTo->hasFocus())
        return false;
    if (tabbedTo->inherits("QAbstractButton"))
        return key.key() == Qt::Key_Space;
    if (tabbedTo->inherits("QAbstractSlider"))
        return key.key() == Qt::Key_Left || key.key() == Qt::Key_Right || key.key() == Qt::Key_Up ||
               key.key() == Qt::Key_Down;
    return false;
}

bool PlayerInput::handleMouse(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (watched != video)
            return false;
        act.toggleFullScreen();
        return true;
    case QEvent::Wheel:
        if (watched != video)
            return false;
        act.changeVolume(static_cast<QWheelEvent *>(event)->angleDelta().y() > 0 ? volumeStep
                                                                                 : -volumeStep);
        return true;
    case QEvent::ContextMenu:
        if (watched != player || !contextMenu)
            return false;
        showContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

bool PlayerInput::handleKey(const QKeyEvent &key) {
    if (!isPlainOrShifted(key))
        return false;
    if (key.isAutoRepeat() && isToggle(key.key()))
        return true; // a held space or M would flicker between two states
    const double seek = (key.modifiers() & Qt::ShiftModifier) ? longSeek : shortSeek;
    switch (key.key()) {
    case Qt::Key_Space:
        act.togglePause();
        return true;
    case Qt::Key_F:
        act.toggleFullScreen();
        return true;
    case Qt::Key_Escape:
        if (!act.isFullScreen())
            return false;
        act.leaveFullScreen();
        return true;
    case Qt::Key_M:
        act.toggleMute();
        return true;
    case Qt::Key_Up:
    case Qt::Key_0:
        act.changeVolume(volumeStep);
        return true;
    case Qt::Key_Down:
    case Qt::Key_9:
        act.changeVolume(-volumeStep);
        return true;
    case Qt::Key_Right:
        act.seekBy(seek);
        return true;
    case Qt::Key_Left:
        act.seekBy(-seek);
        return true;
    case Qt::Key_End:
        act.goLive();
        return true;
    // As the engine's own player has them: next audio, next subtitles, subtitles on or off.
    case Qt::Key_NumberSign:
        act.nextTrack(player::Track::Kind::Audio);
        return true;
    case Qt::Key_J:
        act.nextTrack(player::Track::Kind::Subtitle);
        return true;
    case Qt::Key_V:
        act.toggleSubtitles();
        return true;
    default:
        return false;
    }
}

void PlayerInput::showContextMenu(const QPoint &globalPos) {
    auto *menu = new QMenu(player);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(act.canPause() ? tr("Pause") : tr("Play"), this, act.togglePause);
    menu->addAction(tr("Stop"), this, act.stop);
    if (act.isBehindLive && act.isBehindLive())
        menu->addAction(tr("Back to live"), this, act.goLive);
    QAction *mute = menu->addAction(tr("Mute"), this, act.toggleMute);
    mute->setCheckable(true);
    mute->setChecked(act.isMuted());
    QAction *full = menu->addAction(tr("Full screen"), this, act.toggleFullScreen);
    full->setCheckable(true);
    full->setChecked(act.isFullScreen());
    QAction *even = menu->addAction(tr("Even loudness"), this, act.toggleLevelling);
    even->setCheckable(true);
    even->setChecked(act.isLevelling());
    QAction *hardware = menu->addAction(tr("Hardware decoding"), this, act.toggleHardwareDecoding);
    hardware->setCheckable(true);
    hardware->setChecked(act.isHardwareDecoding());
    addTracks(*menu, player::Track::Kind::Audio, tr("Audio"));
    addTracks(*menu, player::Track::Kind::Subtitle, tr("Subtitles"));
    addSleep(*menu);
    // Entries the window gave the player, about more than what plays now.
    if (!player->actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(player->actions());
    }
    menu->popup(globalPos);
}

// Off, or so many minutes from now; the choice stays checked while it runs.
void PlayerInput::addSleep(QMenu &menu) {
    if (!act.sleepAfter || !act.sleepMinutes)
        return;
    QMenu *choices = menu.addMenu(tr("Sleep"));
    auto *group = new QActionGroup(choices);
    const int chosen = act.sleepMinutes();
    for (const int minutes : {0, 15, 30, 60, 90}) {
        QAction *choice = choices->addAction(minutes ? tr("%1 min").arg(minutes) : tr("Off"), this,
                                             [this, minutes] { act.sleepAfter(minutes); });
        choice->setCheckable(true);
        choice->setChecked(minutes == chosen);
        group->addAction(choice);
    }
}

// A choice only where there is one: audio when a stream has several tracks, subtitles when
// it has any (and then "Off" among them).
void PlayerInput::addTracks(QMenu &menu, player::Track::Kind kind, const QString &title) {
    const QList<player::Track> tracks = act.tracks(kind);
    const bool subtitles = kind == player::Track::Kind::Subtitle;
    if (tracks.size() < (subtitles ? 1 : 2))
        return;
    QMenu *choices = menu.addMenu(title);
    auto *group = new QActionGroup(choices);
    const auto add = [&](const QString &name, qint64 id, bool selected) {
        QAction *choice =
            choices->addAction(name, this, [this, kind, id] { act.chooseTrack(kind, id); });
        choice->setCheckable(true);
        choice->setChecked(selected);
        group->addAction(choice);
    };
    bool any = false;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        add(player::trackName(tracks[i], int(i + 1)), tracks[i].id, tracks[i].isSelected);
        any |= tracks[i].isSelected;
    }
    if (subtitles)
        add(tr("Off"), player::OpenRequest::None, !any);
}
