#include "playerfullscreen.h"
#include "framecallbacks.h"
#include "playerinput.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QScreen>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QWindow>

void FullScreenSwitcher::enter() {
    if (on || holding)
        return;
    const bool held = holdWindows(widget);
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
    const bool held = holdWindows(widget);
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
// Returns whether the updates of top were stopped for it.
bool FullScreenSwitcher::holdWindows(QWidget *top) {
    if (!hidingRacesFrameCallbacks() || holding || !widget->isVisible())
        return false;
    holding = true; // the wait delivers events: no second switch begins meanwhile
    top->setUpdatesEnabled(false);
    QList<QWindow *> windows;
    if (holdDrawing)
        windows = holdDrawing();
    windows.append(top->windowHandle());
    waitForFrameCallbacks(windows);
    holding = false;
    return true;
}

namespace {
// Tells the switcher when the window its widget is in is about to close, and so to be hidden.
class CloseWatch : public QObject {
public:
    CloseWatch(FullScreenSwitcher *switcher, QWidget *widget)
        : QObject(widget), switcher(switcher), widget(widget) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Close && watched == widget->window() && event->isAccepted())
            switcher->holdForClose();
        return false;
    }

private:
    FullScreenSwitcher *switcher;
    QWidget *widget;
};
} // namespace

void FullScreenSwitcher::setHoldDrawing(std::function<QList<QWindow *>()> hold,
                                        std::function<void()> resume) {
    holdDrawing = std::move(hold);
    resumeDrawing = std::move(resume);
    // Closing the window hides it too. Every event of the program passes this filter: only where
    // it is needed.
    if (hidingRacesFrameCallbacks() && !closeWatch) {
        closeWatch = new CloseWatch(this, widget);
        qApp->installEventFilter(closeWatch);
    }
}

// Drawing resumes once the close is through: the window is hidden then, unless the close was
// refused.
void FullScreenSwitcher::holdForClose() {
    QWidget *top = widget->window();
    if (!holdWindows(top))
        return;
    QTimer::singleShot(0, top, [top, resume = resumeDrawing] {
        top->setUpdatesEnabled(true);
        if (resume)
            resume();
    });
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
