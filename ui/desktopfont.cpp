#include "desktopfont.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
// Placed by its own geometry, not by a layout of its parent.
bool isPlacedByHand(const QWidget *widget) {
    const QWidget *parent = widget->parentWidget();
    return parent && (!parent->layout() || parent->layout()->indexOf(widget) < 0);
}

// How much the hand-placed captions must grow to hold their text in the font they have now.
double growthNeeded(const QWidget *form) {
    double growth = 1.0;
    for (const QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
        if (button->text().isEmpty() || !isPlacedByHand(button))
            continue;
        const QSize needed = button->sizeHint();
        growth = std::max({growth, double(needed.width()) / std::max(1, button->width()),
                           double(needed.height()) / std::max(1, button->height())});
    }
    return growth;
}

int scaled(int length, double growth) {
    return qRound(length * growth);
}

void growFixedSizes(QWidget *widget, double growth) {
    const QSize least = widget->minimumSize();
    const QSize most = widget->maximumSize();
    widget->setMinimumSize(scaled(least.width(), growth), scaled(least.height(), growth));
    widget->setMaximumSize(
        most.width() == QWIDGETSIZE_MAX ? most.width() : scaled(most.width(), growth),
        most.height() == QWIDGETSIZE_MAX ? most.height() : scaled(most.height(), growth));
    if (isPlacedByHand(widget)) {
        const QRect place = widget->geometry();
        widget->setGeometry(scaled(place.x(), growth), scaled(place.y(), growth),
                            scaled(place.width(), growth), scaled(place.height(), growth));
    }
}

// The window's own size grows too, but never past the screen it starts on.
void growWindow(QWidget *form, double growth) {
    QSize size(scaled(form->width(), growth), scaled(form->height(), growth));
    if (const QScreen *screen = form->screen())
        size = size.boundedTo(screen->availableSize());
    form->resize(size.expandedTo(form->minimumSize()));
}
} // namespace

void takeDesktopFont(QWidget *form) {
    const QFont desktop = QApplication::font();
    if (QFontInfo(desktop).pixelSize() <= QFontInfo(form->font()).pixelSize())
        return;
    form->setFont(desktop);
    const double growth = growthNeeded(form);
    if (growth <= 1.0)
        return;
    for (QWidget *widget : form->findChildren<QWidget *>())
        growFixedSizes(widget, growth);
    growWindow(form, growth);
}
