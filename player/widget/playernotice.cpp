/*
 * Shows a line of text in a small frameless window of its own, placed in screen coordinates over
 * the player, and hides it when a single-shot timer runs out. Each show() replaces the text,
 * places the window anew and restarts the timer, so the latest text gets its full time.
 */
#include "playernotice.h"

#include "player/widget/baraccessibility.h"

#include <QFont>
#include <QWidget>

PlayerNotice::PlayerNotice(QWidget *player) : QObject(player), player(player) {
    moment.setSingleShot(true);
    moment.setInterval(shownMs);
    connect(&moment, &QTimer::timeout, this, [this] {
        if (line)
            line->hide();
    });
}

PlayerNotice::~PlayerNotice() {
    // The line was made without a parent, so nothing else owns it; before the first show() this
    // deletes null.
    delete line;
}

// Made on first use: a player never told anything holds no window for it.
void PlayerNotice::show(const QString &text) {
    if (!line) {
        line = new StatusLine(nullptr);
        line->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        line->setAttribute(Qt::WA_ShowWithoutActivating);
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->setAccessibleName(tr("Channel"));
        line->setMargin(8);
        QFont large = line->font();
        large.setPointSizeF(large.pointSizeF() * 1.6);
        large.setBold(true);
        line->setFont(large);
        // Light on dark over any picture, whatever the desktop's colours.
        line->setStyleSheet(QStringLiteral("background: #202020; color: white;"));
    }
    line->showLine(text, true);
    line->adjustSize();
    place();
    line->show();
    line->raise();
    moment.start();
}

QString PlayerNotice::shown() const {
    return line && line->isVisible() ? line->text() : QString();
}

void PlayerNotice::place() {
    const QPoint top = player->mapToGlobal(QPoint(player->width() / 2, 0));
    line->move(top.x() - line->width() / 2, top.y() + player->height() / 10);
}
