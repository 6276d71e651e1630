#include "fullscreenbar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

FullScreenBar::FullScreenBar(QWidget *player, QBoxLayout *column, QWidget *bar, Show show)
    : QObject(player), player(player), column(column), bar(bar), show(std::move(show)) {
    copying.setInterval(copyEveryMs);
    connect(&copying, &QTimer::timeout, this, &FullScreenBar::refresh);
    player->installEventFilter(this);
}

// The bar stays the player's child throughout: its controls keep their place in the tab order.
void FullScreenBar::setOver(bool on) {
    if (on == over)
        return;
    over = on;
    if (on) {
        index = column->indexOf(bar);
        column->removeWidget(bar);
        bar->raise(); // the pointer goes to the bar, not to the picture's widget below it
        place();
        return;
    }
    copying.stop();
    shown = QImage();
    show(shown, {});
    column->insertWidget(index, bar);
}

void FullScreenBar::refresh() {
    if (!over)
        return;
    // Copied while it shows only: at rest nothing is taken.
    if (bar->isVisible() != copying.isActive())
        bar->isVisible() ? copying.start() : copying.stop();
    const QImage now = bar->isVisible() ? bar->grab().toImage() : QImage();
    if (now == shown)
        return;
    shown = now;
    show(shown, bar->geometry());
}

bool FullScreenBar::eventFilter(QObject *watched, QEvent *event) {
    const bool newSize = event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest;
    if (watched == player && newSize && over)
        place();
    return false;
}

// Across the foot of the player, as tall as the bar needs at that width.
void FullScreenBar::place() {
    const int width = player->width();
    const int height =
        bar->hasHeightForWidth() ? bar->heightForWidth(width) : bar->sizeHint().height();
    bar->setGeometry(0, player->height() - height, width, height);
    refresh();
}
