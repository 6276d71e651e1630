#include "fullscreenidle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

FullScreenIdle::FullScreenIdle(QWidget *player, std::function<void(bool)> showResting,
                               std::function<bool()> mayRest)
    : QObject(player), player(player), showResting(std::move(showResting)),
      mayRest(std::move(mayRest)) {
    timer.setSingleShot(true);
    timer.setInterval(restMs);
    connect(&timer, &QTimer::timeout, this, &FullScreenIdle::rest);
}

void FullScreenIdle::setActive(bool on) {
    if (on == active)
        return;
    active = on;
    // Moves over the picture arrive only to widgets that track the mouse.
    player->setMouseTracking(on);
    if (on) {
        qApp->installEventFilter(this);
        timer.start();
        return;
    }
    qApp->removeEventFilter(this);
    timer.stop();
    showAs(false);
}

// Every object's mouse events pass here, some of classes that carry no type information (items
// inside the web engine): the receiver is only compared with the player's widgets, never called.
bool FullScreenIdle::isInPlayer(const QObject *object) const {
    if (object == player)
        return true;
    const QList<QWidget *> inside = player->findChildren<QWidget *>();
    return std::find(inside.cbegin(), inside.cend(), object) != inside.cend();
}

bool FullScreenIdle::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        // The bar going away moves the picture under a still pointer; only a real move wakes.
        const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
        if (at != lastPointer && isInPlayer(watched)) {
            lastPointer = at;
            wake();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        if (isInPlayer(watched))
            wake();
        break;
    case QEvent::KeyPress: {
        // Tab goes to the bar's controls: they must be there before the key moves the focus.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && isInPlayer(watched))
            wake();
        break;
    }
    default:
        break;
    }
    return false;
}

void FullScreenIdle::wake() {
    showAs(false);
    timer.start();
}

void FullScreenIdle::rest() {
    if (!mayRest())
        return timer.start();
    showAs(true);
}

void FullScreenIdle::showAs(bool rest) {
    if (rest == resting)
        return;
    resting = rest;
    if (rest)
        player->setCursor(Qt::BlankCursor);
    else
        player->unsetCursor();
    showResting(rest);
}
