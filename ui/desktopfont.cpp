#include "desktopfont.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QLayout>
#include <QScreen>
#include <algorithm>

namespace {
// The definition's panels are plain frames: their fixed sizes and the places of the controls
// they hold by hand are the definition's own. What the players and browsers hold lays itself
// out, and is left alone.
QList<QFrame *> panelsOf(const QWidget *form) {
    QList<QFrame *> panels;
    for (QFrame *frame : form->findChildren<QFrame *>())
        if (frame->metaObject() == &QFrame::staticMetaObject)
            panels << frame;
    return panels;
}

QList<QWidget *> placedByHand(const QFrame *panel) {
    QList<QWidget *> placed;
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!panel->layout() || panel->layout()->indexOf(child) < 0)
            placed << child;
    return placed;
}

// How much the hand-placed captions must grow to hold their text in the font they have now.
double growthNeeded(const QList<QFrame *> &panels) {
    double growth = 1.0;
    for (const QFrame *panel : panels)
        for (const QWidget *child : placedByHand(panel)) {
            const auto *button = qobject_cast<const QAbstractButton *>(child);
            if (!button || button->text().isEmpty())
                continue;
            const QSize needed = button->sizeHint();
            growth = std::max({growth, double(needed.width()) / std::max(1, button->width()),
                               double(needed.height()) / std::max(1, button->height())});
        }
    return growth;
}

int scaled(int length, double growth) {
    return length == QWIDGETSIZE_MAX ? length : qRound(length * growth);
}

QSize scaled(QSize size, double growth) {
    return {scaled(size.width(), growth), scaled(size.height(), growth)};
}

void growPanel(QFrame *panel, double growth) {
    panel->setMinimumSize(scaled(panel->minimumSize(), growth));
    panel->setMaximumSize(scaled(panel->maximumSize(), growth));
    for (QWidget *child : placedByHand(panel)) {
        const QRect place = child->geometry();
        child->setGeometry(QRect(QPoint(scaled(place.x(), growth), scaled(place.y(), growth)),
                                 scaled(place.size(), growth)));
    }
}

// The window's own size grows too, but never past the screen it starts on.
void growWindow(QWidget *form, double growth) {
    QSize size = scaled(form->size(), growth);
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
    const QList<QFrame *> panels = panelsOf(form);
    const double growth = growthNeeded(panels);
    if (growth <= 1.0)
        return;
    for (QFrame *panel : panels)
        growPanel(panel, growth);
    growWindow(form, growth);
}
