/*
 * Turns key presses, double-clicks, wheel turns and context-menu requests into calls on the
 * callbacks handed over at construction. One event filter sits on both widgets and checks which of
 * them an event was sent to, since player and video answer to different ones. Returning true
 * swallows the event; false lets Qt deliver it as usual. handleKey() can also be called directly,
 * so a key has the same effect by either route.
 */
#include "playerinput.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWheelEvent>
#include <QWidget>

PlayerInput::PlayerInput(QWidget *player, QWidget *video, Actions actions)
    : QObject(player), player(player), video(video), act(std::move(actions)) {
    player->installEventFilter(this);
    video->installEventFilter(this);
}

bool PlayerInput::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return watched == player && handleKey(*static_cast<QKeyEvent *>(event));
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
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    // Shift+Left ends up as seekBy(-30), plain Left as seekBy(-5).
    const double seek = shift ? longSeek : shortSeek;
    switch (key.key()) {
    case Qt::Key_Space:
        act.togglePause();
        return true;
    case Qt::Key_F:
        act.toggleFullScreen();
        return true;
    case Qt::Key_Escape:
        // Outside full screen Escape stays unhandled, so others can still act on it.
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
    default:
        return false;
    }
}

void PlayerInput::showContextMenu(const QPoint &globalPos) {
    // popup() returns at once, so the menu must outlive this method: it deletes itself on closing,
    // or goes with player if that is destroyed first.
    auto *menu = new QMenu(player);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Labels and check marks are read once here; building a new menu per request keeps them
    // current.
    menu->addAction(act.isRunning() ? tr("Pause") : tr("Play"), this, act.togglePause);
    menu->addAction(tr("Stop"), this, act.stop);
    QAction *mute = menu->addAction(tr("Mute"), this, act.toggleMute);
    mute->setCheckable(true);
    mute->setChecked(act.isMuted());
    QAction *full = menu->addAction(tr("Full screen"), this, act.toggleFullScreen);
    full->setCheckable(true);
    full->setChecked(act.isFullScreen());
    menu->popup(globalPos);
}
