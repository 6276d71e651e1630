#include "channelkeys.h"

#include "catalogue/catalogue.h"
#include "ui/DUVIDE.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>

QList<QAbstractButton *> inReadingOrder(QList<QAbstractButton *> buttons) {
    // A row is the buttons whose tops lie within half a button's height of each other: the
    // second row's buttons are not all at the same height.
    std::sort(buttons.begin(), buttons.end(),
              [](const QAbstractButton *a, const QAbstractButton *b) { return a->y() < b->y(); });
    QList<QAbstractButton *> ordered;
    for (qsizetype start = 0; start < buttons.size();) {
        qsizetype end = start + 1;
        while (end < buttons.size() &&
               buttons[end]->y() - buttons[start]->y() < buttons[start]->height() / 2)
            ++end;
        QList<QAbstractButton *> row = buttons.mid(start, end - start);
        std::sort(row.begin(), row.end(), [](const QAbstractButton *a, const QAbstractButton *b) {
            return a->x() < b->x();
        });
        ordered << row;
        start = end;
    }
    return ordered;
}

namespace {
QList<QAbstractButton *> channelButtons(const TFMQORTV &form) {
    QList<QAbstractButton *> buttons;
    for (const catalogue::Channel &c : catalogue::channels())
        if (auto *b = form.findChild<QAbstractButton *>(c.button))
            buttons << b;
    return inReadingOrder(buttons);
}

// Where the user types, the keys are the text's: a field of the window, or one of a web page
// being edited, whose view takes typed input just then.
bool isTyping(const QWidget *focus) {
    return focus && focus->inputMethodQuery(Qt::ImEnabled).toBool();
}
} // namespace

ChannelKeys::ChannelKeys(TFMQORTV *form) : QObject(form), form(form) {
    nameTheKeys();
    settling.setSingleShot(true);
    settling.setInterval(settleMs);
    connect(&settling, &QTimer::timeout, this, &ChannelKeys::settled);
    qApp->installEventFilter(this);
}

ChannelKeys::~ChannelKeys() {
    qApp->removeEventFilter(this);
}

// Each channel button's tooltip (and so its accessible description) names its keys.
void ChannelKeys::nameTheKeys() {
    const QList<QAbstractButton *> order = channelButtons(*form);
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i]->setToolTip(
            tr("Key %1. Page Down, Page Up: next, previous channel; Backspace: the one before")
                .arg(i + 1));
}

void ChannelKeys::played(QAbstractButton *button) {
    if (button != inPlay) {
        before = inPlay;
        inPlay = button;
    }
}

bool ChannelKeys::stepsNow() const {
    return form->PageControl1->currentWidget() == form->TabSheet1 || form->WM->fullScreen();
}

bool ChannelKeys::step(int by) {
    if (!stepsNow())
        return false;
    const QList<QAbstractButton *> order = channelButtons(*form);
    if (order.isEmpty())
        return false;
    const qsizetype at = order.indexOf(aim());
    const qsizetype size = order.size();
    const qsizetype next = at < 0 ? (by > 0 ? 0 : size - 1) : ((at + by) % size + size) % size;
    choose(order[next]);
    return true;
}

bool ChannelKeys::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    return isForLivePage(watched) && handle(*static_cast<QKeyEvent *>(event));
}

// Every object's keys pass here, some sent to objects being destroyed: the receiver is only
// compared with the widgets of the window and of the live player, never called.
bool ChannelKeys::isForLivePage(const QObject *receiver) const {
    if (!receiver || !stepsNow())
        return false;
    QWidget *window = form->WM->fullScreen() ? form->WM->window() : form->window();
    if (!window->isVisible())
        return false;
    bool inWindow = receiver == window;
    for (const QWidget *widget : window->findChildren<QWidget *>())
        inWindow = inWindow || widget == receiver;
    // A popup or a dialog of the window (a player's menu) keeps its keys.
    return inWindow && !isTyping(window->focusWidget());
}

bool ChannelKeys::handle(const QKeyEvent &key) {
    // Ctrl, Alt and Meta combinations stay the window's and the desktop's.
    if (key.modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_PageDown:
        return step(1);
    case Qt::Key_PageUp:
        return step(-1);
    default:
        break;
    }
    QAbstractButton *button = target(key);
    if (!button)
        return false;
    choose(button);
    return true;
}

// 1 to 8 and Backspace; 9 and 0 are the player's volume.
QAbstractButton *ChannelKeys::target(const QKeyEvent &key) const {
    if (key.key() == Qt::Key_Backspace)
        return before;
    const QList<QAbstractButton *> order = channelButtons(*form);
    const int number = key.key() - Qt::Key_1;
    return number >= 0 && number < order.size() && number < 8 ? order[number] : nullptr;
}

// What Page Up and Page Down step from: the channel last chosen while a switch settles, or
// the one in play.
QAbstractButton *ChannelKeys::aim() const {
    return held ? held.data() : inPlay.data();
}

void ChannelKeys::choose(QAbstractButton *button) {
    const qsizetype number = channelButtons(*form).indexOf(button) + 1;
    form->WM->showNotice(tr("%1 · %2").arg(number).arg(button->text()));
    if (settling.isActive())
        held = button;
    else
        button->click();
    settling.start();
}

// The last channel chosen meanwhile is switched to, unless it is already in play.
void ChannelKeys::settled() {
    QAbstractButton *last = std::exchange(held, nullptr);
    if (!last || last == inPlay)
        return;
    last->click();
    settling.start();
}
