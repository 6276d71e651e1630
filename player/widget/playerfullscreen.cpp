#include "playerfullscreen.h"
#include "framecallbacks.h"
#include "playerinput.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QScreen>
#include <QSplitter>
#include <QStackedLayout>
#include <QWindow>

void FullScreenSwitcher::enter() {
    if (on || holding)
        return;
    const bool held = holdWindows();
    rememberPlace();
    if (parent) {
        // Out of its parent the widget would outlive a window closed meanwhile.
        QWidget *orphan = widget;
        parentGone =
            QObject::connect(parent, &QObject::destroyed, widget, [orphan] { delete orphan; });
    }
    QScreen *screen = widget->screen();
    widget->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    if (held)
        widget->setUpdatesEnabled(true);
    if (screen)
        widget->setGeometry(screen->geometry());
    widget->showFullScreen();
    widget->activateWindow();
    widget->setFocus();
    on = true;
}

void FullScreenSwitcher::leave() {
    if (!on || holding)
        return;
    const bool held = holdWindows();
    on = false;
    QObject::disconnect(parentGone);
    widget->hide();
    if (held)
        widget->setUpdatesEnabled(true);
    widget->setWindowState(widget->windowState() & ~Qt::WindowFullScreen);
    restorePlace();
    // Reparenting appends the widget to the end of the window's tab order.
    if (tabBefore && tabBefore != widget && tabBefore->window() == widget->window())
        QWidget::setTabOrder(tabBefore, widget);
    widget->show();
    // Back where it was before full screen (the Full screen button reached with Tab, a
    // channel button), else on the player. Not into a web page: a page takes the player's keys
    // for its own, and F or Space after full screen would do nothing.
    const bool backToControl = focusBefore && focusBefore->window() == widget->window() &&
                               focusBefore->isVisible() && !isInWebPage(*focusBefore);
    (backToControl ? focusBefore.data() : widget)->setFocus();
}

// Both ways the widget's windows are hidden, and the full-screen one destroyed on leaving: where
// that races the windows' frame callbacks, nothing draws in them until they have arrived.
// Returns whether the widget's updates were stopped for it.
bool FullScreenSwitcher::holdWindows() {
    if (!hidingRacesFrameCallbacks() || !widget->isVisible())
        return false;
    holding = true; // the wait delivers events: no second switch begins meanwhile
    widget->setUpdatesEnabled(false);
    QList<QWindow *> windows;
    if (holdDrawing)
        windows = holdDrawing();
    windows.append(widget->windowHandle());
    waitForFrameCallbacks(windows);
    holding = false;
    return true;
}

void FullScreenSwitcher::rememberPlace() {
    parent = widget->parentWidget();
    flags = widget->windowFlags();
    geometry = widget->geometry();
    tabBefore = widget->previousInFocusChain();
    focusBefore = widget->window()->focusWidget();
    index = -1;
    if (!parent)
        return;
    if (auto *splitter = qobject_cast<QSplitter *>(parent.data())) {
        index = splitter->indexOf(widget);
        return;
    }
    QLayout *layout = parent->layout();
    if (!layout)
        return;
    index = layout->indexOf(widget);
    if (auto *box = qobject_cast<QBoxLayout *>(layout))
        stretch = box->stretch(index);
    else if (auto *grid = qobject_cast<QGridLayout *>(layout); grid && index >= 0)
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    else if (auto *stack = qobject_cast<QStackedLayout *>(layout))
        wasCurrent = stack->currentWidget() == widget;
}

void FullScreenSwitcher::restorePlace() {
    if (!parent) {
        // A top-level player goes back to being an ordinary window.
        widget->setWindowFlags(flags);
        widget->setGeometry(geometry);
        return;
    }
    widget->setParent(parent, flags & ~Qt::Window);
    if (auto *splitter = qobject_cast<QSplitter *>(parent.data())) {
        splitter->insertWidget(index, widget);
        return;
    }
    QLayout *layout = parent->layout();
    if (auto *box = qobject_cast<QBoxLayout *>(layout); box && index >= 0)
        box->insertWidget(index, widget, stretch);
    else if (auto *grid = qobject_cast<QGridLayout *>(layout); grid && index >= 0)
        grid->addWidget(widget, row, column, rowSpan, columnSpan);
    else if (auto *stack = qobject_cast<QStackedLayout *>(layout); stack && index >= 0) {
        stack->insertWidget(index, widget);
        if (wasCurrent)
            stack->setCurrentWidget(widget);
    } else if (layout)
        layout->addWidget(widget);
    else
        widget->setGeometry(geometry);
}
