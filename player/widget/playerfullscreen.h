#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class QLayout;
class QWindow;

// Moves a child widget out to a frameless full-screen window on the screen it is on, and
// back into the same place in its parent: same layout slot, stretch or grid cell, and the
// same place in the window's tab order.
class FullScreenSwitcher {
public:
    explicit FullScreenSwitcher(QWidget *widget) : widget(widget) {}
    ~FullScreenSwitcher() { delete closeWatch; }
    FullScreenSwitcher(const FullScreenSwitcher &) = delete;
    FullScreenSwitcher &operator=(const FullScreenSwitcher &) = delete;

    bool isOn() const { return on; }
    void enter();
    void leave();
    // Where the widget draws in native windows of its own (a video), how to stop that drawing
    // (returning the windows) and how to let it go on.
    void setHoldDrawing(std::function<QList<QWindow *>()> hold, std::function<void()> resume);
    // The window the widget is in is closing.
    void holdForClose();

private:
    bool holdWindows(QWidget *top);
    void rememberPlace();
    void restorePlace();

    QWidget *widget;
    std::function<QList<QWindow *>()> holdDrawing;
    std::function<void()> resumeDrawing;
    QPointer<QObject> closeWatch; // outlives the switcher never
    bool on = false;
    bool holding = false;
    QPointer<QWidget> parent;
    QPointer<QWidget> tabBefore;   // the widget that Tab leads from to this one
    QPointer<QWidget> focusBefore; // where the window's focus was
    QMetaObject::Connection parentGone;
    Qt::WindowFlags flags;
    QRect geometry;
    int index = -1;
    int stretch = 0;
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    bool wasCurrent = false;
};
